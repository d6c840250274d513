// The material variants of the scene objects on the OpenGL 3+ render system:
// which objects are taken, which variants are made from which bases, what
// they are registered with, which constants they receive, which variant
// each object shows in each lighting mode, and how objects leave.
//
// Everything is made by the tests: tiny GLSL programs that use the
// constants the manager writes, base and object materials built in code,
// cube entities and line renderables, and small DDS files for the light and
// night textures. The effects are the recording stand-ins of
// EffectsRecorder.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/Fonts/LineRenderable.h"
#include "Engine/SceneLoader/LoaderTestSupport.h"
#include "Engine/TuningControl/TuningControl.h"
#include "earth/EarthMaterialManager.h"
#include "earth/EffectsRecorder.h"
#include "earth/LightingEffect.h"
#include "earth/ScatteringEffect.h"
#include "shared/Format.h"
#include "support/OgreFixtures.h"

namespace {

using effectsrecorder::Count;
using effectsrecorder::Registered;

// The shader reads every vertex constant the manager writes; a GLSL compiler may drop uniforms
// that a program never uses, and those would then be missing from the pass parameters that
// Constant reads.
const char* const kVertex = R"(#version 330 core
uniform mat4 worldViewProj;
uniform vec4 heightParameters;
uniform float fNightFogReduceFactor;
uniform float fNightFogReduceLimit;
in vec4 vertex;
out float shade;
void main() {
  gl_Position = worldViewProj * vertex;
  shade = heightParameters.x + heightParameters.y + fNightFogReduceFactor + fNightFogReduceLimit;
}
)";

// Reads alpha and the three night borderline constants so that they stay active in the fragment
// parameters.
const char* const kFragment = R"(#version 330 core
uniform float alpha;
uniform float nightBorderlineAngleStart;
uniform float nightBorderlineAngleWidth;
uniform float nightBorderlinePower;
in float shade;
out vec4 colour;
void main() {
  colour = vec4(shade, alpha + nightBorderlineAngleStart, nightBorderlineAngleWidth, nightBorderlinePower);
}
)";

// Every pass made in code uses these two programs unless its PassSpec gives null.
const char* const kVP = "mm/VP";
const char* const kFP = "mm/FP";

// Both skip formats take the object name, then its initial material.
const char* const kScatteringSkip =
    "void CEarthMaterialManager::CreateScatteringMaterials(const std::string&): Skipping %s (%s).";
const char* const kDayNightSkip =
    "void CEarthMaterialManager::CreateDayNightSimpleMaterials(const std::string&): Skipping %s (%s).";
// Takes only the object name; Logged leaves its second argument unused for it.
const char* const kNotFound = "void CEarthMaterialManager::ApplyMaterialSet(): Object not found: %s.";

std::string Logged(const char* format, const std::string& a, const std::string& b = "") {
  return FormatString(format, a.c_str(), b.c_str());
}

// One pass of a material made in code: its programs (null for none) and the
// names of its texture units.
struct PassSpec {
  // Null leaves the pass without that program; one test builds such a pass on purpose.
  const char* vertex = kVP;
  const char* fragment = kFP;
  // Names given to the units; the textures are set separately, if at all.
  std::vector<std::string> units;
};

Ogre::MaterialPtr Find(const std::string& name) { return Ogre::MaterialManager::getSingleton().getByName(name); }

// Gives null for a missing material, a material without techniques, or an index past the last
// pass.
Ogre::Pass* PassOf(const std::string& material, unsigned short index = 0) {
  Ogre::MaterialPtr m = Find(material);
  if (!m || m->getNumTechniques() == 0 || m->getTechnique(0)->getNumPasses() <= index) return nullptr;
  return m->getTechnique(0)->getPass(index);
}

// The values of a float constant of pass `index` of a material.
std::vector<float> Constant(const std::string& material, const std::string& name, bool vertex,
                            unsigned short index = 0) {
  Ogre::Pass* pass = PassOf(material, index);
  if (!pass) return {};
  Ogre::GpuProgramParametersSharedPtr params =
      vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
  // False asks for a null result instead of an exception when the name is unknown.
  const Ogre::GpuConstantDefinition* def = params->_findNamedConstantDefinition(name, false);
  if (!def) return {};
  const float* v = params->getFloatPointer(def->physicalIndex);
  return std::vector<float>(v, v + def->elementSize);
}

std::string UnitTexture(const std::string& material, const std::string& unit, unsigned short pass = 0) {
  Ogre::Pass* p = PassOf(material, pass);
  Ogre::TextureUnitState* u = p ? p->getTextureUnitState(unit) : nullptr;
  // "<no unit>" stands for a missing pass or a missing unit, so comparing it with a texture name
  // fails.
  return u ? u->getTextureName() : "<no unit>";
}

// The names of every material the manager holds, used to compare the state before and after.
std::set<std::string> MaterialNames() {
  std::set<std::string> names;
  auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) names.insert(it.getNext()->getName());
  return names;
}

std::vector<std::string> Names(const std::vector<Ogre::MaterialPtr>& materials) {
  std::vector<std::string> names;
  // "<null>" marks an empty pointer in a material list.
  for (const auto& m : materials) names.push_back(m ? m->getName() : "<null>");
  return names;
}

