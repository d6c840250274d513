// The loader's texture side and the base materials, on OGRE's OpenGL 3+ render
// system: texture lookup under map and mode letters, textures from embedded
// images with the size rules, texture units of cloned materials, and the
// generated globe drawn with its base material.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "Engine/SceneLoader/SceneLoader.h"
#include "LoaderTestSupport.h"
#include "content/scenetool/SceneWriter.h"
#include "support/OgreFixtures.h"

namespace {

using namespace scenetool;
using loadertest::Dxt1File;

// Tests run on the GL render system with the image codec loaded; each test registers its own base
// materials.
class SceneGLTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    // With no GL context the test is skipped, and so are the plugin loads.
    if (IsSkipped()) return;
    ogre().root()->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
  }

  // An uncompressed 32-bit TGA of one colour (the codec writes PNG only).
  static void WriteTga(const std::string& path, unsigned w, unsigned h) {
    std::string header(18, '\0');
    header[2] = 2;  // true colour
    // Unlike TgaImage in the fuzz test, this writes width and height as 16-bit little-endian
    // values, so sizes from 256 upward work.
    header[12] = static_cast<char>(w & 0xFF);
    header[13] = static_cast<char>(w >> 8);
    header[14] = static_cast<char>(h & 0xFF);
    header[15] = static_cast<char>(h >> 8);
    header[16] = 32;
    header[17] = 8;
    // The file is opened in binary mode so the header's zero bytes are written as they are.
    std::ofstream out(path, std::ios::binary);
    out << header << std::string(static_cast<size_t>(w) * h * 4, '\x7f');
  }
  // A PNG of one colour.
  static void WritePng(const std::string& path, unsigned w, unsigned h,
                       const Ogre::ColourValue& colour = Ogre::ColourValue::White) {
    Ogre::Image image(Ogre::PF_BYTE_RGBA, w, h);
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) image.setColourAt(colour, x, y, 0);
    image.save(path);
  }
  // Writes a PNG to a scratch file, reads it back and deletes it. The bytes can then be embedded
  // while no file of that name stays as a lookup candidate.
  static std::string PngBytes(const std::string& dir, unsigned w, unsigned h) {
    WritePng(dir + "/embedded.png", w, h);
    std::string bytes;
    ReadFile(dir + "/embedded.png", bytes);
    std::remove((dir + "/embedded.png").c_str());
    return bytes;
  }
  void Publish(const ScenePack::Scene& scene, const std::string& dir, const std::string& file) {
    // Writing the scene is asserted, so a test stops before loading a file that was never written.
    ASSERT_TRUE(WriteScene(scene, dir + "/" + file));
  }
  // Each named unit is added to pass 0 of technique 0, which is where the loader looks for texture
  // units.
  static void MakeBase(const std::string& name, const std::vector<std::string>& units) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    for (const std::string& u : units) m->getTechnique(0)->getPass(0)->createTextureUnitState()->setName(u);
  }
  bool Logged(const std::string& line) { return ogre().log().contains(line); }
};

