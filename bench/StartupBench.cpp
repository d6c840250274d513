// The viewer's start-up and frames, measured: under a private X server of
// 1920 x 1080 the screensaver starts in this process from the build's
// archives. The program prints the time from the start to the first
// rendered frame; the processor and wall time per frame over a fixed number
// of frames drawn one after the other (the cost of a frame); then, with the
// viewer's own loop running as it does for a user, the frames per second
// and the processor cores used in steady state; and the peak memory. The
// frame cost is also measured at the closest zoom over a forest, where the
// trees and the grass are in view.
//
// Usage: qm_bench_startup [frames [seconds]]   (300 frames and 10 s when not given)
#include "platform/PrivateXServer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <OgreEntity.h>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "app/EarthWallpaperApplication.h"
#include "earth/Earth.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/environment/EarthGrass.h"
#include "earth/environment/EarthGrassArea.h"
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

// The viewer, counting the frames that its loop draws and closing itself
// once the measured span is over. The first seconds are left out, so that
// the start-up fade and the first uploads do not count.
class BenchApp : public CEarthWallpaperApplication {
 public:
  BenchApp(double warmUp, double span) : CEarthWallpaperApplication(""), m_WarmUp(warmUp), m_Span(span) {}

  HRESULT RenderFrame() override {
    const HRESULT hr = CEarthWallpaperApplication::RenderFrame();
    if (!m_Running) return hr;
    const double t = Seconds(m_LoopStart);
    if (!m_Measuring && t >= m_WarmUp) {
      m_Measuring = true;
      m_MeasureStart = std::chrono::steady_clock::now();
      m_CpuStart = CpuSeconds();
      m_Frames = 0;
    } else if (m_Measuring) {
      ++m_Frames;
      if (Seconds(m_MeasureStart) >= m_Span && !m_Closing) {
        m_Wall = Seconds(m_MeasureStart);
        m_Cpu = CpuSeconds() - m_CpuStart;
        m_Closing = true;
        PostMessageW(GetMainWindow(), WM_CLOSE, 0, 0);
      }
    }
    return hr;
  }

  void StartLoop() {
    m_Running = true;
    m_LoopStart = std::chrono::steady_clock::now();
  }
  double FramesPerSecond() const { return m_Wall > 0 ? m_Frames / m_Wall : 0.0; }
  double Cores() const { return m_Wall > 0 ? m_Cpu / m_Wall : 0.0; }