class EarthMaterials : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    if (HasFatalFailure()) return;
    // Both programs must exist before any material that names them is created.
    ogre().makeProgram(kVP, Ogre::GPT_VERTEX_PROGRAM, kVertex);
    ogre().makeProgram(kFP, Ogre::GPT_FRAGMENT_PROGRAM, kFragment);
    // Textures the light and night lookups can find.
    const std::string dir = m_Files / "textures";
    std::filesystem::create_directories(dir);
    // Land has a light texture ("Land_Light"), Sea has none, and "Continents_GL" is the night
    // texture that the night-light variants receive.
    for (const char* name : {"Land_G.dds", "Land_Light.dds", "Sea_G.dds", "Continents_GL.dds"}) {
      const std::string bytes = loadertest::Dxt1File(8);
      FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    ogre().addFolder(dir);
    m_Tuning = std::make_unique<TuningControl>();
    // An EarthRadius of 100 appears as the first component of every heightParameters value below.
    m_Tuning->GetOrCreateParameter("EarthRadius", 100.0f);
    m_Lighting = std::make_unique<CLightingEffect>(m_Tuning.get());
    m_Scattering = std::make_unique<CScatteringEffect>(nullptr, m_Tuning.get());
    // The recorder is cleared so that the counts begin with this test.
    effectsrecorder::Clear();
  }

  void TearDown() override {
    // The manager goes first, while the effects and the tuning tree it was given still exist.
    m_Manager.reset();
    m_Scattering.reset();
    m_Lighting.reset();
    for (CLineRenderable* line : m_Lines) {
      // A test may already have taken a line out of the scene manager, so a line is extracted only
      // if it is still listed.
      if (ogre().sceneManager()->hasMovableObject(line->getName(), "SimpleRenderable"))
        ogre().sceneManager()->extractMovableObject(line);
      // The lines are owned by m_Lines and deleted here.
      delete line;
    }
    m_Lines.clear();
    m_Tuning.reset();
    qmtest::OgreGLTest::TearDown();
  }

  CEarthMaterialManager& Manager() {
    // Created on first use, so a test can fill the tuning tree before the constructor reads it.
    if (!m_Manager)
      m_Manager = std::make_unique<CEarthMaterialManager>(ogre().sceneManager(), m_Tuning.get(), m_Scattering.get(),
                                                          m_Lighting.get());
    return *m_Manager;
  }

  // A material in "General" whose technique 0 carries the kind as its name.
  Ogre::MaterialPtr Material(const std::string& name, const std::string& kind,
                             const std::vector<PassSpec>& passes = {PassSpec{}}) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    Ogre::Technique* technique = m->getTechnique(0);
    // The technique's name holds the kind of the material.
    technique->setName(kind);
    // Removes the pass a new material starts with, so only the given passes remain.
    technique->removeAllPasses();
    for (const PassSpec& spec : passes) {
      Ogre::Pass* pass = technique->createPass();
      if (spec.vertex) pass->setVertexProgram(spec.vertex);
      if (spec.fragment) pass->setFragmentProgram(spec.fragment);
      for (const std::string& unit : spec.units) pass->createTextureUnitState()->setName(unit);
    }
    return m;
  }

  // A material of an object: one pass with a "Diffuse" unit showing the
  // texture.
  Ogre::MaterialPtr ObjectMaterial(const std::string& name, const std::string& kind, const std::string& texture) {
    Ogre::MaterialPtr m = Material(name, kind, {PassSpec{kVP, kFP, {"Diffuse"}}});
    // The unit is named "Diffuse" and shows `texture`; the variants are expected to carry this
    // texture.
    m->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->setTextureName(texture);
    return m;
  }

  Ogre::Entity* Cube(const std::string& name, const Ogre::MaterialPtr& material) {
    Ogre::Entity* entity = ogre().sceneManager()->createEntity(name, Ogre::SceneManager::PT_CUBE);
    entity->setMaterial(material);
    return entity;
  }

  // An entity of two sub-entities (two copies of the cube).
  Ogre::Entity* TwoPartEntity(const std::string& name, const Ogre::MaterialPtr& material) {
    Ogre::Entity* cube = ogre().sceneManager()->createEntity(Ogre::SceneManager::PT_CUBE);
    Ogre::MeshPtr source = cube->getMesh();
    // The temporary cube only supplies the mesh to clone.
    ogre().sceneManager()->destroyEntity(cube);
    // The mesh is built once and reused by later calls.
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName("TwoParts", "General");
    if (!mesh) {
      mesh = source->clone("TwoParts", "General");
      Ogre::SubMesh* first = mesh->getSubMesh(0);
      Ogre::SubMesh* second = mesh->createSubMesh();
      second->useSharedVertices = first->useSharedVertices;
      if (!first->useSharedVertices) second->vertexData = first->vertexData->clone();
      second->indexData = first->indexData->clone();
    }
    Ogre::Entity* entity = ogre().sceneManager()->createEntity(name, mesh);
    entity->setMaterial(material);
    return entity;
  }

  // A line renderable listed in the scene manager; returns its name.
  std::string AddLine(const std::string& base, const Ogre::MaterialPtr& material) {
    auto* line = new CLineRenderable(base);
    m_Lines.push_back(line);
    line->setMaterial(material->getName());
    // Listed as a movable object, so the manager can find it by name.
    ogre().sceneManager()->injectMovableObject(line);
    return line->getName();
  }

  std::string EntityMaterial(const std::string& name) {
    // Only sub-entity 0 is read; for the two-part entity the test reads both sub-entities itself.
    return ogre().sceneManager()->getEntity(name)->getSubEntity(0)->getMaterialName();
  }
  std::string ObjectMaterialName(const std::string& name) {
    if (ogre().sceneManager()->hasEntity(name)) return EntityMaterial(name);
    // Anything that is not an entity is taken to be a line of type "SimpleRenderable".
    auto* line = static_cast<CLineRenderable*>(ogre().sceneManager()->getMovableObject(name, "SimpleRenderable"));
    return line->getMaterial()->getName();
  }

  size_t LogCount(const std::string& line) { return ogre().log().count(line); }

  TempDir m_Files;
  std::unique_ptr<TuningControl> m_Tuning;
  std::unique_ptr<CLightingEffect> m_Lighting;
  std::unique_ptr<CScatteringEffect> m_Scattering;
  std::unique_ptr<CEarthMaterialManager> m_Manager;
  std::vector<CLineRenderable*> m_Lines;
};

// The base materials of the kinds the tests use.
class EarthMaterialsWithBases : public EarthMaterials {
 protected:
  // Each base name is a kind followed by a family: "Scattering", "DayNight" or "HeightReduction",
  // with "Light" or "NightLight" forms for the night-light variants.
  void SetUp() override {
    EarthMaterials::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"DiffuseScattering", "DiffuseDayNight", "DiffuseHeightReduction"})
      Material(name, "Base", {PassSpec{kVP, kFP, {"Diffuse"}}});
    for (const char* name : {"SimpleDiffuseLightScattering", "SimpleDiffuseLightDayNight",
                             "DiffuseDayNightSimpleNightLight"})
      Material(name, "Base", {PassSpec{kVP, kFP, {"Diffuse", "Light", "Night"}}});
    for (const char* name : {"Diffuse-BumpScattering", "Diffuse-BumpDayNight", "Diffuse-BumpHeightReduction"})
      Material(name, "Base", {PassSpec{kVP, kFP, {"Diffuse", "Bump"}}});
    for (const char* name : {"Diffuse-BumpScatteringNightLight", "Diffuse-BumpDayNightSimpleNightLight"})
      Material(name, "Base", {PassSpec{kVP, kFP, {"Diffuse", "Bump", "Night"}}});
    // The grid kind has no height-reduction base, and its bases get the default single pass.
    for (const char* name : {"EarthGridScattering", "EarthGridDayNight"}) Material(name, "Base");
  }

  // The standard scene: two plain layers, a bump layer with night lights, a
  // kind without table rows, a kind whose bases are all missing, an entity
  // of two parts and a grid line.
  void StandardScene() {
    Cube("Continent_Land", ObjectMaterial("LandMat", "SimpleDiffuse", "Land_G.dds"));
    Cube("Continent_Sea", ObjectMaterial("SeaMat", "SimpleDiffuse", "Sea_G.dds"));
    // The bump layer has no Diffuse texture; it gets its night-light variants from being in the
    // night-light set.
    Cube("Continent_Bump", Material("BumpMat", "Diffuse-Bump", {PassSpec{kVP, kFP, {"Diffuse", "Bump"}}}));
    // "Mystery" has no base of any family, and "DiffuseAlpha" below has table rows whose bases do
    // not exist.
    Cube("Continent_Odd", Material("OddMat", "Mystery"));
    Cube("Continent_Alpha", ObjectMaterial("AlphaMat", "DiffuseAlpha", "Sea_G.dds"));
    TwoPartEntity("Continent_Two", Find("LandMat"));
    m_Grid = AddLine("Grid", Material("GridMat", "EarthGrid"));
    // Puts BumpMat into the night-light set before any variant is made.
    Manager().AddNightLightMaterial("BumpMat");
  }

  void CreateAll(const std::string& pattern = ".*") {
    // The families are created in the order scattering, day/night, height reduction.
    Manager().CreateScatteringMaterials(pattern);
    Manager().CreateDayNightSimpleMaterials(pattern);
    Manager().CreateHeightReduceMaterials(pattern);
  }

  std::string m_Grid;
};

