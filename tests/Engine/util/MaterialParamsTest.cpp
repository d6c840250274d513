// Material copies without a render system: pass state, techniques, missing
// materials, and the copy of GPU constants between parameter sets.
#include <gtest/gtest.h>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <vector>

#include "Engine/util/ConstantHandles.h"
#include "Engine/util/MaterialUtils.h"
#include "support/OgreFixtures.h"

namespace {

using Ogre::GpuConstantDefinition;
using Ogre::GpuConstantType;

// Describes one constant: elementSize values per element and arraySize elements, so it takes
// elementSize times arraySize slots.
struct ConstantLayout {
  const char* name;
  GpuConstantType type;
  size_t elementSize;
  size_t arraySize;
};

// A parameter set with the given named constants laid out one after another
// in the buffers of their kinds, every value 0.
Ogre::GpuProgramParametersSharedPtr MakeParameters(const std::vector<ConstantLayout>& layouts) {
  Ogre::GpuNamedConstantsPtr named(new Ogre::GpuNamedConstants());
  // The sizes are zeroed explicitly, because the loop places each constant at its buffer's current
  // end and then grows it.
  named->floatBufferSize = named->doubleBufferSize = named->intBufferSize = 0;
  // (No doubles: this OGRE does not size a parameter set's double buffer
  // from its definitions.)
  for (const ConstantLayout& layout : layouts) {
    // For example, colour (FLOAT4), mode (INT1) and view (MATRIX_4X4) get float indices 0 and 4
    // and int index 0.
    GpuConstantDefinition def;
    def.constType = layout.type;
    def.elementSize = layout.elementSize;
    def.arraySize = layout.arraySize;
    const size_t size = layout.elementSize * layout.arraySize;
    // Float and matrix types go to the float buffer; ints and samplers go to the int buffer.
    if (def.isFloat()) {
      def.physicalIndex = named->floatBufferSize;
      named->floatBufferSize += size;
    } else {
      def.physicalIndex = named->intBufferSize;
      named->intBufferSize += size;
    }
    named->map[layout.name] = def;
  }
  Ogre::GpuProgramParametersSharedPtr params(new Ogre::GpuProgramParameters());
  params->_setNamedConstants(named);
  return params;
}

// map.at throws for an undeclared name.
const GpuConstantDefinition& Def(const Ogre::GpuProgramParametersSharedPtr& p, const char* name) {
  return p->getConstantDefinitions().map.at(name);
}

// Fills a float constant with base, base + 1, base + 2, ...
void FillFloats(const Ogre::GpuProgramParametersSharedPtr& p, const char* name, float base) {
  const GpuConstantDefinition& d = Def(p, name);
  // Writes elementSize times arraySize values starting at the constant's physical index, so a 4 by
  // 3 array gets 12 values.
  float* v = p->getFloatPointer(d.physicalIndex);
  for (size_t i = 0; i < d.elementSize * d.arraySize; ++i) v[i] = base + static_cast<float>(i);
}

// Copies out the constant's values, so later writes do not change the result.
std::vector<float> Floats(const Ogre::GpuProgramParametersSharedPtr& p, const char* name) {
  const GpuConstantDefinition& d = Def(p, name);
  const float* v = p->getFloatPointer(d.physicalIndex);
  return std::vector<float>(v, v + d.elementSize * d.arraySize);
}

// The two sets declare their constants in different orders, so positions differ: colour is at 0 to
// 3 in from but at 20 to 23 in to, and only matching by name puts 1 to 4 in the right place.
TEST(CopyGpuProgramParameters, CopiesTheConstantsBothSetsDefine) {
  auto from = MakeParameters({{"colour", Ogre::GCT_FLOAT4, 4, 1},
                              {"mode", Ogre::GCT_INT1, 1, 1},
                              {"view", Ogre::GCT_MATRIX_4X4, 16, 1},
                              {"onlyInSource", Ogre::GCT_FLOAT1, 1, 1}});
  auto to = MakeParameters({{"onlyInTarget", Ogre::GCT_FLOAT4, 4, 1},
                            {"view", Ogre::GCT_MATRIX_4X4, 16, 1},
                            {"mode", Ogre::GCT_INT1, 1, 1},
                            {"colour", Ogre::GCT_FLOAT4, 4, 1}});
  FillFloats(from, "colour", 1.0f);
  FillFloats(from, "onlyInSource", 50.0f);
  FillFloats(to, "onlyInTarget", 100.0f);
  FillFloats(from, "view", 10.0f);
  *from->getIntPointer(Def(from, "mode").physicalIndex) = 7;

  CopyGpuProgramParameters(from, to);

  EXPECT_EQ(Floats(to, "colour"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(*to->getIntPointer(Def(to, "mode").physicalIndex), 7);
  EXPECT_EQ(Floats(to, "view"), Floats(from, "view"));
  // A constant declared only in the destination keeps its values.
  EXPECT_EQ(Floats(to, "onlyInTarget"), (std::vector<float>{100, 101, 102, 103}));
}

TEST(CopyGpuProgramParameters, AConstantLargerThanTheScratchAreaIsCopiedWhole) {
  // 300 four-component values: 1200 floats, more than the 1024 of the
  // scratch area.
  auto from = MakeParameters({{"big", Ogre::GCT_FLOAT4, 4, 300}});
  // 1200 floats, so the copy has to go past the 1024 the scratch area holds at once.
  auto to = MakeParameters({{"big", Ogre::GCT_FLOAT4, 4, 300}});
  FillFloats(from, "big", 1.0f);
  CopyGpuProgramParameters(from, to);
  EXPECT_EQ(Floats(to, "big"), Floats(from, "big"));
}

TEST(CopyGpuProgramParameters, SizesThatDifferCopyOnlyWhatBothHold) {
  struct Case {
    size_t fromArray, toArray;
  };
  // 300 to 2 and 2 to 300 each copy 8 floats; 3000 to 1 copies 4.
  for (const Case& c : {Case{300, 2}, Case{2, 300}, Case{3000, 1}}) {
    SCOPED_TRACE(testing::Message() << c.fromArray << " -> " << c.toArray);
    auto from = MakeParameters({{"big", Ogre::GCT_FLOAT4, 4, c.fromArray}});
    // "after" sits right behind big in the destination's float buffer, at 4 times toArray, so
    // writing past big's end would change it.
    auto to = MakeParameters({{"big", Ogre::GCT_FLOAT4, 4, c.toArray}, {"after", Ogre::GCT_FLOAT4, 4, 1}});
    FillFloats(from, "big", 1.0f);
    FillFloats(to, "big", -1000.0f);
    FillFloats(to, "after", 500.0f);

    CopyGpuProgramParameters(from, to);

    const std::vector<float> got = Floats(to, "big");
    const size_t copied = 4 * std::min(c.fromArray, c.toArray);
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], i < copied ? 1.0f + i : -1000.0f + i) << "value " << i;
    EXPECT_EQ(Floats(to, "after"), (std::vector<float>{500, 501, 502, 503}));
  }
}

// Each name is declared as an int in one set and as a float in the other, so neither is expected
// to be copied in either direction.
TEST(CopyGpuProgramParameters, AConstantOfAnotherKindIsLeftAlone) {
  auto from = MakeParameters({{"k", Ogre::GCT_INT4, 4, 1}, {"f", Ogre::GCT_FLOAT4, 4, 1}});
  auto to = MakeParameters({{"k", Ogre::GCT_FLOAT4, 4, 1}, {"f", Ogre::GCT_INT4, 4, 1}});
  int* k = from->getIntPointer(Def(from, "k").physicalIndex);
  for (int i = 0; i < 4; ++i) k[i] = 9;
  FillFloats(from, "f", 3.0f);
  FillFloats(to, "k", 0.5f);

  CopyGpuProgramParameters(from, to);

  // The destination's float k keeps 0.5 to 3.5 rather than receiving 9s.
  EXPECT_EQ(Floats(to, "k"), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(to->getIntPointer(Def(to, "f").physicalIndex)[0], 0);
}

// ---------------------------------------------------------------- materials

class MaterialCopyTest : public qmtest::OgreHeadlessTest {
 protected:
  Ogre::MaterialPtr Make(const std::string& name, size_t techniques, size_t passes) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    // The default technique is removed first, so the material ends up with exactly the requested
    // counts.
    m->removeAllTechniques();
    for (size_t t = 0; t < techniques; ++t) {
      Ogre::Technique* tech = m->createTechnique();
      for (size_t p = 0; p < passes; ++p) tech->createPass();
    }
    return m;
  }
};

// Sets every value the checks read, each different from the values a reset pass is expected to
// have, so a copy or a reset shows up as a change.
void SetState(Ogre::Pass* pass, float level, Ogre::CullingMode culling, unsigned char reject) {
  pass->setAmbient(Ogre::ColourValue(level, 0, 0, 1));
  pass->setDiffuse(Ogre::ColourValue(0, level, 0, 1));
  pass->setSelfIllumination(Ogre::ColourValue(0, 0, level, 1));
  pass->setCullingMode(culling);
  pass->setLightingEnabled(false);
  pass->setAlphaRejectFunction(Ogre::CMPF_GREATER);
  pass->setAlphaRejectValue(reject);
  pass->setDepthCheckEnabled(false);
  pass->setDepthWriteEnabled(false);
}

// The source passes differ (0.25 and 0.5), and all three destination passes are expected to end
// with the second pass's 0.5, clockwise culling and 128.
TEST_F(MaterialCopyTest, EveryDestinationPassTakesTheStateOfTheLastSourcePass) {
  Ogre::MaterialPtr from = Make("From", 1, 2);
  Ogre::MaterialPtr to = Make("To", 1, 3);
  SetState(from->getTechnique(0)->getPass(0), 0.25f, Ogre::CULL_NONE, 10);
  SetState(from->getTechnique(0)->getPass(1), 0.5f, Ogre::CULL_CLOCKWISE, 128);

  // This overload takes names and looks the materials up in the manager.
  CopyMaterialProperties("From", "To");

  for (Ogre::Pass* pass : to->getTechnique(0)->getPasses()) {
    EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue(0.5f, 0, 0, 1));
    EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue(0, 0.5f, 0, 1));
    EXPECT_EQ(pass->getSelfIllumination(), Ogre::ColourValue(0, 0, 0.5f, 1));
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_CLOCKWISE);
    EXPECT_FALSE(pass->getLightingEnabled());
    EXPECT_EQ(pass->getAlphaRejectFunction(), Ogre::CMPF_GREATER);
    EXPECT_EQ(pass->getAlphaRejectValue(), 128);
    EXPECT_FALSE(pass->getDepthCheckEnabled());
    EXPECT_FALSE(pass->getDepthWriteEnabled());
  }
}

