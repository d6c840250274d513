// The scene's light with the build's archive: fog classes by zoom, the
// lighting modes' material variants, the atmosphere rings, the Sun's
// direction, the captions' shade, mipmap biases and the texture quality.
#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreLight.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreRenderWindow.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <memory>
#include <set>

#include "Engine/Astro/AstroClock.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/EarthMaterialManager.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/ScatteringEffect.h"
#include "sky/Sun.h"
#include "earth/FogProbe.h"
#include "support/TargetPixels.h"

namespace {

using startup_test::MakeTestWindow;

class EarthLighting : public ShellTest {
 protected:
  void TearDown() override {
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  void Start() {
    std::map<std::string, std::string> options = {{"values.txt", "values.txt"},
                                                  {"ShaderWaterEnabled", "True"},
                                                  {"MapID", "Geographical"},
                                                  {"Language", "en"}};
    m_Earth = std::make_unique<CEarth>();
    HWND w = MakeTestWindow(0, 0, 320, 240);
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, 320, 240, false, nullptr, nullptr});
    m_Earth->setBasePath(QM_BIN_DIR);
    ASSERT_TRUE(m_Earth->go(&options));
  }

  // The name of the material the entity's first sub-entity shows.
  std::string MaterialOf(const std::string& entity) const {
    return m_Earth->m_pSceneMgr->getEntity(entity)->getSubEntity(0)->getMaterialName();
  }

