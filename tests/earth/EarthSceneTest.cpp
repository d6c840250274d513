// The scene object: what its creation makes from the build's archive and
// the start-up options, the light that comes up at the start, the cameras
// of the other windows, and a scene object that never made its scene.
#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>

#include "Engine/Fonts/TextureText.h"
#include "Engine/Picker/ObjectPicker.h"
#include "ObjectsDB/ObjectsDB.h"
#include "app/GraphicsCaps.h"
#include "earth/Earth.h"
#include "earth/AutoviewCamera.h"
#include "earth/Compass.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/overlays/Currents.h"
#include "earth/overlays/PathCaptions.h"
#include "support/Rotations.h"
#include "support/TempDir.h"

namespace {

using startup_test::MakeTestWindow;

// Each test gets a fresh scene in windows made for it alone, and TearDown undoes them in a fixed
// order.
class EarthScene : public ShellTest {
 protected:
  // The scene goes first, while the windows it was handed still exist, then each window that Start
  // made, then the shell's own teardown.
  void TearDown() override {
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  // Each window is 160 by 120 and starts 170 pixels right of the one before, so two windows sit at
  // x 0 and x 170 without overlapping. Every window is listed in the scene before go runs.
  void Start(const std::map<std::string, std::string>& options, int windows = 1) {
    m_Earth = std::make_unique<CEarth>();
    for (int i = 0; i < windows; ++i) {
      HWND w = MakeTestWindow(i * 170, 0, 160, 120);
      m_Windows.push_back(w);
      // The entry gives only the handle and size; the tests below read a render window and a
      // camera back from these same entries after go.
      m_Earth->m_RenderWindows.push_back({w, 160, 120, false, nullptr, nullptr});
    }
    // The base path is where go finds the build's archive; the damaged-database test points it at
    // a temporary directory instead.
    m_Earth->setBasePath(QM_BIN_DIR);
    ASSERT_TRUE(m_Earth->go(&options));
  }

  // These are the options every test here starts from; a test copies them and changes single
  // entries, as the fade-in test does with DisableFadeIn.
  static std::map<std::string, std::string> ViewerOptions() {
    return {{"values.txt", "values.txt"},
            {"ShaderWaterEnabled", "True"},
            {"MapID", "Geographical"},
            {"Language", "en"}};
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
};

TEST_F(EarthScene, TheSceneIsMadeFromTheTuningFileAndTheOptions) {
  Start(ViewerOptions());
  CEarth& e = *m_Earth;
  ASSERT_NE(nullptr, e.m_pCamera);
  EXPECT_EQ("Camera", e.m_pCamera->getName());
  // The automatic tour holds it from the start, the compass in its tour
  // view.
  ASSERT_NE(nullptr, e.m_pTourCamera);
  // Right after go the tour camera is active and its node carries the one Ogre camera; switching
  // to the user camera below re-parents that same camera.
  EXPECT_EQ(CEarth::kTourCamera, e.GetActiveCameraType());
  EXPECT_EQ(e.m_pTourCamera->m_pNode, e.m_pCamera->getParentSceneNode());
  ASSERT_NE(nullptr, e.m_pCompass);
  EXPECT_TRUE(e.m_pCompass->m_TourMode);
  EXPECT_EQ(e.m_pCompass, e.m_pUserCamera->m_pCompass);
  // The user's camera takes it at zoom 0, with the clip distances of its
  // orbit around the globe.
  ASSERT_NE(nullptr, e.m_pUserCamera);
  e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  EXPECT_EQ(e.m_pUserCamera->m_pNode, e.m_pCamera->getParentSceneNode());
  // With a default of 0, a missing parameter turns the expected values into 0 and fails the
  // comparisons below instead of the lookup.
  const float orbit = e.GetParameter("Camera.Earth.OrbitRadius", 0.0f);
  const float radius = e.GetParameter("Camera.Earth.ObjectRadius", 0.0f);
  // The near clip is half the gap between the orbit and the globe's surface: an orbit of 10000 and
  // a radius of 6000 give 2000. The far clip is twice the orbit, and the camera sits at the
  // orbit's distance from the origin.
  EXPECT_NEAR((orbit - radius) * 0.5f, e.m_pCamera->getNearClipDistance(), 1.0f);
  EXPECT_NEAR(2.0f * orbit, e.m_pCamera->getFarClipDistance(), 1.0f);
  EXPECT_NEAR(orbit, e.m_pCamera->getDerivedPosition().length(), 1.0f);
  EXPECT_EQ(e.m_pCamera, e.m_pViewport->getCamera());
  EXPECT_EQ("CustomSceneManager", e.m_pSceneMgr->getTypeName());
  // values.txt is in the tuning tree, and its background colour behind the
  // scene.
  EXPECT_TRUE(e.m_TuningControl.HasParameter("Tuning.EnableDraw"));
  // Viewport channels are floats in 0..1, so scaling by 255 and rounding gets back the bytes read
  // from values.txt; 0.5 gives 127.5, which rounds to 128.
  const startup_test::Rgb expected = startup_test::BackgroundFromValues();
  const Ogre::ColourValue bg = e.m_pViewport->getBackgroundColour();
  EXPECT_EQ(expected.r, static_cast<int>(std::lround(bg.r * 255)));
  EXPECT_EQ(expected.g, static_cast<int>(std::lround(bg.g * 255)));
  EXPECT_EQ(expected.b, static_cast<int>(std::lround(bg.b * 255)));
  EXPECT_TRUE(e.m_WaterAnimated);
  EXPECT_TRUE(e.m_FullSizeTextures);
  EXPECT_FALSE(e.m_SmallScreenDevice);
  EXPECT_TRUE(e.m_ScatteringSupported);
  EXPECT_TRUE(e.m_StartFadePending);
  // The fade's start time equals the scene clock right after go, so the fade begins with the first
  // update.
  EXPECT_FLOAT_EQ(e.m_Seconds, e.m_StartFadeTime);
  EXPECT_EQ(98, e.m_pScreenText->m_RenderQueueGroup);
  EXPECT_NE(nullptr, e.m_pPicker);
  EXPECT_NE(nullptr, CObjectsDB::getSingletonPtr());
  // The scene, its billboards and its flying objects are each looked up by address in the power
  // manager's list.
  ASSERT_NE(nullptr, g_pPowerManager);
  auto& objects = g_pPowerManager->m_Objects;
  EXPECT_NE(objects.end(), std::find(objects.begin(), objects.end(), m_Earth.get()));
  EXPECT_NE(objects.end(), std::find(objects.begin(), objects.end(), &e.m_Billboards));
  // The flying objects stand in the list, idle and empty.
  EXPECT_NE(objects.end(), std::find(objects.begin(), objects.end(), &e.m_FlyingObjects));
  // The flying objects are taken as their base class, so these checks go through the
  // CPowerManagerObject interface.
  CPowerManagerObject& flying = e.m_FlyingObjects;
  EXPECT_FALSE(flying.IsAnimating());
  EXPECT_FALSE(flying.IsBusy());
  EXPECT_TRUE(e.m_FlyingObjects.m_Objects.empty());
  EXPECT_EQ(nullptr, e.m_FlyingObjects.m_pObject);
  EXPECT_FALSE(e.IsAnimating());
  EXPECT_FALSE(e.IsBusy());
  EXPECT_TRUE(e.renderOneFrame());
}

// The build's scene archive with a damaged "objects.db": the database is
// refused, and the scene starts, loads its globe with every layer the
// settings switch on, and draws without it.
enum class DbDamage { kCutInHalf, kEmpty, kRandomBytes };

// The objects in the scene graph, shown or not, with a renderable whose
// material has a pass without a vertex or a fragment program: drawing one
// throws on this render system.
std::vector<std::string> ObjectsWithoutPrograms(Ogre::SceneManager* sm) {
  // The visitor sets missing when any pass of any technique lacks either program; a renderable
  // without a material is skipped.
  struct Visitor : Ogre::Renderable::Visitor {
    bool missing = false;
    void visit(Ogre::Renderable* r, Ogre::ushort, bool, Ogre::Any*) override {
      const Ogre::MaterialPtr& material = r->getMaterial();
      if (!material) return;
      for (const Ogre::Technique* technique : material->getTechniques())
        for (const Ogre::Pass* pass : technique->getPasses())
          if (!pass->hasVertexProgram() || !pass->hasFragmentProgram()) missing = true;
    }
  };
  std::vector<std::string> names;
  // This is a depth-first walk with an explicit stack from the root, so nodes that are not shown
  // are visited too.
  std::vector<Ogre::SceneNode*> nodes = {sm->getRootSceneNode()};
  while (!nodes.empty()) {
    Ogre::SceneNode* node = nodes.back();
    nodes.pop_back();
    for (Ogre::MovableObject* object : node->getAttachedObjects()) {
      Visitor visitor;
      object->visitRenderables(&visitor);
      // An object is reported as its movable type, a space and its name, so a failed expectation
      // lists the offending objects.
      if (visitor.missing) names.push_back(object->getMovableType() + " " + object->getName());
    }
    for (Ogre::Node* child : node->getChildren()) nodes.push_back(static_cast<Ogre::SceneNode*>(child));
  }
  return names;
}

class EarthSceneDamagedDB : public EarthScene, public testing::WithParamInterface<DbDamage> {};

TEST_P(EarthSceneDamagedDB, TheSceneRunsOnWithoutObjects) {
  // Deleting it here means a null singleton after go shows that the damaged database was refused,
  // not just that none was left over.
  delete CObjectsDB::getSingletonPtr();  // an earlier scene of this process made one
  // The archive is unpacked into files/ under a temporary directory, damaged there, and repacked
  // as Resources.dat at the directory's top, which becomes the base path.
  TempDir dir;
  const std::string files = dir / "files";
  std::filesystem::create_directories(files);
  const std::string cmake = QM_CMAKE_COMMAND;
  // The cmake tool serves as the tar and zip program, with each path in single quotes for the
  // shell. A non-zero exit stops the test before any scene starts.
  ASSERT_EQ(std::system(("cd '" + files + "' && '" + cmake + "' -E tar xf '" + QM_BIN_DIR +
                         "/Resources.dat'")
                            .c_str()),
            0);
  const std::string database = files + "/objects.db";
  switch (GetParam()) {
    case DbDamage::kCutInHalf:
      // Halving keeps the start of the file: 10000 bytes become 5000.
      std::filesystem::resize_file(database, std::filesystem::file_size(database) / 2);
      break;
    case DbDamage::kEmpty:
      std::filesystem::resize_file(database, 0);
      break;
    case DbDamage::kRandomBytes: {
      // The fixed seed of 5 writes the same 64 KiB on every run, and trunc drops the old contents
      // first.
      std::mt19937 random(5);
      std::ofstream damaged(database, std::ios::binary | std::ios::trunc);
      for (int i = 0; i < 64 * 1024; ++i) damaged.put(static_cast<char>(random()));
      break;
    }
  }
  std::string names;
  // Every top-level entry name, quoted and led by a space, is added to the command, so the new
  // archive holds the same entries, the damaged database among them.
  for (const auto& entry : std::filesystem::directory_iterator(files))
    names += " '" + entry.path().filename().string() + "'";
  // The zip goes to the temporary directory's root next to files/, where the base path below
  // points.
  ASSERT_EQ(std::system(("cd '" + files + "' && '" + cmake + "' -E tar cf '" + dir.path() +
                         "/Resources.dat' --format=zip" + names)
                            .c_str()),
            0);

  // These steps follow Start, except that the base path is the temporary directory.
  m_Earth = std::make_unique<CEarth>();
  HWND w = MakeTestWindow(0, 0, 160, 120);
  m_Windows.push_back(w);
  m_Earth->m_RenderWindows.push_back({w, 160, 120, false, nullptr, nullptr});
  m_Earth->setBasePath(dir.path());
  auto options = ViewerOptions();
  ASSERT_TRUE(m_Earth->go(&options));
  CEarth& e = *m_Earth;
  // The singleton is null because the database was not kept, yet the picker is made anyway.
  EXPECT_EQ(nullptr, CObjectsDB::getSingletonPtr());
  EXPECT_NE(nullptr, e.m_pPicker);
  // What the viewer switches on at its start; then frames of the tour and
  // of the user's camera from far away to close to the ground.
  e.SetCloudsVisible(true, false);
  e.SetCurrentsVisible(true);
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.SetLightingMode(3);
  e.SetGridVisible(true, false);
  e.SetGeoNamesVisible(true);
  // Comparing against an empty vector makes a failure print the names of the objects that would
  // throw when drawn.
  EXPECT_EQ(std::vector<std::string>(), ObjectsWithoutPrograms(e.m_pSceneMgr));
  // Wrapping EXPECT_TRUE in EXPECT_NO_THROW fails the test on a thrown exception as well as on a
  // false return.
  for (int frame = 0; frame < 3; ++frame) EXPECT_NO_THROW(EXPECT_TRUE(e.renderOneFrame()));
  e.ToggleInteractiveMode();
  for (float zoom : {-1.0f, 0.0f, 0.7f, 1.0f}) {
    e.SetZoom(zoom);
    // Streaming the zoom labels a failure with the zoom that caused it.
    EXPECT_NO_THROW(EXPECT_TRUE(e.renderOneFrame())) << zoom;
  }
}

// These are the suffixes of the test names; any value past the first two falls to RandomBytes.
std::string DamageName(const testing::TestParamInfo<DbDamage>& info) {
  switch (info.param) {
    case DbDamage::kCutInHalf:
      return "CutInHalf";
    case DbDamage::kEmpty:
      return "Empty";
    default:
      return "RandomBytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, EarthSceneDamagedDB,
                         testing::Values(DbDamage::kCutInHalf, DbDamage::kEmpty, DbDamage::kRandomBytes),
                         DamageName);

TEST_F(EarthScene, TheLightComesUpOverOneAndAHalfSeconds) {
  Start(ViewerOptions());
  CEarth& e = *m_Earth;
  Ogre::FrameEvent evt;
  const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {0.75f, 0.5f}, {1.2f, 0.8f}};
  for (const auto& [elapsed, light] : cases) {
    e.m_Seconds = e.m_StartFadeTime + elapsed;
    e.Update(evt);
    EXPECT_NEAR(light, e.m_pSceneMgr->getAmbientLight().r, 1e-5f) << elapsed;
    // The fade stays pending for as long as the elapsed time is inside its span.
    EXPECT_TRUE(e.m_StartFadePending);
  }
  // Just past the end: at exactly 1.5 s the float sum and difference may
  // round below it when the start time is large.
  e.m_Seconds = e.m_StartFadeTime + 1.501f;
  e.Update(evt);
  EXPECT_EQ(Ogre::ColourValue::White, e.m_pSceneMgr->getAmbientLight());
  EXPECT_FALSE(e.m_StartFadePending);
}

TEST_F(EarthScene, WithoutTheFadeInTheLightIsFullFromTheStart) {
  auto options = ViewerOptions();
  options["DisableFadeIn"] = "True";
  // With DisableFadeIn set before go, no fade is pending, and the first update gives full white
  // light.
  Start(options);
  Ogre::FrameEvent evt;
  EXPECT_FALSE(m_Earth->m_StartFadePending);
  m_Earth->Update(evt);
  EXPECT_EQ(Ogre::ColourValue::White, m_Earth->m_pSceneMgr->getAmbientLight());
}

TEST_F(EarthScene, TheOtherWindowsLookWhereTheMainCameraLooks) {
  Start(ViewerOptions(), 2);
  CEarth& e = *m_Earth;
  // The main camera's pan, field of view and far clip are changed first, then one Update has to
  // carry all of them to the second window's camera.
  e.m_pUserCamera->SetPan(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z));
  e.m_pCamera->setFOVy(Ogre::Degree(40));
  e.m_pCamera->setFarClipDistance(500000);
  Ogre::FrameEvent evt;
  e.Update(evt);
  Ogre::Camera* other = e.m_RenderWindows[1].camera;
  ASSERT_NE(nullptr, other);
  EXPECT_TRUE(other->getDerivedPosition().positionEquals(e.m_pCamera->getDerivedPosition(), 0.01f));
  // The orientations are compared by the angle between them, which must stay under 0.01 degree
  // given in radians.
  EXPECT_LT(test_support::RotationAngle(other->getDerivedOrientation(),
                                        e.m_pCamera->getDerivedOrientation()),
            Ogre::Degree(0.01f).valueRadians());
  EXPECT_NEAR(40.0f, other->getFOVy().valueDegrees(), 1e-3f);
  EXPECT_FLOAT_EQ(e.m_pCamera->getNearClipDistance(), other->getNearClipDistance());
  EXPECT_FLOAT_EQ(500000.0f, other->getFarClipDistance());
}

TEST_F(EarthScene, EachFrameStartsOnTheMainWindowsViewport) {
  Start(ViewerOptions(), 2);
  CEarth& e = *m_Earth;
  Ogre::RenderWindow* other = e.m_RenderWindows[1].renderWindow;
  ASSERT_NE(nullptr, other);
  ASSERT_NE(e.m_pWindow, other);
  Ogre::RenderSystem* rs = e.m_pRoot->getRenderSystem();
  // Drawing the other window leaves its viewport current.
  other->update(false);
  // This is the precondition: the other window's viewport is current. frameStarted has to switch
  // back to the main viewport in both the scene manager and the render system.
  ASSERT_NE(e.m_pViewport, e.m_pSceneMgr->getCurrentViewport());
  Ogre::FrameEvent evt;
  EXPECT_TRUE(e.frameStarted(evt));
  EXPECT_EQ(e.m_pViewport, e.m_pSceneMgr->getCurrentViewport());
  EXPECT_EQ(e.m_pViewport, rs->_getViewport());
}

// A pick object that only the picker holds: it goes with the picker and
// counts the scene's objects that take pick objects out of the picker and
// were still there then. It cuts those off from the picker, so that a wrong
// order fails here instead of reaching into freed memory.
class PickerWatch : public CObjectPicker::CObject {
 public:
  PickerWatch(CEarth* earth, int* left) : CObject(0), m_pEarth(earth), m_pLeft(left) {}
  // The destructor runs when the picker drops its last reference. left counts the currents and the
  // caption groups still holding the picker and clears those pointers, so 0 means all of them had
  // let go first.
  ~PickerWatch() override {
    *m_pLeft = 0;
    if (m_pEarth->m_pCurrents && m_pEarth->m_pCurrents->m_pPicker) {
      ++*m_pLeft;
      m_pEarth->m_pCurrents->m_pPicker = nullptr;
    }
    for (CEarth::PathCaptionGroup& group : m_pEarth->m_PathCaptionGroups) {
      if (group.captions && group.captions->m_pPicker) {
        ++*m_pLeft;
        group.captions->m_pPicker = nullptr;
      }
    }
  }
  // The watch never reports a hit, so it leaves picking unchanged while it lives.
  bool IsNearCursor(const Ogre::Ray&, float, float) override { return false; }
  CObjectPicker::HitResult Intersect(const Ogre::Ray&, float, float) override { return {}; }
  Ogre::Vector3 GetPosition() override { return Ogre::Vector3::ZERO; }

