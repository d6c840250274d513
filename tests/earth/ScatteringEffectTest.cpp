// The scattering service without a render system: the keys it creates and
// the defaults a bare tuning tree ends up with, the sector count from
// tuning, the Sun as light source, when the fog tables are rebuilt, and the
// binding lists as the materials' reference counts show them.
#include <gtest/gtest.h>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControl.h"
#include "earth/ScatteringEffect.h"
#include "sky/Sun.h"
#include "support/OgreFixtures.h"

namespace {

// Radius of the globe in scene units; the tests put the camera at multiples of it and seed
// "EarthRadius" with it.
constexpr float kRadius = 18531.689f;
// Prefix shared by every key the service creates, so the case tables can name keys by their
// suffix.
const std::string P = "Atmosphere.Scattering.";

// GetOrCreateParameter returns the key's value when it exists. The odd default -12345 means a key
// the service failed to create reads as that number, not as a plausible setting.
float Value(TuningControl& tuning, const std::string& name) {
  return tuning.GetOrCreateParameter(name, -12345.0f).m_Value;
}

// Compares red, green and blue within 1e-6 and ignores alpha. Vectors of different sizes count as
// different, so a change in sector count also fails the match.
bool SameColours(const std::vector<Ogre::ColourValue>& a, const std::vector<Ogre::ColourValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i].r - b[i].r) > 1e-6f || std::fabs(a[i].g - b[i].g) > 1e-6f ||
        std::fabs(a[i].b - b[i].b) > 1e-6f)
      return false;
  return true;
}

// With no Sun node the light comes from +Y (see TheSunWithoutItsNodeLightsFromPlusY), so this
// camera, 2.5 radii out on +Y, looks down on the lit side.
const Ogre::Vector3 kDayCamera(0.0f, 2.5f * kRadius, 0.0f);
// Above the night side no channel saturates.
const Ogre::Vector3 kNightCamera(0.0f, -2.5f * kRadius, 0.0f);

// A tree with no keys at all: constructing the effect with no Sun must create each key below with
// its default.
TEST(ScatteringEffectTest, ABareTuningTreeGetsEveryDefaultBeforeTheLinksReadIt) {
  TuningControl tuning;
  CScatteringEffect effect(nullptr, &tuning);
  const struct {
    std::string key;
    float value;
  } keys[] = {
      {P + "Kr", 0.0025f},
      {P + "Km", 0.001f},
      {P + "G", -0.95f},
      {P + "WaveLengths.r", 0.65f},
      {P + "WaveLengths.g", 0.57f},
      {P + "WaveLengths.b", 0.475f},
      {P + "ESun", 30.0f},
      {P + "ScaleDepthRayleigh", 0.25f},
      {P + "ScaleDepthMie", 0.1f},
      {P + "Atmosphere.InnerRadiusFactor", 0.95f},
      {P + "Atmosphere.OuterRadiusFactor", 1.2f},
      {P + "Atmosphere.RayleighScaleFuncFactor", 0.5f},
      {P + "Atmosphere.StartFadingHeight", 0.9f},
      {P + "Objects.InnerRadiusFactor", 1.0f},
      {P + "Objects.OuterRadiusFactor", 1.2f},
      {P + "Objects.FogColorHeightFactor", 1.01f},
      {P + "Objects.FogSectors", 100.0f},
      // Created before their link, which would otherwise make them 0.
      {P + "Objects.NightFogReduceFactor", 0.5f},
      {P + "Objects.NightFogReduceLimit", 0.4f},
      // No default: the link creates it with 0.
      {"EarthRadius", 0.0f},
  };
  // HasParameter is checked first so that a missing key is reported by name, and not only as the
  // sentinel value from Value.
  for (const auto& k : keys) {
    EXPECT_TRUE(tuning.HasParameter(k.key)) << k.key;
    EXPECT_FLOAT_EQ(Value(tuning, k.key), k.value) << k.key;
  }
  // The created default of 100 for Objects.FogSectors gives 100 sectors.
  EXPECT_EQ(effect.GetFogSectorCount(), 100);
}

// Keys already in the tree before construction keep their values. The service only fills in keys
// that are absent.
TEST(ScatteringEffectTest, KeysFromTheTuningFileKeepTheirValues) {
  TuningControl tuning;
  tuning.GetOrCreateParameter(P + "Objects.FogSectors", 30.0f);
  tuning.GetOrCreateParameter(P + "Objects.NightFogReduceLimit", 0.75f);
  tuning.GetOrCreateParameter(P + "G", -0.5f);
  CScatteringEffect effect(nullptr, &tuning);
  EXPECT_EQ(effect.GetFogSectorCount(), 30);
  EXPECT_FLOAT_EQ(Value(tuning, P + "Objects.NightFogReduceLimit"), 0.75f);
  EXPECT_FLOAT_EQ(Value(tuning, P + "G"), -0.5f);
}