  size_t MaterialCount() const {
    size_t n = 0;
    auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (it.hasMoreElements()) {
      it.getNext();
      ++n;
    }
    return n;
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
};

TEST_F(EarthLighting, FogClassesFollowTheZoomAndTheCamerasDistance) {
  Start();
  CEarth& e = *m_Earth;
  std::vector<CEarth::EarthFogSettings> seen;
  TuningControl& t = e.m_TuningControl;
  t.SetParameterValue("Fog.Test.Probe.MinStart", 100);
  t.SetParameterValue("Fog.Test.Probe.MinEnd", 200);
  t.SetParameterValue("Fog.Test.Probe.MidStart", 300);
  t.SetParameterValue("Fog.Test.Probe.MidEnd", 500);
  t.SetParameterValue("Fog.Test.Probe.MaxStart", 1000);
  t.SetParameterValue("Fog.Test.Probe.MaxEnd", 1000);
  e.AddFogSettings("Test.Probe", [&](const CEarth::EarthFogSettings& s) { seen.push_back(s); }, true);
  // A second registration keeps the first callback.
  bool second = false;
  e.AddFogSettings("Test.Probe", [&](const CEarth::EarthFogSettings&) { second = true; }, true);

  const float offset = e.m_pCamera->getDerivedPosition().length() - e.GetParameter("Camera.Earth.OrbitRadius", 0);
  struct Case {
    float zoom, start, end;
  } cases[] = {{0.0f, 300, 500}, {-0.5f, 200, 350}, {-1.0f, 100, 200}, {2.0f, 1000, 1000}, {0.5f, 650, 750}};
  for (const Case& c : cases) {
    seen.clear();
    e.UpdateFog(c.zoom);
    ASSERT_EQ(1u, seen.size()) << c.zoom;
    EXPECT_NEAR(c.start + offset, seen[0].start, 1e-2f) << c.zoom;
    EXPECT_NEAR(c.end + offset, seen[0].end, 1e-2f) << c.zoom;
  }
  EXPECT_FALSE(second);

  // The fog colour key recolours every class.
  t.SetParameterValue("Fog.Default.Color.g", 255);
  seen.clear();
  e.UpdateFog(0.0f);
  ASSERT_EQ(1u, seen.size());
  EXPECT_FLOAT_EQ(1.0f, seen[0].colour.g);

  // Only the classes of the pattern stay active.
  e.ApplyFogSettings("Default.*");
  seen.clear();
  e.UpdateFog(0.0f);
  EXPECT_TRUE(seen.empty());
  e.RemoveFogSettings("Test.Probe");
  EXPECT_EQ(0u, e.m_FogSettings.count("Test.Probe"));
}

TEST_F(EarthLighting, TheObjectsFogReachesEveryMaterialThatReadsIt) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(e.m_pScattering, nullptr);
  // A program that reads the scattering fog and the plain fog colour.
  ASSERT_TRUE(MakeObjectsFogProbe("FogProbeVP"));
  auto probe = [](const std::string& name) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    m->getTechnique(0)->getPass(0)->setVertexProgram("FogProbeVP");
    return m;
  };
  Ogre::MaterialPtr shared = probe("FogProbeShared");
  // Two objects share a material; a third has one of its own.
  std::vector<Ogre::Entity*> entities;
  for (const char* name : {"FogProbe1", "FogProbe2", "FogProbe3"}) {
    Ogre::Entity* entity = e.m_pSceneMgr->createEntity(name, Ogre::SceneManager::PT_CUBE);
    entity->setVisible(false);
    entity->setMaterial(shared);
    entities.push_back(entity);
  }
  entities[2]->setMaterial(probe("FogProbeOwn"));
  auto floats = [](const Ogre::MaterialPtr& m, const char* name, size_t count) {
    const Ogre::GpuProgramParametersSharedPtr params = m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    const float* v = params->getFloatPointer(params->getConstantDefinition(name).physicalIndex);
    return std::vector<float>(v, v + count);
  };
  auto sectors = [](const Ogre::MaterialPtr& m) {
    const Ogre::GpuProgramParametersSharedPtr params = m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    return *params->getIntPointer(params->getConstantDefinition("nFogSectors").physicalIndex);
  };

  e.SetLightingMode(3);
  e.UpdateFog(0.0f);
  const auto& colours = e.m_pScattering->GetFogColors();
  ASSERT_GE(colours.size(), 4u);
  const Ogre::Vector3 start = e.m_pScattering->GetStartVector();
  std::vector<float> firstFour;
  for (size_t i = 0; i < 4; ++i) firstFour.insert(firstFour.end(), colours[i].ptr(), colours[i].ptr() + 4);
  for (Ogre::Entity* entity : entities) {
    const Ogre::MaterialPtr& m = entity->getSubEntity(0)->getMaterial();
    SCOPED_TRACE(m->getName());
    EXPECT_EQ(floats(m, "v3StartVector", 3), (std::vector<float>{start.x, start.y, start.z}));
    EXPECT_EQ(floats(m, "fogScatteringColors", 16), firstFour) << "no more colours than the array holds";
    EXPECT_EQ(sectors(m), static_cast<int>(colours.size()));
  }
  // An object that takes a new material: the next update reaches it.
  Ogre::MaterialPtr later = probe("FogProbeLater");
  entities[0]->setMaterial(later);
  e.UpdateFog(0.0f);
  EXPECT_EQ(sectors(later), static_cast<int>(colours.size()));

  // Day and night: the scene's fog colour.
  e.SetLightingMode(2);
  e.m_TuningControl.SetParameterValue("Fog.Default.Color.g", 255);
  e.UpdateFog(0.0f);
  const Ogre::ColourValue fog = e.m_pSceneMgr->getFogColour();
  ASSERT_FLOAT_EQ(fog.g, 1.0f);
  for (Ogre::Entity* entity : entities)
    EXPECT_EQ(floats(entity->getSubEntity(0)->getMaterial(), "v4FogColor", 4),
              (std::vector<float>{fog.r, fog.g, fog.b, fog.a}));
  for (Ogre::Entity* entity : entities) e.m_pSceneMgr->destroyEntity(entity);
}

TEST_F(EarthLighting, TheEarthsFogWithoutItsKeysIsAStepNotANumberError) {
  Start();
  CEarth& e = *m_Earth;
  CEarth::EarthFogSettings s;
  s.start = s.end = 5000.0f;
  e.ApplyEarthFog(s);
  const float start = e.m_pSceneMgr->getFogStart(), end = e.m_pSceneMgr->getFogEnd();
  EXPECT_GT(end, start);
  EXPECT_LT(end - start, 1.0f);
  EXPECT_TRUE(std::isfinite(1.0f / (end - start)));
}

