// The packed globe textures on OGRE's OpenGL 3+ render system: the scene
// loader finds and loads every base's day map (as DXT1 where the render
// system takes it), swaps to the vegetation and political maps by the map
// letter, halves the large ones when textures are reduced, and a shader
// samples the colours the file holds.
#include <gtest/gtest.h>

#include <Ogre.h>

#include "Engine/SceneLoader/SceneLoader.h"
#include "content/globetex/Dds.h"
#include "content/globetex/GlobeImage.h"
#include "support/OgreFixtures.h"

namespace {

// Only carries the quad's corners through the world-view-projection matrix that each pass binds as
// an auto constant. No texture coordinates are passed on, because the fragment shader samples one
// fixed place that it gets as a uniform.
const char* const kVertexSource = R"(#version 330 core
in vec4 vertex;
uniform mat4 worldViewProj;
void main() { gl_Position = worldViewProj * vertex; }
)";

// Every fragment shows the texel at `at`.
const char* const kFragmentSource = R"(#version 330 core
uniform sampler2D map;
uniform vec2 at;
out vec4 fragColour;
void main() { fragColour = vec4(texture(map, at).rgb, 1.0); }
)";

// Adds the packed archive as a Zip location of the General group before each test. The vectors
// keep the programs, meshes and materials a test creates, so the test holds its own references to
// them.
class GlobeTexGLTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(std::string(QM_BIN_DIR) + "/Resources.dat",
                                                                   "Zip", "General");
  }
  // The test's references are dropped first, so none is still held when the base fixture's own
  // TearDown runs.
  void TearDown() override {
    m_Programs.clear();
    m_Meshes.clear();
    m_Materials.clear();
    qmtest::OgreGLTest::TearDown();
  }

  std::vector<Ogre::GpuProgramPtr> m_Programs;
  std::vector<Ogre::MeshPtr> m_Meshes;
  std::vector<Ogre::MaterialPtr> m_Materials;
};

// Counts the levels of a full mip chain: one for the full image, plus one for each halving of the
// longer side until it reaches 1. For example, 4096 x 2048 runs 4096, 2048, ..., 2, 1, which is 13
// levels. Odd sides round down, so 5 gives 5, 2, 1, which is 3 levels.
uint32_t Levels(uint32_t w, uint32_t h) {
  uint32_t levels = 1;
  for (uint32_t side = std::max(w, h); side > 1; side /= 2) ++levels;
  return levels;
}

// For each base, a fresh scene loader loads the day map by name. The map must resolve to that same
// file and leave a loaded texture in the General group. Its size must be the one BaseImageSize
// gives, and its mip count must form a full chain.
TEST_F(GlobeTexGLTest, EveryDayMapLoadsAsATextureWithItsMipLevels) {
  const Ogre::RenderSystemCapabilities* caps = ogre().root()->getRenderSystem()->getCapabilities();
  // Where the render system reports no DXT compression, the pixel format is not checked.
  const bool dxt = caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_DXT);
  for (const globe::TextureBase& base : globe::kTextureBases) {
    const std::string name = std::string(base.name) + "_G.dds";
    CSceneLoader loader;
    std::string resolved;
    ASSERT_TRUE(loader.LoadTexture(name, resolved)) << name;
    EXPECT_EQ(resolved, name);
    Ogre::TexturePtr t = Ogre::TextureManager::getSingleton().getByName(name, "General");
    ASSERT_TRUE(t) << name;
    EXPECT_TRUE(t->isLoaded()) << name;
    int w, h;
    globetex::BaseImageSize(base, w, h);
    EXPECT_EQ(t->getWidth(), static_cast<uint32_t>(w)) << name;
    EXPECT_EQ(t->getHeight(), static_cast<uint32_t>(h)) << name;
    EXPECT_EQ(t->getNumMipmaps() + 1, Levels(w, h)) << name;
    // Handed to the GPU compressed when it takes DXT1.
    if (dxt) {
      EXPECT_EQ(t->getFormat(), Ogre::PF_DXT1) << name;
    }
  }
}

TEST_F(GlobeTexGLTest, MapLettersFindTheOtherMapsAndLargeMapsAreHalved) {
  struct Case {
    const char* map;
    const char* mode;
    const char* resolved;
  } cases[] = {
      {"N", "", "Africa_N.dds"},
      {"P", "", "Africa_P.dds"},
      {"N", "T", "Africa_N.dds"},  // no mode variant: the map's own file
      {"L", "T", "Africa_G.dds"},  // no languages map: the day map stays
  };
  for (const Case& c : cases) {
    CSceneLoader loader;
    loader.SetMapLetter(c.map);
    loader.SetModeLetter(c.mode);
    std::string resolved;
    // LoadTexture must succeed in every case. The resolved name tells which file was loaded for
    // the requested day map, as the map and mode letters choose it.
    EXPECT_TRUE(loader.LoadTexture("Africa_G.dds", resolved)) << c.map << c.mode;
    EXPECT_EQ(resolved, c.resolved) << c.map << c.mode;
  }

  // With reduction on and a threshold of 2048, the world's vegetation map is expected at 2048 x
  // 1024. Its chain then has Levels(2048, 1024) = 12 levels: 2048, 1024, ..., 2, 1.
  CSceneLoader reduced;
  reduced.m_ReduceTextures = true;
  reduced.m_ReduceThreshold = 2048;
  Ogre::TexturePtr t = reduced.LoadTextureResource("Ocean_Poles_N.dds");
  EXPECT_EQ(t->getWidth(), 2048u);
  EXPECT_EQ(t->getHeight(), 1024u);
  EXPECT_EQ(t->getNumMipmaps() + 1, 12u);
}