TEST_F(SceneGLTest, TextureLookupTriesLettersStemsAndExtensionsInOrder) {
  TempDir dir;
  // Both a PNG and a TGA exist for Star01, so the case below shows which extension is tried first.
  for (const char* f : {"Continents_PL.png", "Continents_GLT.png", "Weather256.png", "Weather256T.png",
                        "Star01.png", "Plain.png"})
    WritePng(dir / f, 4, 4);
  WriteTga(dir / "Star01.tga", 4, 4);
  ogre().addFolder(dir.path());
  // found is what LoadTexture must return, and resolved is the name it must write back, even when
  // nothing is found.
  struct Case {
    const char* map;
    const char* mode;
    const char* name;
    bool found;
    const char* resolved;
  } cases[] = {
      {"P", "T", "Continents_GL.dds", true, "Continents_PL.png"},
      {"", "T", "Continents_GL.dds", true, "Continents_GLT.png"},
      {"", "T", "Weather256.png", true, "Weather256T.png"},
      {"", "", "Weather256.png", true, "Weather256.png"},
      {"", "", "Star01.dds", true, "Star01.tga"},
      {"G", "X", "Plain.dds", true, "Plain.png"},
      {"", "", "Missing.png", false, "Missing.png"},
      {"", "", "NoDot", false, "NoDot"},
  };
  for (const Case& c : cases) {
    // A new loader for each case keeps letters from one case out of the next.
    CSceneLoader loader;
    loader.SetMapLetter(c.map);
    loader.SetModeLetter(c.mode);
    std::string resolved;
    EXPECT_EQ(loader.LoadTexture(c.name, resolved), c.found) << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name << " map " << c.map << " mode " << c.mode;
    if (c.found) {
      EXPECT_TRUE(Ogre::TextureManager::getSingleton().getByName(c.resolved)) << c.name;
    }
  }
  // A texture already known is not loaded again.
  Ogre::TexturePtr before = Ogre::TextureManager::getSingleton().getByName("Plain.png");
  // The handle from the manager must be the same as before the call, which shows the texture was
  // not reloaded.
  CSceneLoader loader;
  std::string resolved;
  EXPECT_TRUE(loader.LoadTexture("Plain.png", resolved));
  EXPECT_EQ(Ogre::TextureManager::getSingleton().getByName("Plain.png"), before);
}

TEST_F(SceneGLTest, LargeTexturesAreReducedByTheirSizeRules) {
  TempDir dir;
  // The wide PNG is larger than the 2048 threshold, while the small one is not.
  WritePng(dir / "Wide.png", 3000, 1000);
  WritePng(dir / "Small.png", 64, 32);
  ogre().addFolder(dir.path());
  const std::string embedded = PngBytes(dir.path(), 3000, 1000);
  struct Case {
    const char* name;
    bool reduce;
    uint32_t threshold;
    uint32_t width, height;
  } cases[] = {
      // The size of a file other than DDS or PVR3 is not read before
      // decoding: only a threshold of 0 reduces it.
      {"Wide.png", true, 2048, 3000, 1000},
      {"Wide.png", true, 0, 1500, 500},
      {"Small.png", true, 0, 32, 16},   // threshold 0: every texture
      {"Small.png", true, 2048, 64, 32},
  };
  // Halving traces as 3000 x 1000 giving 1500 x 500, and 64 x 32 giving 32 x 16; the unreduced
  // cases keep their file size.
  for (const Case& c : cases) {
    CSceneLoader loader;
    loader.m_ReduceTextures = c.reduce;
    loader.m_ReduceThreshold = c.threshold;
    Ogre::TexturePtr t = loader.LoadTextureResource(c.name);
    EXPECT_EQ(t->getWidth(), c.width) << c.name;
    EXPECT_EQ(t->getHeight(), c.height) << c.name;
    // Each texture is removed so the next case decodes the file again under its own settings.
    Ogre::TextureManager::getSingleton().remove(t);
  }
  // An embedded image: the size comes from the texture map.
  ScenePack::TextureImage image = MakeImage("Embedded.png", embedded);
  // For an embedded image, the 3000 x 1000 passed from the map decides the reduction, and the
  // result is halved to 1500 x 500.
  CSceneLoader loader;
  loader.m_ReduceTextures = true;
  Ogre::TexturePtr t = loader.CreateTextureFromImage(image, 3000, 1000);
  EXPECT_EQ(t->getWidth(), 1500u);
  EXPECT_EQ(t->getHeight(), 500u);
  // Asked again: the texture of that name is returned as it is.
  loader.m_ReduceTextures = false;
  // With reduction now off, the same handle still comes back, so a texture of that name is not
  // rebuilt.
  EXPECT_EQ(loader.CreateTextureFromImage(image, 3000, 1000), t);
  // Releases the test's own reference to the reduced texture.
  t.reset();
  // Without reduction and under the hardware limit, the image keeps its size.
  CSceneLoader plain;
  // A new name forces a new texture. With no reduction and 3000 under the hardware limit, it keeps
  // full width.
  Ogre::TexturePtr full = plain.CreateTextureFromImage(MakeImage("Other.png", embedded), 3000, 1000);
  EXPECT_EQ(full->getWidth(), 3000u);
}

