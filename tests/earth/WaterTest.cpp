// The ocean water: its zoom interpolation, its six materials by lighting
// mode and setting, the constants it writes, the ocean drawn like the land
// when its resources are missing (a wave map the archive lacks included), a
// globe scene without the ocean, a damaged wave map left out like a
// missing one, and in pictures: highlights that move
// with the animated water and only where the water is, in every lighting
// mode, and a still ocean without the animation.
#include "earth/EarthSceneFixture.h"

#include <OgreArchive.h>
#include <OgreArchiveFactory.h>
#include <OgreArchiveManager.h>
#include <OgreDataStream.h>
#include <OgreGpuProgramParams.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreZip.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <string>
#include <vector>

#include "Engine/Scene/ScenePack.pb.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/MaterialUtils.h"
#include "earth/environment/Water.h"
#include "support/LogCapture.h"

namespace {

TEST(WaterZoom, TheThreeKeysAndTheirMeans) {
  const float v[3] = {2.0f, 4.0f, 10.0f};
  const struct {
    float zoom, value;
  } cases[] = {{-1.0f, 2.0f}, {0.0f, 4.0f}, {1.0f, 10.0f}, {-0.5f, 3.0f}, {0.5f, 7.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(CWater::Interpolate(v, c.zoom), c.value) << c.zoom;
}

Ogre::Vector4 VertexConstant4(const Ogre::MaterialPtr& material, const char* name) {
  const Ogre::GpuProgramParametersSharedPtr params = FirstPass(material)->getVertexProgramParameters();
  const Ogre::GpuConstantDefinition& d = params->getConstantDefinition(name);
  const float* f = params->getFloatPointer(d.physicalIndex);
  return Ogre::Vector4(f[0], f[1], f[2], f[3]);
}

float VertexConstant1(const Ogre::MaterialPtr& material, const char* name) {
  const Ogre::GpuProgramParametersSharedPtr params = FirstPass(material)->getVertexProgramParameters();
  return *params->getFloatPointer(params->getConstantDefinition(name).physicalIndex);
}

class EarthWater : public EarthSceneFixture {
 protected:
  void StartWithGlobe() {
    Start();
    m_Earth->SetMode("Quillmere", kEarthMapGeographical);
  }
  std::string OceanMaterial() {
    return m_Earth->m_pSceneMgr->getEntity("Ocean01")->getSubEntity(0)->getMaterialName();
  }
  // Everything that moves by itself out of the pictures, and the captions
  // and lines, through whose edges the water shines.
  void StillScene() {
    m_Earth->SetCurrentsVisible(false);
    m_Earth->SetCloudsVisible(false);
    m_Earth->SetGeoNamesVisible(false);
    m_Earth->SetGridVisible(false, false);
  }
};

TEST_F(EarthWater, EachModeAndSettingHasItsMaterialMadeOnFirstUse) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  ASSERT_NE(e.m_pWater, nullptr);
  CWater& w = *e.m_pWater;
  const struct {
    bool animated;
    int mode;
    const char* material;
  } cases[] = {
      {false, 1, "Simple Water"},           {true, 1, "OceanWater"},
      {false, 2, "OceanWaterDiffuseDayNight"}, {true, 2, "OceanWaterBumpDayNight"},
      {false, 3, "OceanWaterDiffuseScattering"}, {true, 3, "OceanWaterBumpScattering"},
      {true, 0, "OceanWater"},  // any other mode is the plain one
      {false, 7, "Simple Water"},
  };
  for (const auto& c : cases) {
    e.SetWaterAnimated(c.animated);
    w.SetMode(c.mode);
    EXPECT_EQ(OceanMaterial(), c.material) << c.animated << " " << c.mode;
  }
  // The ocean's texture came over from the scene's material, the wave maps
  // were loaded into their units.
  Ogre::Pass* pass = FirstPass(w.m_BumpBase);
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), "Ocean_Poles_G.dds");
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(pass->getTextureUnitState("Bump" + std::to_string(i))->getTextureName(),
              "Sea_bump0" + std::to_string(i) + ".dds");
  EXPECT_EQ(FirstPass(w.m_BumpDayNight)->getTextureUnitState("Bump3")->getTextureName(), "Sea_bump03.dds");
}

