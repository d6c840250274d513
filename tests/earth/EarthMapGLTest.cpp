// The map-texture registry on the OpenGL 3+ render system: which texture
// units show a base, which variant file they get on a map change for the map
// and mode letters, what happens to the texture they showed before, and the
// bases whose variants are missing.
// The texture files are small DDS and PNG images written by the tests into
// temporary resource folders.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/SceneLoader/LoaderTestSupport.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "earth/EarthMap.h"
#include "shared/Format.h"
#include "support/OgreFixtures.h"

namespace {

const char* const kNotFound = "void CEarthMap::SetMap(EarthMapType, bool): Texture %s not found.";

std::string NotFoundLine(const std::string& name) { return FormatString(kNotFound, name.c_str()); }

class EarthMapGL : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    // A fatal failure in the base set-up leaves no usable render system, so the plugin is not
    // loaded.
    if (HasFatalFailure()) return;
    // The plugin supplies the codec that Ogre::Image::save uses for the ".png" files Publish
    // writes, and the codec that loads them again; without it the PNG cases could neither be
    // written nor picked.
    ogre().root()->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
  }

  // Writes texture files into a new resource folder of the group "General":
  // a DXT1 image of `size` for a ".dds" name, a 4 x 4 image for a ".png" one.
  void Publish(const std::vector<std::string>& names, uint32_t size = 8) {
    // Each call gets a fresh subfolder named by the counter ("0", "1", ...), so files of separate
    // calls never overwrite each other and each folder is registered once.
    const std::string dir = m_Files / std::to_string(m_Folders++);
    std::filesystem::create_directories(dir);
    for (const std::string& name : names) {
      const std::string path = dir + "/" + name;
      // Only the last four characters decide: "Africa_PT.png" becomes a PNG, while "Africa_G.dds"
      // or a name without an extension gets the DXT1 bytes.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
        // A 4 x 4 RGBA image filled with one colour, written through the image codec.
        Ogre::Image image(Ogre::PF_BYTE_RGBA, 4, 4);
        for (unsigned y = 0; y < 4; ++y)
          for (unsigned x = 0; x < 4; ++x) image.setColourAt(Ogre::ColourValue(0.2f, 0.4f, 0.6f), x, y, 0);
        image.save(path);
      } else {
        // The DDS bytes come from the loader test support; `size` is 8 by default and 2048 in the
        // reduced-loading test.
        const std::string bytes = loadertest::Dxt1File(size);
        FILE* f = std::fopen(path.c_str(), "wb");
        // ASSERT_NE in a void helper returns from Publish on failure, so the folder is then never
        // added to the resources.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
    // The folder is added only after every file exists, so the resource group sees all of them
    // when it indexes the folder.
    ogre().addFolder(dir);
  }

  // A new material in `group` whose first pass shows the texture; the
  // texture is loaded first when a file of that name exists, as a scene
  // load does.
  Ogre::TextureUnitState* Show(const std::string& material, const std::string& texture,
                               const std::string& group = "General") {
    // A name without a file, such as "Africa_GP.dds" in the Languages case, is only set on the
    // unit, and no texture is loaded for it.
    if (Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(texture)) {
      // The loader is given `group`, so the texture lands in the same group as the material; the
      // group test relies on this.
      CSceneLoader loader;
      loader.SetResourceGroup(group);
      std::string resolved;
      // `resolved` receives the name the loader found; the unit below still gets the requested
      // name.
      EXPECT_TRUE(loader.LoadTexture(texture, resolved)) << texture;
    }
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(material, group);
    // The new unit is added to pass 0 of technique 0, which a freshly created material already
    // has.
    Ogre::TextureUnitState* unit = m->getTechnique(0)->getPass(0)->createTextureUnitState();
    unit->setTextureName(texture);
    return unit;
  }

  // getByName gives a null pointer when the texture manager holds no texture of that name; the
  // tests use this to check that an old texture was removed.
  static Ogre::TexturePtr Texture(const std::string& name) {
    return Ogre::TextureManager::getSingleton().getByName(name);
  }

  // Matches every not-found line, whatever texture it names, so a result of 0 proves that no base
  // failed.
  size_t NotFoundLines() { return ogre().log().countPrefix("void CEarthMap::SetMap(EarthMapType, bool): Texture "); }

  TempDir m_Files;
  int m_Folders = 0;
};

