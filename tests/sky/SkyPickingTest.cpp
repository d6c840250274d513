// The sky seen from the ground in the Earth scene with the build's archive:
// clicking a star, a constellation, a planet and the Sun opens the balloon
// of its database object in the scene's language; the names of the sky are
// laid out and drawn; leaving the sky takes everything of it away again;
// bodies without a scene node are skipped.
#include "sky/SkySceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <memory>
#include <set>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Picker/ObjectPicker.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/overlays/EarthObjectsGroup.h"
#include "earth/overlays/EarthText.h"
#include "sky/Constellation.h"
#include "sky/SkyPickObjects.h"
#include "sky/StarCatalogue.h"
#include "sky/StarrySky.h"
#include "sky/StarrySkyGrid.h"
#include "sky/Sun.h"
#include "platform/Text.h"
#include "support/LogCapture.h"
#include "support/TargetPixels.h"

namespace {

using startup_test::MakeTestWindow;

class SkyScene : public PinnedSkyScene {
 protected:
  // The scene in a language, at a pinned time, in the Stellbrook mode.
  void EnterSky(const std::string& language, unsigned width = 640, unsigned height = 480) {
    PinClock(kSolsticeNightUnix);
    StartScene(width, height, {{"Language", language}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_Earth->renderOneFrame());
    m_Earth->SetMode("Quillmere", kEarthMapGeographical);
    ASSERT_TRUE(m_Earth->renderOneFrame());
    m_Earth->SetMode("Stellbrook", kEarthMapGeographical);
    ASSERT_TRUE(m_Earth->renderOneFrame());
    ASSERT_TRUE(Sky().m_bConstellationsReady);
  }

  CStarrySky& Sky() { return *m_Earth->m_pStarrySky; }
  // The celestial grid's lines and named captions in the picker.
  size_t GridPickObjects() {
    size_t n = 0;
    if (m_Earth->m_pSkyGrid)
      for (CStarrySkyGridPart* part : m_Earth->m_pSkyGrid->m_Parts) n += part->m_PickObjects.size();
    return n;
  }
  Ogre::Camera* Camera() { return m_Earth->m_pCamera; }

  // The camera beside the globe looks along a world direction; the scene's
  // own cameras no longer move it.
  void LookAlong(Ogre::Vector3 dir, float fovDegrees = 40.0f) {
    CEarth& e = *m_Earth;
    e.m_pCameraManager->m_ActiveCamera = -1;
    dir.normalise();
    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    ASSERT_TRUE(node);
    node->_setDerivedPosition(dir * 60000.0f);
    Ogre::Vector3 up = Ogre::Vector3::UNIT_Z - dir * dir.z;
    if (up.squaredLength() < 1e-6f) up = Ogre::Vector3::UNIT_X;
    up.normalise();
    node->_setDerivedOrientation(Ogre::Quaternion(dir.crossProduct(up), up, -dir));
    Camera()->setFOVy(Ogre::Degree(fovDegrees));
    Camera()->setNearClipDistance(1000);
    Camera()->setFarClipDistance(100000);
    ASSERT_TRUE(e.renderOneFrame());
  }

  // The world direction of a catalogue place now.
  Ogre::Vector3 SkyDirection(float ra, float dec) {
    return (Sky().m_pSkyNode->_getDerivedOrientation() * CStarrySky::StarPosition(ra, dec)).normalisedCopy();
  }

  // The window pixel of a world point, false when it is not on the window.
  bool Pixel(const Ogre::Vector3& p, int& x, int& y) {
    const Ogre::Vector4 clip =
        Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() * Ogre::Vector4(p.x, p.y, p.z, 1));
    if (clip.w <= 0) return false;
    const float w = static_cast<float>(m_Earth->m_pWindow->getWidth());
    const float h = static_cast<float>(m_Earth->m_pWindow->getHeight());
    x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * w);
    y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * h);
    return x >= 0 && y >= 0 && x < w && y < h;
  }

  // Looks at the world point and clicks it; the object of the balloon.
  int ClickAt(const Ogre::Vector3& p) {
    LookAlong(p - Camera()->getDerivedPosition());
    LookAlong(p - Camera()->getDerivedPosition());
    int x = -1, y = -1;
    EXPECT_TRUE(Pixel(p, x, y));
    m_Earth->m_PopupObjectID = 0;
    m_Earth->m_PickCandidates.clear();
    m_Earth->PickObject(x, y);
    return m_Earth->m_PopupObjectID;
  }

  static int FirstID(const std::string& sceneObject) {
    const auto ids = CObjectsDB::getSingleton().GetSceneObjectIDs(sceneObject);
    return ids.empty() ? 0 : *std::min_element(ids.begin(), ids.end());
  }

};