TEST_F(SceneGLTest, DDSFilesLoseTopLevelsBeforeDecoding) {
  TempDir dir;
  {
    std::ofstream out(dir / "Block.dds", std::ios::binary);
    // This is a 64 x 64 DXT1 file with seven mip levels: 64, 32, 16, 8, 4, 2 and 1.
    out << Dxt1File(64);
  }
  ogre().addFolder(dir.path());
  // With a limit of 16, two levels are dropped: 64 to 32 to 16. A threshold of 64 is reached by
  // width 64, so one level is dropped to 32. A threshold of 128 is not reached, so all levels
  // stay.
  struct Case {
    bool reduce;
    uint32_t threshold, maxSize, width;
  } cases[] = {
      {false, 2048, 16384, 64},
      {true, 64, 16384, 32},   // the header's width reaches the threshold
      {true, 128, 16384, 64},
      {false, 2048, 16, 16},   // above the hardware limit: two levels go
  };
  for (const Case& c : cases) {
    CSceneLoader loader;
    loader.m_ReduceTextures = c.reduce;
    loader.m_ReduceThreshold = c.threshold;
    loader.m_MaxTextureSize = c.maxSize;
    Ogre::TexturePtr t = loader.LoadTextureResource("Block.dds");
    // Only width is checked because the file is square.
    EXPECT_EQ(t->getWidth(), c.width) << c.threshold << " " << c.maxSize;
    Ogre::TextureManager::getSingleton().remove(t);
  }
}

// A damaged texture file is logged and passed over for the next candidate of
// its stem; none brings the program down, whatever its header claims.
TEST_F(SceneGLTest, DamagedTextureFilesGiveWayToTheNextCandidate) {
  TempDir dir;
  // Writes v into four bytes starting at byte `at`, in the machine's byte order.
  auto put = [](std::string& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  std::string huge = Dxt1File(64);  // a million pixels square: terabytes to decode
  // These are the two size fields that Dxt1File fills at offsets 12 and 16; the mip data is still
  // sized for 64.
  put(huge, 12, 1u << 20);
  put(huge, 16, 1u << 20);
  std::string cut = Dxt1File(64);
  // The file is cut in half, which leaves the mip chain short of what the header promises.
  cut.resize(cut.size() / 2);
  // Offset 28 is the level count that Dxt1File writes.
  std::string levels = Dxt1File(64);
  put(levels, 28, 0);  // 0 levels: 255 for the decoder
  std::string cube = Dxt1File(64);
  put(cube, 112, 0x200 | 0xFC00);  // six faces, data for one
  std::string tga(18, '\0');
  tga[2] = 2;
  // The data after the header is only 64 bytes, far too little for 65535 x 65535 pixels.
  tga[12] = tga[13] = tga[14] = tga[15] = '\xff';  // 65535 x 65535
  tga[16] = 32;
  tga += std::string(64, '\x10');
  WritePng(dir / "Good.png", 4, 4);
  std::string png;
  ReadFile(dir / "Good.png", png);
  std::string wide = png;
  put(wide, 16, 0x00FFFF7F);  // IHDR width 2^31 - 2^24 - 1, big-endian
  // This PVR file has only a 52-byte header, with the fields at 24 and 28 set to the largest
  // 32-bit value, and no data after it.
  std::string pvr(52, '\0');
  put(pvr, 0, 0x03525650);
  put(pvr, 8, 3);
  put(pvr, 24, 0xFFFFFFFFu);
  put(pvr, 28, 0xFFFFFFFFu);
  put(pvr, 32, 1);
  put(pvr, 36, 1);
  put(pvr, 40, 1);
  // Each case holds references to the byte strings above, which live until the end of the test.
  const struct Case {
    const char* damaged;
    const std::string& bytes;
    const char* next;  // the next candidate of the stem, written whole; null: none
  } cases[] = {
      {"Huge.dds", huge, "Huge.png"},  {"Cut.dds", cut, "Cut.tga"},   {"Levels.dds", levels, "Levels.png"},
      {"Cube.dds", cube, "Cube.png"},  {"Tall.tga", tga, "Tall.png"},
      {"Lost.pvr", pvr, "Lost.png"},   {"Wide.png", wide, nullptr},  // PNG files come last
  };
  for (const Case& c : cases) {
    std::ofstream(dir / c.damaged, std::ios::binary) << c.bytes;
    // A next candidate is written as a whole 4 x 4 file, as PNG or TGA by its extension.
    if (c.next && std::strstr(c.next, ".png")) WritePng(dir / c.next, 4, 4);
    if (c.next && std::strstr(c.next, ".tga")) WriteTga(dir / c.next, 4, 4);
  }
  ogre().addFolder(dir.path());
  for (const Case& c : cases) {
    CSceneLoader loader;
    std::string resolved;
    bool found = false;
    // Every damaged file must be passed over without throwing. found and resolved must then name
    // the next candidate, or keep the damaged name when there is none.
    ASSERT_NO_THROW(found = loader.LoadTexture(c.damaged, resolved)) << c.damaged;
    EXPECT_EQ(found, c.next != nullptr) << c.damaged;
    EXPECT_EQ(resolved, c.next ? c.next : c.damaged);
    EXPECT_TRUE(Logged(std::string("While loading ") + c.damaged + ":")) << c.damaged;
    // No texture may remain under the damaged file's name.
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().getByName(c.damaged)) << c.damaged;
  }
  // Only the four DDS cases must log the "is malformed" message, on top of the general "While
  // loading" line.
  for (const char* damaged : {"Huge.dds", "Cut.dds", "Levels.dds", "Cube.dds"})
    EXPECT_TRUE(ogre().log().countPrefix(std::string("Texture ") + damaged + " is malformed: ")) << damaged;
}