// The values expected below are those of a reset pass, replacing the 0.3, no-culling and 7 set
// just before.
TEST_F(MaterialCopyTest, ASourceTechniqueWithoutPassesResetsTheDestinationPasses) {
  Ogre::MaterialPtr from = Make("From", 1, 0);
  Ogre::MaterialPtr to = Make("To", 1, 2);
  for (Ogre::Pass* pass : to->getTechnique(0)->getPasses()) SetState(pass, 0.3f, Ogre::CULL_NONE, 7);

  CopyMaterialParameters(from, to);

  for (Ogre::Pass* pass : to->getTechnique(0)->getPasses()) {
    EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue::White);
    EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue::White);
    EXPECT_EQ(pass->getSelfIllumination(), Ogre::ColourValue::White);
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_ANTICLOCKWISE);
    EXPECT_TRUE(pass->getLightingEnabled());
    EXPECT_EQ(pass->getAlphaRejectFunction(), Ogre::CMPF_LESS_EQUAL);
    EXPECT_EQ(pass->getAlphaRejectValue(), 0);
    EXPECT_TRUE(pass->getDepthCheckEnabled());
    EXPECT_TRUE(pass->getDepthWriteEnabled());
  }
}

// The source has one technique, so destination technique 1 has no counterpart and keeps 0.75,
// clockwise culling and 2.
TEST_F(MaterialCopyTest, ADestinationTechniqueBeyondTheSourceCountIsNotTouched) {
  Ogre::MaterialPtr from = Make("From", 1, 1);
  Ogre::MaterialPtr to = Make("To", 2, 1);
  SetState(from->getTechnique(0)->getPass(0), 0.5f, Ogre::CULL_NONE, 1);
  SetState(to->getTechnique(1)->getPass(0), 0.75f, Ogre::CULL_CLOCKWISE, 2);

  CopyMaterialParameters(from, to);

  EXPECT_EQ(to->getTechnique(0)->getPass(0)->getAmbient(), Ogre::ColourValue(0.5f, 0, 0, 1));
  Ogre::Pass* untouched = to->getTechnique(1)->getPass(0);
  EXPECT_EQ(untouched->getAmbient(), Ogre::ColourValue(0.75f, 0, 0, 1));
  EXPECT_EQ(untouched->getCullingMode(), Ogre::CULL_CLOCKWISE);
  EXPECT_EQ(untouched->getAlphaRejectValue(), 2);
}

