// The lit globe materials and the atmosphere's materials from the built
// Resources.dat: every pass has both programs, they compile and link under
// the GL render system, technique 0 carries the kind, and the constants the
// lighting, scattering and scene code write are live uniforms of the linked
// programs (unused ones would be dropped and their writes lost). Then small
// renders: the day side of a globe is brighter than its night side, the
// scattering variant gives the globe a bluish rim, the height reduction
// pulls the relief down, and the atmosphere ring glows around a dark hole.
// The night-light bases add their lights on the night side only, shaped by
// the borderline constants, and find the globe's lights map by direction.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "Engine/SceneLoader/SceneLoader.h"
#include "support/OgreFixtures.h"

namespace {

constexpr float kRadius = 18531.689f;

// GL entry points, looked up through GLX so that nothing links against GL.
struct GL {
  using GetProcAddress = void* (*)(const unsigned char*);
  using GetIntegerv = void (*)(unsigned, int*);
  using GetProgramPipelineiv = void (*)(unsigned, unsigned, int*);
  using GetUniformLocation = int (*)(unsigned, const char*);

  GetIntegerv getIntegerv = nullptr;
  GetProgramPipelineiv getProgramPipelineiv = nullptr;
  GetUniformLocation getUniformLocation = nullptr;

  GL() {
    auto proc = reinterpret_cast<GetProcAddress>(dlsym(RTLD_DEFAULT, "glXGetProcAddressARB"));
    if (!proc) return;
    getIntegerv = reinterpret_cast<GetIntegerv>(proc(reinterpret_cast<const unsigned char*>("glGetIntegerv")));
    getProgramPipelineiv = reinterpret_cast<GetProgramPipelineiv>(
        proc(reinterpret_cast<const unsigned char*>("glGetProgramPipelineiv")));
    getUniformLocation =
        reinterpret_cast<GetUniformLocation>(proc(reinterpret_cast<const unsigned char*>("glGetUniformLocation")));
  }
  bool ok() const { return getIntegerv && getProgramPipelineiv && getUniformLocation; }
};

constexpr unsigned kCurrentProgram = 0x8B8D;
constexpr unsigned kProgramPipelineBinding = 0x825A;
constexpr unsigned kVertexShader = 0x8B31;
constexpr unsigned kFragmentShader = 0x8B30;

// The GL programs in use while a render queue group is drawn: one linked
// program for both stages, or one per stage in a pipeline.
class ProgramProbe : public Ogre::RenderQueueListener {
 public:
  explicit ProgramProbe(const GL& gl) : m_GL(gl) {}
  void renderQueueEnded(Ogre::uint8 group, const Ogre::String&, bool&) override {
    if (group != Ogre::RENDER_QUEUE_MAIN || m_Seen) return;
    m_Seen = true;
    int program = 0;
    m_GL.getIntegerv(kCurrentProgram, &program);
    if (program) {
      vertex = fragment = static_cast<unsigned>(program);
      return;
    }
    int pipeline = 0;
    m_GL.getIntegerv(kProgramPipelineBinding, &pipeline);
    if (!pipeline) return;
    int vp = 0, fp = 0;
    m_GL.getProgramPipelineiv(static_cast<unsigned>(pipeline), kVertexShader, &vp);
    m_GL.getProgramPipelineiv(static_cast<unsigned>(pipeline), kFragmentShader, &fp);
    vertex = static_cast<unsigned>(vp);
    fragment = static_cast<unsigned>(fp);
  }
  void reset() {
    m_Seen = false;
    vertex = fragment = 0;
  }
  bool live(unsigned program, const std::string& name) const {
    return program && m_GL.getUniformLocation(program, name.c_str()) >= 0;
  }

  unsigned vertex = 0, fragment = 0;