// The sector count follows a later change of the key without a new effect. The value is truncated
// and held in 1..100: 12.7 gives 12, 250 gives 100, and 0 or -5 give 1. The next ComputeFogColors
// must return exactly that many colours.
TEST(ScatteringEffectTest, SectorCountFromTuningGivesThatManyFogColours) {
  const struct {
    float value;
    int sectors;
  } cases[] = {{0.0f, 1}, {-5.0f, 1}, {250.0f, 100}, {12.7f, 12}, {3.0f, 3}};
  TuningControl tuning;
  tuning.GetOrCreateParameter("EarthRadius", kRadius);
  CScatteringEffect effect(nullptr, &tuning);
  for (const auto& c : cases) {
    tuning.SetParameterValue(P + "Objects.FogSectors", c.value);
    EXPECT_EQ(effect.GetFogSectorCount(), c.sectors) << c.value;
    effect.ComputeFogColors(kDayCamera);
    EXPECT_EQ(effect.GetFogColors().size(), static_cast<size_t>(c.sectors)) << c.value;
  }
}

// Runs with a headless Ogre so that scene nodes and materials can be created.
class ScatteringEffectSceneTest : public qmtest::OgreHeadlessTest {};

TEST_F(ScatteringEffectSceneTest, TheSunWithoutItsNodeLightsFromPlusY) {
  TuningControl tuning;
  tuning.GetOrCreateParameter("EarthRadius", kRadius);
  // An off-axis camera, so that a change in light direction changes the sector colours.
  const Ogre::Vector3 camera(1.7f * kRadius, 1.1f * kRadius, 0.4f * kRadius);

  CSun sun;
  CScatteringEffect effect(&sun, &tuning);
  effect.ComputeFogColors(camera);
  const std::vector<Ogre::ColourValue> withoutNode = effect.GetFogColors();

  Ogre::SceneNode* node = ogre().sceneManager()->getRootSceneNode()->createChildSceneNode();
  // From here the Sun has a node, and the light comes from the node's position.
  sun.m_pNode = node;
  node->setPosition(0.0f, 3.0e8f, 0.0f);
  effect.ComputeFogColors(camera);
  // A node straight up on +Y must give the same colours as no node.
  EXPECT_TRUE(SameColours(effect.GetFogColors(), withoutNode));

  node->setPosition(3.0e8f, 0.0f, 0.0f);
  effect.ComputeFogColors(camera);
  // A node on +X turns the light, so the colours must differ.
  EXPECT_FALSE(SameColours(effect.GetFogColors(), withoutNode));

  // No Sun at all is light from +Y too.
  CScatteringEffect noSun(nullptr, &tuning);
  noSun.ComputeFogColors(camera);
  EXPECT_TRUE(SameColours(noSun.GetFogColors(), withoutNode));
  // The Sun is left holding no node from the fixture's scene.
  sun.m_pNode = nullptr;
}

// SetHeightFactor followed by UpdateParameters must leave the fog radii as they were. Only when
// the OuterRadiusFactor key is set, here to its unchanged value 1.2, does its link recompute the
// radii. It then uses the height factor of that moment, 0.3.
TEST(ScatteringEffectTest, FogKeepsItsRadiiUntilTheirOwnLinkRunsAgain) {
  TuningControl tuning;
  tuning.GetOrCreateParameter("EarthRadius", kRadius);
  CScatteringEffect effect(nullptr, &tuning);
  effect.ComputeFogColors(kDayCamera);
  const std::vector<Ogre::ColourValue> before = effect.GetFogColors();

  effect.SetHeightFactor(0.3f);
  effect.UpdateParameters();
  effect.ComputeFogColors(kDayCamera);
  EXPECT_TRUE(SameColours(effect.GetFogColors(), before));

  // The link of the fog radii takes the height factor of its moment.
  tuning.SetParameterValue(P + "Atmosphere.OuterRadiusFactor", 1.2f);
  effect.ComputeFogColors(kDayCamera);
  EXPECT_FALSE(SameColours(effect.GetFogColors(), before));
}

// Each case uses a fresh tree, so that only one key has changed. The night camera is used because
// no channel saturates there, so any change to the inputs must show in the colours.
TEST(ScatteringEffectTest, EveryFogInputLinkRebuildsTheTables) {
  const struct {
    std::string key;
    float value;
  } cases[] = {{P + "ScaleDepthRayleigh", 0.3f},
               {P + "Km", 0.002f},
               {P + "WaveLengths.b", 0.44f},
               {P + "G", -0.8f},
               {P + "Atmosphere.RayleighScaleFuncFactor", 0.7f},
               {P + "Objects.FogColorHeightFactor", 1.05f}};
  for (const auto& c : cases) {
    TuningControl tuning;
    tuning.GetOrCreateParameter("EarthRadius", kRadius);
    CScatteringEffect effect(nullptr, &tuning);
    effect.ComputeFogColors(kNightCamera);
    const std::vector<Ogre::ColourValue> before = effect.GetFogColors();
    tuning.SetParameterValue(c.key, c.value);
    effect.ComputeFogColors(kNightCamera);
    EXPECT_FALSE(SameColours(effect.GetFogColors(), before)) << c.key;
  }
}