TEST_F(EarthWater, TuningReachesTheBaseAndScatteringWavesButNotTheDayNightCopy) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  e.SetWaterAnimated(true);
  for (int mode : {1, 2, 3}) e.m_pWater->SetMode(mode);
  CWater& w = *e.m_pWater;
  // The day/night copy keeps the tile of the tuning file.
  const float fileTile = e.m_TuningControl.GetOrCreateParameter("Water.Bump.Tile", 0.0f).m_Value;
  e.m_TuningControl.SetParameterValue("Water.Bump.Tile", 7.0f);
  e.m_TuningControl.SetParameterValue("Water.Bump.Displ2.x", 0.25f);
  EXPECT_FLOAT_EQ(VertexConstant1(w.m_BumpBase, "bumpTile"), 7.0f);
  EXPECT_FLOAT_EQ(VertexConstant1(w.m_BumpScattering, "bumpTile"), 7.0f);
  EXPECT_FLOAT_EQ(VertexConstant1(w.m_BumpDayNight, "bumpTile"), fileTile);
  EXPECT_FLOAT_EQ(VertexConstant4(w.m_BumpScattering, "bumpDispl2").x, 0.25f);
  EXPECT_FLOAT_EQ(VertexConstant4(w.m_BumpDayNight, "bumpDispl2").x, -0.01f);
}

TEST_F(EarthWater, HeightReductionAndFogColourReachTheMaterials) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  e.SetLightingMode(2);
  e.SetWaterAnimated(true);
  CWater& w = *e.m_pWater;
  ASSERT_TRUE(w.m_BumpDayNight);
  const float radius = e.m_TuningControl.GetOrCreateParameter("EarthRadius", 0.0f).m_Value;
  e.SetHeightReduction(true);
  const float factor = e.m_TuningControl.GetOrCreateParameter("HeightReductionFactor", 0.0f).m_Value;
  EXPECT_EQ(VertexConstant4(w.m_BumpDayNight, "heightParameters"), Ogre::Vector4(radius, factor, 0, 0));
  EXPECT_EQ(VertexConstant4(w.m_BumpBase, "heightParameters"), Ogre::Vector4(radius, factor, 0, 0));
  // A later change of the factor is written at once.
  e.m_TuningControl.SetParameterValue("HeightReductionFactor", 0.5f);
  EXPECT_EQ(VertexConstant4(w.m_BumpDayNight, "heightParameters"), Ogre::Vector4(radius, 0.5f, 0, 0));
  e.SetHeightReduction(false);
  EXPECT_EQ(VertexConstant4(w.m_BumpDayNight, "heightParameters"), Ogre::Vector4(0, 1, 0, 0));

  // The fog colour only in the day/night mode.
  w.SetMode(1);
  w.SetFogColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f));
  w.SetMode(3);
  w.SetFogColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f));
  w.SetMode(2);
  EXPECT_NE(VertexConstant4(w.m_BumpDayNight, "v4FogColor"), Ogre::Vector4(0.1f, 0.2f, 0.3f, 1.0f));
  e.SetWaterAnimated(false);
  w.SetFogColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f));  // a program without the colour takes nothing
  e.SetWaterAnimated(true);
  w.SetFogColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_EQ(VertexConstant4(w.m_BumpDayNight, "v4FogColor"), Ogre::Vector4(0.1f, 0.2f, 0.3f, 1.0f));
}