// ---- construction ------------------------------------------------------------------------

TEST_F(EarthMaterials, GivesTheKeysTheirDefaultsBeforeTheLinksCreateThem) {
  CEarthMaterialManager& manager = Manager();
  EXPECT_EQ(CEarthMaterialManager::getSingletonPtr(), &manager);
  // The -1 default would show if the key were missing; 0.3 proves the constructor created it.
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("HeightReductionFactor", -1).m_Value, 0.3f);
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("Atmosphere.Scattering.Objects.NightFogReduceFactor", -1).m_Value,
                  0.5f);
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("Atmosphere.Scattering.Objects.NightFogReduceLimit", -1).m_Value,
                  0.4f);
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("Atmosphere.NightLight.BorderlinePower", -1).m_Value, 1.0f);
  // Keys without a default of their own are made by their links, with 0.
  EXPECT_TRUE(m_Tuning->HasParameter("Atmosphere.NightLight.BorderlineStart"));
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("Atmosphere.NightLight.BorderlineWidth", -1).m_Value, 0.0f);

  EXPECT_EQ(manager.GetLightingMode(), 1);
  EXPECT_TRUE(manager.GetNightLightsEnabled());
  EXPECT_FALSE(manager.GetHeightReductionEnabled());
  m_Manager.reset();
  // The singleton pointer is cleared when the manager is destroyed.
  EXPECT_EQ(CEarthMaterialManager::getSingletonPtr(), nullptr);
}

TEST_F(EarthMaterials, KeepsTheValuesTheTuningTreeHasAlready) {
  // These values are set before the first Manager() call, and the constructor must not overwrite
  // them.
  m_Tuning->GetOrCreateParameter("HeightReductionFactor", 0.7f);
  m_Tuning->GetOrCreateParameter("Atmosphere.Scattering.Objects.NightFogReduceLimit", 0.9f);
  m_Tuning->GetOrCreateParameter("Atmosphere.NightLight.BorderlinePower", 3.0f);
  Manager();
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("HeightReductionFactor", -1).m_Value, 0.7f);
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("Atmosphere.Scattering.Objects.NightFogReduceLimit", -1).m_Value,
                  0.9f);
  EXPECT_FLOAT_EQ(m_Tuning->GetOrCreateParameter("Atmosphere.NightLight.BorderlinePower", -1).m_Value, 3.0f);
}

// ---- collecting ----------------------------------------------------------------------------

TEST_F(EarthMaterials, CollectsWholeNameMatchesOfSinglePartEntitiesAndRenderables) {
  // Only whole-name matches count: "Grass0" and "MyGrass01" fail "Grass.*", and "GrassTwo" has two
  // parts, so it is never collected. The expected lists are in name order.
  Ogre::MaterialPtr a = Material("A", "SimpleDiffuse");
  Ogre::MaterialPtr b = Material("B", "SimpleDiffuse");
  Cube("Grass", a);
  Cube("Grass01", a);
  Cube("MyGrass01", a);
  Cube("Grass01x", b);
  TwoPartEntity("GrassTwo", a);
  const std::string line = AddLine("GrassLine", b);

  const struct {
    const char* pattern;
    std::vector<std::string> collected;
  } cases[] = {
      {"Grass.*", {"Grass=A", "Grass01=A", "Grass01x=B", line + "=B"}},
      {"Grass[0-9]*", {"Grass=A", "Grass01=A"}},
      {"Grass0", {}},
      {"GrassTwo", {}},
      {".*Grass01", {"Grass01=A", "MyGrass01=A"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& entry : Manager().CollectObjectMaterials(c.pattern))
      names.push_back(entry.first + "=" + entry.second->getName());
    EXPECT_EQ(names, c.collected) << c.pattern;
  }
}

TEST_F(EarthMaterials, EntityWinsOverARenderableOfTheSameName) {
  // A renderable whose name equals an entity's.
  auto* line = new CLineRenderable("Same");
  m_Lines.push_back(line);
  // The entity takes the renderable's name, so both objects share it.
  Cube(line->getName(), Material("EntityMat", "SimpleDiffuse"));
  line->setMaterial(Material("LineMat", "EarthGrid")->getName());
  ogre().sceneManager()->injectMovableObject(line);
  const auto collected = Manager().CollectObjectMaterials(".*");
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected.begin()->second->getName(), "EntityMat");
}

// The same bad expression is logged twice because CreateScatteringMaterials collects through
// CollectObjectMaterials; RemoveObjects logs under its own name.
TEST_F(EarthMaterials, ABadPatternIsLoggedAndTakesNothing) {
  Cube("Thing", Material("M", "SimpleDiffuse"));
  EXPECT_TRUE(Manager().CollectObjectMaterials("(").empty());
  Manager().CreateScatteringMaterials("(");
  Manager().RemoveObjects("[");
  EXPECT_TRUE(Manager().GetObjectMaterials("Thing").empty());
  EXPECT_EQ(ogre().log().countPrefix("CEarthMaterialManager::MaterialMap CEarthMaterialManager::CollectObjectMaterials("
                                     "const std::string&) const: Bad expression ("),
            2u);
  EXPECT_EQ(ogre().log().countPrefix("void CEarthMaterialManager::RemoveObjects(const std::string&): Bad expression ["), 1u);
}

