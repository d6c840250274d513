// The starry sky in the Earth scene with the build's archive: the sidereal
// turn, the catalogue read back, the globe view's star mesh, the swap of the
// background with the graphics quality, a picture of the sky looking away
// from the globe, the globe's mask under the background, and the
// constellations of the sky seen from the ground.
#include "sky/SkySceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/EarthMap.h"
#include "earth/environment/EarthGrass.h"
#include "Engine/Fonts/LineRenderable.h"
#include "Engine/util/EngineUtils.h"
#include "sky/Constellation.h"
#include "sky/ConstellationFile.h"
#include "sky/StarCatalogue.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"
#include "support/LogCapture.h"
#include "support/TargetPixels.h"

namespace {

using startup_test::MakeTestWindow;



const double kJ2000Unix = 946728000.0;         // 2000-01-01 12:00 UTC
const double kSiderealDaySeconds = 86400.0 / 1.0027379038908448;

class StarrySky : public PinnedSkyScene {
 protected:
  void Start(unsigned width = 320, unsigned height = 240) {
    StartScene(width, height);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_Earth->m_pStarrySky);
    // The first frame makes the main viewport current.
    ASSERT_TRUE(m_Earth->renderOneFrame());
  }

  void SetClock(double unixSeconds) { PinClock(unixSeconds); }

  CStarrySky& Sky() { return *m_Earth->m_pStarrySky; }
  Ogre::SceneManager& Scene() { return *m_Earth->m_pSceneMgr; }

  const StarEntry* FindStar(uint32_t hd) {
    for (const StarEntry& s : Sky().m_Stars)
      if (s.HD() == hd) return &s;
    return nullptr;
  }

};

float AngleBetween(const Ogre::Quaternion& a, const Ogre::Quaternion& b) {
  Ogre::Radian angle;
  Ogre::Vector3 axis;
  (a.Inverse() * b).ToAngleAxis(angle, axis);
  const float d = std::fabs(angle.valueRadians());
  return std::min(d, Ogre::Math::TWO_PI - d);
}

TEST_F(StarrySky, TheSkyTurnsWithTheSiderealClock) {
  Start();
  CStarrySky& sky = Sky();
  struct Case {
    double seconds;       // after J2000.0
    float expectedAngle;  // about +Z
  } cases[] = {
      {0.0, 0.0f},
      {kSiderealDaySeconds, 0.0f},
      {0.25 * kSiderealDaySeconds, -0.5f * Ogre::Math::PI},
      {3 * kSiderealDaySeconds + 0.5 * kSiderealDaySeconds, -Ogre::Math::PI},
  };
  for (const Case& c : cases) {
    SetClock(kJ2000Unix + c.seconds);
    sky.Update(0.02f, 0.0f, false, nullptr);
    const Ogre::Quaternion q(Ogre::Radian(c.expectedAngle), Ogre::Vector3::UNIT_Z);
    EXPECT_LT(AngleBetween(q, sky.m_pSkyNode->getOrientation()), 1e-3f) << c.seconds;
    EXPECT_LT(AngleBetween(q * sky.m_SpaceOrientation, sky.m_pSpaceNode->getOrientation()), 1e-3f) << c.seconds;
    EXPECT_LT(AngleBetween(q.Inverse(), g_SkyRotation), 1e-3f) << c.seconds;
  }
}