TEST_F(EarthWater, TheHighlightPointLiesAboveTheCameraAtTheZoomsDistance) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  e.SetLightingMode(1);
  e.SetWaterAnimated(true);
  LookAt(0.0f, -150.0f);
  e.m_TuningControl.SetParameterValue("Water.Scale_Mid.Sun_Distance", 5000.0f);
  CWater& w = *e.m_pWater;
  w.UpdateScattering(0.0f, 12.5f, e.m_pCamera);
  const Ogre::Vector3 camera = e.m_pCamera->getDerivedPosition();
  const Ogre::Vector3 up = e.m_pCamera->getDerivedUp();
  const Ogre::GpuProgramParametersSharedPtr params = FirstPass(w.m_BumpBase)->getVertexProgramParameters();
  const float* sun = params->getFloatPointer(params->getConstantDefinition("sun_position").physicalIndex);
  const Ogre::Vector3 point(sun[0], sun[1], sun[2]);
  EXPECT_NEAR((point - camera).length(), 5000.0f, 1.0f);
  EXPECT_GT((point - camera).normalisedCopy().dotProduct(up), 0.99f);
  EXPECT_FLOAT_EQ(VertexConstant1(w.m_BumpBase, "time"), 12.5f);
}

// Pixels of the window that the ocean covers: those that change when the
// ocean is hidden.
std::vector<bool> WaterPixels(CEarth& e) {
  Ogre::Entity* ocean = e.m_pSceneMgr->getEntity("Ocean01");
  const auto with = GrabWindow(e);
  ocean->setVisible(false);
  const auto without = GrabWindow(e);
  ocean->setVisible(true);
  std::vector<bool> water(with.size());
  for (size_t i = 0; i < with.size(); ++i) water[i] = CountDiffering({with[i]}, {without[i]}) != 0;
  return water;
}

TEST_F(EarthWater, AnimatedWaterMovesOnlyWhereTheWaterIsInEveryLightingMode) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  StillScene();
  LookAt(0.0f, -150.0f);  // the Pacific
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    e.SetLightingMode(mode);
    e.SetWaterAnimated(true);
    Grab(0.02f);
    const std::vector<bool> water = WaterPixels(e);
    const auto first = Grab(0.02f);
    for (int i = 0; i < 10; ++i) Frame(0.5f);
    const auto later = Grab(0.02f);
    size_t moved = 0, movedElsewhere = 0;
    for (size_t i = 0; i < first.size(); ++i) {
      if (CountDiffering({first[i]}, {later[i]}) == 0) continue;
      ++moved;
      if (!water[i]) ++movedElsewhere;
    }
    EXPECT_GT(moved, first.size() / 50) << "the highlights move";
    EXPECT_EQ(movedElsewhere, 0u);

    // Still water: the same picture five seconds later.
    e.SetWaterAnimated(false);
    const auto still = Grab(0.02f);
    for (int i = 0; i < 10; ++i) Frame(0.5f);
    EXPECT_EQ(Differing(still, Grab(0.02f)), 0u);
  }
}

// The ocean's texture shows the land too (the continents' surfaces cover
// it): with the continents taken away, the animated water over the middle
// of Australia neither moves nor glints, while it does over the sea.
TEST_F(EarthWater, TheWavesAndHighlightsKeepOffTheLandOfTheOceansTexture) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Ambrosen", kEarthMapGeographical);  // no trees or grass that sway
  StillScene();
  Ogre::SceneManager::MovableObjectIterator it = e.m_pSceneMgr->getMovableObjectIterator("Entity");
  while (it.hasMoreElements()) {
    Ogre::MovableObject* object = it.getNext();
    if (object->getName().rfind("Continent_", 0) == 0) object->setVisible(false);
  }
  e.SetLightingMode(1);
  e.SetWaterAnimated(true);
  const int w = static_cast<int>(e.m_pWindow->getWidth()), h = static_cast<int>(e.m_pWindow->getHeight());
  // Pixels of the middle fifth of the window that change in five seconds.
  auto moving = [&](float lat, float lon) {
    LookFromUserCamera(e, lat, lon, 1.0f);
    const auto first = Grab(0.02f);
    for (int i = 0; i < 10; ++i) Frame(0.5f);
    const auto later = Grab(0.02f);
    size_t moved = 0;
    for (int y = 2 * h / 5; y < 3 * h / 5; ++y)
      for (int x = 2 * w / 5; x < 3 * w / 5; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        moved += CountDiffering({first[i]}, {later[i]}) != 0;
      }
    return moved;
  };
  EXPECT_EQ(moving(-25.0f, 134.0f), 0u) << "the middle of Australia";
  EXPECT_GT(moving(-30.0f, -140.0f), static_cast<size_t>(w * h / 25 / 10)) << "the South Pacific";
}