// ---- the variants --------------------------------------------------------------------------

TEST_F(EarthMaterialsWithBases, MakesEachFamilyFromTheBasesOfTheKind) {
  // Sea has no light texture, so its night entries repeat the plain variants. The grid kind has no
  // height base, so its initial material fills that entry. "Continent_Odd" and "Continent_Alpha"
  // keep only their initial material, and the two-part entity is never registered.
  StandardScene();
  CreateAll();

  const struct {
    const char* object;
    std::vector<std::string> materials;  // initial, SC, HR, DN, SC night, DN night
  } cases[] = {
      {"Continent_Land",
       {"LandMat", "LandMat_Scattering", "LandMat_HeightReduce", "LandMat_DayNightSimple",
        "LandMat_ScatteringNightLight", "LandMat_DayNightSimpleNightLight"}},
      // No light texture: the night-light entries are the plain variants.
      {"Continent_Sea",
       {"SeaMat", "SeaMat_Scattering", "SeaMat_HeightReduce", "SeaMat_DayNightSimple", "SeaMat_Scattering",
        "SeaMat_DayNightSimple"}},
      {"Continent_Bump",
       {"BumpMat", "BumpMat_Scattering", "BumpMat_HeightReduce", "BumpMat_DayNightSimple",
        "BumpMat_ScatteringNightLight", "BumpMat_DayNightSimpleNightLight"}},
      // No table row: initial only.
      {"Continent_Odd", {"OddMat"}},
      // Every base missing: initial only.
      {"Continent_Alpha", {"AlphaMat"}},
      {"Continent_Two", {}},
      // No height-reduction base for the kind: the initial material serves.
      {m_Grid.c_str(),
       {"GridMat", "GridMat_Scattering", "GridMat", "GridMat_DayNightSimple", "GridMat_Scattering",
        "GridMat_DayNightSimple"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Names(Manager().GetObjectMaterials(c.object)), c.materials) << c.object;

  // Variants live in the group of the initial material and carry its
  // textures.
  EXPECT_EQ(Find("LandMat_Scattering")->getGroup(), "General");
  // The variants copy the initial material's Diffuse texture.
  EXPECT_EQ(UnitTexture("LandMat_Scattering", "Diffuse"), "Land_G.dds");
  EXPECT_EQ(UnitTexture("LandMat_HeightReduce", "Diffuse"), "Land_G.dds");
  EXPECT_EQ(UnitTexture("LandMat_DayNightSimpleNightLight", "Diffuse"), "Land_G.dds");
  // The night-light variants get the light texture and the night texture.
  EXPECT_EQ(UnitTexture("LandMat_ScatteringNightLight", "Light"), "Land_Light.dds");
  EXPECT_EQ(UnitTexture("LandMat_DayNightSimpleNightLight", "Light"), "Land_Light.dds");
  EXPECT_EQ(UnitTexture("LandMat_ScatteringNightLight", "Night"), "Continents_GL.dds");
  EXPECT_EQ(UnitTexture("BumpMat_ScatteringNightLight", "Night"), "Continents_GL.dds");
  EXPECT_EQ(UnitTexture("BumpMat_DayNightSimpleNightLight", "Night"), "Continents_GL.dds");

  // The unknown kind is logged once by the scattering family and once by the day/night family.
  EXPECT_EQ(LogCount(Logged(kScatteringSkip, "Continent_Odd", "OddMat")), 1u);
  EXPECT_EQ(LogCount(Logged(kDayNightSkip, "Continent_Odd", "OddMat")), 1u);
  // A row whose base is missing is skipped without a line.
  EXPECT_EQ(LogCount(Logged(kScatteringSkip, "Continent_Alpha", "AlphaMat")), 0u);
}

// Scattering variants, with or without night light, are registered with both effects; day/night
// variants only with lighting.
TEST_F(EarthMaterialsWithBases, RegistersScatteringVariantsWithBothEffectsAndDayNightWithLighting) {
  StandardScene();
  CreateAll();
  const std::vector<std::string> scattering = {"BumpMat_Scattering", "BumpMat_ScatteringNightLight",
                                               "GridMat_Scattering", "LandMat_Scattering",
                                               "LandMat_ScatteringNightLight", "SeaMat_Scattering"};
  std::vector<std::string> inScattering = Registered(*m_Scattering);
  std::sort(inScattering.begin(), inScattering.end());
  EXPECT_EQ(inScattering, scattering);

  std::vector<std::string> lighting = scattering;
  for (const char* name : {"BumpMat_DayNightSimple", "BumpMat_DayNightSimpleNightLight", "GridMat_DayNightSimple",
                           "LandMat_DayNightSimple", "LandMat_DayNightSimpleNightLight", "SeaMat_DayNightSimple"})
    lighting.push_back(name);
  std::sort(lighting.begin(), lighting.end());
  std::vector<std::string> inLighting = Registered(*m_Lighting);
  std::sort(inLighting.begin(), inLighting.end());
  EXPECT_EQ(inLighting, lighting);
  // Height-reduce variants are registered with neither.
  EXPECT_EQ(Count("", "add", "LandMat_HeightReduce"), 0u);
}

TEST_F(EarthMaterialsWithBases, ASecondCallAddsNothingAndLogsUnknownKindsAgain) {
  StandardScene();
  CreateAll();
  // The counts are taken after the first run, so a second run must add neither effect calls nor
  // materials.
  const size_t calls = effectsrecorder::Calls().size();
  const std::set<std::string> materials = MaterialNames();
  CreateAll();
  EXPECT_EQ(effectsrecorder::Calls().size(), calls);
  EXPECT_EQ(MaterialNames(), materials);
  // Unknown kinds are logged again by each run, two lines in all.
  EXPECT_EQ(LogCount(Logged(kScatteringSkip, "Continent_Odd", "OddMat")), 2u);
  EXPECT_EQ(LogCount(Logged(kDayNightSkip, "Continent_Odd", "OddMat")), 2u);
}

TEST_F(EarthMaterialsWithBases, ASharedMaterialGetsOneVariantRegisteredOnce) {
  Ogre::MaterialPtr land = ObjectMaterial("LandMat", "SimpleDiffuse", "Land_G.dds");
  Cube("Continent_A", land);
  Cube("Continent_B", land);
  Manager().CreateScatteringMaterials(".*");
  Manager().CreateDayNightSimpleMaterials(".*");
  EXPECT_EQ(Names(Manager().GetObjectMaterials("Continent_B")),
            (std::vector<std::string>{"LandMat", "LandMat_Scattering", "LandMat_DayNightSimple",
                                      "LandMat_ScatteringNightLight", "LandMat_DayNightSimpleNightLight"}));
  // Index 1 is the scattering variant; both objects hold the same one.
  EXPECT_EQ(Manager().GetObjectMaterials("Continent_A")[1], Manager().GetObjectMaterials("Continent_B")[1]);
  for (const char* name : {"LandMat_Scattering", "LandMat_ScatteringNightLight"}) {
    // The shared variant is registered once with each effect, not once per object.
    EXPECT_EQ(Count("scattering", "add", name), 1u) << name;
    EXPECT_EQ(Count("lighting", "add", name), 1u) << name;
  }
  EXPECT_EQ(Count("lighting", "add", "LandMat_DayNightSimple"), 1u);
}

TEST_F(EarthMaterialsWithBases, NightLightMaterialsGetTheDedicatedBases) {
  // A plain layer in the night-light set takes the day/night night-light
  // base instead of a light texture; in the scattering family the set
  // changes nothing for it.
  Cube("Continent_Sea", ObjectMaterial("SeaMat", "SimpleDiffuse", "Sea_G.dds"));
  Cube("Continent_Bump", Material("BumpMat", "Diffuse-Bump", {PassSpec{kVP, kFP, {"Diffuse", "Bump"}}}));
  Manager().AddNightLightMaterial("SeaMat");
  Manager().CreateScatteringMaterials(".*");
  Manager().CreateDayNightSimpleMaterials(".*");
  EXPECT_EQ(Names(Manager().GetObjectMaterials("Continent_Sea")),
            (std::vector<std::string>{"SeaMat", "SeaMat_Scattering", "SeaMat_DayNightSimple", "SeaMat_Scattering",
                                      "SeaMat_DayNightSimpleNightLight"}));
  // The dedicated base brings the night texture for Sea as well.
  EXPECT_EQ(UnitTexture("SeaMat_DayNightSimpleNightLight", "Night"), "Continents_GL.dds");
  // A bump layer outside the set has no night-light variant.
  EXPECT_EQ(Names(Manager().GetObjectMaterials("Continent_Bump")),
            (std::vector<std::string>{"BumpMat", "BumpMat_Scattering", "BumpMat_DayNightSimple",
                                      "BumpMat_Scattering", "BumpMat_DayNightSimple"}));
}

TEST_F(EarthMaterialsWithBases, AMissingDayNightLightBaseIsLoggedAndLeavesThePlainVariant) {
  // With this base gone, the day/night night-light variant cannot be made for LandMat.
  Ogre::MaterialManager::getSingleton().remove("SimpleDiffuseLightDayNight", "General");
  Cube("Continent_Land", ObjectMaterial("LandMat", "SimpleDiffuse", "Land_G.dds"));
  Manager().CreateDayNightSimpleMaterials(".*");
  // The logged text is compared exactly as the manager writes it.
  EXPECT_EQ(LogCount("Failed to clone material from DiffuseLightDayNight to LandMat_DayNightSimpleNightLight"), 1u);
  EXPECT_EQ(Names(Manager().GetObjectMaterials("Continent_Land")),
            (std::vector<std::string>{"LandMat", "LandMat_DayNightSimple", "LandMat_DayNightSimple"}));
}

TEST_F(EarthMaterials, CurrentsTakeTheirAlphaFromTheBlendOfTheirFirstUnit) {
  for (const char* name : {"CurrentsScattering", "CurrentsLighting"}) Material(name, "Base");
  Ogre::MaterialPtr currents = Material("CurrentsMat", "Currents", {PassSpec{kVP, kFP, {"Diffuse"}}});
  // The alpha written is 0.35, the second of the two values given here, not 0.9.
  currents->getTechnique(0)->getPass(0)->getTextureUnitState(0)->setAlphaOperation(
      Ogre::LBX_MODULATE, Ogre::LBS_MANUAL, Ogre::LBS_CURRENT, 0.9f, 0.35f);
  Cube("Current01", currents);
  Manager().CreateScatteringMaterials("Current.*");
  Manager().CreateDayNightSimpleMaterials("Current.*");
  EXPECT_EQ(Constant("CurrentsMat_Scattering", "alpha", false), std::vector<float>{0.35f});
  EXPECT_EQ(Constant("CurrentsMat_DayNightSimple", "alpha", false), std::vector<float>{0.35f});
}

TEST_F(EarthMaterials, StaticTextVariantsFollowThePassesOfTheText) {
  for (const char* name : {"StaticText3DScattering", "StaticText3DLighting"})
    Material(name, "Base", {PassSpec{kVP, kFP, {"Shadow"}}, PassSpec{kVP, kFP, {"Text"}}});
  // A manual texture, so the text material's second pass has a texture object to hand on.
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      "TextTexture", "General", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
  // One pass: the variant drops its shadow pass.
  Cube("StaticText1", Material("TextOne", "StaticText3D", {PassSpec{kVP, kFP, {"Text"}}}));
  // Two passes: the variant's second pass shows the text's texture.
  Cube("StaticText2", Material("TextTwo", "StaticText3D", {PassSpec{kVP, kFP, {"Shadow"}}, PassSpec{kVP, kFP, {"T"}}}));
  PassOf("TextTwo", 1)->getTextureUnitState(0)->setTexture(texture);
  Manager().CreateScatteringMaterials("StaticText.*");
  Manager().CreateDayNightSimpleMaterials("StaticText.*");
  for (const char* name : {"TextOne_Scattering", "TextOne_DayNightSimple"}) {
    ASSERT_NE(PassOf(name), nullptr) << name;
    // Built from the two-pass base, the variant of one-pass text still has one pass, with a "Text"
    // unit.
    EXPECT_EQ(Find(name)->getTechnique(0)->getNumPasses(), 1u) << name;
    EXPECT_NE(PassOf(name)->getTextureUnitState("Text"), nullptr) << name;
  }
  for (const char* name : {"TextTwo_Scattering", "TextTwo_DayNightSimple"}) {
    EXPECT_EQ(Find(name)->getTechnique(0)->getNumPasses(), 2u) << name;
    // The second pass of the variant must show the same texture object as the text's own second
    // pass.
    EXPECT_EQ(PassOf(name, 1)->getTextureUnitState(0)->_getTexturePtr(), texture) << name;
  }
}

TEST_F(EarthMaterialsWithBases, AMissingHeightBaseLeavesTheObjectItsOwnMaterialAndIsLoggedOnce) {
  Cube("Seam01", ObjectMaterial("AlphaMat", "DiffuseAlpha", "Sea_G.dds"));
  Cube("Seam02", ObjectMaterial("AlphaMat2", "DiffuseAlpha", "Sea_G.dds"));
  Cube("Seam03", ObjectMaterial("LandMat", "SimpleDiffuse", "Land_G.dds"));
  // Two calls over two objects of the kind with the missing base must produce a single log line.
  Manager().CreateHeightReduceMaterials("Seam.*");
  Manager().CreateHeightReduceMaterials("Seam.*");
  EXPECT_EQ(ogre().log().countPrefix("void CEarthMaterialManager::CreateHeightReduceMaterials(const std::string&): "
                                     "Base material DiffuseAlphaHeightReduction not found"),
            1u);
  EXPECT_EQ(Names(Manager().GetObjectMaterials("Seam01")), std::vector<std::string>{"AlphaMat"});
  Manager().SetHeightReductionEnabled(true);
  Manager().ApplyMaterialSet();
  // Under height reduction, objects of the missing kind keep their own material, while Seam03 gets
  // its variant.
  EXPECT_EQ(EntityMaterial("Seam01"), "AlphaMat");
  EXPECT_EQ(EntityMaterial("Seam02"), "AlphaMat2");
  EXPECT_EQ(EntityMaterial("Seam03"), "LandMat_HeightReduce");
}

// ---- constants -----------------------------------------------------------------------------

TEST_F(EarthMaterialsWithBases, WritesTheReliefHeightIntoEveryVariant) {
  StandardScene();
  CreateAll();
  Manager().UpdateHeightParameters();
  // {radius 100, factor 1, 0, 0} while height reduction is off.
  const std::vector<float> off = {100.0f, 1.0f, 0.0f, 0.0f};
  for (const char* name : {"LandMat_HeightReduce", "LandMat_Scattering", "LandMat_DayNightSimple",
                           "LandMat_ScatteringNightLight", "LandMat_DayNightSimpleNightLight", "GridMat"})
    EXPECT_EQ(Constant(name, "heightParameters", true), off) << name;
  // The initial material of a kind with its own base is not written.
  EXPECT_EQ(Constant("LandMat", "heightParameters", true), std::vector<float>(4, 0.0f));

  Manager().SetHeightReductionEnabled(true);
  Manager().UpdateHeightParameters();
  // With reduction on, the factor becomes the tuning value 0.3.
  EXPECT_EQ(Constant("LandMat_HeightReduce", "heightParameters", true),
            (std::vector<float>{100.0f, 0.3f, 0.0f, 0.0f}));
  // The key's link writes a new factor at once.
  m_Tuning->SetParameterValue("HeightReductionFactor", 0.5f);
  // The change reaches every variant, not only the height-reduce one.
  EXPECT_EQ(Constant("BumpMat_Scattering", "heightParameters", true),
            (std::vector<float>{100.0f, 0.5f, 0.0f, 0.0f}));
}

TEST_F(EarthMaterialsWithBases, WritesNightFogIntoDayNightVariantsOnly) {
  StandardScene();
  CreateAll();
  for (const char* name : {"LandMat_DayNightSimple", "LandMat_DayNightSimpleNightLight"}) {
    // The defaults 0.5 and 0.4 from the constructor.
    EXPECT_EQ(Constant(name, "fNightFogReduceFactor", true), std::vector<float>{0.5f}) << name;
    EXPECT_EQ(Constant(name, "fNightFogReduceLimit", true), std::vector<float>{0.4f}) << name;
  }
  m_Tuning->SetParameterValue("Atmosphere.Scattering.Objects.NightFogReduceFactor", 0.25f);
  EXPECT_EQ(Constant("SeaMat_DayNightSimple", "fNightFogReduceFactor", true), std::vector<float>{0.25f});
  // Scattering variants are never written, so theirs stays 0.
  EXPECT_EQ(Constant("LandMat_Scattering", "fNightFogReduceFactor", true), std::vector<float>{0.0f});
}

TEST_F(EarthMaterialsWithBases, WritesTheNightBorderlineIntoNightLightVariants) {
  // Set before the manager exists, so its links take these values.
  m_Tuning->GetOrCreateParameter("Atmosphere.NightLight.BorderlineStart", 0.1f);
  m_Tuning->GetOrCreateParameter("Atmosphere.NightLight.BorderlineWidth", 0.2f);
  StandardScene();
  CreateAll();
  // SeaMat_Scattering is listed because it fills Sea's night entry; BumpMat_Scattering has its own
  // night-light variant, so it is left unwritten.
  for (const char* name : {"LandMat_ScatteringNightLight", "BumpMat_DayNightSimpleNightLight", "SeaMat_Scattering"}) {
    EXPECT_EQ(Constant(name, "nightBorderlineAngleStart", false), std::vector<float>{0.1f}) << name;
    EXPECT_EQ(Constant(name, "nightBorderlineAngleWidth", false), std::vector<float>{0.2f}) << name;
    EXPECT_EQ(Constant(name, "nightBorderlinePower", false), std::vector<float>{1.0f}) << name;
  }
  EXPECT_EQ(Constant("BumpMat_Scattering", "nightBorderlinePower", false), std::vector<float>{0.0f});
  m_Tuning->SetParameterValue("Atmosphere.NightLight.BorderlinePower", 2.0f);
  // The power link rewrites the constant as soon as the key changes.
  EXPECT_EQ(Constant("LandMat_DayNightSimpleNightLight", "nightBorderlinePower", false), std::vector<float>{2.0f});
}

TEST_F(EarthMaterials, PassesWithoutTheProgramAreSkippedWithOneLine) {
  // The bases have a second pass without programs.
  for (const char* name : {"DiffuseScattering", "DiffuseHeightReduction", "SimpleDiffuseLightScattering"})
    Material(name, "Base", {PassSpec{kVP, kFP, {"Diffuse", "Light"}}, PassSpec{nullptr, nullptr, {}}});
  Cube("Continent_Land", ObjectMaterial("LandMat", "SimpleDiffuse", "Land_G.dds"));
  Manager().SetHeightReductionEnabled(true);
  EXPECT_NO_THROW(Manager().CreateScatteringMaterials(".*"));
  EXPECT_NO_THROW(Manager().CreateHeightReduceMaterials(".*"));
  EXPECT_NO_THROW(Manager().UpdateHeightParameters());
  EXPECT_NO_THROW(Manager().UpdateNightLightParameters());
  // Each skipped pass is logged twice: once when the variant is created and once by the explicit
  // call.
  EXPECT_EQ(LogCount("void CEarthMaterialManager::UpdateHeightParameters(): Pass 1 of LandMat_HeightReduce has no "
                     "vertex program."),
            2u);  // once by the create operation, once by the call
  EXPECT_EQ(LogCount("void CEarthMaterialManager::UpdateHeightParameters(): Pass 1 of LandMat_Scattering has no "
                     "vertex program."),
            2u);
  EXPECT_EQ(LogCount("void CEarthMaterialManager::UpdateNightLightParameters(): Pass 1 of "
                     "LandMat_ScatteringNightLight has no fragment program."),
            2u);
  // Pass 0 is still written despite the skipped pass.
  EXPECT_EQ(Constant("LandMat_HeightReduce", "heightParameters", true),
            (std::vector<float>{100.0f, 0.3f, 0.0f, 0.0f}));
}

// ---- applying ------------------------------------------------------------------------------

TEST_F(EarthMaterialsWithBases, EveryObjectShowsTheVariantOfTheLightingMode) {
  StandardScene();
  CreateAll();
  const struct {
    int mode;
    bool heightReduction;
    bool nightLights;
    // Order of the expected names: Land, Sea, Bump, Odd, Alpha, Grid.
    std::vector<std::string> expected;  // Land, Sea, Bump, Odd, Alpha, Grid
  } cases[] = {
      {1, false, true, {"LandMat", "SeaMat", "BumpMat", "OddMat", "AlphaMat", "GridMat"}},
      {1, true, true, {"LandMat_HeightReduce", "SeaMat_HeightReduce", "BumpMat_HeightReduce", "OddMat", "AlphaMat",
                       "GridMat"}},
      {2, false, false, {"LandMat_DayNightSimple", "SeaMat_DayNightSimple", "BumpMat_DayNightSimple", "OddMat",
                         "AlphaMat", "GridMat_DayNightSimple"}},
      {2, false, true, {"LandMat_DayNightSimpleNightLight", "SeaMat_DayNightSimple", "BumpMat_DayNightSimpleNightLight",
                        "OddMat", "AlphaMat", "GridMat_DayNightSimple"}},
      {3, false, false, {"LandMat_Scattering", "SeaMat_Scattering", "BumpMat_Scattering", "OddMat", "AlphaMat",
                         "GridMat_Scattering"}},
      {3, true, true, {"LandMat_ScatteringNightLight", "SeaMat_Scattering", "BumpMat_ScatteringNightLight", "OddMat",
                       "AlphaMat", "GridMat_Scattering"}},
      {1, false, false, {"LandMat", "SeaMat", "BumpMat", "OddMat", "AlphaMat", "GridMat"}},
  };
  const std::vector<std::string> objects = {"Continent_Land", "Continent_Sea",   "Continent_Bump",
                                            "Continent_Odd",  "Continent_Alpha", m_Grid};
  // Each case twice, so that every case also follows every other.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      Manager().SetLightingMode(c.mode);
      Manager().SetHeightReductionEnabled(c.heightReduction);
      Manager().SetNightLightsEnabled(c.nightLights);
      Manager().ApplyMaterialSet();
      std::vector<std::string> shown;
      for (const std::string& object : objects) shown.push_back(ObjectMaterialName(object));
      EXPECT_EQ(shown, c.expected) << "mode " << c.mode << " height " << c.heightReduction << " lights "
                                   << c.nightLights;
    }
  }
  // The two-part entity was never touched.
  Ogre::Entity* two = ogre().sceneManager()->getEntity("Continent_Two");
  // The unregistered two-part entity keeps LandMat on both parts throughout.
  EXPECT_EQ(two->getSubEntity(0)->getMaterialName(), "LandMat");
  EXPECT_EQ(two->getSubEntity(1)->getMaterialName(), "LandMat");
  EXPECT_EQ(ogre().log().countPrefix("void CEarthMaterialManager::ApplyMaterialSet(): Object not found"), 0u);
}