TEST_F(MaterialCopyTest, MissingMaterialsAreLoggedAndNothingIsCopied) {
  Ogre::MaterialPtr to = Make("To", 1, 1);
  SetState(to->getTechnique(0)->getPass(0), 0.5f, Ogre::CULL_NONE, 3);

  // The first call lacks the source and the second the destination; each is expected to log its
  // missing name and leave To's pass at 0.5.
  CopyMaterialProperties("Nowhere", "To");
  CopyMaterialProperties("To", "Elsewhere");

  EXPECT_TRUE(ogre().log().contains("Failed to find material Nowhere on clone properties"));
  EXPECT_TRUE(ogre().log().contains("Failed to find material Elsewhere on clone properties"));
  EXPECT_EQ(to->getTechnique(0)->getPass(0)->getAmbient(), Ogre::ColourValue(0.5f, 0, 0, 1));
}

// On a missing source the call returns false, and "Clone" is still the same object, not replaced.
TEST_F(MaterialCopyTest, CloningAMissingSourceLogsAndLeavesTheCloneNameAlone) {
  Ogre::MaterialPtr existing = Make("Clone", 1, 1);

  EXPECT_FALSE(CloneMaterial("Missing", "Clone"));

  EXPECT_TRUE(ogre().log().contains("FAILED to find cloned material: Missing"));
  EXPECT_EQ(Ogre::MaterialManager::getSingleton().getByName("Clone"), existing);
}