// Close up, the waves show no tile: the picture of the sea shifted by one
// period of the wave maps' tiling differs from itself about as much as it
// does shifted by half a period (a repeating tile would make the first
// difference far smaller).
TEST_F(EarthWater, CloseUpTheWavesRepeatNoTile) {
  Start("en", 960, 720);
  CEarth& e = *m_Earth;
  e.SetMode("Ambrosen", kEarthMapGeographical);
  StillScene();
  e.SetLightingMode(1);
  e.SetWaterAnimated(true);
  const float tile = 100.0f;
  e.m_TuningControl.SetParameterValue("Water.Bump.Tile", tile);
  LookFromUserCamera(e, 0.0f, -150.0f, 1.0f);  // the open Pacific on the equator
  const auto picture = Grab(0.02f);
  // The tile's period on the screen, east along the equator: the maps
  // repeat 2 x tile times around the globe.
  const float period = 360.0f / (2.0f * tile);
  auto screenX = [&](float lon) {
    Ogre::Vector3 p;
    LatLongToSpherePoint(p, 0.0f, 18531.689f, lon);
    const Ogre::Vector3 ndc = e.m_pCamera->getProjectionMatrix() * (e.m_pCamera->getViewMatrix() * p);
    return (ndc.x + 1.0f) * 0.5f * 960.0f;
  };
  const int shift = static_cast<int>(std::lround(std::fabs(screenX(-150.0f + period) - screenX(-150.0f))));
  ASSERT_GT(shift, 16);
  auto difference = [&](int dx) {
    double sum = 0;
    for (int y = 240; y < 480; ++y)
      for (int x = 300; x < 600; ++x) {
        const Ogre::ColourValue d = picture[static_cast<size_t>(y) * 960 + x] - picture[static_cast<size_t>(y) * 960 + x + dx];
        sum += std::fabs(d.r) + std::fabs(d.g) + std::fabs(d.b);
      }
    return sum;
  };
  const double full = difference(shift), half = difference(shift / 2);
  EXPECT_GT(full, 0.75 * half) << "a tile of " << shift << " pixels";
}

// While it lives, every stream opened for one resource holds only the first
// half of the resource's bytes, as a damaged archive gives them.
class CutInHalf : public Ogre::ResourceLoadingListener {
 public:
  explicit CutInHalf(std::string name) : m_Name(std::move(name)) {
    m_Previous = Ogre::ResourceGroupManager::getSingleton().getLoadingListener();
    Ogre::ResourceGroupManager::getSingleton().setLoadingListener(this);
  }
  ~CutInHalf() override { Ogre::ResourceGroupManager::getSingleton().setLoadingListener(m_Previous); }
  void resourceStreamOpened(const Ogre::String& name, const Ogre::String&, Ogre::Resource*,
                            Ogre::DataStreamPtr& stream) override {
    if (name != m_Name || !stream) return;
    Ogre::MemoryDataStream whole(stream);
    const size_t half = whole.size() / 2;
    auto cut = std::make_shared<Ogre::MemoryDataStream>(name, half);
    std::memcpy(cut->getPtr(), whole.getPtr(), half);
    stream = cut;
    ++opened;
  }
  int opened = 0;

 private:
  std::string m_Name;
  Ogre::ResourceLoadingListener* m_Previous = nullptr;
};