TEST_F(EarthMaterialsWithBases, SettersApplyNothingByThemselves) {
  StandardScene();
  CreateAll();
  Manager().SetLightingMode(3);
  Manager().SetNightLightsEnabled(false);
  // The setters only store their values; the material changes only on ApplyMaterialSet.
  EXPECT_EQ(EntityMaterial("Continent_Land"), "LandMat");
  Manager().ApplyMaterialSet();
  EXPECT_EQ(EntityMaterial("Continent_Land"), "LandMat_Scattering");
}

TEST_F(EarthMaterialsWithBases, ObjectsWithoutNightLightsKeepThePlainVariantUnderHeightReduction) {
  StandardScene();
  CreateAll();
  Manager().AddNoNightLightObject("Continent_Land");
  // An unknown name is accepted and has no effect.
  Manager().AddNoNightLightObject("NoSuchObject");
  Manager().SetLightingMode(3);
  Manager().ApplyMaterialSet();
  // Without height reduction the object still gets its night-light variant.
  EXPECT_EQ(EntityMaterial("Continent_Land"), "LandMat_ScatteringNightLight");
  Manager().SetHeightReductionEnabled(true);
  Manager().ApplyMaterialSet();
  // Only under height reduction does the set drop the night-light variant; Bump, outside the set,
  // keeps its own.
  EXPECT_EQ(EntityMaterial("Continent_Land"), "LandMat_Scattering");
  EXPECT_EQ(EntityMaterial("Continent_Bump"), "BumpMat_ScatteringNightLight");
  Manager().SetLightingMode(2);
  Manager().ApplyMaterialSet();
  EXPECT_EQ(EntityMaterial("Continent_Land"), "LandMat_DayNightSimple");
}