// The globe's entities whose materials take the lighting variants.
const char* const kLitEntities[] = {"Continent_Africa", "Continent_Asia", "Continent_Antarctica",
                                    "Continent_Arctic", "Continent_Crimea"};

TEST_F(EarthLighting, EveryGlobeEntityCarriesTheVariantOfTheLightingMode) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_TRUE(e.renderOneFrame());  // the screen text makes its material on the first frame
  std::map<std::string, std::string> initial;
  for (const char* name : kLitEntities) initial[name] = MaterialOf(name);
  std::set<std::string> before;
  {
    auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (it.hasMoreElements()) before.insert(it.getNext()->getName());
  }
  const size_t materials = MaterialCount();

  for (int round = 0; round < 2; ++round) {
    for (int mode : {2, 3, 1, 3, 2, 1}) {
      e.SetLightingMode(mode);
      EXPECT_EQ(mode, e.m_LightingMode);
      for (const char* name : kLitEntities) {
        const std::string material = MaterialOf(name);
        if (mode == 1) {
          EXPECT_EQ(initial[name], material) << name;
        } else {
          const std::string suffix = mode == 2 ? "_DayNightSimple" : "_Scattering";
          EXPECT_EQ(initial[name] + suffix, material) << name << " in mode " << mode;
        }
      }
      EXPECT_TRUE(e.renderOneFrame());
    }
  }
  // Switching back and forth makes no new materials.
  std::string added;
  auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) {
    const std::string name = it.getNext()->getName();
    if (!before.count(name)) added += name + " ";
  }
  EXPECT_EQ(materials, MaterialCount()) << "added: " << added;
}

TEST_F(EarthLighting, TheAtmosphereRingsFollowTheLightingMode) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.SetLightingMode(1);
  ASSERT_NE(nullptr, e.m_SimpleAtmosphereNode);
  EXPECT_EQ("AtmosphereSimple", MaterialOf("bb2_Atmosphere01"));
  e.SetLightingMode(2);
  ASSERT_NE(nullptr, e.m_SimpleAtmosphereNode);
  EXPECT_EQ("DayNightAtmosphere", MaterialOf("bb2_Atmosphere01"));
  e.SetLightingMode(3);
  EXPECT_EQ(nullptr, e.m_SimpleAtmosphereNode);
  EXPECT_FALSE(e.m_pSceneMgr->hasEntity("bb2_Atmosphere01"));
  ASSERT_NE(nullptr, e.m_ScatteringAtmosphereNode);
  e.UpdateAtmosphere();
  EXPECT_TRUE(e.m_pSceneMgr->getEntity("bb2_Atmosphere02")->isVisible());
  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(EarthLighting, TheScatteringRingIsBuiltFromItsLayersAndSectors) {
  Start();
  CEarth& e = *m_Earth;
  const float radius = e.m_EarthSphere.getRadius();
  e.CreateScatteringAtmosphere(1, 3, 1.025f);
  Ogre::SubMesh* sub = e.m_pSceneMgr->getEntity("bb2_Atmosphere02")->getMesh()->getSubMesh(0);
  EXPECT_EQ(6u, sub->vertexData->vertexCount);
  ASSERT_EQ(8u, sub->indexData->indexCount);
  const auto* indices = static_cast<const uint16_t*>(
      sub->indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  const uint16_t expected[] = {0, 3, 1, 4, 2, 5, 0, 3};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], indices[i]) << i;
  sub->indexData->indexBuffer->unlock();
  EXPECT_EQ("ScatteringAtmosphere", sub->getMaterialName());

  // Out-of-range counts are clamped.
  const std::pair<int, size_t> layers[] = {{0, 1}, {-5, 1}, {250, 100}};
  for (const auto& [asked, used] : layers) {
    e.CreateScatteringAtmosphere(asked, 10, 1.025f);
    EXPECT_EQ(10 * (used + 1), e.m_pSceneMgr->getEntity("bb2_Atmosphere02")->getMesh()->getSubMesh(0)
                                   ->vertexData->vertexCount)
        << asked;
  }
  (void)radius;
}