TEST_F(EarthWater, AWaveMapCutInHalfIsLeftOutLikeAMissingOne) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  ASSERT_NE(e.m_pWater, nullptr);
  CWater& w = *e.m_pWater;
  StillScene();
  // The wave maps load with the animated water's first material.
  ASSERT_FALSE(w.m_BumpBase);
  ASSERT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("Sea_bump01.dds", Ogre::RGN_DEFAULT));
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  {
    CutInHalf cut("Sea_bump01.dds");
    e.SetWaterAnimated(true);
    w.SetMode(1);
    EXPECT_GT(cut.opened, 0);
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);

  EXPECT_TRUE(log.Contains("Malformed texture data in Sea_bump01.dds")) << testing::PrintToString(log.lines);
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("Sea_bump01.dds", Ogre::RGN_DEFAULT));
  // The cut map's unit stays empty; the other two maps and the material are
  // there as without the damage.
  EXPECT_EQ(OceanMaterial(), "OceanWater");
  Ogre::Pass* pass = FirstPass(w.m_BumpBase);
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->getTextureUnitState("Bump1")->getTextureName(), "");
  EXPECT_EQ(pass->getTextureUnitState("Bump2")->getTextureName(), "Sea_bump02.dds");
  EXPECT_EQ(pass->getTextureUnitState("Bump3")->getTextureName(), "Sea_bump03.dds");

  // The scene renders on: the globe fills the middle of the picture.
  Frame(0.02f);
  const auto picture = Grab(0.02f);
  const size_t width = m_Earth->m_pWindow->getWidth(), height = m_Earth->m_pWindow->getHeight();
  ASSERT_EQ(picture.size(), width * height);
  const Ogre::ColourValue centre = picture[(height / 2) * width + width / 2];
  EXPECT_GT(centre.r + centre.g + centre.b, 0.05f) << centre;
}

// The textures that material scripts name are checked like the scene
// loader's: a file cut in half is refused with the same log line, and its
// texture stays unloaded; whole again, it loads.
TEST_F(EarthWater, AMaterialsTextureCutInHalfIsRefusedLikeASceneTexture) {
  StartWithGlobe();
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  for (const char* name : {"OceanLandShare.dds", "Star01.dds"}) {
    const std::string group = Ogre::ResourceGroupManager::getSingleton().findGroupContainingResource(name);
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(name, group);
    if (!texture) texture = Ogre::TextureManager::getSingleton().create(name, group);
    texture->unload();
    {
      CutInHalf cut(name);
      EXPECT_THROW(texture->load(), Ogre::Exception) << name;
      EXPECT_GT(cut.opened, 0) << name;
    }
    EXPECT_EQ(log.CountContaining(std::string("Texture ") + name + " is malformed: "), 1) << name;
    EXPECT_FALSE(texture->isLoaded()) << name;
    ASSERT_NO_THROW(texture->load()) << name;
    EXPECT_TRUE(texture->isLoaded()) << name;
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  Frame(0.02f);
}

TEST_F(EarthWater, WithoutItsMaterialTheOceanIsLitLikeTheLand) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  e.SetLightingMode(2);
  ASSERT_NE(e.m_pWater, nullptr);
  e.UnloadEarthScene();
  EXPECT_EQ(e.m_pWater, nullptr);
  Ogre::MaterialManager::getSingleton().remove("OceanWaterBumpDayNight", Ogre::RGN_DEFAULT);
  EXPECT_EQ(CWater::ResourcesMissing(), std::vector<std::string>{"OceanWaterBumpDayNight"});
  e.LoadEarthScene();
  EXPECT_EQ(e.m_pWater, nullptr);
  e.SetWaterAnimated(true);  // nothing to switch
  const std::string material = OceanMaterial();
  EXPECT_NE(material.find("DayNight"), std::string::npos) << material;
  Frame(0.02f);
  Grab(0.02f);
}

