// The lighting and scattering services with real GLSL programs on OpenGL 3+:
// a registered material receives exactly the constants its programs
// declare, tuning changes rewrite them, and the two scattering blocks reach
// the objects and the atmosphere materials.
#include <gtest/gtest.h>

#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControl.h"
#include "earth/LightingEffect.h"
#include "earth/ScatteringEffect.h"
#include "support/OgreFixtures.h"

namespace {

// Every uniform is used, so the linker keeps them all.
const char* const kVertexSource = R"(#version 330 core
in vec4 vertex;
uniform mat4 worldViewProj;
uniform float KmESun;
uniform float fStartDepthM;
uniform vec4 v4RadiusValues;
uniform float fNightFogReduceLimit;
uniform vec3 v3LightCol;
uniform float fTerminatorClarity;
out vec4 colour;
void main() {
  colour = vec4(v3LightCol, KmESun + fStartDepthM + fNightFogReduceLimit + fTerminatorClarity) +
           v4RadiusValues;
  gl_Position = worldViewProj * vertex;
}
)";

// Declares only the two fragment-side constants, so tests can check that the vertex program's
// parameters lack v4AmbientColor and the fragment program's lack v3LightCol.
const char* const kFragmentSource = R"(#version 330 core
in vec4 colour;
uniform float fTerminatorOffset;
uniform vec4 v4AmbientColor;
out vec4 fragColour;
void main() {
  fragColour = colour * v4AmbientColor + vec4(fTerminatorOffset);
}
)";

// Used for a pass with no vertex program, where the light colour can only reach the pass through
// the fragment parameters.
const char* const kLightOnlyFragmentSource = R"(#version 330 core
uniform vec3 v3LightCol;
out vec4 fragColour;
void main() {
  fragColour = vec4(v3LightCol, 1.0);
}
)";

// Prefix of the scattering tuning names; P + "Km" is the full name the tests set.
const std::string P = "Atmosphere.Scattering.";

// Reads count floats starting at the named constant's physical slot. map.at throws
// std::out_of_range when the program does not declare the name, so a missing constant fails the
// test instead of reading some other slot. count should match the constant's element count.
std::vector<float> Floats(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name,
                          size_t count) {
  const Ogre::GpuConstantDefinition& def = params->getConstantDefinitions().map.at(name);
  const float* p = params->getFloatPointer(def.physicalIndex);
  return std::vector<float>(p, p + count);
}

float Float(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
  return Floats(params, name, 1)[0];
}

// Writes a value straight into the parameter buffer, bypassing the effects, so a later read shows
// whether an effect wrote again.
void Poke(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name, float value) {
  const Ogre::GpuConstantDefinition& def = params->getConstantDefinitions().map.at(name);
  params->_writeRawConstants(def.physicalIndex, &value, 1);
}

// The false argument asks for a null result instead of an exception when the name is absent.
bool Declares(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
  return params->_findNamedConstantDefinition(name, false) != nullptr;
}

// Compares element by element with a margin of 1e-5 of the expected value plus 1e-9, so an
// expected 0 still gets a non-zero margin; for 1.44e6 the margin is about 14.4.
void ExpectFloats(const std::vector<float>& actual, const std::vector<float>& expected,
                  const std::string& label) {
  // ASSERT leaves the helper on a size mismatch, before the loop can index past either vector.
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], std::fabs(expected[i]) * 1e-5f + 1e-9f) << label << "[" << i << "]";
}

class EffectsGLTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    // When the base fixture skipped or failed, for instance without a GL context, no programs are
    // built.
    if (IsSkipped() || HasFatalFailure()) return;
    m_Programs.push_back(ogre().makeProgram("EffectsVP", Ogre::GPT_VERTEX_PROGRAM, kVertexSource));
    m_Programs.push_back(ogre().makeProgram("EffectsFP", Ogre::GPT_FRAGMENT_PROGRAM, kFragmentSource));
    m_Programs.push_back(
        ogre().makeProgram("LightOnlyFP", Ogre::GPT_FRAGMENT_PROGRAM, kLightOnlyFragmentSource));
  }

  void TearDown() override {
    // The program references are dropped before the base fixture's own teardown runs.
    m_Programs.clear();
    qmtest::OgreGLTest::TearDown();
  }

  // One technique; every pass gets the fragment program, the first n passes
  // the vertex program too.
  static Ogre::MaterialPtr MakeMaterial(const std::string& name, int passes, int withVertexProgram,
                                        const std::string& fragmentProgram = "EffectsFP") {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    // A new material starts with one technique holding one pass, so this loop adds only passes - 1
    // more.
    for (int i = 1; i < passes; ++i) m->getTechnique(0)->createPass();
    for (int i = 0; i < passes; ++i) {
      Ogre::Pass* pass = m->getTechnique(0)->getPass(static_cast<unsigned short>(i));
      if (i < withVertexProgram) pass->setVertexProgram("EffectsVP");
      pass->setFragmentProgram(fragmentProgram);
    }
    return m;
  }

  static Ogre::GpuProgramParametersSharedPtr VP(const Ogre::MaterialPtr& m, unsigned short pass = 0) {
    return m->getTechnique(0)->getPass(pass)->getVertexProgramParameters();
  }
  static Ogre::GpuProgramParametersSharedPtr FP(const Ogre::MaterialPtr& m, unsigned short pass = 0) {
    return m->getTechnique(0)->getPass(pass)->getFragmentProgramParameters();
  }

  // Keeps the compiled programs alive for the whole test, so the passes can refer to them by name.
  std::vector<Ogre::GpuProgramPtr> m_Programs;
};

TEST_F(EffectsGLTest, LightingWritesWhatEachProgramDeclaresAndRewritesOnTuningChanges) {
  TuningControl tuning;
  CLightingEffect effect(&tuning);
  Ogre::MaterialPtr first = MakeMaterial("LitA", 1, 1);
  Ogre::MaterialPtr second = MakeMaterial("LitB", 1, 1);
  effect.AddMaterial(first);
  effect.AddMaterial(second);

  // Expected defaults of the lighting tuning, read before any tuning change, so registration alone
  // writes them.
  ExpectFloats(Floats(VP(first), "v3LightCol", 3), {5.4f, 2.2f, 2.5f}, "v3LightCol");
  EXPECT_FLOAT_EQ(Float(VP(first), "fTerminatorClarity"), 1.0f);
  ExpectFloats(Floats(FP(first), "v4AmbientColor", 4), {0.2f, 0.5f, 0.9f, 0.0f}, "v4AmbientColor");
  EXPECT_FLOAT_EQ(Float(FP(first), "fTerminatorOffset"), 0.0f);
  // Each constant lands only in the program that declares it: the vertex program has no ambient
  // colour and the fragment program no light colour.
  EXPECT_FALSE(Declares(VP(first), "v4AmbientColor"));
  EXPECT_FALSE(Declares(FP(first), "v3LightCol"));

  // One tuning change reaches every registered material; here only the green component changes.
  tuning.SetParameterValue("Atmosphere.Lighting.LightColor.g", 3.0f);
  for (const Ogre::MaterialPtr& m : {first, second})
    ExpectFloats(Floats(VP(m), "v3LightCol", 3), {5.4f, 3.0f, 2.5f}, m->getName());
  tuning.SetParameterValue("Atmosphere.Lighting.TerminatorOffset", 0.2f);
  EXPECT_FLOAT_EQ(Float(FP(second), "fTerminatorOffset"), 0.2f);

  // Registering again writes nothing; a removed material is no longer served.
  Poke(VP(first), "fTerminatorClarity", 9.0f);
  // The poked 9 survives re-registration, so a second AddMaterial of the same material writes
  // nothing.
  effect.AddMaterial(first);
  EXPECT_FLOAT_EQ(Float(VP(first), "fTerminatorClarity"), 9.0f);
  effect.RemoveMaterial(first);
  // After RemoveMaterial only the second material follows the change, while the first keeps the
  // poked 9.
  tuning.SetParameterValue("Atmosphere.Lighting.TerminatorClarity", 2.0f);
  EXPECT_FLOAT_EQ(Float(VP(first), "fTerminatorClarity"), 9.0f);
  EXPECT_FLOAT_EQ(Float(VP(second), "fTerminatorClarity"), 2.0f);
}