TEST_F(GlobeTexGLTest, AShaderSamplesTheColoursOfTheFile) {
  m_Programs.push_back(ogre().makeProgram("TexelVP", Ogre::GPT_VERTEX_PROGRAM, kVertexSource));
  m_Programs.push_back(ogre().makeProgram("TexelFP", Ogre::GPT_FRAGMENT_PROGRAM, kFragmentSource));
  // A 4 x 4 plane through the origin, facing +Z. The camera sits 3 units out on +Z and looks along
  // OGRE's default -Z, so the quad lies under the middle pixel that is read back.
  m_Meshes.push_back(Ogre::MeshManager::getSingleton().createPlane("Quad", "General",
                                                                    Ogre::Plane(Ogre::Vector3::UNIT_Z, 0), 4, 4));
  const globe::TextureBase* africa = globetex::FindBase("Africa");
  ASSERT_NE(africa, nullptr);
  CSceneLoader loader;
  std::string resolved;
  ASSERT_TRUE(loader.LoadTexture("Africa_G.dds", resolved));

  // The file's own texels, decoded on the CPU (OGRE keeps DXT1 blocks
  // compressed when the render system takes them).
  Ogre::Image file;
  file.load(Ogre::ResourceGroupManager::getSingleton().openResource("Africa_G.dds", "General"), "dds");
  // Gives the file's colour at a texel, 0..1 per channel, decoding DXT1 blocks itself when the
  // image kept them compressed.
  auto texel = [&](uint32_t x, uint32_t y) {
    // Images that OGRE decoded to plain pixels are read directly.
    if (file.getFormat() != Ogre::PF_DXT1) return file.getColourAt(x, y, 0);
    // Each 4 x 4 block takes 8 bytes, and blocks are stored row by row, so the width is taken as a
    // multiple of 4. Bytes 4..7 of a block each hold one row of 2-bit palette indices, with the
    // leftmost texel in the lowest bits. For texel (6, 9) of a 16-wide image: block row 2, column
    // 1, which is block 9 at byte offset 72. Its index is bits 4..5 of the block's byte 5.
    const uint8_t* block = file.getData() + ((y / 4) * (file.getWidth() / 4) + x / 4) * 8;
    uint8_t palette[4][3];
    globetex::DecodeDxt1Palette(block, palette);
    const uint8_t* c = palette[(block[4 + y % 4] >> (2 * (x % 4))) & 3];
    return Ogre::ColourValue(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
  };

  Ogre::SceneManager* sm = ogre().sceneManager();
  Ogre::Camera* camera = sm->createCamera("Eye");
  camera->setNearClipDistance(0.1f);
  Ogre::SceneNode* eye = sm->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 3));
  eye->attachObject(camera);
  Ogre::Entity* quad = sm->createEntity("Shown", "Quad");
  sm->getRootSceneNode()->attachObject(quad);
  Ogre::RenderTexture* target = ogre().renderTexture("Target", 8, 8);
  target->addViewport(camera)->setBackgroundColour(Ogre::ColourValue::Black);

  struct Place {
    const char* name;
    double lat, lon;
  } places[] = {{"Sahara", 23, 10}, {"Congo basin", 0, 22}, {"Indian Ocean", -25, 55}, {"Gulf of Guinea", 0, 0}};
  int i = 0;
  for (const Place& p : places) {
    double u, v;
    ASSERT_TRUE(globetex::UvOf(*africa, p.lon, p.lat, u, v));
    // The texel of the file that holds the place, found from its u and v.
    const uint32_t x = static_cast<uint32_t>(u * file.getWidth()), y = static_cast<uint32_t>(v * file.getHeight());
    // Each place gets its own material, named Texel0, Texel1 and so on, because the material
    // manager holds materials by name.
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("Texel" + std::to_string(i++), "General");
    m_Materials.push_back(m);
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    pass->setVertexProgram("TexelVP");
    pass->setFragmentProgram("TexelFP");
    pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                             Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
    pass->getFragmentProgramParameters()->setNamedConstant("map", 0);
    pass->getFragmentProgramParameters()->setNamedConstant(
        "at", Ogre::Vector2((x + 0.5f) / file.getWidth(), (y + 0.5f) / file.getHeight()));
    pass->createTextureUnitState("Africa_G.dds");
    quad->setMaterial(m);

    // The middle pixel of the target is compared with the texel decoded on the CPU. A tolerance of
    // 0.04 allows about 10 of 255 per channel for differences between the GPU's decoding and the
    // CPU's.
    const Ogre::ColourValue shown = ogre().readPixel(target, 4, 4);
    const Ogre::ColourValue want = texel(x, y);
    EXPECT_NEAR(shown.r, want.r, 0.04f) << p.name << " " << shown << " " << want;
    EXPECT_NEAR(shown.g, want.g, 0.04f) << p.name << " " << shown << " " << want;
    EXPECT_NEAR(shown.b, want.b, 0.04f) << p.name << " " << shown << " " << want;
  }
}

}  // namespace