TEST_F(EarthMaterialsWithBases, SwitchingModesBackAndForthLeavesNoMaterialBehind) {
  // Taken before the scene, so the removal below must also take the objects' initial materials.
  const std::set<std::string> before = MaterialNames();
  StandardScene();
  const std::set<std::string> withObjects = MaterialNames();
  CreateAll();
  for (int mode : {2, 3, 1, 3, 2, 1}) {
    Manager().SetLightingMode(mode);
    Manager().ApplyMaterialSet();
  }
  Manager().RemoveObjects(".*");
  // Every variant is gone, and so are the initial materials of the
  // registered objects.
  EXPECT_EQ(MaterialNames(), before);
  EXPECT_NE(withObjects, before);
  EXPECT_TRUE(Registered(*m_Scattering).empty());
  EXPECT_TRUE(Registered(*m_Lighting).empty());
  EXPECT_TRUE(Manager().GetObjectMaterials("Continent_Land").empty());

  // And the cycle can start again from the objects' current materials.
  effectsrecorder::Clear();
  // One object gets one scattering registration; no night variant follows, since Sea has no light
  // texture.
  Manager().CreateScatteringMaterials("Continent_Sea");
  EXPECT_EQ(Count("scattering", "add"), 1u);
}

// ---- objects leaving -----------------------------------------------------------------------