TEST_F(StarrySky, SiriusStandsWhereItsPlaceAndTheSiderealAnglePutIt) {
  Start();
  SetClock(kSolsticeNightUnix);
  Sky().Update(0.02f, 0.0f, false, nullptr);
  const StarEntry* sirius = FindStar(48915);
  ASSERT_TRUE(sirius);
  EXPECT_NEAR(101.287, sirius->RightAscension(), 0.01);
  EXPECT_NEAR(-16.716, sirius->Declination(), 0.01);
  const Ogre::Vector3 shown = Sky().m_pSkyNode->_getDerivedOrientation() *
                              CStarrySky::StarPosition(sirius->RightAscension(), sirius->Declination());
  EXPECT_NEAR(CStarrySky::kSkyRadius, shown.length(), CStarrySky::kSkyRadius * 1e-5f);
  // The point of the sky sphere above the place where Sirius stands in the
  // zenith now.
  float latitude, longitude;
  CelestialToGeographic(latitude, longitude, sirius->RightAscension(), sirius->Declination(), GetDaysSinceJ2000());
  Ogre::Vector3 expected;
  LatLongToSpherePoint(expected, latitude, 1.0f, longitude);
  EXPECT_LT(shown.angleBetween(expected).valueDegrees(), 0.05f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(StarrySky, TheShippedCatalogueIsReadRecordForRecordWithItsObjects) {
  Start();
  const auto written = starcat::ParseCatalogue(ReadFile(std::string(QM_BINARY_DIR) + "/content/sky/stars.bin"));
  const auto& table = Sky().m_Stars;
  ASSERT_EQ(written.size(), table.size());
  ASSERT_GT(table.size(), 8000u);
  for (size_t i = 0; i < table.size(); ++i) {
    ASSERT_EQ(written[i].hd, table[i].HD()) << i;
    ASSERT_EQ(written[i].rightAscension, table[i].RightAscension()) << i;
    ASSERT_EQ(written[i].declination, table[i].Declination()) << i;
    ASSERT_EQ(written[i].magnitude, table[i].Magnitude()) << i;
    ASSERT_EQ(written[i].colour, table[i].Colour()) << i;
    // Every star has its database object.
    ASSERT_FALSE(table[i].objectIDs.empty()) << "STAR_HD_" << table[i].HD();
  }
}

size_t StarsTaken(const CStarrySky& sky, float limit) {
  return std::count_if(sky.m_Stars.begin(), sky.m_Stars.end(),
                       [limit](const StarEntry& s) { return s.Magnitude() <= limit; });
}

TEST_F(StarrySky, TheGlobeViewMeshHasOneQuadPerStarTaken) {
  Start();
  CEarth& e = *m_Earth;
  e.SetHighQualityGraphics(true);
  ASSERT_TRUE(Scene().hasEntity("StarrySky_Stars_Earth"));
  struct Case {
    float limit;
  } cases[] = {{6.5f}, {3.0f}, {0.0f}, {100.0f}};
  for (const Case& c : cases) {
    e.m_TuningControl.SetParameterValue("StarrySky.Stars.EarthMode.MinVisibleMagnitude", c.limit);
    const size_t n = StarsTaken(Sky(), c.limit);
    ASSERT_GT(n, 0u) << c.limit;
    ASSERT_TRUE(Scene().hasEntity("StarrySky_Stars_Earth")) << c.limit;
    Ogre::MeshPtr mesh = Scene().getEntity("StarrySky_Stars_Earth")->getMesh();
    EXPECT_EQ("StarrySky_Stars_Earth_mesh", mesh->getName());
    ASSERT_EQ(1u, mesh->getNumSubMeshes());
    EXPECT_EQ(4 * n, mesh->getSubMesh(0)->vertexData->vertexCount) << c.limit;
    EXPECT_EQ(6 * n, mesh->getSubMesh(0)->indexData->indexCount) << c.limit;
    EXPECT_EQ(45, Scene().getEntity("StarrySky_Stars_Earth")->getRenderQueueGroup());
    EXPECT_TRUE(e.renderOneFrame());
  }
  // A limit brighter than every star takes none: no mesh at all.
  e.m_TuningControl.SetParameterValue("StarrySky.Stars.EarthMode.MinVisibleMagnitude", -5.0f);
  EXPECT_FALSE(Scene().hasEntity("StarrySky_Stars_Earth"));
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("StarrySky_Stars_Earth_mesh"));
  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(StarrySky, LowQualitySwapsTheBackgroundAndDropsTheStarMesh) {
  Start();
  CEarth& e = *m_Earth;
  auto visible = [this](const char* name) { return Scene().getEntity(name)->getVisible(); };
  for (int round = 0; round < 2; ++round) {
    e.SetHighQualityGraphics(false);
    EXPECT_TRUE(visible("Space_low01"));
    for (const char* name : {"Space01", "Space02", "Space03"}) EXPECT_FALSE(visible(name)) << name;
    EXPECT_FALSE(Scene().hasEntity("StarrySky_Stars_Earth"));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("StarrySky_Stars_Earth_mesh"));
    EXPECT_TRUE(e.renderOneFrame());

    e.SetHighQualityGraphics(true);
    EXPECT_FALSE(visible("Space_low01"));
    for (const char* name : {"Space01", "Space02", "Space03"}) {
      EXPECT_TRUE(visible(name)) << name;
      EXPECT_EQ(Sky().m_pSpaceNode, Scene().getEntity(name)->getParentSceneNode()) << name;
      EXPECT_EQ(41, Scene().getEntity(name)->getRenderQueueGroup());
    }
    EXPECT_TRUE(Scene().hasEntity("StarrySky_Stars_Earth"));
    EXPECT_TRUE(e.renderOneFrame());
  }
  // The sky seen from the ground always shows the full background and no
  // globe-view stars.
  Sky().m_bConstellationsReady = true;
  for (bool high : {true, false}) {
    e.SetHighQualityGraphics(high);
    EXPECT_FALSE(visible("Space_low01"));
    EXPECT_TRUE(visible("Space01"));
    EXPECT_FALSE(Scene().hasEntity("StarrySky_Stars_Earth"));
  }
  // The low-quality background reaches the sky's radius and does not turn.
  Ogre::SceneNode* low = Scene().getEntity("Space_low01")->getParentSceneNode();
  ASSERT_TRUE(low);
  const float extent = Scene().getEntity("Space_low01")->getMesh()->getBounds().getMaximum().x;
  ASSERT_GT(extent, 0.0f);
  EXPECT_NEAR(CStarrySky::kSkyRadius / extent, low->getScale().x, 1.0f);
  EXPECT_FLOAT_EQ(low->getScale().x, low->getScale().z);
  EXPECT_NE(Sky().m_pSkyNode, low->getParent());
}

TEST_F(StarrySky, TheGroundViewMeshTakesEveryStarAndNeedsNone) {
  Start();
  CStarrySky& sky = Sky();
  sky.CreateStarrySkyModeStars();
  ASSERT_TRUE(Scene().hasEntity("StarrySky_Stars_SS"));
  Ogre::Entity* entity = Scene().getEntity("StarrySky_Stars_SS");
  EXPECT_EQ(sky.m_pStellbrookStars, entity);
  const size_t n = StarsTaken(sky, 100.0f);
  Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
  EXPECT_EQ(4 * n, sub->vertexData->vertexCount);
  EXPECT_EQ(6 * n, sub->indexData->indexCount);
  EXPECT_EQ(4 * n <= 65535 ? Ogre::HardwareIndexBuffer::IT_16BIT : Ogre::HardwareIndexBuffer::IT_32BIT,
            sub->indexData->indexBuffer->getType());
  EXPECT_EQ(56u, sub->vertexData->vertexDeclaration->getVertexSize(0));
  EXPECT_TRUE(m_Earth->renderOneFrame());

  // An empty catalogue builds nothing and uploads nothing, without failing.
  sky.m_Stars.clear();
  EXPECT_NO_THROW(sky.CreateStarrySkyModeStars());
  EXPECT_FALSE(Scene().hasEntity("StarrySky_Stars_SS"));
  EXPECT_EQ(nullptr, sky.m_pStellbrookStars);
  EXPECT_NO_THROW(sky.UpdateStarrySkyModeStarParameters());
  EXPECT_NO_THROW(sky.CreateEarthModeStars());
  EXPECT_FALSE(Scene().hasEntity("StarrySky_Stars_Earth"));
  EXPECT_TRUE(m_Earth->renderOneFrame());
}

TEST_F(StarrySky, TheArtworksAnimationTimeIsShippedAboveZero) {
  Start();
  EXPECT_GT(m_Earth->GetParameter("StarrySky.Images.AnimationTime", 0.0f), 0.0f);
  EXPECT_GT(Sky().m_ImageAnimationTime, 0.0f);
}

TEST_F(StarrySky, TheSpaceLinkPlacesTheBackground) {
  Start();
  CStarrySky& sky = Sky();
  struct Case {
    float roll, pitch, yaw, scale, offset;
  } cases[] = {{-0.19f, 0.46f, -1.02f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 2.0f, 0.0f}, {0.3f, -0.2f, 1.0f, 0.5f, -1.0f}};
  for (const Case& c : cases) {
    sky.PlaceSpace(c.roll, c.pitch, c.yaw, c.scale, c.offset);
    const Ogre::Quaternion expected =
        Ogre::Quaternion(Ogre::Radian(c.yaw), Ogre::Vector3::UNIT_Y) *
        Ogre::Quaternion(Ogre::Radian(c.pitch), Ogre::Vector3::UNIT_X) *
        Ogre::Quaternion(Ogre::Radian(c.roll), Ogre::Vector3::UNIT_Z);
    for (const auto& axes : {std::make_pair(expected.xAxis(), sky.m_SpaceOrientation.xAxis()),
                             std::make_pair(expected.yAxis(), sky.m_SpaceOrientation.yAxis()),
                             std::make_pair(expected.zAxis(), sky.m_SpaceOrientation.zAxis())})
      EXPECT_TRUE(axes.first.positionEquals(axes.second, 1e-4f)) << c.yaw;
    EXPECT_TRUE(sky.m_pSpaceNode->getPosition().positionEquals(expected.zAxis() * 600000.0f * c.offset, 1.0f));
    EXPECT_TRUE(sky.m_pSpaceNode->getScale().positionEquals(Ogre::Vector3(600000, 600000, 600000 * c.scale), 1.0f));
  }
}

// ---- a picture of the sky ----

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<float> brightness;
  float at(int x, int y) const { return brightness[static_cast<size_t>(y) * width + x]; }
  // The brightest pixel within r pixels of (x, y).
  float PeakNear(int x, int y, int r) const {
    float best = 0;
    for (int yy = std::max(0, y - r); yy <= std::min<int>(height - 1, y + r); ++yy)
      for (int xx = std::max(0, x - r); xx <= std::min<int>(width - 1, x + r); ++xx) best = std::max(best, at(xx, yy));
    return best;
  }
  float Median() const {
    std::vector<float> v(brightness);
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
};

class StarrySkyPicture : public StarrySky {
 protected:
  // The camera stands beside the globe and looks away from it, toward a
  // place of the sky; the scene's own cameras no longer move it.
  void LookAtSky(double rightAscension, double declination, float fovDegrees) {
    CEarth& e = *m_Earth;
    e.m_pCameraManager->m_ActiveCamera = -1;
    const Ogre::Vector3 dir = Sky().m_pSkyNode->_getDerivedOrientation() *
                              CStarrySky::StarPosition(static_cast<float>(rightAscension),
                                                       static_cast<float>(declination)).normalisedCopy();
    Ogre::SceneNode* node = e.m_pCamera->getParentSceneNode();
    ASSERT_TRUE(node);
    node->_setDerivedPosition(dir * 60000.0f);
    Ogre::Vector3 up = Ogre::Vector3::UNIT_Z - dir * dir.z;
    if (up.squaredLength() < 1e-6f) up = Ogre::Vector3::UNIT_X;
    up.normalise();
    const Ogre::Vector3 right = dir.crossProduct(up);
    node->_setDerivedOrientation(Ogre::Quaternion(right, up, -dir));
    e.m_pCamera->setFOVy(Ogre::Degree(fovDegrees));
    e.m_pCamera->setNearClipDistance(1000);
    e.m_pCamera->setFarClipDistance(100000);
  }

  // Screen pixel of a catalogue place, false when behind the camera.
  bool Project(double ra, double dec, int& x, int& y) {
    Ogre::Camera* camera = m_Earth->m_pCamera;
    const Ogre::Vector3 dir = Sky().m_pSkyNode->_getDerivedOrientation() *
                              CStarrySky::StarPosition(static_cast<float>(ra), static_cast<float>(dec)).normalisedCopy();
    const Ogre::Vector3 p = camera->getDerivedPosition() + dir * 1.0e6f;
    const Ogre::Vector4 clip = camera->getProjectionMatrix() * (camera->getViewMatrix() * Ogre::Vector4(p.x, p.y, p.z, 1));
    if (clip.w <= 0) return false;
    const float w = static_cast<float>(m_Earth->m_pWindow->getWidth()), h = static_cast<float>(m_Earth->m_pWindow->getHeight());
    x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * w);
    y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * h);
    return x >= 0 && y >= 0 && x < w && y < h;
  }

  // Orion's belt and shoulders (J2000) in the picture: the brightest pixel
  // within r pixels of each star's place at least `least` bright and
  // `above` brighter than a place of Orion without a bright star (between
  // Rigel and Betelgeuse, west of the belt); with `pointGap`, the sky that
  // many pixels below each star darker than the star by a quarter.
  void ExpectOrionShines(const Picture& picture, int r, float least, float above, int pointGap = 0) {
    struct Star {
      const char* name;
      double ra, dec;
    } stars[] = {{"Betelgeuse", 88.793, 7.407}, {"Rigel", 78.634, -8.202}, {"Bellatrix", 81.283, 6.350},
                 {"Alnilam", 84.053, -1.202}};
    int x, y;
    ASSERT_TRUE(Project(80.0, 0.0, x, y));
    const float empty = picture.PeakNear(x, y, r);
    for (const Star& s : stars) {
      ASSERT_TRUE(Project(s.ra, s.dec, x, y)) << s.name;
      const float peak = picture.PeakNear(x, y, r);
      EXPECT_GT(peak, least) << s.name << " at " << x << "," << y;
      EXPECT_GT(peak, empty + above) << s.name << " at " << x << "," << y;
      if (pointGap > 0) {
        EXPECT_LT(picture.PeakNear(x, y + pointGap, 2), peak - 0.25f) << s.name;
      }
    }
  }

  Picture Grab() {
    CEarth& e = *m_Earth;
    e.renderOneFrame();
    Picture p;
    p.width = e.m_pWindow->getWidth();
    p.height = e.m_pWindow->getHeight();
    for (const Ogre::ColourValue& c : ReadTargetPixels(e.m_pWindow))
      p.brightness.push_back((c.r + c.g + c.b) / 3.0f);
    return p;
  }
};