TEST_F(EffectsGLTest, LightingReachesAFragmentOnlyPassThroughItsFragmentProgram) {
  TuningControl tuning;
  CLightingEffect effect(&tuning);
  Ogre::MaterialPtr m = MakeMaterial("FragmentOnly", 1, 0, "LightOnlyFP");
  // Guards the setup: the pass really has no vertex program.
  ASSERT_FALSE(m->getTechnique(0)->getPass(0)->hasVertexProgram());
  effect.AddMaterial(m);
  ExpectFloats(Floats(FP(m), "v3LightCol", 3), {5.4f, 2.2f, 2.5f}, "v3LightCol");
}

TEST_F(EffectsGLTest, ScatteringWritesTheObjectsAndAtmosphereBlocksIntoDeclaredConstants) {
  TuningControl tuning;
  // EarthRadius exists before the effect is built; the expected radii below derive from 1000.
  tuning.GetOrCreateParameter("EarthRadius", 1000.0f);
  CScatteringEffect effect(nullptr, &tuning);
  Ogre::MaterialPtr object = MakeMaterial("ScatterObject", 1, 1);
  Ogre::MaterialPtr atmosphere = MakeMaterial("ScatterAtmosphere", 1, 1);
  effect.AddMaterial(object);
  effect.AddAtmosphereMaterial(atmosphere);

  for (const Ogre::MaterialPtr& m : {object, atmosphere}) {
    EXPECT_FLOAT_EQ(Float(VP(m), "KmESun"), 0.03f) << m->getName();
    // The program's start depth is the one the processor's fog uses.
    EXPECT_FLOAT_EQ(Float(VP(m), "fStartDepthM"), std::exp(-1.0f / 0.1f)) << m->getName();
    EXPECT_FLOAT_EQ(Float(VP(m), "fNightFogReduceLimit"), 0.4f) << m->getName();
  }
  // Objects block: the reciprocal and the square of one radius (1200 here), then 1000 and its
  // square 1e6. The atmosphere block differs only in the last two components, 950 and 950 squared.
  ExpectFloats(Floats(VP(object), "v4RadiusValues", 4), {1.0f / 1200.0f, 1200.0f * 1200.0f, 1000.0f, 1.0e6f},
               "objects");
  ExpectFloats(Floats(VP(atmosphere), "v4RadiusValues", 4),
               {1.0f / 1200.0f, 1200.0f * 1200.0f, 950.0f, 950.0f * 950.0f}, "atmosphere");
  // The lighting constant in the same program is not the scattering's.
  EXPECT_FLOAT_EQ(Float(VP(object), "v3LightCol"), 0.0f);

  // A height factor of 0.3 moves the shared radius from 1200 to 1060 in both blocks once
  // UpdateParameters runs; the last two components stay.
  effect.SetHeightFactor(0.3f);
  effect.UpdateParameters();
  ExpectFloats(Floats(VP(atmosphere), "v4RadiusValues", 4),
               {1.0f / 1060.0f, 1060.0f * 1060.0f, 950.0f, 950.0f * 950.0f}, "atmosphere, 0.3");
  ExpectFloats(Floats(VP(object), "v4RadiusValues", 4),
               {1.0f / 1060.0f, 1060.0f * 1060.0f, 1000.0f, 1.0e6f}, "objects, 0.3");

  // The expected numbers fit KmESun = Km × ESun with Km 0.001 and ESun 30 (0.001 × 30 = 0.03), so
  // Km 0.002 gives 0.002 × 30 = 0.06 in both blocks.
  tuning.SetParameterValue(P + "Km", 0.002f);
  EXPECT_FLOAT_EQ(Float(VP(object), "KmESun"), 0.06f);
  EXPECT_FLOAT_EQ(Float(VP(atmosphere), "KmESun"), 0.06f);
}