TEST_F(SceneGLTest, TextureMapsFillTheUnitsOfTheClone) {
  // The bases are made before Load, because the scene's materials clone them by name.
  MakeBase("Diffuse", {"Diffuse"});
  MakeBase("Diffuse-Bump", {"Diffuse", "Bump"});
  MakeBase("Currents-Diffuse-Bump", {"Diffuse", "Bump"});
  TempDir dir;
  WritePng(dir / "Rock.png", 8, 8);
  WritePng(dir / "Frame1.png", 8, 8);
  ScenePack::Scene scene;
  *scene.add_texture_images() = MakeImage("Inside.png", PngBytes(dir.path(), 16, 16));
  *scene.add_texture_images() = MakeImage("Frame2.png", PngBytes(dir.path(), 16, 16));
  *scene.add_materials() = MakeMaterial("FromFile", {{"Diffuse", {"Rock.dds"}, 1, (1 << 2) | (2 << 4)}});
  *scene.add_materials() = MakeMaterial("FromImage", {{"Diffuse", {"Inside.png"}, 0, 0, 16, 16}});
  *scene.add_materials() = MakeMaterial("Nowhere", {{"Diffuse", {"Lost.png"}}});
  *scene.add_materials() =
      MakeMaterial("Frames", {{"Diffuse", {"Frame1.png", "Frame2.png", "Frame3.png"}}, {"Bump", {}}});
  *scene.add_materials() = MakeMaterial("NoUnit", {{"Glow", {"Rock.png"}}, {"Diffuse", {"Rock.png"}}});
  Publish(scene, dir.path(), "textured.SSS");
  ogre().addFolder(dir.path());

  CSceneLoader loader;
  loader.Load("textured.SSS", ogre().sceneManager());
  auto unit = [](const char* material, const char* name) {
    return Ogre::MaterialManager::getSingleton().getByName(material)->getTechnique(0)->getPass(0)->getTextureUnitState(
        name);
  };
  // Rock.dds has no file, so lookup falls back to Rock.png.
  Ogre::TextureUnitState* fromFile = unit("FromFile", "Diffuse");
  EXPECT_EQ(fromFile->getTextureName(), "Rock.png");
  EXPECT_EQ(fromFile->getTextureCoordSet(), 1u);
  EXPECT_EQ(fromFile->getTextureAddressingMode().u, Ogre::TAM_MIRROR);
  EXPECT_EQ(fromFile->getTextureAddressingMode().v, Ogre::TAM_CLAMP);
  EXPECT_EQ(fromFile->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_LINEAR);

  // The embedded image's name is first looked up on disk, and that lookup is logged as not found.
  // The texture is then built from the embedded bytes.
  EXPECT_TRUE(Logged("Texture Inside.png not found."));
  EXPECT_EQ(unit("FromImage", "Diffuse")->getTextureName(), "Inside.png");
  EXPECT_TRUE(Ogre::TextureManager::getSingleton().getByName("Inside.png"));

  EXPECT_TRUE(Logged("Texture Lost.png not found."));
  // With neither a file nor an embedded image for Lost.png, the unit is left blank rather than
  // pointed at a missing name.
  EXPECT_TRUE(unit("Nowhere", "Diffuse")->isBlank());

  Ogre::TextureUnitState* frames = unit("Frames", "Diffuse");
  // All three names become frames, including Frame3.png, which exists nowhere. Frame2.png is built
  // from its embedded image, and a duration of 0 means the frames do not cycle.
  ASSERT_EQ(frames->getNumFrames(), 3u);
  EXPECT_EQ(frames->getFrameTextureName(0), "Frame1.png");
  EXPECT_EQ(frames->getFrameTextureName(1), "Frame2.png");
  EXPECT_EQ(frames->getFrameTextureName(2), "Frame3.png");
  EXPECT_EQ(frames->getAnimationDuration(), 0);
  EXPECT_TRUE(Ogre::TextureManager::getSingleton().getByName("Frame2.png"));

  // A kind the table lacks names a unit of its own name; the base has none,
  // so that map is skipped and the other filled.
  EXPECT_EQ(unit("NoUnit", "Diffuse")->getTextureName(), "Rock.png");
  // The Glow map finds no unit of that name in the base, so it is skipped, and the clone keeps
  // only its one unit.
  EXPECT_EQ(Ogre::MaterialManager::getSingleton().getByName("NoUnit")->getTechnique(0)->getPass(0)
                ->getNumTextureUnitStates(),
            1u);
}