TEST_F(StarrySkyPicture, OrionShinesWhereItBelongsAndTheMilkyWayGlows) {
  Start(960, 720);
  CEarth& e = *m_Earth;
  // A winter night: the Sun stands far from Orion and from the band.
  SetClock(kSolsticeNightUnix);
  e.SetHighQualityGraphics(true);
  Sky().Update(0.02f, 0.0f, false, nullptr);

  // Orion's belt and shoulders, J2000.
  LookAtSky(83.0, 0.0, 25.0f);
  const Picture orion = Grab();
  ExpectOrionShines(orion, 2, 0.35f, 0.15f);
  // Between the stars the sky is dark.
  EXPECT_LT(orion.Median(), 0.2f);

  // The band in Cassiopeia and Perseus glows, dimly; the sky around the
  // galaxy's north pole does not.
  LookAtSky(30.0, 60.0, 40.0f);
  const Picture band = Grab();
  LookAtSky(192.9, 27.1, 40.0f);
  const Picture pole = Grab();
  EXPECT_GT(band.Median(), pole.Median() + 0.015f) << band.Median() << " " << pole.Median();
}

// ---- the globe's mask under the background ----

TEST(StarrySkyMask, TheMaskSphereStaysInsideTheGlobesGround) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    float halfExtent, padding, ground, expected;
  } cases[] = {
      {"the box's padding comes off", 101.0f, 0.01f, 0.0f, 98.0f},
      {"a ground below the mesh counts", 101.0f, 0.01f, 50.0f, 49.0f},
      {"a ground above the mesh does not", 100.0f, 0.0f, 200.0f, 98.0f},
      {"an unknown ground does not", 100.0f, 0.0f, nan, 98.0f},
      {"no globe", 0.0f, 0.01f, 100.0f, 0.0f},
      {"a box turned inside out", -5.0f, 0.0f, 100.0f, 0.0f},
      {"a box without size", nan, 0.0f, 100.0f, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.expected, CStarrySky::MaskRadius(c.halfExtent, c.padding, c.ground), 1e-3f) << c.what;
}