TEST_F(EarthMaterialsWithBases, ForgetsObjectsThatLeftTheScene) {
  StandardScene();
  CreateAll();
  ogre().sceneManager()->destroyEntity("Continent_Land");
  effectsrecorder::Clear();
  // Only the missing object is dropped: its variants are unregistered from both effects but stay
  // in the material manager.
  Manager().RemoveMissingObjects();
  EXPECT_TRUE(Manager().GetObjectMaterials("Continent_Land").empty());
  EXPECT_FALSE(Manager().GetObjectMaterials("Continent_Sea").empty());
  // Unregistered from both effects, kept in OGRE.
  for (const char* name : {"LandMat_Scattering", "LandMat_ScatteringNightLight", "LandMat_DayNightSimple",
                           "LandMat_DayNightSimpleNightLight"}) {
    EXPECT_EQ(Count("scattering", "remove", name), 1u) << name;
    EXPECT_EQ(Count("lighting", "remove", name), 1u) << name;
    EXPECT_TRUE(Find(name)) << name;
  }
  EXPECT_EQ(Count("", "remove", "SeaMat_Scattering"), 0u);
  const std::vector<std::string> lighting = Registered(*m_Lighting);
  EXPECT_EQ(std::count(lighting.begin(), lighting.end(), "LandMat_Scattering"), 0);
  // Sea's registration is untouched.
  EXPECT_EQ(std::count(lighting.begin(), lighting.end(), "SeaMat_Scattering"), 1);
}