// With deferred textures a map is only looked up: nothing is decoded until
// the owner asks, and then the file found goes to the units of that name in
// the material given (here a copy).
TEST_F(SceneGLTest, DeferredTexturesWaitUntilTheOwnerLoadsThem) {
  // The Diffuse base gives the clones a single unit, which is read below at index 0.
  MakeBase("Diffuse", {"Diffuse"});
  TempDir dir;
  WritePng(dir / "Later.png", 8, 8);
  ScenePack::Scene scene;
  *scene.add_texture_images() = MakeImage("Inside.png", PngBytes(dir.path(), 16, 16));
  *scene.add_materials() = MakeMaterial("Waiting", {{"Diffuse", {"Later.dds"}}});
  *scene.add_materials() = MakeMaterial("Embedded", {{"Diffuse", {"Inside.png"}, 0, 0, 16, 16}});
  *scene.add_materials() = MakeMaterial("Missing", {{"Diffuse", {"Lost.png"}}});
  Publish(scene, dir.path(), "deferred.SSS");
  ogre().addFolder(dir.path());

  CSceneLoader loader;
  // Deferring must be set before Load, because Load decides for each map whether to decode it now.
  loader.m_DeferTextures = true;
  loader.Load("deferred.SSS", ogre().sceneManager());
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  Ogre::TextureUnitState* waiting = materials.getByName("Waiting")->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  EXPECT_TRUE(waiting->isBlank());
  // The resolved file name waits in the unit's alias while the unit itself stays blank.
  EXPECT_EQ(waiting->getTextureNameAlias(), "Later.png");
  EXPECT_FALSE(textures.getByName("Later.png"));
  // Maps that no file serves are made as without deferring.
  EXPECT_TRUE(textures.getByName("Inside.png"));
  EXPECT_TRUE(materials.getByName("Missing")->getTechnique(0)->getPass(0)->getTextureUnitState(0)->isBlank());

  // The clone copies the blank unit and the alias; only the clone is handed the texture below.
  Ogre::MaterialPtr copy = materials.getByName("Waiting")->clone("WaitingCopy");
  // A fresh loader is enough, since the original material's unit carries the name to load.
  CSceneLoader later;
  later.LoadDeferredTextures(materials.getByName("Waiting"), copy);
  EXPECT_EQ(copy->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(), "Later.png");
  Ogre::TexturePtr loaded = textures.getByName("Later.png");
  ASSERT_TRUE(loaded);
  // The texture keeps the file's 8 x 8 size, so deferred loading does not reduce it here.
  EXPECT_EQ(loaded->getWidth(), 8u);
  EXPECT_TRUE(waiting->isBlank()) << "only the material given gets the texture";
}