// Hides objects from the frames drawn while it is registered.
class FrameHider : public Ogre::SceneManager::Listener {
 public:
  void preFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                             Ogre::Viewport*) override {
    for (Ogre::MovableObject* object : m_Objects) object->setVisible(false);
  }
  void postFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                              Ogre::Viewport*) override {
    for (Ogre::MovableObject* object : m_Objects) object->setVisible(true);
  }
  std::vector<Ogre::MovableObject*> m_Objects;
};

TEST_F(StarrySkyPicture, TheGlobesMaskLeavesThePictureAsItIs) {
  Start(480, 360);
  CEarth& e = *m_Earth;
  // Noon at Greenwich: the night side's middle lies over the Pacific, where
  // nothing but the ocean covers the background.
  SetClock(kSolsticeNightUnix + 12.0 * 3600.0);
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.SetLightingMode(3);
  e.SetHighQualityGraphics(true);
  // Nothing that moves or fades from frame to frame.
  e.m_TuningControl.SetParameterValue("StarrySky.Stars.TwinkleSpeed", 0.0f);
  e.SetCloudsVisible(false, false);
  e.SetGridVisible(false, false);
  e.SetGeoNamesVisible(false);
  e.SetLensFlaresEnabled(false);
  // The trees sway on the globe's rim.
  for (EarthEntitiesManager* trees : {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
                                      static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks})
    if (trees) trees->m_Visible = false;
  if (e.m_pGrass) e.m_pGrass->m_Visible = false;
  ASSERT_TRUE(Scene().hasEntity("Ocean01"));
  Ogre::Entity* ocean = Scene().getEntity("Ocean01");
  // A white background, so that every pixel of it shows.
  Ogre::TexturePtr white = Ogre::TextureManager::getSingleton().createManual(
      "MaskTest_white", "General", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
  {
    std::vector<Ogre::uint8> texels(4 * 4 * 4, 255);
    white->getBuffer()->blitFromMemory(Ogre::PixelBox(4, 4, 1, Ogre::PF_BYTE_RGBA, texels.data()));
  }
  for (Ogre::Entity* space : Sky().m_SpaceEntities)
    space->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->setTexture(white);

  // The globe from its night side, the sky around it. The Sun's place of the
  // pinned time (its node still holds that of the scene's first frame).
  e.m_pCameraManager->m_ActiveCamera = -1;
  const Ogre::Vector3 dir = -CSun::ComputePosition().normalisedCopy();
  Ogre::SceneNode* node = e.m_pCamera->getParentSceneNode();
  ASSERT_TRUE(node);
  node->_setDerivedPosition(dir * 60000.0f);
  Ogre::Vector3 up = Ogre::Vector3::UNIT_Z - dir * dir.z;
  up.normalise();
  node->_setDerivedOrientation(Ogre::Quaternion(up.crossProduct(dir), up, dir));
  e.m_pCamera->setFOVy(Ogre::Degree(60.0f));
  e.m_pCamera->setNearClipDistance(1000);
  e.m_pCamera->setFarClipDistance(200000);

  const Picture masked = Grab();
  ASSERT_TRUE(CStarrySky::PaintsOpaquely(ocean));
  ASSERT_TRUE(Sky().m_pBackgroundMask);
  EXPECT_TRUE(Sky().m_pBackgroundMask->getVisible());
  EXPECT_EQ(40, Sky().m_pBackgroundMask->getRenderQueueGroup());

  FrameHider hider;
  Scene().addListener(&hider);
  hider.m_Objects = {Sky().m_pBackgroundMask};
  const Picture plain = Grab();
  // Without the ocean the mask shows: where the ocean was, the background
  // is left out.
  hider.m_Objects = {ocean};
  const Picture holed = Grab();
  hider.m_Objects = {ocean, Sky().m_pBackgroundMask};
  const Picture open = Grab();
  Scene().removeListener(&hider);

  // Around the globe's centre on the screen, and in a corner of the sky:
  // the pixels the background lights.
  const Ogre::Vector4 clip = e.m_pCamera->getProjectionMatrix() * (e.m_pCamera->getViewMatrix() * Ogre::Vector4(0, 0, 0, 1));
  ASSERT_GT(clip.w, 0.0f);
  const int w = static_cast<int>(masked.width), h = static_cast<int>(masked.height);
  const int cx = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * w);
  const int cy = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * h);
  ASSERT_TRUE(cx >= 20 && cy >= 20 && cx < w - 20 && cy < h - 20) << cx << "," << cy;
  auto lit = [&](const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += p.brightness[static_cast<size_t>(y) * w + x] > 0.8f;
    return n;
  };
  // The mask changes nothing around the globe, up to its rim (the city
  // lights on the globe flicker from frame to frame, and a few pixels of the
  // rim's relief with them); a mask reaching beyond the globe would darken
  // a ring of hundreds of pixels.
  const float radius = static_cast<float>(h) / 2.0f *
                       std::tan(std::asin(18531.689f / e.m_pCamera->getDerivedPosition().length())) /
                       std::tan(e.m_pCamera->getFOVy().valueRadians() / 2.0f);
  ASSERT_EQ(masked.brightness.size(), plain.brightness.size());
  size_t differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const float r = std::hypot(static_cast<float>(x - cx), static_cast<float>(y - cy));
      differing += r > radius + 1.0f && std::fabs(masked.brightness[i] - plain.brightness[i]) > 1.5f / 255.0f;
    }
  EXPECT_LE(differing, 50u) << "pixels that the mask changed around the globe";

  const int middleOpen = lit(open, cx - 20, cy - 20, cx + 20, cy + 20);
  const int middleHoled = lit(holed, cx - 20, cy - 20, cx + 20, cy + 20);
  EXPECT_GT(middleOpen, 400) << "of 1600";
  EXPECT_LT(middleHoled, middleOpen / 10);
  EXPECT_EQ(lit(open, 0, 0, w / 8, h / 8), lit(holed, 0, 0, w / 8, h / 8));
  EXPECT_GT(lit(open, 0, 0, w / 8, h / 8), w / 8 * h / 8 / 2);
}