// ---- the unit search ---------------------------------------------------------------------

// Texture units of materials made in code; the texture names are only names
// here, nothing is loaded.
class EarthMapUnitSearch : public qmtest::OgreGLTest {
 protected:
  // Creates a unit that only carries a name; no texture is loaded for it.
  Ogre::TextureUnitState* AddUnit(Ogre::Pass* pass, const std::string& textureName) {
    Ogre::TextureUnitState* unit = pass->createTextureUnitState();
    unit->setTextureName(textureName);
    return unit;
  }
  Ogre::Pass* NewMaterial(const std::string& name) {
    // Pass 0 of technique 0 of a new material in "General"; the material's name plays no part in
    // the search.
    return Ogre::MaterialManager::getSingleton().create(name, "General")->getTechnique(0)->getPass(0);
  }
};

// The table shows the accepted form: the exact, case-sensitive base, then "_", one of G, P, L, N,
// at most one of A, B, T, P, and then either the end or a dot followed by anything. "Africa_GTT",
// "Africa_" and "Build_Africa_G" all fail this form.
TEST_F(EarthMapUnitSearch, FindsTheVariantNamesOfTheBaseOnly) {
  const struct {
    const char* base;
    const char* texture;
    bool found;
  } cases[] = {
      {"Africa", "Africa_G.dds", true},
      {"Africa", "Africa_PA.png", true},
      {"Africa", "Africa_L", true},
      {"Africa", "Africa_NT.dds", true},
      {"Africa", "Africa_GB", true},
      {"Africa", "Africa_G.dds.old", true},
      {"Africa", "Africa_X.dds", false},
      {"Africa", "Africa_GX.dds", false},
      {"Africa", "Africa_GTT.dds", false},
      {"Africa", "Africa.dds", false},
      {"Africa", "Africa_.dds", false},
      {"Africa", "Build_Africa_G.dds", false},
      {"Africa", "africa_G.dds", false},
      {"Africa", "Africa_g.dds", false},
      {"North_America", "North_America_P.dds", true},
      {"Build_North America", "Build_North America_GB.dds", true},
      // The base is taken literally, whatever characters it holds.
      {"A.b", "A.b_G.dds", true},
      {"A.b", "AXb_G.dds", false},
      {"X+(1)", "X+(1)_G.dds", true},
      {"X+(1)", "XX1_G.dds", false},
      {"X+(1)", "X1_G.dds", false},
      {"a[b]", "a[b]_P.dds", true},
      {"a[b]", "ab_P.dds", false},
      {"^S$|T", "^S$|T_L.dds", true},
      {"^S$|T", "T_L.dds", false},
      {"x{2}?*", "x{2}?*_N", true},
      {"x{2}?*", "xx_N", false},
      {"C:\\d", "C:\\d_G.dds", true},
      {"C:\\d", "C:5_G.dds", false},
  };
  // The vector is shared by all cases; FindTextureUnits clears it before filling it, as the next
  // test proves.
  std::vector<Ogre::TextureUnitState*> units;
  int index = 0;
  for (const auto& c : cases) {
    // Each case gets its own material ("M0", "M1", ...) and that material is removed at the end of
    // the case, so exactly one unit exists when the search runs.
    Ogre::TextureUnitState* unit = AddUnit(NewMaterial("M" + std::to_string(index++)), c.texture);
    ASSERT_EQ(unit->getTextureName(), c.texture);
    CEarthMap::FindTextureUnits(c.base, units);
    EXPECT_EQ(std::count(units.begin(), units.end(), unit), c.found ? 1 : 0)
        << "base \"" << c.base << "\", texture \"" << c.texture << "\"";
    // A size of 0 or 1 also proves that no other unit matched.
    EXPECT_EQ(units.size(), c.found ? 1u : 0u) << "base \"" << c.base << "\"";
    Ogre::MaterialManager::getSingleton().removeAll();
  }
}

