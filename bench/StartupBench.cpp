// The viewer's start-up and frames, measured: under a private X server of
// 1920 x 1080 the screensaver starts in this process from the build's
// archives, in the tour at a fixed camera, at a fixed astro time, with
// lighting mode 3 (atmospheric scattering), so that runs draw the same
// picture and can be compared.
//
// Everything is measured twice: with the software renderer, and in a second
// run of this program with the OpenGL driver replaced by one that draws
// nothing (GALLIUM_NOOP=1), which shows what a machine with a graphics
// processor still pays on its processor. Each run measures:
// - the processor and wall time from the start to the first frame;
// - the processor and wall time per frame over frames drawn one after the
//   other (the cost of a frame), and the draw calls of the last of them;
// - per layer, the processor time per frame with the layer and without it,
//   measured one after the other (a layer that the default scene does not
//   show is measured by showing it; the animals of the animals mode are
//   measured in that mode, with and without them);
// - the frame cost and draw calls at the closest zoom;
// - the viewer's own paced loop in steady state: frames per second and
//   processor cores used;
// - the peak memory once the tour's frames are drawn, and over the whole
//   run (the closest zoom's forest is drawn after the tour).
// The figures are printed as one table.
//
// Usage: qm_bench_startup [frames [seconds [layer_frames]]]
//   (300 frames, a 10 s loop and 60 frames per layer when not given)
//        qm_bench_startup --save-frame <out.ppm>
//   draws the fixed view with the software renderer, as the measurements
//   see it once the start-up has settled, and saves that frame (binary
//   PPM) instead of measuring: two builds' pictures can then be compared.
//        qm_bench_startup --pictures FOLDER
//   (PNG pictures of the tour, of a forest close up by day and at dusk, of
//   Indonesia at mid zoom and of New Guinea's coasts close up)
#include "platform/PrivateXServer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgrePixelFormat.h>
#include <OgreRenderTarget.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "app/EarthWallpaperApplication.h"
#include "app/OgreLogListener.h"
#include "earth/AutoviewCamera.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/EarthMap.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/environment/EarthGrass.h"
#include "earth/environment/EarthGrassArea.h"
#include "earth/environment/GeneratedClouds.h"
#include "earth/environment/Water.h"
#include "earth/overlays/EarthGrid.h"
#include "platform/Random.h"
#include "platform/Resources.h"
#include "platform/Window.h"
#include "Engine/Fonts/LineRenderable.h"
#include "sky/Constellation.h"
#include "sky/ConstellationImage.h"
#include "sky/StarrySky.h"
#include "sky/StarrySkyGrid.h"
#include "sky/Sun.h"

namespace {

// The fixed view: 2024-03-20 12:00 UTC (the Sun over the equator near
// longitude 0, the terminator in view), the tour over the point below,
// north up, the random generator seeded before the start and again before
// the tour's sway is drawn.
constexpr int64_t kAstroTime = 133554096000000000;
constexpr const char* kAstroTimeText = "2024-03-20 12:00 UTC";
constexpr float kViewLatitude = 30.0f;
constexpr float kViewLongitude = 30.0f;
constexpr unsigned kSeed = 1;
constexpr const char* kChildOption = "--noop-driver-run";
constexpr const char* kSaveFrameOption = "--save-frame";

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The peak resident memory in MiB: VmHWM, else the rusage maximum.
double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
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
  double CpuPerFrame() const { return m_Frames > 0 ? m_Cpu / m_Frames : 0.0; }

 private:
  double m_WarmUp, m_Span;
  bool m_Running = false, m_Measuring = false, m_Closing = false;
  std::chrono::steady_clock::time_point m_LoopStart, m_MeasureStart;
  double m_CpuStart = 0, m_Cpu = 0, m_Wall = 0;
  int m_Frames = 0;
};

// Hides a set of objects from the frames drawn while it is registered,
// whatever the scene's own update sets: their visibility is switched off
// just before the scene manager collects what to draw and given back after.
class ObjectHider : public Ogre::SceneManager::Listener {
 public:
  void preFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                             Ogre::Viewport*) override {
    m_Saved.clear();
    for (Ogre::MovableObject* object : m_Objects) {
      m_Saved.push_back(object->getVisible());
      object->setVisible(false);
    }
  }
  void postFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                              Ogre::Viewport*) override {
    for (size_t i = 0; i < m_Objects.size() && i < m_Saved.size(); ++i)
      m_Objects[i]->setVisible(m_Saved[i]);
    m_Saved.clear();
  }

  std::vector<Ogre::MovableObject*> m_Objects;

 private:
  std::vector<bool> m_Saved;
};