 private:
  CEarth* m_pEarth;
  int* m_pLeft;
};

TEST_F(EarthScene, TheCurrentsAndPathCaptionsLeaveThePickerBeforeItGoes) {
  Start(ViewerOptions());
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.SetCurrentsVisible(true);
  ASSERT_NE(nullptr, e.m_pCurrents);
  ASSERT_EQ(e.m_pPicker, e.m_pCurrents->m_pPicker);
  ASSERT_TRUE(std::any_of(e.m_PathCaptionGroups.begin(), e.m_PathCaptionGroups.end(),
                          [&](const CEarth::PathCaptionGroup& g) { return g.captions && g.captions->m_pPicker; }));
  // Starting at -1 means a destructor that never ran leaves a non-zero value.
  int left = -1;
  // Only the picker holds the shared pointer, so the watch is destroyed with the picker during the
  // scene's teardown.
  e.m_pPicker->AddObject(std::make_shared<PickerWatch>(&e, &left));
  m_Earth.reset();
  EXPECT_EQ(0, left);
}

TEST_F(EarthScene, AShutdownRequestEndsTheFrames) {
  Start(ViewerOptions());
  Ogre::FrameEvent evt;
  EXPECT_TRUE(m_Earth->frameRenderingQueued(evt));
  // After the shutdown flag is set, both the queued-frame callback and renderOneFrame report
  // false.
  m_Earth->m_ShutDown = true;
  EXPECT_FALSE(m_Earth->frameRenderingQueued(evt));
  EXPECT_FALSE(m_Earth->renderOneFrame());
}

// The inner scope destroys a CEarth that never ran go before the global checks run.
TEST(EarthSceneObject, ASceneObjectWithoutASceneTouchesNoEngine) {
  {
    CEarth earth;
    EXPECT_EQ(nullptr, earth.m_pPicker);
    EXPECT_FALSE(earth.IsAnimating());
  }
  EXPECT_EQ(nullptr, Ogre::Root::getSingletonPtr());
  EXPECT_EQ(nullptr, g_pFrameClock);
}

TEST(EarthSceneObject, SmallScreenDevicesAreKnownByTheirModelNumbers) {
  // Each listed model string has a fixed answer; a bare name, an empty string and a very long
  // number all count as not small.
  const std::pair<const char*, bool> cases[] = {
      {"iPad2,5", true},  {"iPad2,4", false}, {"iPad4,4", true},  {"iPad4,3", false},
      {"iPad5,2", true},  {"iPad5,3", false}, {"iPhone2,5", false}, {"iPad", false},
      {"", false},        {"iPad99999999999999,1", false}};
  for (const auto& [device, small] : cases) {
    EXPECT_EQ(small, CEarth::IsSmallScreenDevice(device)) << device;
  }
}

TEST(GraphicsCaps, OpenGLVersionsCountAsFeatureLevels) {
  struct Case {
    int major, minor;
    FeatureLevel level;
  } cases[] = {{4, 6, FEATURE_LEVEL_11_0}, {4, 0, FEATURE_LEVEL_11_0}, {3, 3, FEATURE_LEVEL_10_0},
               {3, 2, FEATURE_LEVEL_9_3},  {3, 0, FEATURE_LEVEL_9_3},  {2, 1, FEATURE_LEVEL_9_1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.level, FeatureLevelForGL(c.major, c.minor)) << c.major << "." << c.minor;
  }
}

}  // namespace