 private:
  const GL& m_GL;
  bool m_Seen = false;
};

class LightingMaterialsTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    if (HasFailure() || IsSkipped()) return;
    ogre().root()->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(std::string(QM_BIN_DIR) + "/Resources.dat", "Zip", "General");
    groups.initialiseResourceGroup("General");
    m_Target = ogre().renderTexture("LightingTarget", 64, 64);
    Ogre::SceneManager* sm = ogre().sceneManager();
    m_Camera = sm->createCamera("LightingCamera");
    m_Camera->setNearClipDistance(100);
    m_Camera->setFarClipDistance(500000);
    m_Camera->setFOVy(Ogre::Degree(45));
    m_Camera->setAspectRatio(1.0f);
    m_CameraNode = sm->getRootSceneNode()->createChildSceneNode();
    m_CameraNode->attachObject(m_Camera);
    Ogre::Viewport* vp = m_Target->addViewport(m_Camera);
    vp->setBackgroundColour(Ogre::ColourValue::Black);
    vp->setOverlaysEnabled(false);
    m_Sun = sm->createLight("Sun");
    m_Sun->setType(Ogre::Light::LT_DIRECTIONAL);
    sm->getRootSceneNode()->createChildSceneNode()->attachObject(m_Sun);
    // A plain mid-grey texture for the Diffuse units; flat normals for Bump.
    MakeTexture("Grey", Ogre::ColourValue(0.6f, 0.6f, 0.6f, 1.0f));
    MakeTexture("Flat", Ogre::ColourValue(0.5f, 0.5f, 1.0f, 1.0f));
  }
  void TearDown() override {
    m_Materials.clear();
    qmtest::OgreGLTest::TearDown();
  }

  void MakeTexture(const std::string& name, const Ogre::ColourValue& colour) {
    Ogre::Image image(Ogre::PF_BYTE_RGBA, 4, 4);
    for (unsigned y = 0; y < 4; ++y)
      for (unsigned x = 0; x < 4; ++x) image.setColourAt(colour, x, y, 0);
    Ogre::TextureManager::getSingleton().loadImage(name, "General", image);
  }

  // A sphere of the globe's radius at the origin (the prefab sphere has
  // radius 50), with tangents for the bump-mapped kinds.
  Ogre::Entity* Globe(const std::string& material, float radius = kRadius) {
    Ogre::SceneManager* sm = ogre().sceneManager();
    Ogre::Entity* entity = sm->createEntity(Ogre::SceneManager::PT_SPHERE);
    entity->getMesh()->buildTangentVectors();
    entity->setMaterial(Use(material));
    Ogre::SceneNode* node = sm->getRootSceneNode()->createChildSceneNode();
    node->setScale(Ogre::Vector3(radius / 50.0f));
    node->attachObject(entity);
    return entity;
  }

  // A copy of the material with a grey Diffuse and Alpha texture and a flat
  // Bump map; the atmosphere keeps its glow.
  Ogre::MaterialPtr Use(const std::string& name) {
    Ogre::MaterialPtr base = Ogre::MaterialManager::getSingleton().getByName(name);
    EXPECT_TRUE(base) << name;
    if (!base) return Ogre::MaterialManager::getSingleton().getDefaultMaterial();
    Ogre::MaterialPtr copy = base->clone(name + "_Test" + std::to_string(m_Materials.size()));
    const bool atmosphere = name.find("Atmosphere") != std::string::npos;
    for (Ogre::TextureUnitState* unit : copy->getTechnique(0)->getPass(0)->getTextureUnitStates()) {
      if (unit->getName() == "Bump")
        unit->setTextureName("Flat");
      else if (!atmosphere)
        unit->setTextureName("Grey");
    }
    copy->load();
    m_Materials.push_back(copy);
    return copy;
  }

  void LookFrom(const Ogre::Vector3& position, const Ogre::Vector3& up = Ogre::Vector3::UNIT_Y) {
    m_CameraNode->setPosition(position);
    m_CameraNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    m_Camera->setFixedYawAxis(true, up);
    m_CameraNode->setFixedYawAxis(true, up);
    m_CameraNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  }

  std::vector<Ogre::ColourValue> Pixels() { return ogre().readPixels(m_Target); }
  static Ogre::ColourValue At(const std::vector<Ogre::ColourValue>& pixels, int x, int y) {
    return pixels.at(static_cast<size_t>(y) * 64 + static_cast<size_t>(x));
  }

  Ogre::RenderTexture* m_Target = nullptr;
  Ogre::Camera* m_Camera = nullptr;
  Ogre::SceneNode* m_CameraNode = nullptr;
  Ogre::Light* m_Sun = nullptr;
  std::vector<Ogre::MaterialPtr> m_Materials;
};