// The balloon's text in each language: the database's short description,
// which begins with the object's name.
struct LanguageCase {
  const char* language;
  const wchar_t *star, *constellation, *planet, *sun;
};

class SkyClicks : public SkyScene, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SkyClicks, AClickOnAStarAConstellationAPlanetOrTheSunOpensItsBalloon) {
  const LanguageCase& c = GetParam();
  EnterSky(c.language);
  CEarth& e = *m_Earth;
  ASSERT_TRUE(e.m_pPicker);
  EXPECT_TRUE(e.m_pPicker->m_SkyPicking);
  CObjectsDB& db = CObjectsDB::getSingleton();

  const int betelgeuse = FirstID(starcat::SceneObjectName(39801));
  const int orion = FirstID("CON_Orion");
  const int jupiter = FirstID("PLANET_Jupiter");
  const int sun = FirstID("STAR_Sun");
  ASSERT_TRUE(betelgeuse && orion && jupiter && sun);
  ASSERT_TRUE(e.m_pSceneMgr->hasSceneNode("PLANET_Jupiter"));
  ASSERT_TRUE(e.m_pSceneMgr->hasSceneNode("bb2_Sun01"));
  const Ogre::Vector3 sunPlace = e.m_pSceneMgr->getSceneNode("bb2_Sun01")->_getDerivedPosition();