// A layer of the scene with its switch. `shown` tells whether the default
// scene shows it; `show` switches it. A layer that is hidden from the frames
// rather than switched off (canShow false) and that the scene does not have
// is not measured.
struct Layer {
  std::string id;
  std::string label;
  std::function<bool()> shown;
  std::function<void(bool)> show;
  bool canShow = true;
};

struct FrameCost {
  double cpu = 0, wall = 0;  // seconds per frame
};

FrameCost MeasureFrames(BenchApp& app, int frames) {
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  for (int i = 0; i < frames; ++i) app.RenderFrame();
  return {(CpuSeconds() - cpuStart) / frames, Seconds(wallStart) / frames};
}

// Frames until seconds have passed, at least minFrames.
void WarmUp(BenchApp& app, double seconds, int minFrames) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < minFrames || Seconds(start) < seconds; ++i) app.RenderFrame();
}

// Puts the tour at the fixed view and stops its motion and sway.
void FixTourView(BenchApp& app) {
  CEarth& earth = app.GetEarth();
  CEarthAutoviewCamera* tour = earth.m_pTourCamera;
  if (!tour || !earth.m_pCameraManager) return;
  if (earth.GetActiveCameraType() != CEarth::kTourCamera)
    earth.m_pCameraManager->SetActiveCamera(CEarth::kTourCamera);
  app.SetRotationSpeed(0.0f);
  tour->m_Clock.Restart(0.0f);
  tour->m_DirectionTimer.Restart(-1000.0f);
  plat::srand(kSeed);
  Ogre::Vector3 place;
  LatLongToSpherePoint(place, kViewLatitude, 1.0f, kViewLongitude);
  const Ogre::Vector3 east = Ogre::Vector3::UNIT_Z.crossProduct(place).normalisedCopy();
  Ogre::Quaternion heading;
  heading.FromAxes(east, place, east.crossProduct(place));
  tour->SetPose(earth.m_pCamera, place, heading);
}

using Results = std::map<std::string, double>;

