// The viewer's start-up and frames, measured: under a private X server of
// 1920 x 1080 the screensaver starts in this process from the build's
// archives; the program prints the time from the start to the first
// rendered frame and the processor time per frame over a fixed number of
// frames.
//
// Usage: qm_bench_startup [frames]      (300 frames when not given)
#include "platform/PrivateXServer.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/EarthWallpaperApplication.h"
#include "app/OgreLogListener.h"
#include "platform/Resources.h"
#include "platform/Window.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A private home for settings, state and runtime files.
std::string MakeHome() {
  char pattern[] = "/tmp/qm-bench-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return std::string();
  const std::string home = dir;
  for (const char* sub : {"/config", "/state", "/cache", "/runtime", "/registry"})
    mkdir((home + sub).c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  setenv("HALVENOR_REGISTRY_ROOT", (home + "/registry").c_str(), 1);
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
  const std::string home = MakeHome();
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a private home folder\n");
    return 1;
  }
  // No power policy, no sleeping machine; software OpenGL.
  setenv("HALVENOR_FAKE_POWER", "idleac=0 idledc=0", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  PrivateXServer server;
  if (!server.Start(1920, 1080, {})) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  // The archives are found in the current folder.
  if (chdir(QM_BIN_DIR) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", QM_BIN_DIR);
    return 1;
  }

  double startToFirstFrame = 0, cpuPerFrame = 0, wallPerFrame = 0;
  {
    const auto start = std::chrono::steady_clock::now();
    CEarthWallpaperApplication app("");
    if (FAILED(app.Create(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr))))) {
      std::fprintf(stderr, "the viewer did not start\n");
      return 1;
    }
    app.RenderFrame();
    startToFirstFrame = Seconds(start);

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    for (int i = 0; i < frames; ++i) app.RenderFrame();
    cpuPerFrame = (CpuSeconds() - cpuStart) / frames;
    wallPerFrame = Seconds(wallStart) / frames;

    PostMessageW(app.GetMainWindow(), WM_CLOSE, 0, 0);
    app.Run();
  }
  g_pOgreLogListener.reset();

  std::printf("screen 1920x1080\n");
  std::printf("start_to_first_frame_ms %.1f\n", startToFirstFrame * 1000.0);
  std::printf("frames %d\n", frames);
  std::printf("cpu_ms_per_frame %.3f\n", cpuPerFrame * 1000.0);
  std::printf("wall_ms_per_frame %.3f\n", wallPerFrame * 1000.0);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
