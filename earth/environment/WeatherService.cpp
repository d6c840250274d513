/*
 * Finds the weather service host: the environment variable first, then the registry, and empty
 * when neither gives one.
 */
#include "earth/environment/WeatherService.h"

#include "platform/Text.h"
#include "shared/RegistryHelpers.h"

#include <cstdlib>

namespace weather_service {

std::string Host() {
  const char* v = getenv("HALVENOR_WEATHER_HOST");
  // An empty variable counts as unset.
  if (v && *v) return v;
  std::wstring text;
  if (RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"WeatherServiceHost", text, true) != 0) return {};
  return plat::WideToUtf8String(text);
}

}  // namespace weather_service