  struct Click {
    const char* what;
    Ogre::Vector3 target;
    int id;
    const wchar_t* name;
  } clicks[] = {
      {"Betelgeuse", SkyDirection(88.793f, 7.407f) * 2.9e8f, betelgeuse, c.star},
      // West of the belt, between Rigel and Betelgeuse: no figure star.
      {"Orion", SkyDirection(80.0f, 0.0f) * 2.9e8f, orion, c.constellation},
      {"Jupiter", e.m_pSceneMgr->getSceneNode("PLANET_Jupiter")->_getDerivedPosition(), jupiter, c.planet},
      {"the Sun", sunPlace, sun, c.sun},
  };
  for (const Click& click : clicks) {
    EXPECT_EQ(click.id, ClickAt(click.target)) << click.what;
    const ObjectInfo info = db.GetObjectInfo(click.id, false);
    EXPECT_EQ(0u, info.shortDescription.find(click.name)) << click.what << ": " << plat::WideToUtf8String(info.shortDescription);
    // The balloon stands at the object's place in the turning sky.
    if (click.id == betelgeuse || click.id == sun) {
      EXPECT_LT(e.m_PopupAnchor.angleBetween(click.target).valueDegrees(), 0.1f) << click.what;
      EXPECT_LT(Sky().GetObjectPosition(click.id).angleBetween(click.target).valueDegrees(), 0.1f) << click.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SkyClicks,
    ::testing::Values(LanguageCase{"en", L"Betelgeuse", L"Orion", L"Jupiter", L"Sun"},
                      LanguageCase{"de", L"Beteigeuze", L"Orion", L"Jupiter", L"Sonne"},
                      LanguageCase{"fr", L"Bételgeuse", L"Orion", L"Jupiter", L"Soleil"},
                      LanguageCase{"ru", L"Бетельгейзе", L"Орион", L"Юпитер", L"Солнце"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.language); });

// ---- the names ----

using SkyNames = SkyScene;

TEST_F(SkyNames, TheSkyNamesItsConstellationsNamedStarsAndBodies) {
  EnterSky("en", 1280, 720);
  CStarrySky& sky = Sky();
  ASSERT_TRUE(sky.m_pConstellationNames && sky.m_pStarNames && sky.m_pBodyNames);
  ASSERT_TRUE(sky.m_pStarFont);
  EXPECT_EQ(sky.m_Constellations.size(), sky.m_pConstellationNames->m_Objects.size());
  // The Sun, the Moon and the eight planets.
  EXPECT_EQ(10u, sky.m_pBodyNames->m_Objects.size());
  // Only the named figure stars: a star known by its number gets no name.
  EXPECT_GT(sky.m_pStarNames->m_Objects.size(), 20u);
  EXPECT_LT(sky.m_pStarNames->m_Objects.size(), sky.m_StarPickObjects.size());
  bool betelgeuse = false;
  for (const EarthObject& o : sky.m_pStarNames->m_Objects) {
    EXPECT_FALSE(o.label.empty());
    EXPECT_NE(0u, o.label.find(L"HD ")) << "a numbered star is named";
    betelgeuse = betelgeuse || o.label == L"Betelgeuse";
  }
  EXPECT_TRUE(betelgeuse);
  for (const EarthObject& o : sky.m_pConstellationNames->m_Objects)
    if (o.key == "CON_Ursa Major") {
      EXPECT_EQ(L"Ursa Major", o.label);
    }

  // Looking at Orion, its name and Betelgeuse's are laid out on the screen
  // and drawn: the pixels of their rectangles change when they are hidden.
  CEarth& e = *m_Earth;
  e.m_TuningControl.SetParameterValue("StarrySky.Stars.TwinkleSpeed", 0.0f);
  LookAlong(SkyDirection(84.0f, 2.0f), 50.0f);
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(e.renderOneFrame());
  auto shownRect = [&](CEarthObjectsGroup* group, const std::wstring& label, Ogre::Vector4& rect) {
    for (const EarthObject& o : group->m_Objects)
      if (o.label == label && o.captionShown) {
        rect = CEarthObjectsGroup::CaptionRect(o);
        return true;
      }
    return false;
  };
  Ogre::Vector4 orionRect, starRect;
  ASSERT_TRUE(shownRect(sky.m_pConstellationNames, L"Orion", orionRect));
  ASSERT_TRUE(shownRect(sky.m_pStarNames, L"Betelgeuse", starRect));
  EXPECT_GT(orionRect.z, 10.0f);
  EXPECT_GT(orionRect.w, 5.0f);
  // A star's name hangs just below the star, centred on it.
  int sx, sy;
  ASSERT_TRUE(Pixel(SkyDirection(88.793f, 7.407f) * 2.9e8f, sx, sy));
  EXPECT_NEAR(starRect.x + starRect.z / 2, sx, 3.0f);
  EXPECT_GE(starRect.y, sy - 2.0f);
  EXPECT_LT(starRect.y, sy + 20.0f);
  const std::vector<Ogre::ColourValue> with = ReadTargetPixels(e.m_pWindow);
  sky.m_bShowConstellationNames = false;
  sky.m_bShowStarNames = false;
  ASSERT_TRUE(e.renderOneFrame());
  const std::vector<Ogre::ColourValue> without = ReadTargetPixels(e.m_pWindow);
  sky.m_bShowConstellationNames = sky.m_bShowStarNames = true;
  const int width = static_cast<int>(e.m_pWindow->getWidth());
  for (const Ogre::Vector4& rect : {orionRect, starRect}) {
    int changed = 0;
    for (int y = std::max(0, int(rect.y)); y < int(rect.y + rect.w) && y < int(e.m_pWindow->getHeight()); ++y)
      for (int x = std::max(0, int(rect.x)); x < int(rect.x + rect.z) && x < width; ++x) {
        const Ogre::ColourValue a = with[size_t(y) * width + x], b = without[size_t(y) * width + x];
        if (std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) > 0.3f) ++changed;
      }
    EXPECT_GT(changed, 20) << rect;
  }

  // The line interval and letter spacing of the scene reach all three
  // groups, and their captions are made again.
  for (const char* key : {"TextLineInterval", "TextLetterSpacing"}) {
    e.m_TuningControl.SetParameterValue(key, 30.0f);
    for (CEarthObjectsGroup* group : {sky.m_pConstellationNames, sky.m_pStarNames, sky.m_pBodyNames}) {
      EXPECT_FLOAT_EQ(30.0f, std::string(key) == "TextLineInterval" ? group->m_LineInterval : group->m_LetterSpacing)
          << key << " " << group->m_Name;
      EXPECT_TRUE(group->m_pCaptions) << key << " " << group->m_Name;
    }
  }
  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(SkyNames, EmptyNameGroupsMakeNoCaptionsAndTheFontOutlivesAPartialTearDown) {
  EnterSky("en", 320, 240);
  CStarrySky& sky = Sky();
  TextureFont* font = sky.m_pStarFont;
  ASSERT_TRUE(font);
  // The constellations mode renews the names and keeps the font.
  sky.SetConstellationsMode(2);
  EXPECT_EQ(font, sky.m_pStarFont);
  ASSERT_TRUE(sky.m_pStarNames);
  // Without constellations, figure stars or bodies, the groups exist but
  // make no caption text.
  sky.DestroyPickObjects();
  sky.DestroyNames(false);
  auto constellations = std::move(sky.m_Constellations);
  sky.m_Constellations.clear();
  sky.CreateNames();
  for (CEarthObjectsGroup* group : {sky.m_pConstellationNames, sky.m_pStarNames, sky.m_pBodyNames}) {
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->m_Objects.empty());
    EXPECT_FALSE(group->m_pCaptions);
  }
  EXPECT_TRUE(m_Earth->renderOneFrame());
  sky.DestroyNames(false);
  sky.m_Constellations = std::move(constellations);
  sky.CreatePickObjects(m_Earth->m_pPicker);
  sky.CreateNames();
  EXPECT_EQ(font, sky.m_pStarFont);
  EXPECT_TRUE(sky.m_pConstellationNames->m_pCaptions);
  EXPECT_TRUE(m_Earth->renderOneFrame());
}

// ---- leaving the sky ----

using SkyRoundTrip = SkyScene;

TEST_F(SkyRoundTrip, LeavingTheSkyRestoresTheGlobeAndTheSunAndLeavesNothingBehind) {
  EnterSky("en", 320, 240);
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_TRUE(e.renderOneFrame());
  ASSERT_TRUE(e.m_pSun && e.m_pSun->m_pEntity);
  const size_t picks = e.m_pPicker->m_Objects.size();
  const size_t entities = e.m_pSceneMgr->getMovableObjects("Entity").size();
  const size_t skyChildren = Sky().m_pSkyNode->numChildren();
  EXPECT_EQ(47, e.m_pSun->m_pEntity->getRenderQueueGroup());
  for (int round = 0; round < 2; ++round) {
    e.SetMode("Stellbrook", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_EQ(97, e.m_pSun->m_pEntity->getRenderQueueGroup());
    ASSERT_TRUE(Sky().m_pStellbrookStars);
    EXPECT_EQ(97, Sky().m_pStellbrookStars->getRenderQueueGroup());
    // The picker holds every sky pick object.
    size_t skyObjects = 0;
    for (const auto& object : e.m_pPicker->m_Objects)
      skyObjects += dynamic_cast<CStarrySkyPickObject*>(object.get()) || dynamic_cast<CSpherePickObject*>(object.get()) ||
                    dynamic_cast<CStarrySkyGridTextObject*>(object.get());
    EXPECT_EQ(Sky().m_Constellations.size() + Sky().m_StarPickObjects.size() + Sky().m_BodyPickObjects.size() +
                  GridPickObjects(),
              skyObjects);
    EXPECT_FALSE(Sky().m_StarPickObjects.empty());
    EXPECT_EQ(10u, Sky().m_BodyPickObjects.size());
    EXPECT_TRUE(Sky().m_pConstellationNames);

    e.SetMode("Quillmere", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_TRUE(e.m_EarthLoaded) << "round " << round;
    EXPECT_EQ(47, e.m_pSun->m_pEntity->getRenderQueueGroup()) << "round " << round;
    EXPECT_EQ(picks, e.m_pPicker->m_Objects.size()) << "round " << round;
    EXPECT_FALSE(e.m_pPicker->m_SkyPicking);
    EXPECT_TRUE(Sky().m_StarPickObjects.empty());
    EXPECT_TRUE(Sky().m_BodyPickObjects.empty());
    EXPECT_FALSE(Sky().m_pConstellationNames || Sky().m_pStarNames || Sky().m_pBodyNames);
    EXPECT_FALSE(Sky().m_pStarFont);
    EXPECT_TRUE(Sky().m_Constellations.empty());
    EXPECT_EQ(entities, e.m_pSceneMgr->getMovableObjects("Entity").size()) << "round " << round;
    // Nothing is left under the sky node.
    EXPECT_EQ(skyChildren, Sky().m_pSkyNode->numChildren()) << "round " << round;
    EXPECT_FALSE(Sky().m_pPickNode);
  }
}

TEST_F(SkyRoundTrip, TheStarPickObjectsFollowTheFigureSetOnShow) {
  EnterSky("en", 320, 240);
  CStarrySky& sky = Sky();
  CEarth& e = *m_Earth;
  auto skyObjectsInPicker = [&] {
    size_t n = 0;
    for (const auto& object : e.m_pPicker->m_Objects)
      n += dynamic_cast<CStarrySkyPickObject*>(object.get()) || dynamic_cast<CSpherePickObject*>(object.get()) ||
           dynamic_cast<CStarrySkyGridTextObject*>(object.get());
    return n;
  };
  auto pickedStars = [&] {
    std::set<size_t> indices;
    for (const auto& star : sky.m_StarPickObjects) indices.insert(static_cast<size_t>(star->m_pStar - sky.m_Stars.data()));
    return indices;
  };
  auto figureStars = [&](int set) {
    std::set<size_t> indices;
    for (const auto& [key, c] : sky.m_Constellations)
      for (const auto& line : c->m_Figures[set]) indices.insert(line.begin(), line.end());
    return indices;
  };
  ASSERT_NE(figureStars(0), figureStars(1));
  // Mode 0 shows no figures, but its stars are those of the second set.
  const struct {
    int mode, set;
  } cases[] = {{1, 0}, {2, 1}, {0, 1}};
  for (const auto& c : cases) {
    sky.SetConstellationsMode(c.mode);
    EXPECT_EQ(figureStars(c.set), pickedStars()) << "mode " << c.mode;
    EXPECT_EQ(sky.m_Constellations.size() + sky.m_StarPickObjects.size() + sky.m_BodyPickObjects.size() +
                  GridPickObjects(),
              skyObjectsInPicker())
        << "mode " << c.mode;
    ASSERT_TRUE(sky.m_pStarNames) << "mode " << c.mode;
    EXPECT_FALSE(sky.m_pStarNames->m_Objects.empty()) << "mode " << c.mode;
  }
  // The pick size scales the spheres there are; the next mode change makes
  // new ones of the plain size.
  e.m_TuningControl.SetParameterValue("StarrySky.PickObjects.StarsPickSize", 2.0f);
  for (const auto& star : sky.m_StarPickObjects) EXPECT_FLOAT_EQ(6.0e6f, star->m_Sphere.getRadius());
  sky.SetConstellationsMode(1);
  ASSERT_FALSE(sky.m_StarPickObjects.empty());
  for (const auto& star : sky.m_StarPickObjects) EXPECT_FLOAT_EQ(3.0e6f, star->m_Sphere.getRadius());
  EXPECT_TRUE(e.renderOneFrame());
}

// ---- bodies without a scene node ----

TEST_F(SkyRoundTrip, ABodyWithoutItsSceneNodeIsSkippedWithALogLine) {
  EnterSky("en", 320, 240);
  CStarrySky& sky = Sky();
  sky.DestroyPickObjects();
  Ogre::SceneManager* real = sky.m_pSceneManager;
  struct Case {
    const char* what;
    std::vector<std::string> nodes;
    size_t bodies;
    int logLines;
  } cases[] = {
      {"no node at all", {}, 0, 10},
      {"only the Sun's", {"bb2_Sun01"}, 1, 9},
      {"only Mars's", {"PLANET_Mars"}, 1, 9},
      {"the Sun's and Pluto's", {"bb2_Sun01", "PLANET_Pluto"}, 2, 8},
  };
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  for (const Case& c : cases) {
    Ogre::SceneManager* scene = Ogre::Root::getSingleton().createSceneManager();
    for (const std::string& node : c.nodes) scene->getRootSceneNode()->createChildSceneNode(node);
    sky.m_pSceneManager = scene;
    log.lines.clear();
    EXPECT_NO_THROW(sky.CreatePlanetPickObjects()) << c.what;
    EXPECT_EQ(c.bodies, sky.m_BodyPickObjects.size()) << c.what;
    EXPECT_EQ(c.logLines, log.CountContaining("cannot be picked")) << c.what;
    sky.DestroyPickObjects();
    sky.m_pSceneManager = real;
    Ogre::Root::getSingleton().destroySceneManager(scene);
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
}

TEST_F(SkyRoundTrip, ABodyHidesNamesOnlyInFrontOfTheCamera) {
  EnterSky("en", 640, 480);
  LookAlong(Ogre::Vector3::UNIT_X);
  const Ogre::Vector3 eye = Camera()->getDerivedPosition(), ahead = Camera()->getDerivedDirection();
  // A small sphere on the line of sight at a distance: a rectangle at the
  // screen's centre is covered exactly when the sphere is in front. Near
  // the camera the depth in clip space is negative (GL's depth runs from
  // -w to w), which is still in front.
  struct Case {
    const char* what;
    float distance;
    bool covered;
  } cases[] = {
      {"just past the near plane", 1200.0f, true},
      {"in the near half of the depth range", 1900.0f, true},
      {"far out in the sky", 2.0e8f, true},
      {"behind the camera, close", -1500.0f, false},
      {"behind the camera, far", -2.0e8f, false},
  };
  Ogre::SceneNode* node = m_Earth->m_pSceneMgr->getRootSceneNode()->createChildSceneNode();
  const Ogre::Vector4 rect(318.0f, 238.0f, 4.0f, 4.0f);
  for (const Case& c : cases) {
    node->setPosition(eye + c.distance * ahead);
    CSunPickObject body({}, node);
    body.m_Radius = std::fabs(c.distance) * 0.01f;
    EXPECT_EQ(c.covered, body.IsCovering(rect)) << c.what;
  }
  m_Earth->m_pSceneMgr->destroySceneNode(node);
}

}  // namespace