std::vector<Layer> SceneLayers(CEarth& earth, ObjectHider& hider) {
  auto managers = [&earth] {
    return std::vector<EarthEntitiesManager*>{static_cast<EarthEntitiesManager*>(earth.m_pTreesCrowns),
                                              static_cast<EarthEntitiesManager*>(earth.m_pTreesBranches),
                                              earth.m_pTreesTrunks};
  };
  // Hiding: the layer's objects leave the frames drawn while the hider is
  // registered; the scene's own update of them goes on.
  auto hide = [&earth, &hider](std::function<std::vector<Ogre::MovableObject*>()> objects) {
    return [&earth, &hider, objects](bool on) {
      if (on) {
        earth.m_pSceneMgr->removeListener(&hider);
        hider.m_Objects.clear();
      } else {
        hider.m_Objects.clear();
        for (Ogre::MovableObject* object : objects())
          if (object) hider.m_Objects.push_back(object);
        earth.m_pSceneMgr->addListener(&hider);
      }
    };
  };
  auto entity = [&earth](const char* name) -> Ogre::MovableObject* {
    return earth.m_pSceneMgr->hasEntity(name) ? earth.m_pSceneMgr->getEntity(name) : nullptr;
  };

  std::vector<Layer> layers;
  layers.push_back({"trees_grass", "trees and grass",
                    [managers] {
                      for (EarthEntitiesManager* m : managers())
                        if (m) return true;
                      return false;
                    },
                    [&earth, managers](bool on) {
                      for (EarthEntitiesManager* m : managers())
                        if (m) m->m_Visible = on;
                      if (earth.m_pGrass) {
                        earth.m_pGrass->m_Visible = on;
                        earth.m_pGrass->SetScale(CEarth::GrassAlphaForZoom(earth.m_Zoom.load()));
                      }
                    }});
  layers.push_back({"clouds", "clouds", [&earth] { return earth.m_CloudsVisible; },
                    [&earth](bool on) { earth.SetCloudsVisible(on, false); }});
  // The particle clouds in place of the shell, filled from a made-up
  // report (no service is asked): half the sky covered on average.
  auto shellWasOn = std::make_shared<bool>(true);
  layers.push_back({"generated_clouds", "generated clouds",
                    [&earth] { return dynamic_cast<CGeneratedClouds*>(earth.m_pClouds) != nullptr; },
                    [&earth, shellWasOn](bool on) {
                      if (!on) {
                        earth.SetCloudsVisible(*shellWasOn, false);
                        return;
                      }
                      *shellWasOn = earth.m_CloudsVisible;
                      earth.SetCloudsVisible(true, true);
                      auto* clouds = dynamic_cast<CGeneratedClouds*>(earth.m_pClouds);
                      if (!clouds) return;
                      std::string report = "2026-01-01 12.00.00\n";
                      for (int lat = -90; lat <= 90; lat += 15)
                        for (int lon = -165; lon <= 180; lon += 15)
                          report += std::to_string(lat) + "\t" + std::to_string(lon) + "\t10\t" +
                                    std::to_string(50 + ((lat * 7 + lon * 3) % 50)) + "\t0\t0\n";
                      clouds->ParseReport(report.c_str());
                      clouds->m_ReportReceived = true;
                      clouds->GenerateClouds();
                    }});
  layers.push_back({"water", "animated water", [&earth] { return earth.m_pWater && earth.m_WaterAnimated; },
                    [&earth](bool on) { earth.SetWaterAnimated(on); }});
  layers.push_back({"names", "place names and captions", [&earth] { return earth.m_GeoNamesVisible; },
                    [&earth](bool on) { earth.SetGeoNamesVisible(on); }});
  // The weather with a report for every place, handed over as a download
  // would (the bench asks no service).
  layers.push_back({"weather", "weather symbols", [&earth] { return earth.m_WeatherVisible; },
                    [&earth](bool on) {
                      CWeather* weather = earth.m_pWeather;
                      if (on && weather && !weather->HasData()) {
                        for (const WeatherPlace& p : earth.m_WeatherPlaces) {
                          if (p.weatherID <= 0) continue;
                          WeatherInfo& info = weather->m_Weather[p.weatherID];
                          info.temperature = static_cast<float>(p.weatherID % 55 - 20);
                          info.cloudiness = static_cast<float>(p.weatherID % 3 * 40);
                        }
                        weather->m_HasData = true;
                        ++weather->m_ReportCount;
                        weather->RebuildLayers();
                      }
                      earth.SetWeatherVisible(on);
                    }});
  layers.push_back({"grid", "grid", [&earth] { return earth.m_pGrid && earth.m_pGrid->m_Visible; },
                    [&earth](bool on) { earth.SetGridVisible(on, false); }});
  layers.push_back({"currents", "ocean currents", [&earth] { return earth.m_pCurrents != nullptr; },
                    [&earth](bool on) { earth.SetCurrentsVisible(on); }});
  layers.push_back({"space", "space background", [&earth] { return earth.m_pStarrySky != nullptr; },
                    hide([&earth] {
                      std::vector<Ogre::MovableObject*> objects;
                      if (earth.m_pStarrySky) {
                        for (Ogre::Entity* e : earth.m_pStarrySky->m_SpaceEntities) objects.push_back(e);
                        objects.push_back(earth.m_pStarrySky->m_pLowSpaceEntity);
                      }
                      return objects;
                    }), false});
  layers.push_back({"stars", "stars", [&earth] { return earth.m_pStarrySky && earth.m_pStarrySky->m_pEarthStars; },
                    hide([&earth] {
                      return std::vector<Ogre::MovableObject*>{
                          earth.m_pStarrySky ? earth.m_pStarrySky->m_pEarthStars : nullptr};
                    }), false});
  layers.push_back({"atmosphere", "atmosphere",
                    [entity] { return entity("bb2_Atmosphere01") || entity("bb2_Atmosphere02"); },
                    hide([entity] {
                      return std::vector<Ogre::MovableObject*>{entity("bb2_Atmosphere01"),
                                                               entity("bb2_Atmosphere02")};
                    }), false});
  auto flaresWereOn = std::make_shared<bool>(true);
  layers.push_back({"sun", "Sun, rays and lens flares", [&earth] { return earth.m_pSun != nullptr; },
                    [&earth, hide, flaresWereOn](bool on) {
                      if (!on) {
                        *flaresWereOn = earth.m_pSun->m_LensFlaresEnabled;
                        earth.SetLensFlaresEnabled(false);
                      }
                      hide([&earth] {
                        std::vector<Ogre::MovableObject*> objects{earth.m_pSun->m_pEntity};
                        for (SunRaySystem::CRay* ray : earth.m_pSun->m_Rays.m_Rays)
                          if (ray) objects.push_back(ray->entity);
                        return objects;
                      })(on);
                      if (on) earth.SetLensFlaresEnabled(*flaresWereOn);
                    }, false});
  return layers;
}

