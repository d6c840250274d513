// The sky seen from the ground as a mode of the Earth scene: what of the
// globe view it hides, the compass on the horizon, what leaving gives back,
// and an archive without the constellations.
#include "sky/SkySceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreLogManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Engine/util/MaterialUtils.h"
#include "app/FrameClock.h"
#include "earth/Compass.h"
#include "earth/EarthCamera.h"
#include "earth/StarrySkyCamera.h"
#include "earth/overlays/EarthGrid.h"
#include "sky/LensFlares.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"
#include "sky/StarrySkyGrid.h"
#include "support/LogCapture.h"
#include "support/TargetPixels.h"
#include "support/TempDir.h"

namespace {

using startup_test::MakeTestWindow;

class StellbrookMode : public PinnedSkyScene {
 protected:
  void Start(unsigned width = 320, unsigned height = 240) {
    PinClock(kSolsticeNightUnix);
    StartScene(width, height);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_Earth->renderOneFrame());
    m_Earth->SetMode("Quillmere", kEarthMapGeographical);
    ASSERT_TRUE(m_Earth->renderOneFrame());
  }

  // The globe view's layers, all on (the weather without a service to ask).
  void ShowGlobeLayers() {
    CEarth& e = *m_Earth;
    e.SetGeoNamesVisible(true);
    e.SetGridVisible(true, false);
    e.SetCurrentsVisible(true);
    e.SetCloudsVisible(true, false);
    e.SetWeatherVisible(true);
    ASSERT_TRUE(e.m_pGrid && e.m_pGrid->m_Visible);
    ASSERT_TRUE(e.m_WeatherVisible);
    ASSERT_TRUE(e.m_pCurrents);
    ASSERT_TRUE(e.m_pClouds);
    ASSERT_TRUE(e.renderOneFrame());
  }

  // The camera on the spot where the sky camera stands, looking along a
  // direction given by its azimuth from north and its elevation (degrees),
  // no longer moved by the scene's cameras.
  void LookFromTheGround(float azimuth, float elevation) {
    CEarth& e = *m_Earth;
    e.m_pCameraManager->m_ActiveCamera = -1;
    Ogre::SceneNode* node = e.m_pCamera->getParentSceneNode();
    const Ogre::Vector3 up = node->_getDerivedPosition().normalisedCopy();
    Ogre::Vector3 north = Ogre::Vector3::UNIT_Z - up * up.z;
    if (north.squaredLength() < 1e-6f) north = Ogre::Vector3::UNIT_X;
    north.normalise();
    const Ogre::Vector3 east = north.crossProduct(up);
    const float a = Ogre::Math::DegreesToRadians(azimuth), h = Ogre::Math::DegreesToRadians(elevation);
    const Ogre::Vector3 dir =
        (std::cos(h) * (std::cos(a) * north + std::sin(a) * east) + std::sin(h) * up).normalisedCopy();
    Ogre::Vector3 screenUp = up - dir * dir.dotProduct(up);
    if (screenUp.squaredLength() < 1e-6f) screenUp = north;
    screenUp.normalise();
    node->_setDerivedOrientation(Ogre::Quaternion(dir.crossProduct(screenUp), screenUp, -dir));
    e.m_pCamera->setFOVy(Ogre::Degree(70));
  }

  std::vector<Ogre::ColourValue> Grab() {
    m_Earth->renderOneFrame();
    return ReadTargetPixels(m_Earth->m_pWindow);
  }

  static size_t ChangedPixels(const std::vector<Ogre::ColourValue>& a, const std::vector<Ogre::ColourValue>& b) {
    size_t changed = 0;
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
      const Ogre::ColourValue d = a[k] - b[k];
      // Bodies shimmer by a few hundredths between frames.
      changed += std::fabs(d.r) + std::fabs(d.g) + std::fabs(d.b) > 0.15f;
    }
    return changed;
  }

  // The "alpha" of the simple atmosphere's shell.
  float AtmosphereAlpha() {
    Ogre::SceneManager* sm = m_Earth->m_pSceneMgr;
    if (!sm->hasEntity("bb2_Atmosphere01")) return -1.0f;
    Ogre::Pass* pass = FirstPass(sm->getEntity("bb2_Atmosphere01"));
    if (!pass || !pass->hasFragmentProgram()) return -1.0f;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    if (!DeclaresConstant(params, "alpha")) return -1.0f;
    return *params->getFloatPointer(params->getConstantDefinition("alpha").physicalIndex);
  }
};

