// The lighting service without a render system: its tuning keys and
// defaults, the values its links store, and the constants it writes into a
// parameter set that declares only some of them.
#include <gtest/gtest.h>

#include <OgreGpuProgramParams.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Engine/TuningControl/TuningControl.h"
#include "earth/LightingEffect.h"
#include "support/OgreFixtures.h"

#include <OgreMaterialManager.h>

namespace {

// The default of -12345 only matters if the key is missing. In that case the key is created with
// that value and the comparison fails loudly, rather than passing on a plausible number.
float Value(TuningControl& tuning, const std::string& name) {
  return tuning.GetOrCreateParameter(name, -12345.0f).m_Value;
}

// A parameter set that declares exactly the given constants, laid out one
// after the other as a program would.
Ogre::GpuProgramParametersSharedPtr MakeParams(
    const std::vector<std::pair<std::string, Ogre::GpuConstantType>>& constants) {
  // Floats and ints get separate running offsets. For three FLOAT4 constants the physical indices
  // come out as 0, 4 and 8, and floatBufferSize ends at 12. The logical index is set equal to the
  // physical one.
  Ogre::GpuNamedConstantsPtr named(new Ogre::GpuNamedConstants);
  named->floatBufferSize = 0;
  named->intBufferSize = 0;
  for (const auto& c : constants) {
    Ogre::GpuConstantDefinition def;
    def.constType = c.second;
    // Without padding, a FLOAT1 takes one slot and a FLOAT3 takes three. That tight packing puts
    // each constant right against the next, so an oversized write would land in the neighbour.
    def.elementSize = Ogre::GpuConstantDefinition::getElementSize(c.second, false);
    def.arraySize = 1;
    def.variability = Ogre::GPV_GLOBAL;
    if (def.isFloat()) {
      def.physicalIndex = named->floatBufferSize;
      named->floatBufferSize += def.elementSize;
    } else {
      def.physicalIndex = named->intBufferSize;
      named->intBufferSize += def.elementSize;
    }
    def.logicalIndex = def.physicalIndex;
    named->map[c.first] = def;
  }
  Ogre::GpuProgramParametersSharedPtr params(new Ogre::GpuProgramParameters);
  params->_setNamedConstants(named);
  return params;
}

// Copies elementSize floats starting at the constant's physical index, so a FLOAT3 comes back as
// three values and a FLOAT1 as one.
std::vector<float> Floats(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
  const Ogre::GpuConstantDefinition& def = params->getConstantDefinition(name);
  const float* p = params->getFloatPointer(def.physicalIndex);
  return std::vector<float>(p, p + def.elementSize);
}

// Constructing the effect on an empty tree must create every listed key with the value shown.
TEST(LightingEffectTest, AnEmptyTuningTreeGetsTheDefaultsAndZeroForKeysWithoutOne) {
  TuningControl tuning;
  CLightingEffect effect(&tuning);
  const struct {
    const char* key;
    float value;
  } keys[] = {
      {"Atmosphere.Lighting.LightColor.r", 5.4f},
      {"Atmosphere.Lighting.LightColor.g", 2.2f},
      {"Atmosphere.Lighting.LightColor.b", 2.5f},
      {"Atmosphere.Lighting.FogNightAmbientColor.r", 0.0f},
      {"Atmosphere.Lighting.NightAmbientColor.r", 0.2f},
      {"Atmosphere.Lighting.NightAmbientColor.g", 0.5f},
      {"Atmosphere.Lighting.NightAmbientColor.b", 0.9f},
      {"Atmosphere.Lighting.NightAmbientColor.a", 0.0f},
      {"Atmosphere.Lighting.DayAmbientColor.r", 0.9f},
      {"Atmosphere.Lighting.DayAmbientColor.a", 0.0f},
      {"Atmosphere.Lighting.TerminatorOffset", 0.0f},
      {"Atmosphere.Lighting.TerminatorClarity", 1.0f},
      {"Atmosphere.FakeScattering.AngleContortionAtmosphere", 45.0f},
      {"Atmosphere.Lighting.TextShadeColor.r", 0.0f},
      {"Atmosphere.Lighting.TextShadeColor.g", 0.0f},
      {"Atmosphere.Lighting.TextShadeColor.b", 0.0f},
      {"Atmosphere.Lighting.TextShadeStrength", 0.3f},
  };
  // HasParameter runs before Value. Otherwise Value's own GetOrCreateParameter call would make the
  // key exist and hide a constructor that never created it.
  for (const auto& k : keys) {
    EXPECT_TRUE(tuning.HasParameter(k.key)) << k.key;
    EXPECT_FLOAT_EQ(Value(tuning, k.key), k.value) << k.key;
  }
  // The text shade is black with strength 0.3; the terminator is as tuned.
  const float* shade = effect.GetTextShade();
  EXPECT_EQ(shade[0], 0.0f);
  EXPECT_EQ(shade[1], 0.0f);
  EXPECT_EQ(shade[2], 0.0f);
  EXPECT_FLOAT_EQ(shade[3], 0.3f);
  EXPECT_EQ(effect.GetTerminatorOffset(), 0.0f);
  EXPECT_EQ(effect.GetTerminatorClarity(), 1.0f);

  // Both ambient colours carry alpha 0; the fog night colour alpha 1.
  auto params = MakeParams({{"v4AmbientColor", Ogre::GCT_FLOAT4},
                            {"v4DayAmbientColor", Ogre::GCT_FLOAT4},
                            {"v4FogNightAmbientColor", Ogre::GCT_FLOAT4}});
  // Only .r and .a of DayAmbientColor are keys. The expected {0.9, 0.9, 0.9, 0} shows the single r
  // value filling all three colour channels. The fog night colour takes 0 from its r key with
  // alpha fixed at 1.
  effect.SetShaderParameters(params);
  EXPECT_EQ(Floats(params, "v4AmbientColor"), (std::vector<float>{0.2f, 0.5f, 0.9f, 0.0f}));
  EXPECT_EQ(Floats(params, "v4DayAmbientColor"), (std::vector<float>{0.9f, 0.9f, 0.9f, 0.0f}));
  EXPECT_EQ(Floats(params, "v4FogNightAmbientColor"), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
}

// Keys that exist before construction keep their values. Only the missing channels take defaults,
// so v3LightCol becomes {5.4, 7, 2.5}.
TEST(LightingEffectTest, KeysFromTheTuningFileKeepTheirValues) {
  TuningControl tuning;
  tuning.GetOrCreateParameter("Atmosphere.Lighting.LightColor.g", 7.0f);
  tuning.GetOrCreateParameter("Atmosphere.Lighting.TextShadeColor.b", 0.25f);
  tuning.GetOrCreateParameter("Atmosphere.Lighting.TerminatorClarity", 3.0f);
  CLightingEffect effect(&tuning);
  EXPECT_FLOAT_EQ(Value(tuning, "Atmosphere.Lighting.LightColor.g"), 7.0f);
  EXPECT_FLOAT_EQ(effect.GetTextShade()[2], 0.25f);
  EXPECT_FLOAT_EQ(effect.GetTerminatorClarity(), 3.0f);
  auto params = MakeParams({{"v3LightCol", Ogre::GCT_FLOAT3}});
  effect.SetShaderParameters(params);
  EXPECT_EQ(Floats(params, "v3LightCol"), (std::vector<float>{5.4f, 7.0f, 2.5f}));
}

// The angle is held to 0..90 degrees and written as (sin a, cos a, 1 - cos a). At 45 degrees that
// gives (h, h, 1 - h) with h = sqrt(0.5). -10 behaves as 0, 120 behaves as 90, and NaN gives the
// 0-degree result.
TEST(LightingEffectTest, AngleContortionIsClampedToAQuarterTurn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float h = std::sqrt(0.5f);
  const struct {
    float degrees;
    float x, y, z;
  } cases[] = {{-10.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
               {45.0f, h, h, 1.0f - h},    {90.0f, 1.0f, 0.0f, 1.0f},
               {120.0f, 1.0f, 0.0f, 1.0f}, {nan, 0.0f, 1.0f, 0.0f}};
  TuningControl tuning;
  CLightingEffect effect(&tuning);
  auto params = MakeParams({{"v3AngleContortionColor", Ogre::GCT_FLOAT3}});
  for (const auto& c : cases) {
    // The tuning is changed after construction and picked up by the next SetShaderParameters call.
    // The same parameter set is overwritten case by case.
    tuning.SetParameterValue("Atmosphere.FakeScattering.AngleContortionAtmosphere", c.degrees);
    effect.SetShaderParameters(params);
    const std::vector<float> v = Floats(params, "v3AngleContortionColor");
    EXPECT_NEAR(v[0], c.x, 1e-6f) << c.degrees;
    EXPECT_NEAR(v[1], c.y, 1e-6f) << c.degrees;
    EXPECT_NEAR(v[2], c.z, 1e-6f) << c.degrees;
  }
}

// The float layout is v4DayAmbientColor at 0, fTerminatorClarity at 1, fTerminatorOffset at 2 and
// unrelated at 3–4. v4AmbientColor takes ints 0–3. Writing four floats at index 0 would overwrite
// clarity and offset, and a float write into the int constant would leave its ints changed.
TEST(LightingEffectTest, OnlyDeclaredFloatConstantsAreWrittenAndNoneSpillsIntoItsNeighbour) {
  TuningControl tuning;
  CLightingEffect effect(&tuning);
  tuning.SetParameterValue("Atmosphere.Lighting.TerminatorOffset", 0.125f);
  tuning.SetParameterValue("Atmosphere.Lighting.TerminatorClarity", 4.0f);
  // "v4DayAmbientColor" declared as a single float right before another
  // constant; "v4AmbientColor" declared as an integer.
  auto params = MakeParams({{"v4DayAmbientColor", Ogre::GCT_FLOAT1},
                            {"fTerminatorClarity", Ogre::GCT_FLOAT1},
                            {"fTerminatorOffset", Ogre::GCT_FLOAT1},
                            {"v4AmbientColor", Ogre::GCT_INT4},
                            {"unrelated", Ogre::GCT_FLOAT2}});
  effect.SetShaderParameters(params);
  // Only the first day ambient channel (0.9) fits the one declared slot. The next two checks show
  // their tuned values survived.
  EXPECT_EQ(Floats(params, "v4DayAmbientColor"), (std::vector<float>{0.9f}));
  EXPECT_EQ(Floats(params, "fTerminatorClarity"), (std::vector<float>{4.0f}));
  EXPECT_EQ(Floats(params, "fTerminatorOffset"), (std::vector<float>{0.125f}));
  EXPECT_EQ(Floats(params, "unrelated"), (std::vector<float>{0.0f, 0.0f}));
  const Ogre::GpuConstantDefinition& ints = params->getConstantDefinition("v4AmbientColor");
  const int* i = params->getIntPointer(ints.physicalIndex);
  EXPECT_EQ(std::vector<int>(i, i + 4), (std::vector<int>{0, 0, 0, 0}));
}

// An infinite red and a NaN green both arrive as 0, while the finite blue keeps its default of
// 2.5.
TEST(LightingEffectTest, ValuesThatAreNotFiniteReachNoProgram) {
  TuningControl tuning;
  CLightingEffect effect(&tuning);
  tuning.SetParameterValue("Atmosphere.Lighting.LightColor.r", std::numeric_limits<float>::infinity());
  tuning.SetParameterValue("Atmosphere.Lighting.LightColor.g", std::numeric_limits<float>::quiet_NaN());
  auto params = MakeParams({{"v3LightCol", Ogre::GCT_FLOAT3}});
  effect.SetShaderParameters(params);
  EXPECT_EQ(Floats(params, "v3LightCol"), (std::vector<float>{0.0f, 0.0f, 2.5f}));
}

// A headless Ogre setup, so that the material manager singleton exists.
class LightingEffectMaterialsTest : public qmtest::OgreHeadlessTest {};

TEST_F(LightingEffectMaterialsTest, RegisteringTwiceKeepsOneEntryAndRemovingForgetsOnlyThatMaterial) {
  TuningControl tuning;
  CLightingEffect effect(&tuning);
  // Materials whose pass has no programs are enough to follow the list.
  Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr a = manager.create("A", "General");
  Ogre::MaterialPtr b = manager.create("B", "General");
  Ogre::MaterialPtr c = manager.create("C", "General");
  // Use counts are taken before registering, so the checks below measure only the references the
  // effect holds.
  const long aCount = a.use_count(), otherCount = c.use_count();
  effect.AddMaterial(a);
  effect.AddMaterial(a);
  effect.AddMaterial(b);
  effect.AddMaterial(c);
  ASSERT_EQ(effect.GetMaterials().size(), 3u);
  // Adding a twice still leaves exactly one extra reference, matching the three entries.
  EXPECT_EQ(a.use_count(), aCount + 1);
  effect.RemoveMaterial(c);
  // Removing c a second time changes nothing. Its count returns to the baseline once the effect
  // lets it go.
  effect.RemoveMaterial(c);
  ASSERT_EQ(effect.GetMaterials().size(), 2u);
  // Removal keeps the remaining materials in the order they were added.
  EXPECT_EQ(effect.GetMaterials()[0].get(), a.get());
  EXPECT_EQ(effect.GetMaterials()[1].get(), b.get());
  EXPECT_EQ(c.use_count(), otherCount);
  // A null material pointer is not added to the list.
  effect.AddMaterial(Ogre::MaterialPtr());
  EXPECT_EQ(effect.GetMaterials().size(), 2u);
}

}  // namespace