TEST_F(SceneGLTest, MaterialPrefixChoosesAnotherBase) {
  // Here Diffuse-Bump has only a Diffuse unit, so a Bump unit on the clone proves that the
  // prefixed base Currents-Diffuse-Bump was used.
  MakeBase("Diffuse-Bump", {"Diffuse"});
  MakeBase("Currents-Diffuse-Bump", {"Diffuse", "Bump"});
  TempDir dir;
  ScenePack::Scene scene;
  *scene.add_materials() = MakeMaterial("Current01", {{"Diffuse", {}}, {"Bump", {}}});
  Publish(scene, dir.path(), "currents.SSS");
  ogre().addFolder(dir.path());
  CSceneLoader loader;
  loader.m_MaterialPrefix = "Currents-";
  // The group named here is the one the clone is created in, as checked on the material below.
  loader.SetResourceGroup("Currents");
  loader.Load("currents.SSS", ogre().sceneManager());
  ASSERT_EQ(loader.m_Materials.size(), 1u);
  EXPECT_EQ(loader.m_Materials[0]->getGroup(), "Currents");
  EXPECT_NE(loader.m_Materials[0]->getTechnique(0)->getPass(0)->getTextureUnitState("Bump"), nullptr);
}

// The base materials of Resources.dat compile and link on this render system.
TEST_F(SceneGLTest, BaseMaterialsCompile) {
  // The material scripts are read from the source tree, so the same bases that go into
  // Resources.dat are compiled here.
  ogre().addFolder(std::string(QM_SOURCE_DIR) + "/content/materials");
  for (const char* name : {"Diffuse", "DiffuseAlpha", "Diffuse-Alpha", "Diffuse-Bump", "Lightmap", "Diffuse-Lightmap"}) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(name);
    ASSERT_TRUE(m) << name;
    // Loading compiles the shaders. getBestTechnique returns null when no technique is supported
    // on this render system.
    m->load();
    ASSERT_NE(m->getBestTechnique(), nullptr) << name;
    Ogre::Pass* pass = m->getBestTechnique()->getPass(0);
    // This expects every base's first pass to have both a vertex and a fragment program.
    EXPECT_FALSE(pass->getVertexProgram()->hasCompileError()) << name;
    EXPECT_FALSE(pass->getFragmentProgram()->hasCompileError()) << name;
  }
  // These checks pin technique 0's names, since the names given in the scripts may be matched by
  // name elsewhere.
  EXPECT_EQ(Ogre::MaterialManager::getSingleton().getByName("Diffuse")->getTechnique(0)->getName(), "SimpleDiffuse");
  EXPECT_EQ(Ogre::MaterialManager::getSingleton().getByName("Diffuse-Bump")->getTechnique(0)->getName(),
            "Diffuse-Bump");
}

}  // namespace
