// Where the weather reports come from.
//
// The program ships without a service of its own: the weather overlay and
// the generated clouds ask the host named here, and nothing when no host is
// named.
#pragma once

#include <string>

namespace weather_service {

// "host" or "host:port" of the weather service: the environment variable
// HALVENOR_WEATHER_HOST when it is set, else the value "WeatherServiceHost"
// under HKEY_LOCAL_MACHINE\Software\Halvenor. Empty when neither names one.
std::string Host();

// The largest report (weather or cloud cover) that is accepted; a longer
// announced length fails the download before anything is allocated.
constexpr int kMaxReportSize = 4 << 20;

}  // namespace weather_service