// The window's current picture as a binary PPM.
bool SaveFrame(Ogre::RenderTarget* target, const std::string& path) {
  const unsigned w = target->getWidth(), h = target->getHeight();
  std::vector<Ogre::uint8> bytes(static_cast<size_t>(w) * h * 3);
  Ogre::PixelBox box(w, h, 1, Ogre::PF_BYTE_RGB, bytes.data());
  target->copyContentsToMemory(box, box);
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The setting of every run: a private X server of 1920 x 1080, the build's
// archives, the fixed astro time.
bool PrepareRun(PrivateXServer& server) {
  // No power policy, no sleeping machine; software OpenGL.
  setenv("HALVENOR_FAKE_POWER", "idleac=0 idledc=0", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  // The measured viewer's usage reports go to a closed port of this machine.
  setenv("HALVENOR_ANALYTICS_HOST", "127.0.0.1:9", 1);
  if (!server.Start(1920, 1080, {})) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return false;
  }
  // The archives are found in the current folder.
  if (chdir(QM_BIN_DIR) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", QM_BIN_DIR);
    return false;
  }
  CAstroClock::Instance().SetTimeSource([] { return kAstroTime; });
  return true;
}

// One run of the measurements with the driver of this process; with a
// frame path, only the fixed view's frame is drawn and saved there.
bool Run(int frames, double span, int layerFrames, Results& out, const std::string& framePath = std::string()) {
  PrivateXServer server;
  if (!PrepareRun(server)) return false;

  bool ok = true;
  {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    BenchApp app(2.0, span);
    // The viewer seeds the generator with the time: the bench's seed replaces it.
    plat::srand(kSeed);
    if (FAILED(app.Create(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr))))) {
      std::fprintf(stderr, "the viewer did not start\n");
      return false;
    }
    app.RenderFrame();
    out["start_wall_s"] = Seconds(start);
    out["start_cpu_s"] = CpuSeconds() - cpuStart;

    CEarth& earth = app.GetEarth();
    earth.SetLightingMode(3);
    FixTourView(app);
    // The start-up fade and the first layout of the names settle.
    WarmUp(app, 3.0, 10);
    if (!framePath.empty()) {
      Ogre::RenderTarget* target = earth.m_RenderWindows.empty() ? nullptr : earth.m_RenderWindows[0].renderWindow;
      ok = target && SaveFrame(target, framePath);
      if (!ok) std::fprintf(stderr, "cannot save the frame to %s\n", framePath.c_str());
    } else {
      auto treeTriangles = [&earth] {
        size_t n = 0;
        for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(earth.m_pTreesCrowns),
                                        static_cast<EarthEntitiesManager*>(earth.m_pTreesBranches),
                                        earth.m_pTreesTrunks})
          if (m) n += m->m_LastTriangleCount;
        return n;
      };
      // The draw calls of the last frame.
      auto drawCalls = [&earth] {
        Ogre::RenderTarget* target = earth.m_RenderWindows.empty() ? nullptr : earth.m_RenderWindows[0].renderWindow;
        return target ? static_cast<double>(target->getStatistics().batchCount) : 0.0;
      };

      const FrameCost all = MeasureFrames(app, frames);
      out["frame_cpu_ms"] = all.cpu * 1000.0;
      out["frame_wall_ms"] = all.wall * 1000.0;
      out["tree_triangles"] = static_cast<double>(treeTriangles());
      out["frame_batches"] = drawCalls();
      // The peak so far: the start-up and the tour's frames, before the
      // layers are switched and before the closest zoom draws its forest.
      out["tour_peak_mib"] = PeakMemoryMiB();

      // Per layer: the frames with it switched, then the layer as it was.
      ObjectHider hider;
      for (const Layer& layer : SceneLayers(earth, hider)) {
        const bool shown = layer.shown();
        out["layer." + layer.id + ".shown"] = shown ? 1.0 : 0.0;
        if (!shown && !layer.canShow) continue;
        // The frames as the scene is, next to the switched ones, so that a
        // change of the machine's load over the run counts little.
        const FrameCost base = MeasureFrames(app, layerFrames);
        layer.show(!shown);
        WarmUp(app, 0.0, 3);
        const FrameCost switched = MeasureFrames(app, layerFrames);
        layer.show(shown);
        WarmUp(app, 0.0, 3);
        out["layer." + layer.id + ".base_cpu_ms"] = base.cpu * 1000.0;
        out["layer." + layer.id + ".switched_cpu_ms"] = switched.cpu * 1000.0;
      }

      // The animals mode's batches of animals and coral reefs, seen from
      // the same view: the mode's frames without them, then with them. The
      // product's mode comes back for the measurements after.
      {
        const EarthMapType map = earth.m_pMap ? earth.m_pMap->GetMapType() : kEarthMapGeographical;
        earth.SetMode("Brackenholt", map);
        FixTourView(app);
        WarmUp(app, 1.0, 5);
        out["layer.animals.shown"] = 0.0;
        if (earth.m_pAnimals) {
          earth.m_pAnimals->m_Visible = false;
          WarmUp(app, 0.0, 3);
          const FrameCost without = MeasureFrames(app, layerFrames);
          earth.m_pAnimals->m_Visible = true;
          WarmUp(app, 0.0, 3);
          const FrameCost with = MeasureFrames(app, layerFrames);
          out["layer.animals.base_cpu_ms"] = without.cpu * 1000.0;
          out["layer.animals.switched_cpu_ms"] = with.cpu * 1000.0;
        }
        earth.SetMode("Quillmere", map);
        FixTourView(app);
        WarmUp(app, 1.0, 5);
      }

      // Closest zoom over a forest with grass near it (south of the Congo).
      if (earth.m_pUserCamera) {
        Ogre::Vector3 y;
        LatLongToSpherePoint(y, -6.0f, 1.0f, 23.0f);
        Ogre::Vector3 z = (y.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(y).normalisedCopy();
        earth.m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
        earth.SetZoom(1.0f);
        app.RenderFrame();
        const FrameCost close = MeasureFrames(app, frames);
        out["close_cpu_ms"] = close.cpu * 1000.0;
        out["close_wall_ms"] = close.wall * 1000.0;
        out["close_tree_triangles"] = static_cast<double>(treeTriangles());
        out["close_batches"] = drawCalls();
        size_t patches = 0;
        if (earth.m_pGrass)
          for (CEarthGrassArea* area : earth.m_pGrass->m_Areas)
            for (Ogre::Entity* patch : area->m_Patches) patches += patch && patch->isVisible();
        out["close_grass_patches"] = static_cast<double>(patches);
        earth.SetZoom(0.0f);
      }

      // The sky seen from the ground, with and without its constellations
      // (figure stars, figure lines, boundaries).
      {
        const EarthMapType map = earth.m_pMap ? earth.m_pMap->GetMapType() : kEarthMapGeographical;
        earth.SetMode("Stellbrook", map);
        WarmUp(app, 1.0, 5);
        const FrameCost sky = MeasureFrames(app, frames);
        out["stellbrook_cpu_ms"] = sky.cpu * 1000.0;
        out["stellbrook_wall_ms"] = sky.wall * 1000.0;
        CStarrySky* stars = earth.m_pStarrySky;
        auto showConstellations = [stars](bool show) {
          if (stars->m_pConstellationStars) stars->m_pConstellationStars->setVisible(show);
          if (stars->m_pConstellationLines) stars->m_pConstellationLines->setVisible(show);
          if (stars->m_pBoundaryLines) stars->m_pBoundaryLines->setVisible(show && stars->m_BoundariesVisible);
        };
        // The celestial grid and the constellation artwork, hidden alone.
        std::vector<std::pair<Ogre::MovableObject*, bool>> gridAndArtwork;
        if (earth.m_pSkyGrid)
          for (CStarrySkyGridPart* part : earth.m_pSkyGrid->m_Parts)
            for (CStarrySkyGridRenderable* lines : {part->m_pMain, part->m_pSpecial})
              if (lines) gridAndArtwork.emplace_back(lines, lines->isVisible());
        for (const auto& entry : stars->m_Constellations)
          if (entry.second->m_pImage && entry.second->m_pImage->m_pEntity)
            gridAndArtwork.emplace_back(entry.second->m_pImage->m_pEntity, true);
        auto showGridAndArtwork = [&gridAndArtwork](bool show) {
          for (const auto& [object, shown] : gridAndArtwork) object->setVisible(show && shown);
        };
        showGridAndArtwork(false);
        WarmUp(app, 0.0, 3);
        const FrameCost noGrid = MeasureFrames(app, frames);
        showGridAndArtwork(true);
        out["stellbrook_no_grid_artwork_cpu_ms"] = noGrid.cpu * 1000.0;
        out["stellbrook_no_grid_artwork_wall_ms"] = noGrid.wall * 1000.0;
        // The grid's captions, hidden alone (its lines stay).
        auto showCaptions = [&earth](bool show) {
          if (earth.m_pSkyGrid && earth.m_pSkyGrid->m_pText) earth.m_pSkyGrid->m_pText->m_bVisible = show;
        };
        showCaptions(false);
        WarmUp(app, 0.0, 3);
        const FrameCost captionless = MeasureFrames(app, frames);
        showCaptions(true);
        out["stellbrook_nocaptions_cpu_ms"] = captionless.cpu * 1000.0;
        showConstellations(false);
        WarmUp(app, 0.0, 3);
        const FrameCost bare = MeasureFrames(app, frames);
        showConstellations(true);
        out["stellbrook_bare_cpu_ms"] = bare.cpu * 1000.0;
        // The same sky without its names (constellations, stars, bodies).
        auto showNames = [stars](bool show) {
          stars->m_bShowConstellationNames = stars->m_bShowStarNames = stars->m_bShowCelestialNames = show;
        };
        showNames(false);
        WarmUp(app, 0.0, 3);
        const FrameCost nameless = MeasureFrames(app, frames);
        showNames(true);
        out["stellbrook_nonames_cpu_ms"] = nameless.cpu * 1000.0;
        size_t gridPickObjects = 0;
        if (earth.m_pSkyGrid)
          for (CStarrySkyGridPart* part : earth.m_pSkyGrid->m_Parts) gridPickObjects += part->m_PickObjects.size();
        out["stellbrook_pick_objects"] =
            static_cast<double>(stars->m_StarPickObjects.size() + stars->m_BodyPickObjects.size() +
                                stars->m_Constellations.size() + gridPickObjects);
        earth.SetMode("Quillmere", map);
        WarmUp(app, 1.0, 5);
      }

      app.StartLoop();
      app.Run();
      out["loop_fps"] = app.FramesPerSecond();
      out["loop_cores"] = app.Cores();
      out["loop_cpu_ms"] = app.CpuPerFrame() * 1000.0;
    }
  }
  out["peak_mib"] = PeakMemoryMiB();
  g_pOgreLogListener.reset();
  return ok;
}