TEST_F(EarthMaterialsWithBases, ApplyingLogsAndDropsObjectsThatLeftTheScene) {
  StandardScene();
  CreateAll();
  ogre().sceneManager()->destroyEntity("Continent_Sea");
  // A removed line must be reported just like a removed entity.
  ogre().sceneManager()->extractMovableObject(m_Grid, "SimpleRenderable");
  Manager().SetLightingMode(3);
  Manager().ApplyMaterialSet();
  EXPECT_EQ(LogCount(Logged(kNotFound, "Continent_Sea")), 1u);
  EXPECT_EQ(LogCount(Logged(kNotFound, m_Grid)), 1u);
  EXPECT_TRUE(Manager().GetObjectMaterials("Continent_Sea").empty());
  EXPECT_TRUE(Manager().GetObjectMaterials(m_Grid).empty());
  EXPECT_EQ(EntityMaterial("Continent_Land"), "LandMat_ScatteringNightLight");
  Manager().ApplyMaterialSet();
  // A dropped object is not reported again on the next apply.
  EXPECT_EQ(LogCount(Logged(kNotFound, "Continent_Sea")), 1u);
}

TEST_F(EarthMaterialsWithBases, AVariantSharedWithARemainingObjectStaysRegistered) {
  Ogre::MaterialPtr land = ObjectMaterial("LandMat", "SimpleDiffuse", "Land_G.dds");
  Cube("Continent_A", land);
  Cube("Continent_B", land);
  Cube("Other_C", land);
  Manager().CreateScatteringMaterials(".*");
  ogre().sceneManager()->destroyEntity("Continent_A");
  Manager().RemoveMissingObjects();
  // Continent_B and Other_C still use the variants, so nothing is unregistered.
  EXPECT_EQ(Count("", "remove"), 0u);
  // The two registrations are LandMat_Scattering and LandMat_ScatteringNightLight.
  EXPECT_EQ(Registered(*m_Scattering).size(), 2u);

  // Removing one user by pattern keeps the material for the other.
  Manager().RemoveObjects("Continent_.*");
  EXPECT_TRUE(Find("LandMat_Scattering"));
  EXPECT_TRUE(Find("LandMat"));
  EXPECT_EQ(Registered(*m_Scattering).size(), 2u);
  // The last user is gone: the variants, the initial material and both registrations are removed.
  Manager().RemoveObjects("Other_.*");
  EXPECT_FALSE(Find("LandMat_Scattering"));
  EXPECT_FALSE(Find("LandMat_ScatteringNightLight"));
  EXPECT_FALSE(Find("LandMat"));
  EXPECT_TRUE(Registered(*m_Scattering).empty());
  EXPECT_TRUE(Registered(*m_Lighting).empty());
}

TEST_F(EarthMaterialsWithBases, RemoveObjectsTakesOnlyMatchingNames) {
  StandardScene();
  CreateAll();
  Manager().RemoveObjects("Continent_(Land|Bump)");
  EXPECT_TRUE(Manager().GetObjectMaterials("Continent_Land").empty());
  EXPECT_TRUE(Manager().GetObjectMaterials("Continent_Bump").empty());
  // Sea keeps all six entries, and its registrations are untouched.
  EXPECT_EQ(Manager().GetObjectMaterials("Continent_Sea").size(), 6u);
  EXPECT_FALSE(Find("BumpMat_HeightReduce"));
  EXPECT_FALSE(Find("BumpMat_DayNightSimpleNightLight"));
  EXPECT_TRUE(Find("SeaMat_HeightReduce"));
  EXPECT_EQ(Count("scattering", "remove", "SeaMat_Scattering"), 0u);
}

// ---- light textures ------------------------------------------------------------------------

TEST(LightTextureNames, TriesTheLightNameBeforeTheSuffixedName) {
  const struct {
    const char* diffuse;
    // The last "_" part is replaced by "Light" first, then "_Light" is added to the whole stem,
    // and the extension is kept: "a_b_c" gives "a_b_Light", then "a_b_c_Light". Without an "_",
    // the first candidate is just "Light".
    std::vector<std::string> tries;
  } cases[] = {
      {"Continents_GL.dds", {"Continents_Light.dds", "Continents_GL_Light.dds"}},
      {"Land", {"Light", "Land_Light"}},
      {"Land.png", {"Light.png", "Land_Light.png"}},
      {"a_b_c", {"a_b_Light", "a_b_c_Light"}},
      {"North America_G.tga", {"North America_Light.tga", "North America_G_Light.tga"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CEarthMaterialManager::LightTextureCandidates(c.diffuse), c.tries) << c.diffuse;
}

TEST_F(EarthMaterials, FindsTheFirstLightTextureThatResolves) {
  std::string resolved;
  // "Land_Light.dds" is the first candidate and exists in the fixture folder.
  EXPECT_TRUE(CEarthMaterialManager::FindLightTexture("Land_G.dds", resolved));
  EXPECT_EQ(resolved, "Land_Light.dds");
  // Neither "Sea_Light.dds" nor "Sea_G_Light.dds" exists, and an empty name resolves to nothing.
  EXPECT_FALSE(CEarthMaterialManager::FindLightTexture("Sea_G.dds", resolved));
  EXPECT_FALSE(CEarthMaterialManager::FindLightTexture("", resolved));
}

}  // namespace