 private:
  double m_WarmUp, m_Span;
  bool m_Running = false, m_Measuring = false, m_Closing = false;
  std::chrono::steady_clock::time_point m_LoopStart, m_MeasureStart;
  double m_CpuStart = 0, m_Cpu = 0, m_Wall = 0;
  int m_Frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
  const double span = argc > 2 ? std::max(1.0, atof(argv[2])) : 10.0;
  const std::string home = MakeHome();
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a private home folder\n");
    return 1;
  }
  // No power policy, no sleeping machine; software OpenGL.
  setenv("HALVENOR_FAKE_POWER", "idleac=0 idledc=0", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  // The measured viewer's usage reports go to a closed port of this machine.
  setenv("HALVENOR_ANALYTICS_HOST", "127.0.0.1:9", 1);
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

  double startToFirstFrame = 0, cpuPerFrame = 0, wallPerFrame = 0, fps = 0, cores = 0;
  double closeCpuPerFrame = 0, closeWallPerFrame = 0, bareCpuPerFrame = 0, bareWallPerFrame = 0;
  size_t treeTriangles = 0, closeTreeTriangles = 0, closeGrassPatches = 0;
  {
    const auto start = std::chrono::steady_clock::now();
    BenchApp app(2.0, span);
    if (FAILED(app.Create(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr))))) {
      std::fprintf(stderr, "the viewer did not start\n");
      return 1;
    }
    app.RenderFrame();
    startToFirstFrame = Seconds(start);
    // The frames are measured with atmospheric scattering, the costliest
    // lighting.
    app.GetEarth().SetLightingMode(3);

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    for (int i = 0; i < frames; ++i) app.RenderFrame();
    cpuPerFrame = (CpuSeconds() - cpuStart) / frames;
    wallPerFrame = Seconds(wallStart) / frames;
    CEarth& earth = app.GetEarth();
    auto trees = [&earth] {
      size_t n = 0;
      for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(earth.m_pTreesCrowns),
                                      static_cast<EarthEntitiesManager*>(earth.m_pTreesBranches),
                                      earth.m_pTreesTrunks})
        if (m) n += m->m_LastTriangleCount;
      return n;
    };
    treeTriangles = trees();

    // The same frames without trees and grass, for their share of the cost.
    auto showTreesAndGrass = [&earth](bool on) {
      for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(earth.m_pTreesCrowns),
                                      static_cast<EarthEntitiesManager*>(earth.m_pTreesBranches),
                                      earth.m_pTreesTrunks})
        if (m) m->m_Visible = on;
      if (earth.m_pGrass) {
        earth.m_pGrass->m_Visible = on;
        earth.m_pGrass->SetScale(CEarth::GrassAlphaForZoom(earth.m_Zoom.load()));
      }
    };
    showTreesAndGrass(false);
    {
      const auto bareStart = std::chrono::steady_clock::now();
      const double bareCpu = CpuSeconds();
      for (int i = 0; i < frames; ++i) app.RenderFrame();
      bareCpuPerFrame = (CpuSeconds() - bareCpu) / frames;
      bareWallPerFrame = Seconds(bareStart) / frames;
    }
    showTreesAndGrass(true);

    // Closest zoom over a forest with grass near it (south of the Congo).
    if (earth.m_pUserCamera) {
      Ogre::Vector3 y;
      LatLongToSpherePoint(y, -6.0f, 1.0f, 23.0f);
      Ogre::Vector3 z = (y.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(y).normalisedCopy();
      earth.m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
      earth.SetZoom(1.0f);
      app.RenderFrame();
      const auto closeStart = std::chrono::steady_clock::now();
      const double closeCpu = CpuSeconds();
      for (int i = 0; i < frames; ++i) app.RenderFrame();
      closeCpuPerFrame = (CpuSeconds() - closeCpu) / frames;
      closeWallPerFrame = Seconds(closeStart) / frames;
      closeTreeTriangles = trees();
      if (earth.m_pGrass)
        for (CEarthGrassArea* area : earth.m_pGrass->m_Areas)
          for (Ogre::Entity* patch : area->m_Patches) closeGrassPatches += patch && patch->isVisible();
      earth.SetZoom(0.0f);
    }

    app.StartLoop();
    app.Run();
    fps = app.FramesPerSecond();
    cores = app.Cores();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  g_pOgreLogListener.reset();

  std::printf("screen 1920x1080\n");
  std::printf("lighting_mode 3 (scattering)\n");
  std::printf("start_to_first_frame_ms %.1f\n", startToFirstFrame * 1000.0);
  std::printf("frames %d\n", frames);
  std::printf("cpu_ms_per_frame %.3f\n", cpuPerFrame * 1000.0);
  std::printf("wall_ms_per_frame %.3f\n", wallPerFrame * 1000.0);
  std::printf("tree_triangles %zu\n", treeTriangles);
  std::printf("without_trees_and_grass_cpu_ms_per_frame %.3f\n", bareCpuPerFrame * 1000.0);
  std::printf("without_trees_and_grass_wall_ms_per_frame %.3f\n", bareWallPerFrame * 1000.0);
  std::printf("close_zoom_cpu_ms_per_frame %.3f\n", closeCpuPerFrame * 1000.0);
  std::printf("close_zoom_wall_ms_per_frame %.3f\n", closeWallPerFrame * 1000.0);
  std::printf("close_zoom_tree_triangles %zu\n", closeTreeTriangles);
  std::printf("close_zoom_grass_patches_shown %zu\n", closeGrassPatches);
  std::printf("loop_seconds %.0f\n", span);
  std::printf("loop_frames_per_second %.1f\n", fps);
  std::printf("loop_cores_used %.2f\n", cores);
  std::printf("peak_memory_mib %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
