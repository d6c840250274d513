/*
 * Checks how weather_service::Host picks the service's host. The HALVENOR_WEATHER_HOST variable
 * wins over the registry's WeatherServiceHost value under Software\Halvenor, and an empty variable
 * falls back to the registry. With neither set, the host is empty. The registry root points at a
 * temporary directory for the test and is cleared at the end.
 */
#include "earth/environment/WeatherService.h"
#include "platform/Registry.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(WeatherService, TheEnvironmentNamesTheHostBeforeTheRegistryAndNoneMeansNoService) {
  TempDir root;
  plat::SetRegistryRoot(root.path());
  unsetenv("HALVENOR_WEATHER_HOST");
  EXPECT_EQ("", weather_service::Host());
  ASSERT_EQ(0, RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"WeatherServiceHost",
                              L"weather.example:8443", true));
  EXPECT_EQ("weather.example:8443", weather_service::Host());
  setenv("HALVENOR_WEATHER_HOST", "127.0.0.1:9000", 1);
  EXPECT_EQ("127.0.0.1:9000", weather_service::Host());
  // An empty variable names nothing: the registry's host counts.
  setenv("HALVENOR_WEATHER_HOST", "", 1);
  EXPECT_EQ("weather.example:8443", weather_service::Host());
  unsetenv("HALVENOR_WEATHER_HOST");
  // Clearing the root, after unsetting the variable, keeps later tests from reading this test's
  // registry.
  plat::SetRegistryRoot("");
}

}  // namespace