TEST_F(EarthLighting, TheSunStandsOverTheSubsolarPointAndLightsTheGlobeFromThere) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(nullptr, e.m_pSun);
  ASSERT_NE(nullptr, e.m_pSun->m_pNode);
  ASSERT_TRUE(e.renderOneFrame());
  float latitude = 0, longitude = 0;
  ComputeSubsolarPoint(latitude, longitude, 0.0);
  Ogre::Vector3 expected;
  LatLongToSpherePoint(expected, latitude, 1.0f, longitude);
  EXPECT_LT(e.m_pSun->GetDirection().angleBetween(expected).valueDegrees(), 0.5f);
  Ogre::Light* light = e.m_pSceneMgr->getLight("Sun");
  EXPECT_EQ(Ogre::Light::LT_DIRECTIONAL, light->getType());
  EXPECT_TRUE(light->isInScene()) << "a light outside the scene lights nothing";
  EXPECT_LT(light->getDerivedDirection().angleBetween(-expected).valueDegrees(), 0.5f);
}

// Turns the user camera so that the view's centre is over that direction.
void LookAt(CEarth& e, const Ogre::Vector3& direction) {
  const Ogre::Vector3 y = direction.normalisedCopy();
  Ogre::Vector3 z = (y.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(y);
  if (z.squaredLength() < 1e-6f) z = y.perpendicular();
  z.normalise();
  e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  e.m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
  e.m_pUserCamera->Update();
}

TEST_F(EarthLighting, CaptionsDarkenOnTheNightSide) {
  Start();
  CEarth& e = *m_Earth;
  e.m_TuningControl.SetParameterValue("Atmosphere.Lighting.TextShadeStrength", 0.8f);
  e.SetLightingMode(2);
  ASSERT_TRUE(e.renderOneFrame());
  const Ogre::Vector3 sun = e.m_pSun->GetDirection();
  LookAt(e, sun);
  e.UpdateTextShading();
  EXPECT_FLOAT_EQ(1.0f, e.m_TextShadeColour.r);
  LookAt(e, -sun);
  e.UpdateTextShading();
  EXPECT_LT(e.m_TextShadeColour.r, 0.5f);
  EXPECT_FLOAT_EQ(1.0f, e.m_TextShadeColour.a);
  // Without lighting the captions are white everywhere.
  e.SetLightingMode(1);
  e.UpdateTextShading();
  EXPECT_EQ(Ogre::ColourValue::White, e.m_TextShadeColour);
}

TEST_F(EarthLighting, MipmapBiasReachesTheMaterialsOfItsClassOnly) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  Ogre::MaterialPtr text = Ogre::MaterialManager::getSingleton().create("EarthText_Probe", "General");
  text->getTechnique(0)->getPass(0)->createTextureUnitState();
  e.SetMipmapBias(0.75f, 1);
  e.SetMipmapBias(-0.25f, 0);
  EXPECT_FLOAT_EQ(0.75f, text->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureMipmapBias());
  Ogre::Pass* globe = e.m_pSceneMgr->getEntity("Continent_Africa")->getSubEntity(0)->getMaterial()
                          ->getTechnique(0)->getPass(0);
  ASSERT_GT(globe->getNumTextureUnitStates(), 0u);
  EXPECT_FLOAT_EQ(-0.25f, globe->getTextureUnitState(0)->getTextureMipmapBias());
}

TEST_F(EarthLighting, ReducedTexturesAreReloadedAndRebound) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  auto ocean = [&] {
    Ogre::Pass* pass =
        e.m_pSceneMgr->getEntity("Ocean01")->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    return pass->getTextureUnitState(0)->_getTexturePtr();
  };
  ASSERT_TRUE(ocean());
  EXPECT_EQ(4096u, ocean()->getWidth());
  e.SetTexturesQuality(false);
  ASSERT_TRUE(ocean());
  EXPECT_EQ(2048u, ocean()->getWidth());
  EXPECT_TRUE(e.renderOneFrame());
  e.SetTexturesQuality(true);
  EXPECT_EQ(4096u, ocean()->getWidth());
  EXPECT_TRUE(e.renderOneFrame());
}