// While it lives, the globe's scene files are read without the ocean sphere,
// as a scene made without it would be.
class SceneWithoutOcean : public Ogre::ResourceLoadingListener {
 public:
  SceneWithoutOcean() {
    m_Previous = Ogre::ResourceGroupManager::getSingleton().getLoadingListener();
    Ogre::ResourceGroupManager::getSingleton().setLoadingListener(this);
  }
  ~SceneWithoutOcean() override { Ogre::ResourceGroupManager::getSingleton().setLoadingListener(m_Previous); }
  void resourceStreamOpened(const Ogre::String& name, const Ogre::String&, Ogre::Resource*,
                            Ogre::DataStreamPtr& stream) override {
    if ((name != "earth.SSS" && name != "earth_low.SSS") || !stream) return;
    Ogre::MemoryDataStream whole(stream);
    ScenePack::Scene scene;
    if (!ParseSceneBuffer(whole.getPtr(), whole.size(), scene)) return;
    auto* objects = scene.mutable_geom_objects();
    for (int i = objects->size() - 1; i >= 0; --i) {
      if (objects->Get(i).properties().name() != "Ocean01") continue;
      objects->DeleteSubrange(i, 1);
      ++removed;
    }
    std::string bytes;
    scene.SerializeToString(&bytes);
    auto edited = std::make_shared<Ogre::MemoryDataStream>(name, bytes.size());
    std::memcpy(edited->getPtr(), bytes.data(), bytes.size());
    stream = edited;
  }
  int removed = 0;

 private:
  Ogre::ResourceLoadingListener* m_Previous = nullptr;
};

TEST_F(EarthWater, AGlobeSceneWithoutItsOceanLoadsAndDraws) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  e.UnloadEarthScene();
  {
    SceneWithoutOcean edit;
    ASSERT_NO_THROW(e.LoadEarthScene());
    ASSERT_GT(edit.removed, 0);
  }
  EXPECT_FALSE(e.m_pSceneMgr->hasEntity("Ocean01"));
  EXPECT_EQ(e.m_pWater, nullptr);
  EXPECT_NO_THROW({
    e.SetWaterAnimated(true);
    for (int mode : {1, 2, 3}) e.SetLightingMode(mode);
    Frame(0.02f);
    Grab(0.02f);
  });
  // The land is there without the ocean.
  EXPECT_TRUE(e.m_pSceneMgr->hasEntity("Continent_Africa"));
}

// A zip archive that lacks one of its files: the archive's location name is
// the zip's path, then '|', then the file that it lacks.
class ArchiveLackingAFile : public Ogre::Archive {
 public:
  ArchiveLackingAFile(const std::string& name, const std::string& zip, std::string lacked)
      : Ogre::Archive(name, "LackingZip"), m_Lacked(std::move(lacked)) {
    m_pZip = s_Zips.createInstance(zip, true);
  }
  ~ArchiveLackingAFile() override { s_Zips.destroyInstance(m_pZip); }
  bool isCaseSensitive() const override { return m_pZip->isCaseSensitive(); }
  void load() override { m_pZip->load(); }
  void unload() override { m_pZip->unload(); }
  Ogre::DataStreamPtr open(const Ogre::String& file, bool readOnly) const override {
    return file == m_Lacked ? Ogre::DataStreamPtr() : m_pZip->open(file, readOnly);
  }
  Ogre::StringVectorPtr list(bool recursive, bool dirs) const override {
    return Without(m_pZip->list(recursive, dirs));
  }
  Ogre::FileInfoListPtr listFileInfo(bool recursive, bool dirs) const override {
    return Without(m_pZip->listFileInfo(recursive, dirs));
  }
  Ogre::StringVectorPtr find(const Ogre::String& pattern, bool recursive, bool dirs) const override {
    return Without(m_pZip->find(pattern, recursive, dirs));
  }
  Ogre::FileInfoListPtr findFileInfo(const Ogre::String& pattern, bool recursive, bool dirs) const override {
    return Without(m_pZip->findFileInfo(pattern, recursive, dirs));
  }
  bool exists(const Ogre::String& file) const override { return file != m_Lacked && m_pZip->exists(file); }
  time_t getModifiedTime(const Ogre::String& file) const override { return m_pZip->getModifiedTime(file); }