// The globe view's names, grid, currents and clouds stay with the globe:
// in the sky seen from the ground they add no pixel in any direction.
TEST_F(StellbrookMode, NoLayerOfTheGlobeViewIsDrawnInTheSky) {
  Start();
  CEarth& e = *m_Earth;
  ShowGlobeLayers();
  if (HasFatalFailure()) return;
  e.SetMode("Stellbrook", kEarthMapGeographical);
  ASSERT_TRUE(e.renderOneFrame());
  EXPECT_FALSE(e.m_GeoNamesVisible);
  EXPECT_FALSE(e.m_pGrid->m_Visible);
  EXPECT_EQ(e.m_pCurrents, nullptr);
  EXPECT_EQ(e.m_pClouds, nullptr);
  EXPECT_FALSE(e.m_WeatherVisible);

  // The sky held still, without its own names (they settle from frame to
  // frame): the pictures before and after the layers are taken away by hand
  // differ only where a layer drew.
  g_pFrameClock->Speed = 0.0f;
  CStarrySky& sky = *e.m_pStarrySky;
  sky.m_bShowConstellationNames = sky.m_bShowStarNames = sky.m_bShowCelestialNames = false;
  struct View {
    float azimuth, elevation;
  };
  std::vector<View> views;
  for (float elevation : {-40.0f, -5.0f, 25.0f})
    for (float azimuth = 0.0f; azimuth < 360.0f; azimuth += 45.0f) views.push_back({azimuth, elevation});
  views.push_back({0.0f, 80.0f});
  std::vector<std::vector<Ogre::ColourValue>> before;
  for (const View& v : views) {
    LookFromTheGround(v.azimuth, v.elevation);
    Grab();
    before.push_back(Grab());
  }
  e.SetGeoNamesVisible(false);
  e.SetGridVisible(false, false);
  e.SetCurrentsVisible(false);
  e.SetCloudsVisible(false, false);
  for (size_t k = 0; k < views.size(); ++k) {
    LookFromTheGround(views[k].azimuth, views[k].elevation);
    Grab();
    // A layer's glyphs and lines change hundreds of pixels; on a busy
    // machine a few dozen stray ones near the horizon differ between two
    // pictures of the same sky.
    EXPECT_LE(ChangedPixels(before[k], Grab()), 40u)
        << "azimuth " << views[k].azimuth << ", elevation " << views[k].elevation;
  }
}

// With the sky camera held level, the compass turns with the heading: 0
// facing north, -90 degrees facing east.
TEST_F(StellbrookMode, TheCompassReadsTheHeadingOnTheHorizon) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_TRUE(e.m_pCompass);
  e.m_pCompass->SetEnabled(false);  // the switch enables it
  e.SetMode("Stellbrook", kEarthMapGeographical);
  EXPECT_TRUE(e.m_pCompass->m_SkyMode);
  EXPECT_TRUE(e.m_pCompass->m_Enabled);
  e.SetCameraLock(true, false);
  ASSERT_TRUE(e.m_pSkyCamera);
  e.m_pSkyCamera->RotateToNorth(false);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.renderOneFrame());

  auto heading = [&] {
    const Ogre::Vector3 up = e.m_pCamera->getDerivedPosition().normalisedCopy();
    Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
    const Ogre::Vector3 east = north.crossProduct(up);
    const Ogre::Vector3 d = e.m_pCamera->getDerivedDirection();
    return Ogre::Math::RadiansToDegrees(std::atan2(d.dotProduct(east), d.dotProduct(north)));
  };
  ASSERT_NEAR(0.0f, heading(), 1.0f);
  EXPECT_NEAR(0.0f, Ogre::Math::RadiansToDegrees(e.m_pCompass->m_Angle), 1.0f);

  e.m_pSkyCamera->TurnBy(-Ogre::Math::HALF_PI, 0.0f);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(e.renderOneFrame());
  ASSERT_NEAR(90.0f, heading(), 1.0f);
  EXPECT_NEAR(-90.0f, Ogre::Math::RadiansToDegrees(e.m_pCompass->m_Angle), 1.0f);

  // Back on the globe the compass measures on the globe again.
  e.SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_FALSE(e.m_pCompass->m_SkyMode);
}