// Holds the Sun still over longitude 180 on the equator, whatever the time:
// the pictures then do not depend on when the test runs.
void HoldTheSun(CEarth& e) {
  e.m_pSun->m_pNode = nullptr;  // no longer moved by the frames
  e.m_pSceneMgr->getLight("Sun")->getParentSceneNode()->setDirection(
      -Ogre::Vector3::UNIT_Y, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
  ASSERT_EQ(Ogre::Vector3::UNIT_Y, e.m_pSun->GetDirection());
}

// The main window's picture after one frame, as brightness per pixel
// (0..1) and colour.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<Ogre::ColourValue> pixels;
  const Ogre::ColourValue& at(unsigned x, unsigned y) const { return pixels[y * width + x]; }
  float Brightness(unsigned x, unsigned y) const {
    const Ogre::ColourValue& c = at(x, y);
    return (c.r + c.g + c.b) / 3.0f;
  }
  // Mean brightness of a rectangle.
  float Mean(unsigned x0, unsigned y0, unsigned x1, unsigned y1) const {
    float sum = 0;
    for (unsigned y = y0; y < y1; ++y)
      for (unsigned x = x0; x < x1; ++x) sum += Brightness(x, y);
    return sum / static_cast<float>((x1 - x0) * (y1 - y0));
  }
};

Picture Grab(CEarth& e) {
  e.renderOneFrame();
  Picture p;
  p.width = e.m_pWindow->getWidth();
  p.height = e.m_pWindow->getHeight();
  p.pixels = ReadTargetPixels(e.m_pWindow);
  return p;
}

// Aims the view's centre at a point of the terminator in the southern
// Indian Ocean (latitude -50, longitude 90, on the terminator of a Sun held
// over longitude 180), with the Sun to the screen's left: the day lies left
// of the centre, the night right of it, open sea on both sides.
void LookAtTerminator(CEarth& e) {
  const Ogre::Vector3 sun = e.m_pSun->GetDirection();
  Ogre::Vector3 y;
  LatLongToSpherePoint(y, -50.0f, 1.0f, 90.0f);
  ASSERT_LT(std::abs(y.dotProduct(sun)), 1e-3f);
  const Ogre::Vector3 x = -sun;  // screen right: away from the Sun
  const Ogre::Vector3 z = x.crossProduct(y).normalisedCopy();
  e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  e.m_pUserCamera->SetPan(Ogre::Quaternion(x, y, z));
  e.m_pUserCamera->Update();
}

TEST_F(EarthLighting, DayAndNightMeetAtTheTerminatorOfTheSunsPlace) {
  Start();
  CEarth& e = *m_Earth;
  HoldTheSun(e);
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.m_StartFadePending = false;
  e.m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);

  // The grid's own terminator line and its caption would be measured as
  // light; the caption's side of the line changes with the season.
  e.SetGridVisible(false, false);
  LookAtTerminator(e);
  // Lighting off first: evenly lit, the same on both sides of the centre.
  e.SetLightingMode(1);
  Picture plain = Grab(e);
  e.SetLightingMode(2);
  Picture lit = Grab(e);
  const unsigned w = lit.width, h = lit.height, cx = w / 2, cy = h / 2;
  // The night side (10 to 20 degrees of arc past the terminator: the
  // globe's radius spans about 100 pixels) against the day side 35 to 65
  // degrees on the other side.
  const float night = lit.Mean(cx + 15, cy - 20, cx + 35, cy + 20);
  const float day = lit.Mean(cx - 90, cy - 20, cx - 60, cy + 20);
  EXPECT_GT(day, 2.0f * night) << "day " << day << " night " << night;
  // The terminator at the centre column: scanning from the night side over
  // the open sea, the light rises above the night's level within a few
  // degrees of the centre.
  int rise = -1000;
  for (int x = static_cast<int>(cx) + 12; x > static_cast<int>(cx) - 60; --x) {
    if (lit.Mean(x - 3, cy - 20, x + 1, cy + 20) > night * 1.1f) {
      rise = x - static_cast<int>(cx);
      break;
    }
  }
  EXPECT_LE(rise, 3) << "light on the night side of the terminator";
  EXPECT_GE(rise, -30) << "the day begins too far from the terminator";
  // Without lighting the night side is not dark.
  EXPECT_GT(plain.Mean(cx + 50, cy - 20, cx + 80, cy + 20), 2.0f * night);
  (void)w;
  (void)h;
}