// Pictures of the fixed views, for looking at what the figures cost: the
// tour, and a forest close up at the closest zoom in full day and at dusk
// (the Sun held 95 degrees from the view's centre), in lighting modes 2 (the
// default) and 3, written as PNG files into `folder`.
bool TakePictures(const std::string& folder) {
  PrivateXServer server;
  if (!PrepareRun(server)) return false;
  BenchApp app(2.0, 1.0);
  plat::srand(kSeed);
  if (FAILED(app.Create(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr))))) return false;
  CEarth& earth = app.GetEarth();
  auto save = [&](const std::string& name) {
    app.RenderFrame();
    earth.m_pWindow->writeContentsToFile(folder + "/" + name + ".png");
    std::printf("%s/%s.png\n", folder.c_str(), name.c_str());
  };
  for (int mode : {2, 3}) {
    earth.SetLightingMode(mode);
    FixTourView(app);
    WarmUp(app, 3.0, 10);
    save("tour_mode" + std::to_string(mode));
  }
  // The sky seen from the ground with its names, looking at Orion. The sky
  // switches the globe's names, clouds and currents off; the globe's views
  // after it show them as the settings do.
  {
    const EarthMapType map = earth.m_pMap ? earth.m_pMap->GetMapType() : kEarthMapGeographical;
    const bool names = earth.m_GeoNamesVisible, clouds = earth.m_CloudsVisible;
    const bool currents = earth.m_pCurrents != nullptr;
    earth.SetMode("Stellbrook", map);
    WarmUp(app, 1.0, 5);
    CStarrySky* sky = earth.m_pStarrySky;
    Ogre::Vector3 dir = (sky->m_pSkyNode->_getDerivedOrientation() * CStarrySky::StarPosition(84.0f, 2.0f));
    dir.normalise();
    earth.m_pCameraManager->m_ActiveCamera = -1;
    Ogre::SceneNode* node = earth.m_pCamera->getParentSceneNode();
    node->_setDerivedPosition(dir * 60000.0f);
    Ogre::Vector3 up = (Ogre::Vector3::UNIT_Z - dir * dir.z).normalisedCopy();
    node->_setDerivedOrientation(Ogre::Quaternion(dir.crossProduct(up), up, -dir));
    earth.m_pCamera->setFOVy(Ogre::Degree(60.0f));
    earth.m_pCamera->setNearClipDistance(1000);
    earth.m_pCamera->setFarClipDistance(100000);
    WarmUp(app, 0.5, 5);
    save("stellbrook_names");
    earth.SetMode("Quillmere", map);
    earth.SetGeoNamesVisible(names);
    earth.SetCloudsVisible(clouds);
    earth.SetCurrentsVisible(currents);
    WarmUp(app, 1.0, 5);
  }
  // The user's camera over a place at a zoom, north up, with the Sun held
  // the given angle east of the view's centre.
  earth.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  if (earth.m_pSun) earth.m_pSun->m_pNode = nullptr;
  auto lookAt = [&](float lat, float lon, float zoom, float sunDegrees) {
    Ogre::Vector3 y;
    LatLongToSpherePoint(y, lat, 1.0f, lon);
    y.normalise();
    Ogre::Vector3 z = (y.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(y).normalisedCopy();
    const Ogre::Vector3 east = Ogre::Vector3::UNIT_Z.crossProduct(y).normalisedCopy();
    earth.m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
    earth.SetZoom(zoom);
    const float a = Ogre::Degree(sunDegrees).valueRadians();
    earth.m_pSceneMgr->getLight("Sun")->getParentSceneNode()->setDirection(
        -(y * std::cos(a) + east * std::sin(a)), Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
    WarmUp(app, 0.5, 5);
  };
  // A forest of the Congo basin, close up, by day and at dusk.
  for (int mode : {2, 3}) {
    earth.SetLightingMode(mode);
    for (float degrees : {0.0f, 95.0f}) {
      lookAt(-2.0f, 22.0f, 1.0f, degrees);
      save(std::string(degrees > 0 ? "dusk" : "day") + "_close_mode" + std::to_string(mode));
    }
  }
  // The islands of Indonesia at mid zoom, and New Guinea's north and south
  // coasts at the closest zoom, by day in the default lighting.
  earth.SetLightingMode(2);
  lookAt(-4.0f, 125.0f, 0.5f, 0.0f);
  save("indonesia_mid");
  lookAt(-3.5f, 142.5f, 1.0f, 0.0f);
  save("newguinea_north_close");
  lookAt(-8.5f, 141.5f, 1.0f, 0.0f);
  save("newguinea_south_close");
  return true;
}

// The second run: this program again with the driver that draws nothing.
bool RunWithNoopDriver(const char* self, int frames, double span, int layerFrames, Results& out) {
  char command[1024];
  std::snprintf(command, sizeof command, "GALLIUM_NOOP=1 '%s' %s %d %g %d", self, kChildOption, frames,
                span, layerFrames);
  FILE* pipe = popen(command, "r");
  if (!pipe) return false;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char key[256];
    double value = 0;
    if (std::sscanf(line, "bench-result %255s %lf", key, &value) == 2) out[key] = value;
  }
  return pclose(pipe) == 0;
}