TEST_F(MaterialCopyTest, CloneGoesIntoTheGivenGroup) {
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Scene");
  Make("Source", 1, 1);

  // Without a group argument the clone is expected in "General".
  ASSERT_TRUE(CloneMaterial("Source", "InScene", "Scene"));
  ASSERT_TRUE(CloneMaterial("Source", "InGeneral"));

  EXPECT_TRUE(Ogre::MaterialManager::getSingleton().getByName("InScene", "Scene"));
  EXPECT_TRUE(Ogre::MaterialManager::getSingleton().getByName("InGeneral", "General"));
}

// The call returns true only when it wrote: a declared float constant, written in element 0.
TEST(SetGpuParameterIfPresent, SetsOnlyAFloatConstantTheProgramDeclares) {
  auto params = MakeParameters({{"alpha", Ogre::GCT_FLOAT1, 1, 1},
                                {"colour", Ogre::GCT_FLOAT4, 4, 1},
                                {"mode", Ogre::GCT_INT1, 1, 1}});
  FillFloats(params, "colour", 1.0f);

  EXPECT_TRUE(SetGpuParameterIfPresent(params, "alpha", 0.25f));
  EXPECT_EQ(Floats(params, "alpha"), std::vector<float>{0.25f});
  // A vector takes the value in its first element only.
  EXPECT_TRUE(SetGpuParameterIfPresent(params, "colour", 9.0f));
  EXPECT_EQ(Floats(params, "colour"), (std::vector<float>{9.0f, 2.0f, 3.0f, 4.0f}));

  EXPECT_FALSE(SetGpuParameterIfPresent(params, "missing", 1.0f));
  // An int constant is refused and keeps its 0.
  EXPECT_FALSE(SetGpuParameterIfPresent(params, "mode", 1.0f));
  EXPECT_EQ(*params->getIntPointer(Def(params, "mode").physicalIndex), 0);
  // An empty shared pointer is refused without a write.
  EXPECT_FALSE(SetGpuParameterIfPresent(Ogre::GpuProgramParametersSharedPtr(), "alpha", 1.0f));
  // Parameters without named constants.
  EXPECT_FALSE(SetGpuParameterIfPresent(Ogre::GpuProgramParametersSharedPtr(new Ogre::GpuProgramParameters()),
                                        "alpha", 1.0f));
}

