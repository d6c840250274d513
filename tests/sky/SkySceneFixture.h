// The scene of the build's archive in a window of its own, with the astro
// clock pinned to a time, for the sky's scene tests.
#pragma once

#include "startup/StartupFixture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "earth/Earth.h"

// 100-nanosecond intervals from 1601-01-01 to a Unix time.
inline int64_t FileTime(double unixSeconds) { return static_cast<int64_t>((unixSeconds + 11644473600.0) * 1e7); }
inline constexpr double kSolsticeNightUnix = 1734739200.0;  // 2024-12-21 00:00 UTC

class PinnedSkyScene : public ShellTest {
 protected:
  void TearDown() override {
    CAstroClock::Instance().SetTimeSource(nullptr);
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  static void PinClock(double unixSeconds) {
    const int64_t t = FileTime(unixSeconds);
    CAstroClock::Instance().SetTimeSource([t] { return t; });
  }

  // Starts the scene in a window of the size with the options (the tuning
  // file, the geographical map and English unless they say otherwise).
  void StartScene(unsigned width, unsigned height, std::map<std::string, std::string> options = {}) {
    std::map<std::string, std::string> all = {{"values.txt", "values.txt"},
                                              {"ShaderWaterEnabled", "True"},
                                              {"MapID", "Geographical"},
                                              {"Language", "en"}};
    for (const auto& [key, value] : options) all[key] = value;
    m_Earth = std::make_unique<CEarth>();
    HWND w = startup_test::MakeTestWindow(0, 0, static_cast<int>(width), static_cast<int>(height));
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, static_cast<int>(width), static_cast<int>(height), false, nullptr, nullptr});
    m_Earth->setBasePath(QM_BIN_DIR);
    // The scene speaks the options' language, as the viewer sets it.
    m_Earth->setLanguage(all["Language"]);
    ASSERT_TRUE(m_Earth->go(&all));
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
};