const std::vector<std::string> kLighting = {"v3LightCol",        "v4AmbientColor",         "v4DayAmbientColor",
                                            "v4FogNightAmbientColor", "v3AngleContortionColor", "fTerminatorOffset",
                                            "fTerminatorClarity"};
const std::vector<std::string> kScattering = {
    "gtemp",          "two_g",    "g2_add1",      "v3InvWavelengthK4PI", "v3InvWavelengthKrESun",
    "KmESun",         "heightParameters", "v4RadiusValues", "v3ScaleM", "v3ScaleR",
    "fStartDepthR",   "fStartDepthM",     "fStartFadingHeight", "fNightFogReduceFactor", "fNightFogReduceLimit"};
const std::vector<std::string> kNightFog = {"heightParameters", "fNightFogReduceFactor", "fNightFogReduceLimit"};

struct Expectation {
  std::string material;
  std::string technique;
  std::vector<std::string> units;
  std::vector<std::string> vertexUniforms;
  std::vector<std::string> fragmentUniforms;
};

std::vector<Expectation> Expectations() {
  const struct {
    std::string prefix;
    std::string kind;
    std::vector<std::string> units;
  } kinds[] = {{"Diffuse", "SimpleDiffuse", {"Diffuse"}},
               {"DiffuseAlpha", "DiffuseAlpha", {"Diffuse"}},
               {"Diffuse-Alpha", "Diffuse-Alpha", {"Diffuse", "Alpha"}},
               {"Diffuse-Bump", "Diffuse-Bump", {"Diffuse", "Bump"}}};
  std::vector<Expectation> rows;
  for (const auto& k : kinds) {
    rows.push_back({k.prefix + "DayNight", k.kind, k.units, kNightFog, kLighting});
    rows.push_back({k.prefix + "Scattering", k.kind, k.units, kScattering, kLighting});
    rows.push_back({k.prefix + "HeightReduction", k.kind, k.units, {"heightParameters"}, {}});
  }
  const std::vector<std::string> ring = {"v3AngleContortion", "heightParameters"};
  rows.push_back({"AtmosphereSimple", "AtmosphereSimple", {"Diffuse"}, ring, {"alpha"}});
  rows.push_back({"DayNightAtmosphere", "DayNightAtmosphere", {"Diffuse"}, ring, {"alpha"}});
  std::vector<std::string> sky = kScattering;
  sky.push_back("v3AngleContortion");
  rows.push_back({"ScatteringAtmosphere", "ScatteringAtmosphere", {}, sky, {"alpha"}});

  // The night-light bases: the lit constants, the lights' sampler and the
  // three borderline constants.
  auto nightLighting = [](const char* sampler) {
    std::vector<std::string> names = kLighting;
    names.insert(names.end(), {sampler, "nightBorderlineAngleStart", "nightBorderlineAngleWidth",
                               "nightBorderlinePower"});
    return names;
  };
  for (const auto& k : {std::make_pair("SimpleDiffuse", "SimpleDiffuse"), std::make_pair("DiffuseAlpha", "DiffuseAlpha")}) {
    rows.push_back({std::string(k.first) + "LightDayNight", k.second, {"Diffuse", "Light"}, kNightFog,
                    nightLighting("lightMap")});
    rows.push_back({std::string(k.first) + "LightScattering", k.second, {"Diffuse", "Light"}, kScattering,
                    nightLighting("lightMap")});
  }
  rows.push_back({"DiffuseDayNightSimpleNightLight", "SimpleDiffuse", {"Diffuse", "Night"}, kNightFog,
                  nightLighting("nightMap")});
  rows.push_back({"Diffuse-BumpDayNightSimpleNightLight", "Diffuse-Bump", {"Diffuse", "Bump", "Night"}, kNightFog,
                  nightLighting("nightMap")});
  rows.push_back({"Diffuse-BumpScatteringNightLight", "Diffuse-Bump", {"Diffuse", "Bump", "Night"}, kScattering,
                  nightLighting("nightMap")});
  return rows;
}