// The expected order is pass order inside a technique, then technique order, then material
// creation order. "Eurasia_G.dds" and "Build_Africa_G.dds" are left out, and a material named
// "Africa_Scattering" counts only through its unit's texture name.
TEST_F(EarthMapUnitSearch, CollectsEveryUnitOfEveryPassAndTechniqueInCreationOrder) {
  Ogre::Pass* first = NewMaterial("Globe_Africa");
  Ogre::TextureUnitState* a = AddUnit(first, "Africa_G.dds");
  AddUnit(first, "Eurasia_G.dds");
  Ogre::TextureUnitState* b = AddUnit(first, "Africa_P.dds");
  // getParent of a pass is its technique, so this adds a second pass to technique 0.
  Ogre::Pass* second = first->getParent()->createPass();
  Ogre::TextureUnitState* c = AddUnit(second, "Africa_GT.dds");
  // The parent of the technique is the material, so this adds a second technique to
  // "Globe_Africa".
  Ogre::Technique* technique = first->getParent()->getParent()->createTechnique();
  Ogre::TextureUnitState* d = AddUnit(technique->createPass(), "Africa_G.dds");
  AddUnit(NewMaterial("Buildings"), "Build_Africa_G.dds");
  Ogre::TextureUnitState* e = AddUnit(NewMaterial("Africa_Scattering"), "Africa_G.dds");

  std::vector<Ogre::TextureUnitState*> units = {nullptr, nullptr};  // cleared first
  CEarthMap::FindTextureUnits("Africa", units);
  // a and b are from pass 0, c from pass 1, d from the second technique, and e from the last
  // material created.
  EXPECT_EQ(units, (std::vector<Ogre::TextureUnitState*>{a, b, c, d, e}));

  // A base that no unit shows leaves the vector empty.
  CEarthMap::FindTextureUnits("Asia", units);
  EXPECT_TRUE(units.empty());
}

// ---- which variant a map change picks ----------------------------------------------------