// Leaving gives back the globe's grid (fading in), the atmosphere's alpha
// and the compass; entering dims the atmosphere to its sky value.
TEST_F(StellbrookMode, LeavingGivesBackTheGridTheAtmosphereAndTheCompass) {
  Start();
  CEarth& e = *m_Earth;
  e.SetLightingMode(2);
  ASSERT_TRUE(e.m_pSceneMgr->hasEntity("bb2_Atmosphere01"));
  ASSERT_FLOAT_EQ(1.0f, AtmosphereAlpha());
  e.m_TuningControl.SetParameterValue("StarrySky.SimpleAtmosphereAlpha", 0.4f);
  e.SetGridVisible(true, false);
  for (int round = 0; round < 2; ++round) {
    e.SetMode("Stellbrook", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_FLOAT_EQ(0.4f, AtmosphereAlpha()) << round;
    EXPECT_FALSE(e.m_pGrid->m_Visible) << round;
    EXPECT_TRUE(e.m_pPicker->m_SkyPicking) << round;
    ASSERT_TRUE(e.m_pSkyGrid);
    EXPECT_TRUE(e.m_pSkyGrid->m_bVisible) << round;
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists("Stars_outline_en.dds", Ogre::RGN_AUTODETECT))
        << round;

    e.SetMode("Quillmere", kEarthMapGeographical);
    EXPECT_TRUE(e.m_pGrid->m_Visible) << round;
    EXPECT_TRUE(e.m_pGrid->IsAnimating()) << round;
    EXPECT_FLOAT_EQ(1.0f, AtmosphereAlpha()) << round;
    EXPECT_FALSE(e.m_pCompass->m_SkyMode) << round;
    EXPECT_FALSE(e.m_pPicker->m_SkyPicking) << round;
    EXPECT_EQ(e.m_pSkyGrid, nullptr) << round;
    // The names' outline texture goes with their font.
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("Stars_outline_en.dds", Ogre::RGN_AUTODETECT))
        << round;
    ASSERT_TRUE(e.renderOneFrame());
  }
}

// Without high-quality graphics nothing measures how much of the Sun is
// hidden: entering the sky tells enabled flares once that none of it shows,
// and leaves disabled ones hidden.
TEST_F(StellbrookMode, InLowQualityEnteringTheSkyPlacesEnabledFlaresOnceUnlit) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_TRUE(e.m_pSun && e.m_pSun->m_pLensFlares);
  CLensFlaresSystem& flares = *e.m_pSun->m_pLensFlares;
  ASSERT_FALSE(flares.m_Flares.empty());
  // The flare's "alpha", or its texture unit's manual alpha without a
  // fragment program.
  auto alphaOf = [](const CLensFlaresSystem::CFlare* flare) {
    Ogre::Pass* pass = FirstPass(flare->billboard->entity);
    if (!pass) return -1.0f;
    if (!pass->hasFragmentProgram())
      return pass->getNumTextureUnitStates() ? pass->getTextureUnitState(0)->getAlphaBlendMode().alphaArg2 : -1.0f;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    if (!DeclaresConstant(params, "alpha")) return -1.0f;
    return *params->getFloatPointer(params->getConstantDefinition("alpha").physicalIndex);
  };
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "flares enabled" : "flares disabled");
    e.SetHighQualityGraphics(false);
    e.SetLensFlaresEnabled(enabled);
    EXPECT_EQ(enabled, flares.m_Enabled);
    for (const CLensFlaresSystem::CFlare* flare : flares.m_Flares) {
      ASSERT_TRUE(flare->billboard->entity);
      EXPECT_FALSE(flare->billboard->entity->getVisible());
      flare->billboard->SetAlpha(0.7f);
    }
    e.SetMode("Stellbrook", kEarthMapGeographical);
    for (const CLensFlaresSystem::CFlare* flare : flares.m_Flares) {
      EXPECT_EQ(enabled, flare->billboard->entity->getVisible());
      EXPECT_FLOAT_EQ(enabled ? 0.0f : 0.7f, alphaOf(flare));
    }
    // The frames in low quality leave the flares as the switch left them.
    ASSERT_TRUE(e.renderOneFrame());
    for (const CLensFlaresSystem::CFlare* flare : flares.m_Flares)
      EXPECT_FLOAT_EQ(enabled ? 0.0f : 0.7f, alphaOf(flare));
    e.SetMode("Quillmere", kEarthMapGeographical);
    e.SetHighQualityGraphics(true);
    ASSERT_TRUE(e.renderOneFrame());
  }
}