 private:
  Ogre::StringVectorPtr Without(Ogre::StringVectorPtr names) const {
    names->erase(std::remove(names->begin(), names->end(), m_Lacked), names->end());
    return names;
  }
  Ogre::FileInfoListPtr Without(Ogre::FileInfoListPtr infos) const {
    infos->erase(std::remove_if(infos->begin(), infos->end(),
                                [&](const Ogre::FileInfo& info) { return info.filename == m_Lacked; }),
                 infos->end());
    return infos;
  }

  static Ogre::ZipArchiveFactory s_Zips;
  Ogre::Archive* m_pZip;
  std::string m_Lacked;
};
Ogre::ZipArchiveFactory ArchiveLackingAFile::s_Zips;

class ArchiveLackingAFileFactory : public Ogre::ArchiveFactory {
 public:
  const Ogre::String& getType() const override {
    static const Ogre::String type = "LackingZip";
    return type;
  }
  Ogre::Archive* createInstance(const Ogre::String& name, bool) override {
    const size_t bar = name.rfind('|');
    return new ArchiveLackingAFile(name, name.substr(0, bar), name.substr(bar + 1));
  }
  void destroyInstance(Ogre::Archive* archive) override { delete archive; }
};

TEST_F(EarthWater, AWaveMapTheArchiveLacksDrawsTheOceanLikeTheLandAndSaysWhatIsMissing) {
  StartWithGlobe();
  CEarth& e = *m_Earth;
  e.SetLightingMode(2);
  ASSERT_NE(e.m_pWater, nullptr);
  e.UnloadEarthScene();
  EXPECT_EQ(e.m_pWater, nullptr);

  // The build's archive in the general group, swapped for the same archive
  // without the second wave map.
  static ArchiveLackingAFileFactory factory;
  Ogre::ArchiveManager::getSingleton().addArchiveFactory(&factory);
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  std::string zip;
  for (const Ogre::ResourceGroupManager::ResourceLocation& location :
       groups.getResourceLocationList(Ogre::RGN_DEFAULT))
    if (location.archive->getName().find("Resources.dat") != std::string::npos) zip = location.archive->getName();
  ASSERT_FALSE(zip.empty());
  const std::string lacking = zip + "|Sea_bump02.dds";
  groups.removeResourceLocation(zip, Ogre::RGN_DEFAULT);
  groups.addResourceLocation(lacking, "LackingZip", Ogre::RGN_DEFAULT);
  EXPECT_FALSE(groups.resourceExistsInAnyGroup("Sea_bump02.dds"));
  EXPECT_TRUE(groups.resourceExistsInAnyGroup("Sea_bump01.dds"));

  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  EXPECT_NO_THROW(e.LoadEarthScene());
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  EXPECT_EQ(log.CountContaining("the water lacks Sea_bump02.dds; the ocean is drawn like the land."), 1)
      << testing::PrintToString(log.lines);
  EXPECT_EQ(log.CountContaining("the water lacks"), 1);
  EXPECT_EQ(e.m_pWater, nullptr);
  e.SetWaterAnimated(true);  // nothing to switch
  const std::string material = OceanMaterial();
  EXPECT_NE(material.find("DayNight"), std::string::npos) << material;
  EXPECT_EQ(material.find("OceanWater"), std::string::npos) << material;
  EXPECT_NO_THROW({
    Frame(0.02f);
    Grab(0.02f);
  });

  groups.removeResourceLocation(lacking, Ogre::RGN_DEFAULT);
  groups.addResourceLocation(zip, "Zip", Ogre::RGN_DEFAULT);
}


}  // namespace