TEST_F(LightingMaterialsTest, EveryMaterialLinksAndKeepsTheConstantsItIsGiven) {
  GL gl;
  ASSERT_TRUE(gl.ok());
  ProgramProbe probe(gl);
  Ogre::SceneManager* sm = ogre().sceneManager();
  sm->addRenderQueueListener(&probe);
  LookFrom(Ogre::Vector3(0, 0, 3 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(0, 0, -1));

  for (const Expectation& e : Expectations()) {
    SCOPED_TRACE(e.material);
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(e.material);
    ASSERT_TRUE(material);
    material->load();
    ASSERT_GT(material->getNumTechniques(), 0u);
    Ogre::Technique* technique = material->getTechnique(0);
    EXPECT_EQ(technique->getName(), e.technique);
    ASSERT_GT(technique->getNumPasses(), 0u);
    for (Ogre::Pass* pass : technique->getPasses()) {
      ASSERT_TRUE(pass->hasVertexProgram());
      ASSERT_TRUE(pass->hasFragmentProgram());
      EXPECT_FALSE(pass->getVertexProgram()->hasCompileError());
      EXPECT_FALSE(pass->getFragmentProgram()->hasCompileError());
    }
    Ogre::Pass* pass = technique->getPass(0);
    for (const std::string& unit : e.units) EXPECT_NE(pass->getTextureUnitState(unit), nullptr) << unit;
    EXPECT_EQ(pass->getNumTextureUnitStates(), e.units.size());

    Ogre::Entity* globe = Globe(e.material);
    probe.reset();
    Pixels();
    ASSERT_NE(probe.vertex, 0u) << "no linked program";
    for (const std::string& name : e.vertexUniforms)
      EXPECT_TRUE(probe.live(probe.vertex, name)) << "vertex program lacks " << name;
    for (const std::string& name : e.fragmentUniforms)
      EXPECT_TRUE(probe.live(probe.fragment, name)) << "fragment program lacks " << name;
    Ogre::SceneNode* node = globe->getParentSceneNode();
    node->detachAllObjects();
    sm->destroyEntity(globe);
    sm->destroySceneNode(node);
  }
  sm->removeRenderQueueListener(&probe);
  for (const std::string& line : ogre().log().lines())
    EXPECT_EQ(line.find("link"), std::string::npos) << line;
}

float Brightness(const Ogre::ColourValue& c) { return c.r + c.g + c.b; }
float Luminance(const Ogre::ColourValue& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

TEST_F(LightingMaterialsTest, DayNightLightsTheSideFacingTheSun) {
  // Seen from +Z with the Sun toward +X: the right half is day.
  LookFrom(Ogre::Vector3(0, 0, 3 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(-1, 0, 0));
  for (const char* name : {"DiffuseDayNight", "Diffuse-BumpDayNight", "DiffuseScattering"}) {
    SCOPED_TRACE(name);
    Ogre::Entity* globe = Globe(name);
    const auto pixels = Pixels();
    const float day = Luminance(At(pixels, 56, 32)), night = Luminance(At(pixels, 8, 32));
    EXPECT_GT(day, 0.3f);
    EXPECT_GT(day, 1.5f * night) << "day " << day << ", night " << night;
    globe->setVisible(false);
  }
}

TEST_F(LightingMaterialsTest, TerminatorFollowsItsClarityAndOffset) {
  // Seen from +Z with the Sun toward +X. A point a third of the way into the
  // day side is in full daylight with a sharp terminator and in twilight
  // with the default one; an offset moves daylight onto the night side.
  LookFrom(Ogre::Vector3(0, 0, 3 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(-1, 0, 0));
  Ogre::Entity* globe = Globe("DiffuseDayNight");
  // Both programs carry the terminator, as the lighting service writes it.
  Ogre::Pass* pass = globe->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
  auto colourAt = [&](float clarity, float offset, int x) {
    for (const auto& params : {pass->getVertexProgramParameters(), pass->getFragmentProgramParameters()}) {
      params->setNamedConstant("fTerminatorClarity", clarity);
      params->setNamedConstant("fTerminatorOffset", offset);
    }
    return At(Pixels(), x, 32);
  };
  const float fullDay = Luminance(colourAt(1, 0, 58));
  const float night = Luminance(colourAt(1, 0, 6));
  EXPECT_GT(Luminance(colourAt(6, 0, 41)), Luminance(colourAt(1, 0, 41)) + 0.05f);
  EXPECT_NEAR(Luminance(colourAt(6, 0, 41)), fullDay, 0.06f);
  // Twilight is redder than the blue night.
  EXPECT_GT(colourAt(1, 0.8f, 22).r, colourAt(1, 0, 22).r + 0.1f);
  EXPECT_NEAR(Luminance(colourAt(1, -1, 58)), night, 0.03f) << "the offset can put all in night";
}

TEST_F(LightingMaterialsTest, ScatteringGivesTheLitGlobeABluishRim) {
  // The Sun behind the camera: the whole disc is lit. The disc's radius is
  // about 27 pixels.
  LookFrom(Ogre::Vector3(0, 0, 3 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(0, 0, -1));
  Globe("DiffuseScattering");
  const auto pixels = Pixels();
  const Ogre::ColourValue centre = At(pixels, 32, 32);
  Ogre::ColourValue rim = Ogre::ColourValue::Black;
  for (int x = 32; x < 64; ++x)
    if (Brightness(At(pixels, x, 32)) > 0.05f) rim = At(pixels, x, 32);
  EXPECT_GT(rim.b, rim.r + 0.1f) << rim;
  EXPECT_GT(rim.b / std::max(rim.r, 0.01f), centre.b / std::max(centre.r, 0.01f)) << rim << " / " << centre;

  // Without scattering the same rim stays closer to the grey texture.
  Ogre::ColourValue plain;
  {
    Ogre::SceneManager* sm = ogre().sceneManager();
    sm->destroyAllEntities();
    Globe("DiffuseDayNight");
    const auto p = Pixels();
    plain = At(p, 32, 32);
  }
  EXPECT_GT(centre.b - centre.r, plain.b - plain.r - 0.02f);
}

TEST_F(LightingMaterialsTest, HeightReductionPullsTheReliefTowardTheSphere) {
  // A shell 20 % above the sphere, seen from 4 R: its outline lies about 24
  // pixels from the middle, the sphere's about 20. A pixel 22.5 pixels out
  // is covered while the shell keeps its height and left dark once the
  // reduction brings it down to 5 % or to the sphere itself.
  LookFrom(Ogre::Vector3(0, 0, 4 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(0, 0, -1));
  const struct {
    float h;
    bool covered;
  } cases[] = {{1.0f, true}, {0.25f, false}, {0.0f, false}};
  Ogre::SceneManager* sm = ogre().sceneManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    sm->destroyAllEntities();
    Ogre::Entity* shell = Globe("DiffuseHeightReduction", 1.2f * kRadius);
    shell->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters()->setNamedConstant(
        "heightParameters", Ogre::Vector4(kRadius, c.h, 0, 0));
    const auto pixels = Pixels();
    EXPECT_EQ(Brightness(At(pixels, 54, 32)) > 0.02f, c.covered);
    EXPECT_EQ(Brightness(At(pixels, 32, 54)) > 0.02f, c.covered);
    EXPECT_GT(Brightness(At(pixels, 32, 32)), 0.1f);
  }
}

TEST_F(LightingMaterialsTest, AtmosphereSceneGlowsAroundTheGlobe) {
  Ogre::SceneManager* sm = ogre().sceneManager();
  CSceneLoader loader;
  loader.Load("atmosphere.SSS", sm);
  ASSERT_TRUE(sm->hasEntity("bb2_Atmosphere01"));
  Ogre::Entity* ring = sm->getEntity("bb2_Atmosphere01");
  ASSERT_NE(ring->getParentSceneNode(), nullptr);
  EXPECT_EQ(ring->getParentSceneNode()->getName(), "bb2_Atmosphere01");
  const Ogre::AxisAlignedBox box = ring->getMesh()->getBounds();
  EXPECT_NEAR(box.getMaximum().y - box.getMinimum().y, 0.0f, 1e-3f);
  EXPECT_GT(box.getMaximum().x, 1.01f * kRadius);
  EXPECT_LT(box.getMaximum().x, 1.1f * kRadius);
  Ogre::TextureUnitState* unit =
      ring->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse");
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->getTextureName(), "AtmosphereGlow.png");

  // The ring faces a camera below it (local Y toward the globe's centre);
  // with the simple and the day/night material it glows around a dark
  // middle.
  LookFrom(Ogre::Vector3(0, -3 * kRadius, 0), Ogre::Vector3::UNIT_Z);
  m_Sun->setDirection(Ogre::Vector3(-1, 0, 0));
  for (const char* name : {"AtmosphereSimple", "DayNightAtmosphere"}) {
    SCOPED_TRACE(name);
    ring->setMaterial(Use(name));
    Ogre::GpuProgramParametersSharedPtr params =
        ring->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    const float s = 1.0f / 3.0f, c = std::sqrt(1.0f - s * s);
    params->setNamedConstant("v3AngleContortion", Ogre::Vector3(s, c, 1 - c));
    params->setNamedConstant("heightParameters", Ogre::Vector4(kRadius, 1, 0, 0));
    const auto pixels = Pixels();
    EXPECT_LT(Brightness(At(pixels, 32, 32)), 0.01f);
    float brightest = 0;
    for (const Ogre::ColourValue& p : pixels) brightest = std::max(brightest, Brightness(p));
    EXPECT_GT(brightest, 0.3f);
  }
}

// Each night-light base beside the base it lights up at night.
const struct NightPair {
  const char* night;
  const char* plain;
  const char* unit;
} kNightPairs[] = {
    {"SimpleDiffuseLightDayNight", "DiffuseDayNight", "Light"},
    {"SimpleDiffuseLightScattering", "DiffuseScattering", "Light"},
    {"DiffuseAlphaLightDayNight", "DiffuseAlphaDayNight", "Light"},
    {"DiffuseAlphaLightScattering", "DiffuseAlphaScattering", "Light"},
    {"DiffuseDayNightSimpleNightLight", "DiffuseDayNight", "Night"},
    {"Diffuse-BumpDayNightSimpleNightLight", "Diffuse-BumpDayNight", "Night"},
    {"Diffuse-BumpScatteringNightLight", "Diffuse-BumpScattering", "Night"},
};

class NightLightsTest : public LightingMaterialsTest {
 protected:
  // A globe of the material with `lights` in its lights unit.
  Ogre::Entity* LitGlobe(const std::string& material, const std::string& unit, const std::string& lights) {
    Ogre::Entity* globe = Globe(material);
    Ogre::TextureUnitState* state = Pass(globe)->getTextureUnitState(unit);
    EXPECT_NE(state, nullptr) << material << " has no unit " << unit;
    if (state) state->setTextureName(lights);
    return globe;
  }
  static Ogre::Pass* Pass(Ogre::Entity* entity) {
    return entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
  }
  static void SetBorderline(Ogre::Entity* entity, float start, float width, float power) {
    const Ogre::GpuProgramParametersSharedPtr params = Pass(entity)->getFragmentProgramParameters();
    params->setNamedConstant("nightBorderlineAngleStart", start);
    params->setNamedConstant("nightBorderlineAngleWidth", width);
    params->setNamedConstant("nightBorderlinePower", power);
  }
  // Luminance along the middle row.
  std::vector<float> Row() {
    const auto pixels = Pixels();
    std::vector<float> row;
    for (int x = 0; x < 64; ++x) row.push_back(Luminance(At(pixels, x, 32)));
    return row;
  }
};

TEST_F(NightLightsTest, LightsShineOnTheNightSideAndVanishByDay) {
  // Seen from +Z with the Sun toward +X: the left half is night. White
  // lights lift the night side well above the plain base's and leave the day
  // side as it was.
  MakeTexture("WhiteLights", Ogre::ColourValue::White);
  LookFrom(Ogre::Vector3(0, 0, 3 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(-1, 0, 0));
  Ogre::SceneManager* sm = ogre().sceneManager();
  for (const NightPair& pair : kNightPairs) {
    SCOPED_TRACE(pair.night);
    sm->destroyAllEntities();
    Globe(pair.plain);
    const std::vector<float> plain = Row();
    sm->destroyAllEntities();
    LitGlobe(pair.night, pair.unit, "WhiteLights");
    const std::vector<float> lit = Row();
    for (int x : {8, 14, 20}) EXPECT_GT(lit[x], plain[x] + 0.3f) << "night at " << x;
    for (int x : {44, 50, 56}) EXPECT_NEAR(lit[x], plain[x], 0.03f) << "day at " << x;
  }
}

TEST_F(NightLightsTest, BorderlineConstantsShapeWhereTheLightsRise) {
  // Share of white lights along the middle row, as the lit globe's
  // luminance less that of the same globe whose lights start beyond the
  // darkest night (start -1). The Sun's height runs from about -0.9 at
  // x = 8 through 0 at x = 32 to +0.9 at x = 56.
  MakeTexture("WhiteLights", Ogre::ColourValue::White);
  LookFrom(Ogre::Vector3(0, 0, 3 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(-1, 0, 0));
  Ogre::Entity* globe = LitGlobe("DiffuseDayNightSimpleNightLight", "Night", "WhiteLights");
  SetBorderline(globe, -1.0f, 0.0f, 1.0f);
  const std::vector<float> dark = Row();
  const struct {
    const char* name;
    float start, width, power;
    int x;
    float low, high;  // bounds of the share there
  } cases[] = {
      {"deep night, defaults", 0.0f, 0.2f, 1.0f, 8, 0.9f, 1.1f},
      {"just past the terminator, rising", 0.0f, 0.2f, 1.0f, 30, 0.1f, 0.8f},
      {"day side, none", 0.0f, 0.2f, 1.0f, 44, -0.02f, 0.02f},
      {"start moved into the night: none before it", -0.5f, 0.2f, 1.0f, 20, -0.02f, 0.02f},
      {"start moved into the night: full beyond", -0.5f, 0.2f, 1.0f, 8, 0.9f, 1.1f},
      {"start on the day side lights the dusk", 0.5f, 0.2f, 1.0f, 34, 0.2f, 1.1f},
      {"linear over the whole night", 0.0f, 1.0f, 1.0f, 20, 0.25f, 0.65f},
      {"a higher power keeps the dusk darker", 0.0f, 1.0f, 4.0f, 20, 0.0f, 0.15f},
      {"power 0: full lights right past the border", 0.0f, 1.0f, 0.0f, 20, 0.9f, 1.1f},
      {"power 0 still leaves the day dark", 0.0f, 1.0f, 0.0f, 44, -0.02f, 0.02f},
      {"zero width is a sharp border: night", 0.0f, 0.0f, 1.0f, 28, 0.9f, 1.1f},
      {"zero width is a sharp border: day", 0.0f, 0.0f, 1.0f, 36, -0.02f, 0.02f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetBorderline(globe, c.start, c.width, c.power);
    const std::vector<float> row = Row();
    const float share = row[c.x] - dark[c.x];
    EXPECT_TRUE(std::isfinite(share));
    EXPECT_GE(share, c.low) << "at " << c.x;
    EXPECT_LE(share, c.high) << "at " << c.x;
  }
}

TEST_F(NightLightsTest, TheGlobesLightsMapIsFoundByDirection) {
  // The camera close above a place at local midnight looks at the middle of
  // the lights map's patch there: cities shine, the open ocean stays dark.
  // The prefab sphere's own frame is taken as the globe's (+Z north,
  // longitude 0 on -Y, east toward +X).
  // The bases come with the globe's map in their "Night" unit.
  for (const char* base : {"DiffuseDayNightSimpleNightLight", "Diffuse-BumpDayNightSimpleNightLight",
                           "Diffuse-BumpScatteringNightLight"}) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(base);
    ASSERT_TRUE(material) << base;
    Ogre::TextureUnitState* night = material->getTechnique(0)->getPass(0)->getTextureUnitState("Night");
    ASSERT_NE(night, nullptr) << base;
    EXPECT_EQ(night->getTextureName(), "Continents_GL.dds") << base;
  }
  LitGlobe("DiffuseDayNightSimpleNightLight", "Night", "Continents_GL.dds");
  const struct {
    const char* name;
    float lat, lon;
    bool lit;
  } places[] = {{"Paris", 48.86f, 2.35f, true},
                {"Tokyo", 35.68f, 139.69f, true},
                {"New York", 40.71f, -74.01f, true},
                {"mid-Pacific", 0.0f, -150.0f, false},
                {"mid-Atlantic", 30.0f, -40.0f, false}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    const float lat = Ogre::Degree(p.lat).valueRadians(), lon = Ogre::Degree(p.lon).valueRadians();
    const Ogre::Vector3 d(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
    LookFrom(d * (1.15f * kRadius), Ogre::Vector3::UNIT_Z);
    m_Sun->setDirection(d);
    const auto pixels = Pixels();
    float brightest = 0;
    for (int y = 28; y < 36; ++y)
      for (int x = 28; x < 36; ++x) brightest = std::max(brightest, Brightness(At(pixels, x, y)));
    if (p.lit)
      EXPECT_GT(brightest, 0.6f);
    else
      EXPECT_LT(brightest, 0.1f);
  }
}

TEST_F(NightLightsTest, TheShippedLightsBrightenTheNightSide) {
  // The plain day/night globe against the night-light one with the shipped
  // lights map, both with the grey ground: the night half gains light, the
  // day half keeps its look.
  LookFrom(Ogre::Vector3(0, 0, 3 * kRadius));
  m_Sun->setDirection(Ogre::Vector3(-1, 0, 0));
  Ogre::SceneManager* sm = ogre().sceneManager();
  auto halves = [&](float& night, float& day) {
    const auto pixels = Pixels();
    night = day = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        if (x < 28)
          night += Brightness(At(pixels, x, y));
        else if (x >= 36)
          day += Brightness(At(pixels, x, y));
      }
  };
  float plainNight, plainDay, litNight, litDay;
  Globe("DiffuseDayNight");
  halves(plainNight, plainDay);
  sm->destroyAllEntities();
  LitGlobe("DiffuseDayNightSimpleNightLight", "Night", "Continents_GL.dds");
  halves(litNight, litDay);
  EXPECT_GT(litNight, plainNight + 5.0f) << litNight << " / " << plainNight;
  EXPECT_NEAR(litDay, plainDay, 0.02f * plainDay);
}

}  // namespace