TEST_F(StarrySkyPicture, AtLowQualityTheBackgroundShowsPointStarsAtTheirPlaces) {
  Start(960, 720);
  CEarth& e = *m_Earth;
  // The default settings: no globe-view star mesh, the single background.
  e.SetHighQualityGraphics(false);
  ASSERT_TRUE(Scene().getEntity("Space_low01")->getVisible());
  ASSERT_FALSE(Scene().hasEntity("StarrySky_Stars_Earth"));
  // The low-quality background keeps its world orientation; at J2000.0 the
  // sky has not turned either, so both show the catalogue places alike.
  SetClock(kJ2000Unix);
  Sky().Update(0.02f, 0.0f, false, nullptr);
  EXPECT_LT(AngleBetween(Scene().getEntity("Space_low01")->getParentSceneNode()->_getDerivedOrientation(),
                         Sky().m_pSkyNode->_getDerivedOrientation()),
            1e-3f);

  // Orion at the globe view's field of view (0.8 radians high).
  LookAtSky(83.0, 0.0, Ogre::Radian(0.8f).valueDegrees());
  const Picture orion = Grab();
  // Points: a few pixels away the sky is dark again.
  ExpectOrionShines(orion, 3, 0.5f, 0.3f, 9);
  // Many stars: bright pixels standing alone, the brightest of their
  // surroundings and well above the sky's middle brightness.
  const float median = orion.Median();
  EXPECT_LT(median, 0.2f);
  int points = 0;
  for (int py = 4; py + 4 < static_cast<int>(orion.height); ++py)
    for (int px = 4; px + 4 < static_cast<int>(orion.width); ++px) {
      const float v = orion.at(px, py);
      if (v < median + 0.15f || v < orion.PeakNear(px, py, 4)) continue;
      // Alone: the ring five pixels out is dark.
      const float ring = std::max({orion.at(px - 4, py), orion.at(px + 4, py), orion.at(px, py - 4), orion.at(px, py + 4)});
      if (ring < v - 0.1f) ++points;
    }
  EXPECT_GT(points, 40);
}