TEST(ConstantHandle, WritesAtTheConstantsPlaceNoMoreThanItHoldsAndOnlyChanges) {
  // Float buffer layout: fog 0 to 3, colours 4 to 15, after 16; in the int buffer, sectors is at 0
  // and the sampler map at 1.
  auto params = MakeParameters({{"fog", Ogre::GCT_FLOAT4, 4, 1},
                                {"colours", Ogre::GCT_FLOAT4, 4, 3},
                                {"after", Ogre::GCT_FLOAT1, 1, 1},
                                {"sectors", Ogre::GCT_INT1, 1, 1},
                                {"map", Ogre::GCT_SAMPLER2D, 1, 1}});
  FillFloats(params, "after", 50.0f);
  const CConstantHandle fog(params.get(), "fog"), colours(params.get(), "colours"), sectors(params.get(), "sectors");
  ASSERT_TRUE(fog);
  ASSERT_TRUE(colours);
  ASSERT_TRUE(sectors);
  EXPECT_EQ(colours.ArraySize(), 3u);
  // Size is elements times width: 3 times 4 gives 12.
  EXPECT_EQ(colours.Size(), 12u);

  const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Of 16 values only fog's 4 are taken; true reports that something changed.
  EXPECT_TRUE(fog.Write(values, 16));
  EXPECT_EQ(Floats(params, "fog"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(Floats(params, "colours"), std::vector<float>(12, 0.0f)) << "the neighbour keeps its values";
  // Writing the same values again returns false, since nothing changes.
  EXPECT_FALSE(fog.Write(values, 4)) << "the same values again change nothing";
  // Fewer values than the constant holds: the rest stays.
  const float three[3] = {7, 7, 7};
  EXPECT_TRUE(fog.Write(three, 3));
  EXPECT_EQ(Floats(params, "fog"), (std::vector<float>{7, 7, 7, 4}));
  // colours takes values 1 to 12, and after (index 16) keeps 50.
  EXPECT_TRUE(colours.Write(values, 16));
  EXPECT_EQ(Floats(params, "colours"), std::vector<float>(values, values + 12));
  EXPECT_EQ(Floats(params, "after"), std::vector<float>{50.0f});

  // An int write reports a change only the first time it is done with 40.
  EXPECT_TRUE(sectors.Write(40));
  EXPECT_EQ(*params->getIntPointer(Def(params, "sectors").physicalIndex), 40);
  EXPECT_FALSE(sectors.Write(40));
  // A value of the other kind is refused.
  EXPECT_FALSE(sectors.Write(values, 1));
  EXPECT_FALSE(fog.Write(3));
  EXPECT_EQ(Floats(params, "fog"), (std::vector<float>{7, 7, 7, 4}));

  // Constants the program does not declare, samplers and missing sets give
  // handles that write nothing.
  for (const CConstantHandle& none : {CConstantHandle(params.get(), "missing"), CConstantHandle(params.get(), "map"),
                                      CConstantHandle(nullptr, "fog"), CConstantHandle()}) {
    // Each of these handles converts to false and refuses both kinds of write.
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.Write(values, 4));
    EXPECT_FALSE(none.Write(1));
  }
}

TEST(ConstantHandleTable, HandsASetOutOnceARoundAndForgetsTheSetsNotVisited) {
  // Each entry holds one handle per listed name, in list order, so handles[1] is "missing" and
  // converts to false.
  CConstantHandleTable table({"fog", "missing"});
  auto a = MakeParameters({{"fog", Ogre::GCT_FLOAT4, 4, 1}});
  // In b, fog comes after other, so the handle resolves fog in b itself and the write lands at
  // index 1, leaving other at 0.
  auto b = MakeParameters({{"other", Ogre::GCT_FLOAT1, 1, 1}, {"fog", Ogre::GCT_FLOAT4, 4, 1}});

  // In a round, Visit returns an entry only on a set's first visit, and nullptr on a repeat or an
  // empty set; fresh marks a set newly taken into the table.
  table.BeginRound();
  CConstantHandleTable::Entry* first = table.Visit(a);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->fresh);
  ASSERT_EQ(first->handles.size(), 2u);
  EXPECT_TRUE(first->handles[0]);
  EXPECT_FALSE(first->handles[1]);
  EXPECT_EQ(table.Visit(a), nullptr) << "once a round";
  CConstantHandleTable::Entry* second = table.Visit(b);
  ASSERT_NE(second, nullptr);
  const float fog[4] = {1, 2, 3, 4};
  second->handles[0].Write(fog, 4);
  EXPECT_EQ(Floats(b, "fog"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(Floats(b, "other"), std::vector<float>{0.0f});
  EXPECT_EQ(table.Visit(Ogre::GpuProgramParametersSharedPtr()), nullptr);
  table.EndRound();
  EXPECT_EQ(table.Size(), 2u);
  // The table holds its own reference, so a's count is 2 while it is kept.
  EXPECT_EQ(a.use_count(), 2) << "a set held is kept alive";

  table.BeginRound();
  ASSERT_NE(table.Visit(a), nullptr);
  EXPECT_FALSE(table.Visit(a) != nullptr);
  table.EndRound();
  // Only a was visited in the second round, so EndRound drops b and releases its reference.
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(b.use_count(), 1) << "a set not visited in a round is let go";
  table.BeginRound();
  // a has stayed in the table, so it is not fresh; b was dropped and comes back as a new entry.
  EXPECT_FALSE(table.Visit(a)->fresh);
  EXPECT_TRUE(table.Visit(b)->fresh);
  table.EndRound();
  // Clear releases every held set, bringing a's count back to 1.
  table.Clear();
  EXPECT_EQ(a.use_count(), 1);
}

}  // namespace