TEST_F(EarthLighting, ScatteringDrawsABluishRimOutsideTheGlobe) {
  Start();
  CEarth& e = *m_Earth;
  HoldTheSun(e);
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.m_StartFadePending = false;
  e.m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);
  // The Sun behind the camera's right shoulder: the lit limb is on screen.
  const Ogre::Vector3 sun = e.m_pSun->GetDirection();
  LookAt(e, sun);
  e.SetLightingMode(3);
  Picture p = Grab(e);
  const unsigned cx = p.width / 2, cy = p.height / 2;
  // The globe's edge along the middle row, from the left.
  const float radius = std::tan(std::asin(e.m_EarthSphere.getRadius() /
                                          e.m_pCamera->getDerivedPosition().length())) /
                       std::tan(e.m_pCamera->getFOVy().valueRadians() / 2.0f) * (p.height / 2.0f);
  const unsigned edge = cx - static_cast<unsigned>(radius);
  // At the disc's edge (the band reaches a pixel or two past the edge the
  // camera's projection gives, which rounds): the brightest pixel is bluish
  // and brighter than the background further out.
  Ogre::ColourValue rim(0, 0, 0, 1);
  for (unsigned x = edge - 6; x <= edge + 2; ++x)
    if (p.at(x, cy).b > rim.b) rim = p.at(x, cy);
  const Ogre::ColourValue far = p.at(4, 4);
  EXPECT_GT(rim.b, rim.r + 0.02f) << "rim " << rim;
  EXPECT_GT(rim.b, far.b + 0.02f) << "rim " << rim << " background " << far;
}

TEST_F(EarthLighting, AnAtmosphereSeenAlongTheCamerasUpStaysARotation) {
  Start();
  CEarth& e = *m_Earth;
  e.SetLightingMode(2);
  ASSERT_NE(nullptr, e.m_SimpleAtmosphereNode);
  // The camera's up along its line to the globe's centre.
  Ogre::SceneNode* node = e.m_pCamera->getParentSceneNode();
  node->setPosition(0, 0, 60000);
  node->setOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));
  node->_update(true, false);
  ASSERT_LT(e.m_pCamera->getDerivedUp().crossProduct(e.m_pCamera->getDerivedPosition()).length(), 1.0f);
  e.UpdateAtmosphere();
  const Ogre::Quaternion q = e.m_SimpleAtmosphereNode->getOrientation();
  EXPECT_FALSE(q.isNaN());
  EXPECT_NEAR(1.0f, q.Norm(), 1e-3f);
}

TEST_F(EarthLighting, AtStartTheLightGlobeIsLoadedOnce) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(nullptr, e.m_pMaterials);
  EXPECT_TRUE(e.m_pMaterials->GetNightLightsEnabled());  // the manager starts with it
  e.ReloadEarthSceneIfNeeded();  // no globe yet: the flag is only cleared
  EXPECT_FALSE(e.m_pMaterials->GetNightLightsEnabled());
  EXPECT_FALSE(e.m_EarthLoaded);
  e.SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_TRUE(e.m_EarthLoaded);
  EXPECT_FALSE(e.UseDetailedEarthScene());
  e.ReloadEarthSceneIfNeeded();  // a second call finds the flag clear
  EXPECT_TRUE(e.m_EarthLoaded);
}

}  // namespace