// ---- the constellations of the sky seen from the ground ----

// The polylines of a constellation's figure set, by star HD number.
std::vector<std::vector<uint32_t>> FigureHDs(const CStarrySky& sky, const std::string& key, int set) {
  std::vector<std::vector<uint32_t>> lines;
  for (const auto& line : sky.m_Constellations.at(key)->m_Figures[set]) {
    lines.emplace_back();
    for (uint32_t index : line) lines.back().push_back(sky.m_Stars.at(index).HD());
  }
  return lines;
}

bool Joins(const std::vector<std::vector<uint32_t>>& lines, uint32_t a, uint32_t b) {
  for (const auto& line : lines)
    for (size_t k = 1; k < line.size(); ++k)
      if ((line[k - 1] == a && line[k] == b) || (line[k - 1] == b && line[k] == a)) return true;
  return false;
}

// Where a catalogue place stands in the world now, by the clock's sidereal
// time (not through the sky's own frame).
Ogre::Vector3 WorldDirection(const StarEntry& star) {
  float latitude, longitude;
  CelestialToGeographic(latitude, longitude, star.RightAscension(), star.Declination(), GetDaysSinceJ2000());
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, latitude, 1.0f, longitude);
}

class Constellations : public StarrySkyPicture {
 protected:
  void EnterSky() {
    Start(640, 480);
    SetClock(kSolsticeNightUnix);
    m_Earth->SetMode("Quillmere", kEarthMapGeographical);
    m_Earth->SetMode("Stellbrook", kEarthMapGeographical);
    ASSERT_TRUE(Sky().m_bConstellationsReady);
    Sky().Update(0.02f, 0.0f, true, nullptr);
  }
  // The vertices of the figure lines as written into their buffer.
  std::vector<Ogre::Vector3> LineVertices() {
    std::vector<Ogre::Vector3> out;
    if (!Sky().m_pConstellationLines) return out;
    Ogre::RenderOperation op;
    Sky().m_pConstellationLines->getRenderOperation(op);
    std::vector<float> data(op.vertexData->vertexCount * 6);
    op.vertexData->vertexBufferBinding->getBuffer(0)->readData(0, data.size() * sizeof(float), data.data());
    for (size_t v = 0; v < op.vertexData->vertexCount; ++v) out.emplace_back(&data[6 * v]);
    return out;
  }
};

TEST_F(Constellations, TheShippedFileHoldsTheEightyNineFiguresOverCatalogueStars) {
  EnterSky();
  const CStarrySky& sky = Sky();
  EXPECT_EQ(89u, sky.m_Constellations.size());
  for (const char* key : {"CON_Orion", "CON_Ursa Major", "CON_Serpens Caput", "CON_Serpens Cauda", "CON_Carina"}) {
    ASSERT_TRUE(sky.m_Constellations.count(key)) << key;
    EXPECT_FALSE(sky.m_Constellations.at(key)->m_BoundaryPoints.empty()) << key;
  }
  // Both figure sets join Rigel to Mintaka in Orion and the end of the
  // Plough's handle (Alkaid, Mizar) in Ursa Major.
  for (int set = 0; set < 2; ++set) {
    const auto orion = FigureHDs(sky, "CON_Orion", set), bear = FigureHDs(sky, "CON_Ursa Major", set);
    EXPECT_TRUE(Joins(orion, 34085, 36486)) << "Rigel to Mintaka, set " << set;
    EXPECT_TRUE(Joins(bear, 120315, 116656)) << "Alkaid to Mizar, set " << set;
  }
  // Pisces straddles right ascension 0 h: its centre lies among its stars.
  const auto& pisces = *sky.m_Constellations.at("CON_Pisces");
  for (const auto& line : pisces.m_Figures[0])
    for (uint32_t index : line)
      EXPECT_LT(pisces.m_CentrePoint.angleBetween(CStarrySky::StarPosition(sky.m_Stars[index].RightAscension(),
                                                                           sky.m_Stars[index].Declination()))
                    .valueDegrees(),
                30.0f);
}