// An archive without "constellations.bin": the sky comes with its names,
// picks, grid and planets, without constellations, and the scratch scene of
// the artwork goes again on every visit.
TEST_F(StellbrookMode, WithoutTheConstellationsFileTheRestOfTheSkyComes) {
  TempDir dir;
  const std::string files = dir / "files";
  std::filesystem::create_directories(files);
  const std::string cmake = QM_CMAKE_COMMAND;
  ASSERT_EQ(0, std::system(("cd '" + files + "' && '" + cmake + "' -E tar xf '" + QM_BIN_DIR + "/Resources.dat'")
                               .c_str()));
  ASSERT_TRUE(std::filesystem::remove(files + "/constellations.bin"));
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(files))
    names += " '" + entry.path().filename().string() + "'";
  ASSERT_EQ(0, std::system(("cd '" + files + "' && '" + cmake + "' -E tar cf '" + dir.path() +
                            "/Resources.dat' --format=zip" + names)
                               .c_str()));
  std::filesystem::remove_all(files);
  std::filesystem::copy_file(std::string(QM_BIN_DIR) + "/StartupResources.dat", dir / "StartupResources.dat");

  PinClock(kSolsticeNightUnix);
  std::map<std::string, std::string> options = {
      {"values.txt", "values.txt"}, {"ShaderWaterEnabled", "True"}, {"MapID", "Geographical"}, {"Language", "en"}};
  m_Earth = std::make_unique<CEarth>();
  HWND w = MakeTestWindow(0, 0, 320, 240);
  m_Windows.push_back(w);
  m_Earth->m_RenderWindows.push_back({w, 320, 240, false, nullptr, nullptr});
  m_Earth->setBasePath(dir.path());
  m_Earth->setLanguage("en");
  ASSERT_TRUE(m_Earth->go(&options));
  CEarth& e = *m_Earth;
  ASSERT_TRUE(e.renderOneFrame());
  e.SetMode("Quillmere", kEarthMapGeographical);
  const size_t sceneManagers = e.m_pRoot->getSceneManagers().size();

  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  for (int round = 0; round < 2; ++round) {
    e.SetMode("Stellbrook", kEarthMapGeographical);
    EXPECT_EQ(sceneManagers, e.m_pRoot->getSceneManagers().size()) << round;
    CStarrySky& sky = *e.m_pStarrySky;
    EXPECT_TRUE(sky.m_Constellations.empty()) << round;
    EXPECT_TRUE(sky.m_bConstellationsReady) << round;
    EXPECT_TRUE(sky.m_pStellbrookStars) << round;
    ASSERT_TRUE(e.m_pSkyGrid) << round;
    EXPECT_TRUE(e.m_pSkyGrid->m_bVisible) << round;
    EXPECT_TRUE(e.m_pPicker->m_SkyPicking) << round;
    EXPECT_TRUE(e.m_pCompass->m_SkyMode) << round;
    EXPECT_TRUE(e.renderOneFrame()) << round;
    e.SetMode("Quillmere", kEarthMapGeographical);
    EXPECT_EQ(sceneManagers, e.m_pRoot->getSceneManagers().size()) << round;
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  EXPECT_EQ(2, log.CountContaining("constellations.bin not read"));
  // Neither switch failed half-way.
  EXPECT_EQ(0, log.CountContaining(" failed: "));
}

}  // namespace