// One extreme value at a time. The colours must stay within [0, 1] with alpha exactly 1, and the
// start vector must stay finite. The colour count must still equal the sector count, which for an
// infinite FogSectors is held at 100.
TEST(ScatteringEffectTest, ExtremeTuningGivesFiniteFogColoursInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string key;
    float value;
  } cases[] = {{P + "G", 1.0f},
               {P + "G", -1.0f},
               {P + "Atmosphere.OuterRadiusFactor", 0.95f},  // zero-width shell
               {P + "ScaleDepthMie", 0.0f},
               {P + "ScaleDepthRayleigh", 0.0f},
               {P + "WaveLengths.g", 0.0f},
               {P + "Objects.FogSectors", inf},
               {P + "Objects.FogColorHeightFactor", 50.0f},  // camera inside the eye sphere
               {P + "ESun", 1e30f},
               {"EarthRadius", 0.0f}};
  for (const auto& c : cases) {
    TuningControl tuning;
    tuning.GetOrCreateParameter("EarthRadius", kRadius);
    CScatteringEffect effect(nullptr, &tuning);
    tuning.SetParameterValue(c.key, c.value);
    // One camera is above the lit side; the other is at the centre of the globe, inside every
    // sphere.
    for (const Ogre::Vector3& camera : {kDayCamera, Ogre::Vector3::ZERO}) {
      effect.ComputeFogColors(camera);
      ASSERT_EQ(effect.GetFogColors().size(), static_cast<size_t>(effect.GetFogSectorCount()));
      for (const Ogre::ColourValue& colour : effect.GetFogColors()) {
        for (float channel : {colour.r, colour.g, colour.b}) {
          EXPECT_TRUE(channel >= 0.0f && channel <= 1.0f) << c.key << " = " << c.value;
        }
        EXPECT_EQ(colour.a, 1.0f);
      }
      const Ogre::Vector3& start = effect.GetStartVector();
      EXPECT_TRUE(std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(start.z))
          << c.key;
    }
  }
}

// A material of two passes without programs: the passes are skipped with a
// log line each, and the references show where the material is bound.
TEST_F(ScatteringEffectSceneTest, BindingListsHoldEachMaterialOnceAndRemoveOnlyFromTheObjects) {
  TuningControl tuning;
  CScatteringEffect effect(nullptr, &tuning);
  // The material's first pass plus the one created here make the two passes whose log lines are
  // counted below.
  Ogre::MaterialPtr object = Ogre::MaterialManager::getSingleton().create("Object", "General");
  object->getTechnique(0)->createPass();
  Ogre::MaterialPtr atmosphere =
      Ogre::MaterialManager::getSingleton().create("Atmosphere", "General");
  // Reference counts are taken after creation, so each later check counts only the references the
  // effect's lists hold.
  const long objectCount = object.use_count(), atmosphereCount = atmosphere.use_count();

  ogre().log().clear();
  // Passes without programs are skipped, not thrown on. Each skipped pass writes one log line with
  // this prefix.
  EXPECT_NO_THROW(effect.AddMaterial(object));
  EXPECT_EQ(ogre().log().countPrefix("void CScatteringEffect::AddMaterial(Ogre::MaterialPtr): pass "),
            2u);
  // Adding the same material again adds no second reference: the count rises by one in all.
  effect.AddMaterial(object);
  EXPECT_EQ(object.use_count(), objectCount + 1);

  // The atmosphere list also keeps each material once.
  effect.AddAtmosphereMaterial(atmosphere);
  effect.AddAtmosphereMaterial(atmosphere);
  EXPECT_EQ(atmosphere.use_count(), atmosphereCount + 1);

  // RemoveMaterial leaves the atmosphere list alone, so that reference stays.
  effect.RemoveMaterial(atmosphere);
  EXPECT_EQ(atmosphere.use_count(), atmosphereCount + 1);
  // Removing the object material from the object list gives its reference back.
  effect.RemoveMaterial(object);
  EXPECT_EQ(object.use_count(), objectCount);
  // Null materials passed to both lists must be accepted. The test checks this only by running to
  // its end.
  effect.AddMaterial(Ogre::MaterialPtr());
  effect.AddAtmosphereMaterial(Ogre::MaterialPtr());
}

}  // namespace