TEST_F(Constellations, FigureLinesOfOrionAndUrsaMajorEndOnTheirStars) {
  EnterSky();
  CEarth& e = *m_Earth;
  // Lines drawn right up to their stars.
  e.m_TuningControl.SetParameterValue("StarrySky.Constellations.LinesIndent", 0.0f);
  for (int mode : {1, 2}) {
    Sky().SetConstellationsMode(mode);
    const int set = CStarrySky::FigureSetOfMode(mode);
    const std::vector<Ogre::Vector3> vertices = LineVertices();
    const Ogre::Quaternion toWorld = Sky().m_pSkyNode->_getDerivedOrientation();
    size_t segment = 0, checked = 0;
    for (const auto& [key, constellation] : Sky().m_Constellations) {
      for (const auto& line : constellation->m_Figures[set]) {
        for (size_t k = 1; k < line.size(); ++k, ++segment) {
          if (key != "CON_Orion" && key != "CON_Ursa Major") continue;
          ASSERT_LT(4 * segment + 3, vertices.size());
          // The quad runs from the second star to the first, on both sides.
          const StarEntry& from = Sky().m_Stars[line[k - 1]];
          const StarEntry& to = Sky().m_Stars[line[k]];
          for (int v = 0; v < 4; ++v) {
            const StarEntry& star = (v == 0 || v == 3) ? to : from;
            const Ogre::Vector3 world = toWorld * vertices[4 * segment + v];
            EXPECT_LT(world.angleBetween(WorldDirection(star)).valueDegrees(), 0.05f)
                << key << " mode " << mode << " HD " << star.HD();
          }
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 30u) << "mode " << mode;
    EXPECT_EQ(4 * segment, vertices.size()) << "mode " << mode;
  }
}

TEST_F(Constellations, TheFigureLinesShowBetweenTheirStars) {
  EnterSky();
  CEarth& e = *m_Earth;
  e.m_TuningControl.SetParameterValue("StarrySky.Stars.TwinkleSpeed", 0.0f);
  e.m_TuningControl.SetParameterValue("StarrySky.Constellations.LinesWidth", 2.0f);
  struct View {
    const char* key;
    double ra, dec;
  } views[] = {{"CON_Orion", 83.0, 2.0}, {"CON_Ursa Major", 170.0, 55.0}};
  for (const View& view : views) {
    LookAtSky(view.ra, view.dec, 50.0f);
    const Picture with = Grab();
    Sky().m_pConstellationLines->setVisible(false);
    const Picture without = Grab();
    Sky().m_pConstellationLines->setVisible(true);
    size_t shown = 0, tried = 0;
    for (const auto& line : Sky().m_Constellations.at(view.key)->m_Figures[0]) {
      for (size_t k = 1; k < line.size(); ++k) {
        const StarEntry& a = Sky().m_Stars[line[k - 1]];
        const StarEntry& b = Sky().m_Stars[line[k]];
        int xa, ya, xb, yb;
        if (!Project(a.RightAscension(), a.Declination(), xa, ya) ||
            !Project(b.RightAscension(), b.Declination(), xb, yb))
          continue;
        if (std::hypot(xa - xb, ya - yb) < 40.0) continue;
        // A third of the way along, clear of both stars' indent.
        const int x = (2 * xa + xb) / 3, y = (2 * ya + yb) / 3;
        ++tried;
        if (with.PeakNear(x, y, 2) > without.PeakNear(x, y, 2) + 0.2f) ++shown;
      }
    }
    EXPECT_GE(tried, 5u) << view.key;
    EXPECT_EQ(tried, shown) << view.key;
    // The lines are thin: the sky between them stays as it was.
    EXPECT_LT(with.Median(), without.Median() + 0.02f) << view.key;
  }
}

TEST_F(Constellations, ADamagedFileLeavesTheSkyWithoutConstellationsAndOneLogLine) {
  EnterSky();
  CStarrySky& sky = Sky();
  const std::vector<char> good = LoadStringsFromFile("constellations.bin", LoadAsBytes);
  ASSERT_GT(good.size(), 100u);
  auto withU32 = [&](size_t offset, uint32_t value) {
    std::vector<char> bytes = good;
    std::memcpy(&bytes[offset], &value, 4);
    return bytes;
  };
  uint32_t nameLength = 0;
  std::memcpy(&nameLength, &good[4], 4);
  const size_t firstCount = 8 + nameLength;  // P1 of the first record
  struct Case {
    const char* what;
    std::vector<char> bytes;
  } cases[] = {
      {"cut short", std::vector<char>(good.begin(), good.begin() + good.size() / 2)},
      {"a constellation count past the end", withU32(0, 1000)},
      {"a polyline count past the end", withU32(firstCount, 0x7FFFFFFF)},
      {"an index count past the end", withU32(firstCount + 4, 0x10000000)},
      {"an index past the star table", withU32(firstCount + 8, static_cast<uint32_t>(sky.m_Stars.size()))},
  };
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  for (const Case& c : cases) {
    log.lines.clear();
    EXPECT_FALSE(sky.LoadConstellations(c.bytes)) << c.what;
    EXPECT_EQ(1, log.CountContaining("constellations.bin refused")) << c.what;
    EXPECT_TRUE(sky.m_Constellations.empty()) << c.what;
    // The builders find nothing to build and make no empty buffers.
    sky.CreateConstellationStars();
    sky.CreateConstellationLines();
    sky.CreateConstellationBoundaries();
    EXPECT_FALSE(sky.m_pConstellationStars) << c.what;
    EXPECT_FALSE(sky.m_pConstellationLines) << c.what;
    EXPECT_FALSE(sky.m_pBoundaryLines) << c.what;
    EXPECT_TRUE(m_Earth->renderOneFrame()) << c.what;
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  // The good file builds them all again.
  EXPECT_TRUE(sky.LoadConstellations(good));
  EXPECT_EQ(89u, sky.m_Constellations.size());
}

// The names follow their constellation's shift also after the
// constellations are read again while the names exist.
TEST_F(Constellations, ANameShiftAfterAReloadMovesTheNewConstellation) {
  EnterSky();
  CEarth& e = *m_Earth;
  ASSERT_TRUE(Sky().LoadConstellations());
  const CConstellation& orion = *Sky().m_Constellations.at("CON_Orion");
  const Ogre::Vector3 before = orion.m_CentrePoint;
  e.m_TuningControl.SetParameterValue("StarrySky.Constellations.Orion.NameShift.x", 7.0f);
  e.m_TuningControl.SetParameterValue("StarrySky.Constellations.Orion.NameShift.y", 3.0f);
  Ogre::Vector3 expected;
  LatLongToSpherePoint(expected, orion.m_CentreDeclination + 7.0f, orion.m_CentrePoint.length(),
                       orion.m_CentreLongitude + 3.0f);
  EXPECT_GT(before.distance(orion.m_CentrePoint), 1.0f);
  EXPECT_LT(expected.angleBetween(orion.m_CentrePoint).valueDegrees(), 0.01f);
  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(Constellations, EmptyAndSingleStarPolylinesDrawNoSegment) {
  EnterSky();
  CStarrySky& sky = Sky();
  const auto& orion = *sky.m_Constellations.at("CON_Orion");
  const std::vector<uint32_t> first = orion.m_Figures[0].front();
  confile::Constellation record;
  record.name = "Orion";
  record.figures[0] = {{}, first, {first.front()}, {}};
  const std::string bytes = confile::Write({record});
  ASSERT_TRUE(sky.LoadConstellations(std::vector<char>(bytes.begin(), bytes.end())));
  ASSERT_EQ(1u, sky.m_Constellations.size());
  EXPECT_EQ(2u, sky.m_Constellations.at("CON_Orion")->m_Figures[0].size());
  sky.SetConstellationsMode(1);
  EXPECT_EQ(4 * (first.size() - 1), LineVertices().size());
  // The single star still counts as a figure star.
  ASSERT_TRUE(sky.m_pConstellationStars);
  // No boundary corner: no boundary lines and no empty buffers.
  sky.CreateConstellationBoundaries();
  EXPECT_FALSE(sky.m_pBoundaryLines);
  EXPECT_TRUE(m_Earth->renderOneFrame());
}

TEST_F(Constellations, LeavingTheSkyLeavesNoConstellationBehind) {
  Start(320, 240);
  SetClock(kSolsticeNightUnix);
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_TRUE(e.renderOneFrame());
  auto entities = [&] { return Scene().getMovableObjects("Entity").size(); };
  const size_t entitiesBefore = entities(), skyObjectsBefore = Sky().m_pSkyNode->numAttachedObjects();
  // The sky seen from the ground takes the globe view's layers away; the
  // user's settings bring them back.
  const bool currents = e.m_pCurrents != nullptr, clouds = e.m_pClouds != nullptr, names = e.m_GeoNamesVisible;
  auto restoreLayers = [&] {
    e.SetCurrentsVisible(currents);
    e.SetCloudsVisible(clouds, false);
    e.SetGeoNamesVisible(names);
  };
  for (int round = 0; round < 2; ++round) {
    e.SetMode("Stellbrook", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_FALSE(Sky().m_Constellations.empty());
    EXPECT_TRUE(Sky().m_pConstellationLines);
    EXPECT_TRUE(Scene().hasEntity("StarrySky_ConStars_SS"));
    e.SetMode("Quillmere", kEarthMapGeographical);
    restoreLayers();
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_FALSE(Sky().m_bConstellationsReady);
    EXPECT_TRUE(Sky().m_Constellations.empty());
    EXPECT_FALSE(Sky().m_pConstellationLines);
    EXPECT_FALSE(Sky().m_pBoundaryLines);
    EXPECT_FALSE(Sky().m_pConstellationStars);
    EXPECT_FALSE(Scene().hasEntity("StarrySky_ConStars_SS"));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("StarrySky_ConStars_SS", "General"));
    EXPECT_EQ(entitiesBefore, entities()) << "round " << round;
    EXPECT_EQ(skyObjectsBefore, Sky().m_pSkyNode->numAttachedObjects()) << "round " << round;
  }
}

}  // namespace