void PrintTable(const Results& soft, const Results& noop, int frames, int layerFrames, double span,
                const std::string& loadBefore, const std::string& loadAfter) {
  auto get = [](const Results& r, const std::string& key) {
    const auto it = r.find(key);
    return it == r.end() ? std::nan("") : it->second;
  };
  auto cell = [](double v, const char* format) {
    char text[32];
    if (std::isnan(v))
      std::snprintf(text, sizeof text, "%12s", "-");
    else
      std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  auto row = [&](const std::string& label, const std::string& key, const char* format) {
    std::printf("%-52s%s%s\n", label.c_str(), cell(get(soft, key), format).c_str(),
                cell(get(noop, key), format).c_str());
  };

  std::printf("Benchmark: Quillmere scene, 1920x1080, lighting mode 3, tour at a fixed camera\n");
  std::printf("(lat %.0f lon %.0f, seed %u), astro time %s\n", kViewLatitude, kViewLongitude, kSeed,
              kAstroTimeText);
  std::printf("load average before: %s, after: %s\n\n", loadBefore.c_str(), loadAfter.c_str());
  std::printf("%-52s%12s%12s\n", "", "llvmpipe", "no-op GL");
  row("start-up: processor s to the first frame", "start_cpu_s", "%12.2f");
  row("start-up: wall s to the first frame", "start_wall_s", "%12.2f");
  row("frame: processor ms (" + std::to_string(frames) + " frames back to back)", "frame_cpu_ms", "%12.2f");
  row("frame: wall ms", "frame_wall_ms", "%12.2f");
  row("frame: tree triangles drawn", "tree_triangles", "%12.0f");
  row("frame: draw calls", "frame_batches", "%12.0f");

  std::printf("\nper layer: processor ms/frame with / without it, cost (%d frames each, measured\n"
              "one after the other)\n", layerFrames);
  std::printf("%-34s%30s%30s\n", "", "llvmpipe", "no-op GL");
  const char* ids[][2] = {{"trees_grass", "trees and grass"},
                          {"clouds", "clouds"},
                          {"generated_clouds", "generated clouds"},
                          {"water", "animated water"},
                          {"names", "place names and captions"},
                          {"weather", "weather symbols"},
                          {"grid", "grid"},
                          {"currents", "ocean currents"},
                          {"space", "space background"},
                          {"stars", "stars"},
                          {"atmosphere", "atmosphere"},
                          {"sun", "Sun, rays and lens flares"},
                          {"animals", "animals, reefs (animals mode)"}};
  bool anyOff = false;
  for (const auto& [id, label] : ids) {
    std::string line = label;
    const std::string prefix = std::string("layer.") + id;
    bool measuredShown = false;
    for (const Results* r : {&soft, &noop})
      measuredShown |= get(*r, prefix + ".shown") == 0.0 && !std::isnan(get(*r, prefix + ".switched_cpu_ms"));
    if (measuredShown) {
      line += " *";
      anyOff = true;
    }
    std::printf("%-34s", line.c_str());
    for (const Results* r : {&soft, &noop}) {
      const double base = get(*r, prefix + ".base_cpu_ms");
      const double switched = get(*r, prefix + ".switched_cpu_ms");
      const bool shown = get(*r, prefix + ".shown") != 0.0;
      const double with = shown ? base : switched;
      const double without = shown ? switched : base;
      char text[64];
      if (std::isnan(switched))
        std::snprintf(text, sizeof text, "%30s", shown ? "-" : "not in this scene ");
      else
        std::snprintf(text, sizeof text, "%9.2f /%8.2f  %+9.2f ", with, without, with - without);
      std::printf("%s", text);
    }
    std::printf("\n");
  }
  if (anyOff) std::printf("* not shown by default: measured by showing it\n");

  std::printf("\n%-52s%12s%12s\n", "", "llvmpipe", "no-op GL");
  row("closest zoom: processor ms per frame", "close_cpu_ms", "%12.2f");
  row("closest zoom: wall ms per frame", "close_wall_ms", "%12.2f");
  row("closest zoom: tree triangles drawn", "close_tree_triangles", "%12.0f");
  row("closest zoom: draw calls", "close_batches", "%12.0f");
  row("closest zoom: grass patches shown", "close_grass_patches", "%12.0f");
  row("Stellbrook sky: processor ms per frame", "stellbrook_cpu_ms", "%12.2f");
  row("Stellbrook sky: wall ms per frame", "stellbrook_wall_ms", "%12.2f");
  row("Stellbrook sky without grid and artwork: processor ms", "stellbrook_no_grid_artwork_cpu_ms", "%12.2f");
  row("Stellbrook sky without constellations: processor ms", "stellbrook_bare_cpu_ms", "%12.2f");
  row("Stellbrook sky without grid captions: processor ms", "stellbrook_nocaptions_cpu_ms", "%12.2f");
  row("Stellbrook sky without names: processor ms", "stellbrook_nonames_cpu_ms", "%12.2f");
  row("Stellbrook sky: pick objects", "stellbrook_pick_objects", "%12.0f");
  char loopLabel[64];
  std::snprintf(loopLabel, sizeof loopLabel, "paced loop (%.0f s): frames per second", span);
  row(loopLabel, "loop_fps", "%12.1f");
  row("paced loop: processor cores used", "loop_cores", "%12.2f");
  row("paced loop: processor ms per frame", "loop_cpu_ms", "%12.2f");
  row("peak memory MiB (VmHWM) after the tour's frames", "tour_peak_mib", "%12.1f");
  row("peak memory MiB (VmHWM)", "peak_mib", "%12.1f");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kSaveFrameOption) == 0) {
    const std::string path = std::filesystem::absolute(argv[2]).string();
    const std::string home = MakeHome();
    if (home.empty()) return 1;
    Results ignoredResults;
    const bool saved = Run(1, 1.0, 1, ignoredResults, path);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return saved ? 0 : 1;
  }
  if (argc > 2 && std::strcmp(argv[1], "--pictures") == 0) {
    const std::string home = MakeHome();
    const std::string folder = std::filesystem::absolute(argv[2]).string();
    const bool ok = !home.empty() && TakePictures(folder);
    std::error_code ignored;
    if (!home.empty()) std::filesystem::remove_all(home, ignored);
    return ok ? 0 : 1;
  }
  const bool child = argc > 1 && std::strcmp(argv[1], kChildOption) == 0;
  const int first = child ? 2 : 1;
  const int frames = argc > first ? std::max(1, atoi(argv[first])) : 300;
  const double span = argc > first + 1 ? std::max(1.0, atof(argv[first + 1])) : 10.0;
  const int layerFrames = argc > first + 2 ? std::max(1, atoi(argv[first + 2])) : 60;
  const std::string loadBefore = LoadAverage();
  const std::string home = MakeHome();
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a private home folder\n");
    return 1;
  }
  Results soft;
  const bool ok = Run(frames, span, layerFrames, soft);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (!ok) return 1;
  if (child) {
    for (const auto& [key, value] : soft) std::printf("bench-result %s %.6f\n", key.c_str(), value);
    return 0;
  }

  Results noop;
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0 || !RunWithNoopDriver(self, frames, span, layerFrames, noop))
    std::fprintf(stderr, "the run with the no-op driver failed\n");
  PrintTable(soft, noop, frames, layerFrames, span, loadBefore, LoadAverage());
  return 0;
}