struct LookupCase {
  const char* name;
  std::vector<std::string> files;
  const char* shown;  // what the unit shows before the change
  // The numbers as GetEarthMapName names them: 0 Unknown, 1 Geographical, 2 Political, 3
  // Vegetation, 4 Languages.
  EarthMapType map;
  // The letter handed to SetModeLetter; "" stands for a mode without a letter.
  const char* mode;
  // The name the unit must show afterwards; it keeps the extension of the file that was found.
  const char* expected;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class EarthMapLookup : public EarthMapGL, public ::testing::WithParamInterface<LookupCase> {};

// Show loads the current texture before the registry exists, as a scene load would. Only then are
// the base registered and the mode and map set, and SetMap must move the unit to `expected` and
// leave it loaded.
TEST_P(EarthMapLookup, TheUnitsGetTheFirstVariantThatExists) {
  const LookupCase& c = GetParam();
  Publish(c.files);
  Ogre::TextureUnitState* unit = Show("Globe_Africa", c.shown);
  CEarthMap map;
  map.AddTexture("Africa");
  map.SetModeLetter(c.mode);
  map.SetMap(c.map);

  EXPECT_EQ(map.GetMapType(), c.map);
  EXPECT_EQ(unit->getTextureName(), c.expected);
  Ogre::TexturePtr texture = Texture(c.expected);
  ASSERT_TRUE(texture);
  // The unit must hold the very texture object that the manager lists under the new name, not just
  // the name.
  EXPECT_EQ(unit->_getTexturePtr(), texture);
  EXPECT_TRUE(texture->isLoaded());
  EXPECT_EQ(NotFoundLines(), 0u);
}

// Traces: map 2 with "T" tries "Africa_PT", then "Africa_P", then "Africa_GT". Map 0 has no map
// letter, so it tries "Africa_T", then "Africa_", then "Africa_GT". Map 1 with "" gives
// "Africa_G", and map 3 with "B" takes "Africa_NB" over "Africa_N".
const LookupCase kLookupCases[] = {
    // Quillmere ("T") with the political map: "_PT", then "_P", then "_GT".
    {"PoliticalQuillmereModeVariant",
     {"Africa_G.dds", "Africa_PT.dds", "Africa_P.dds", "Africa_GT.dds"}, "Africa_G.dds", 2, "T", "Africa_PT.dds"},
    {"PoliticalQuillmereMapVariant", {"Africa_G.dds", "Africa_P.dds", "Africa_GT.dds"}, "Africa_G.dds", 2, "T",
     "Africa_P.dds"},
    {"PoliticalQuillmereGeographicalModeVariant", {"Africa_G.dds", "Africa_GT.dds"}, "Africa_G.dds", 2, "T",
     "Africa_GT.dds"},
    // The loader may find another extension of the same name first.
    {"PoliticalQuillmerePng", {"Africa_G.dds", "Africa_PT.png", "Africa_P.dds"}, "Africa_G.dds", 2, "T",
     "Africa_PT.png"},
    // Without a map letter: "_T", then "_" alone, then "_GT".
    {"NoMapModeLetterOnly", {"Africa_G.dds", "Africa_T.dds", "Africa_.dds", "Africa_GT.dds"}, "Africa_G.dds", 0,
     "T", "Africa_T.dds"},
    {"NoMapUnderscoreOnly", {"Africa_G.dds", "Africa_.dds", "Africa_GT.dds"}, "Africa_G.dds", 0, "T",
     "Africa_.dds"},
    {"NoMapGeographicalModeVariant", {"Africa_G.dds", "Africa_GT.dds"}, "Africa_G.dds", 0, "T", "Africa_GT.dds"},
    // A mode without a letter, and the other maps.
    {"GeographicalAmbrosen", {"Africa_P.dds", "Africa_G.dds"}, "Africa_P.dds", 1, "", "Africa_G.dds"},
    {"VegetationMarvenspire", {"Africa_G.dds", "Africa_N.dds", "Africa_NB.dds"}, "Africa_G.dds", 3, "B",
     "Africa_NB.dds"},
    {"LanguagesOstravel", {"Africa_G.dds", "Africa_L.dds"}, "Africa_GP.dds", 4, "P", "Africa_L.dds"},
};

// Names each instance after its case, for example
// "Variants/EarthMapLookup.NoMapUnderscoreOnly/..." in the test list.
INSTANTIATE_TEST_SUITE_P(Variants, EarthMapLookup, ::testing::ValuesIn(kLookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// ---- bases without a variant -------------------------------------------------------------

TEST_F(EarthMapGL, ABaseWithoutAnyVariantIsLoggedKeepsItsTexturesAndTheNextBaseStillChanges) {
  // Africa has neither "_PT" nor "_P" nor "_GT"; Eurasia has "_P".
  Publish({"Africa_G.dds", "Eurasia_G.dds", "Eurasia_P.dds"});
  Ogre::TextureUnitState* africa = Show("Globe_Africa", "Africa_G.dds");
  Ogre::TextureUnitState* eurasia = Show("Globe_Eurasia", "Eurasia_G.dds");
  const Ogre::TexturePtr africaBefore = africa->_getTexturePtr();
  CEarthMap map;
  map.AddTexture("Nowhere");  // no unit shows it: nothing is tried, nothing logged
  map.AddTexture("Africa");
  map.AddTexture("Eurasia");
  map.SetModeLetter("T");
  // Africa tries "Africa_PT", "Africa_P" and "Africa_GT", finds none, and logs once; the call then
  // goes on to Eurasia, which has no "_PT" and so takes "Eurasia_P.dds".
  map.SetMap(2);

  // The single line names only the last name tried, the geographical mode variant.
  EXPECT_EQ(ogre().log().count(NotFoundLine("Africa_GT.dds")), 1u);
  EXPECT_EQ(NotFoundLines(), 1u);
  EXPECT_EQ(africa->getTextureName(), "Africa_G.dds");
  // Nothing replaced the Africa texture, so the unit, the manager and the loaded state are all as
  // before.
  EXPECT_EQ(africa->_getTexturePtr(), africaBefore);
  EXPECT_EQ(Texture("Africa_G.dds"), africaBefore);
  EXPECT_TRUE(africaBefore->isLoaded());
  EXPECT_EQ(eurasia->getTextureName(), "Eurasia_P.dds");
  // The map type and its letter are stored even though one base failed.
  EXPECT_EQ(map.GetMapType(), 2);
  EXPECT_EQ(map.GetMapLetter(), "P");
}

// ---- the texture shown before ------------------------------------------------------------

TEST_F(EarthMapGL, ASwitchGivesEveryUnitTheNewTextureAndFreesTheOldOne) {
  Publish({"Africa_G.dds", "Africa_P.dds", "Eurasia_G.dds", "Eurasia_P.dds"});
  Ogre::TextureUnitState* globe = Show("Globe_Africa", "Africa_G.dds");
  // A second unit in the same pass as the first, showing the same texture.
  Ogre::TextureUnitState* second = globe->getParent()->createTextureUnitState("Africa_G.dds");
  Ogre::TextureUnitState* scattering = Show("Globe_Africa_Scattering", "Africa_G.dds");
  // Eurasia is never registered with AddTexture, so this unit must stay as it is.
  Ogre::TextureUnitState* other = Show("Globe_Eurasia", "Eurasia_G.dds");  // not registered
  // This handle is kept so the test can see that the old texture object gets unloaded.
  Ogre::TexturePtr old = Texture("Africa_G.dds");
  ASSERT_TRUE(old && old->isLoaded());

  CEarthMap map;
  map.AddTexture("Africa");
  // No mode letter was set, so map 2 tries "Africa_P" first and finds it.
  map.SetMap(2);

  Ogre::TexturePtr political = Texture("Africa_P.dds");
  ASSERT_TRUE(political);
  EXPECT_TRUE(political->isLoaded());
  for (Ogre::TextureUnitState* unit : {globe, second, scattering}) {
    EXPECT_EQ(unit->getTextureName(), "Africa_P.dds");
    EXPECT_EQ(unit->_getTexturePtr(), political);
  }
  // The old texture is removed from the manager and unloaded while the test still holds `old`.
  EXPECT_FALSE(Texture("Africa_G.dds")) << "the old texture is still in the texture manager";
  EXPECT_FALSE(old->isLoaded());
  EXPECT_EQ(other->getTextureName(), "Eurasia_G.dds");
  EXPECT_TRUE(Texture("Eurasia_G.dds"));
  // Drops the test's last handle on the old texture before the switch back creates "Africa_G.dds"
  // anew.
  old.reset();

  // And back: the geographical texture is loaded again, the political one freed.
  map.SetMap(1);
  EXPECT_EQ(globe->getTextureName(), "Africa_G.dds");
  EXPECT_EQ(scattering->_getTexturePtr(), Texture("Africa_G.dds"));
  EXPECT_TRUE(Texture("Africa_G.dds")->isLoaded());
  EXPECT_FALSE(Texture("Africa_P.dds"));
  EXPECT_EQ(NotFoundLines(), 0u);
}

// "Africa_P.dds" exists, but the "T" variant "Africa_PT.dds" comes first, so the first SetMap
// picks it.
TEST_F(EarthMapGL, SettingTheMapAlreadyShownFreesAndReloadsNothing) {
  Publish({"Africa_G.dds", "Africa_PT.dds", "Africa_P.dds"});
  Ogre::TextureUnitState* unit = Show("Globe_Africa", "Africa_G.dds");
  CEarthMap map;
  map.AddTexture("Africa");
  map.SetModeLetter("T");
  map.SetMap(2);
  Ogre::TexturePtr shown = unit->_getTexturePtr();
  ASSERT_EQ(shown, Texture("Africa_PT.dds"));

  // Repeating the same map, once plainly and once with the extra flag set, must keep the same
  // texture object in place.
  map.SetMap(2);
  map.SetMap(2, true);
  EXPECT_EQ(unit->_getTexturePtr(), shown);
  EXPECT_EQ(Texture("Africa_PT.dds"), shown);
  EXPECT_TRUE(shown->isLoaded());
  // A file that was never picked is never turned into a texture.
  EXPECT_FALSE(Texture("Africa_P.dds")) << "a variant that was not picked is not loaded";
}

TEST_F(EarthMapGL, TheNewTextureGoesIntoTheGroupOfTheOldOne) {
  Publish({"People_Man_G.dds", "People_Man_GB.dds"});
  // The group is created only by Show, through the material and the texture load.
  ASSERT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Marvenspire"));
  Ogre::TextureUnitState* unit = Show("People_Man", "People_Man_G.dds", "Marvenspire");
  ASSERT_EQ(unit->_getTexturePtr()->getGroup(), "Marvenspire");
  CEarthMap map;
  map.AddTexture("People_Man");
  map.SetModeLetter("B");
  // Map 1 with mode "B" gives "People_Man_GB.dds".
  map.SetMap(1);

  // The group is still there after the old texture was freed.
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Marvenspire"));
  Ogre::TexturePtr texture = Texture("People_Man_GB.dds");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->getGroup(), "Marvenspire");
  EXPECT_EQ(unit->_getTexturePtr(), texture);
}

TEST_F(EarthMapGL, WithoutHighQualityLargeTexturesAreLoadedReduced) {
  // All three files are 2048 wide DXT1 images.
  Publish({"Africa_G.dds", "Africa_P.dds", "Africa_N.dds"}, 2048);
  Ogre::TextureUnitState* unit = Show("Globe_Africa", "Africa_G.dds");
  CEarthMap map;
  map.AddTexture("Africa");

  // With high quality off, the 2048 file comes back 1024 wide.
  map.SetHighQualityTextures(false);
  map.SetMap(2);
  ASSERT_EQ(unit->getTextureName(), "Africa_P.dds");
  EXPECT_EQ(unit->_getTexturePtr()->getWidth(), 1024u);

  // The setting is read at the next SetMap: "Africa_N.dds" is loaded at its full 2048.
  map.SetHighQualityTextures(true);
  map.SetMap(3);
  ASSERT_EQ(unit->getTextureName(), "Africa_N.dds");
  EXPECT_EQ(unit->_getTexturePtr()->getWidth(), 2048u);
}

// ---- map types without a letter ----------------------------------------------------------

TEST_F(EarthMapGL, AMapTypeOutsideTheKnownOnesIsLoggedOnceAndTakenAsNone) {
  Publish({"Africa_G.dds", "Africa_T.dds", "Eurasia_G.dds", "Eurasia_T.dds"});
  Ogre::TextureUnitState* africa = Show("Globe_Africa", "Africa_G.dds");
  Ogre::TextureUnitState* eurasia = Show("Globe_Eurasia", "Eurasia_G.dds");
  CEarthMap map;
  map.AddTexture("Africa");
  map.AddTexture("Eurasia");
  map.SetModeLetter("T");

  // The first call finds the units at their geographical textures and moves
  // them to "_T"; the later ones find no unit of either base any more.
  for (EarthMapType type : {5, -1, 1 << 30}) {
    // The log is cleared in each round, so each count covers one SetMap call only.
    ogre().log().clear();
    map.SetMap(type);
    EXPECT_EQ(map.GetMapType(), 0) << type;
    EXPECT_EQ(map.GetMapLetter(), "") << type;
    // Exactly one SetMap line in each round, the unknown-type one, so no not-found line was
    // written in any round.
    EXPECT_EQ(ogre().log().countPrefix("void CEarthMap::SetMap("), 1u) << type;
    EXPECT_EQ(ogre().log().countPrefix("void CEarthMap::SetMap(EarthMapType, bool): Unknown map type " +
                                       std::to_string(type)),
              1u)
        << type;
  }
  // With no map letter and mode "T", both bases went to their "_T" file on the first call.
  EXPECT_EQ(africa->getTextureName(), "Africa_T.dds");
  EXPECT_EQ(eurasia->getTextureName(), "Eurasia_T.dds");
}

}  // namespace