TEST_F(EffectsGLTest, NightFogChangesRewriteTheNightValuesWithoutRecomputingTheRest) {
  TuningControl tuning;
  tuning.GetOrCreateParameter("EarthRadius", 1000.0f);
  CScatteringEffect effect(nullptr, &tuning);
  Ogre::MaterialPtr first = MakeMaterial("NightA", 1, 1);
  Ogre::MaterialPtr second = MakeMaterial("NightB", 1, 1);
  effect.AddMaterial(first);
  effect.AddAtmosphereMaterial(second);

  // Km changed behind the links' back: only a recomputation would see it.
  tuning.GetOrCreateParameter(P + "Km", 0.0f).m_Value = 0.5f;
  // Only the night value is rewritten: KmESun stays 0.03 although Km is now 0.5.
  tuning.SetParameterValue(P + "Objects.NightFogReduceLimit", 0.25f);
  for (const Ogre::MaterialPtr& m : {first, second}) {
    EXPECT_FLOAT_EQ(Float(VP(m), "fNightFogReduceLimit"), 0.25f) << m->getName();
    EXPECT_FLOAT_EQ(Float(VP(m), "KmESun"), 0.03f) << m->getName();
  }
  // A full recomputation picks up the hidden Km, giving 0.5 × 30 = 15, and keeps the night value
  // set before.
  effect.UpdateParameters();
  EXPECT_FLOAT_EQ(Float(VP(first), "KmESun"), 15.0f);
  EXPECT_FLOAT_EQ(Float(VP(first), "fNightFogReduceLimit"), 0.25f);
}

TEST_F(EffectsGLTest, AddingAgainRewritesAndAPassWithoutVertexProgramIsSkipped) {
  TuningControl tuning;
  tuning.GetOrCreateParameter("EarthRadius", 1000.0f);
  CScatteringEffect effect(nullptr, &tuning);
  Ogre::MaterialPtr m = MakeMaterial("TwoPasses", 2, 1);
  // Emptying the log makes the count below cover only this registration.
  ogre().log().clear();
  ASSERT_NO_THROW(effect.AddMaterial(m));
  // MakeMaterial gives the vertex program only to pass 0, so pass 1 is skipped with exactly one
  // log line and no exception.
  EXPECT_EQ(ogre().log().countPrefix("void CScatteringEffect::AddMaterial(Ogre::MaterialPtr): pass 1 "),
            1u);
  EXPECT_FLOAT_EQ(Float(VP(m), "KmESun"), 0.03f);

  Poke(VP(m), "KmESun", 7.0f);
  // Unlike the lighting effect, re-adding rewrites: the poked 7 becomes 0.03 again, and the
  // skipped pass is not logged a second time.
  effect.AddMaterial(m);
  EXPECT_FLOAT_EQ(Float(VP(m), "KmESun"), 0.03f);
  EXPECT_EQ(ogre().log().countPrefix("void CScatteringEffect::AddMaterial(Ogre::MaterialPtr): pass 1 "),
            1u);
  // ESun 10 with the unchanged Km 0.001 gives 0.01.
  tuning.SetParameterValue(P + "ESun", 10.0f);
  EXPECT_FLOAT_EQ(Float(VP(m), "KmESun"), 0.01f);
}

TEST_F(EffectsGLTest, ExtremeScatteringTuningWritesOnlyFiniteConstants) {
  TuningControl tuning;
  tuning.GetOrCreateParameter("EarthRadius", 1000.0f);
  CScatteringEffect effect(nullptr, &tuning);
  Ogre::MaterialPtr m = MakeMaterial("Extreme", 1, 1);
  effect.AddAtmosphereMaterial(m);
  // Drives these scattering inputs to zero and then Km and ESun to 1e30, whose product 1e60
  // exceeds the largest float; every constant written must still be finite.
  tuning.SetParameterValue(P + "ScaleDepthMie", 0.0f);
  tuning.SetParameterValue(P + "Atmosphere.OuterRadiusFactor", 0.0f);
  tuning.SetParameterValue("EarthRadius", 0.0f);
  effect.UpdateParameters();
  tuning.SetParameterValue(P + "Km", 1e30f);
  tuning.SetParameterValue(P + "ESun", 1e30f);
  for (const char* name : {"KmESun", "fStartDepthM", "fNightFogReduceLimit"})
    EXPECT_TRUE(std::isfinite(Float(VP(m), name))) << name;
  for (float v : Floats(VP(m), "v4RadiusValues", 4)) EXPECT_TRUE(std::isfinite(v));
  // With the zero depth scale the start depth must be exactly zero, not merely finite.
  EXPECT_EQ(Float(VP(m), "fStartDepthM"), 0.0f);
}

}  // namespace
