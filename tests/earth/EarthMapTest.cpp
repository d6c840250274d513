// The map-texture registry without a render system: the letters and names
// of modes and maps, and the list of texture bases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "earth/EarthMap.h"
#include "support/OgreFixtures.h"

namespace {

// Only the four exact, case-sensitive mode names have a letter; other names, including a trailing
// space, lower case or an added digit, give "".
TEST(EarthMapNames, ModeLetters) {
  const struct {
    const char* mode;
    const char* letter;
  } cases[] = {{"Brackenholt", "A"}, {"Marvenspire", "B"}, {"Quillmere", "T"}, {"Ostravel", "P"},
               {"Ambrosen", ""},     {"Stellbrook", ""},   {"", ""},          {"Quillmere ", ""},
               {"quillmere", ""},    {"Ostravel2", ""}};
  for (const auto& c : cases) EXPECT_EQ(GetModeLetter(c.mode), c.letter) << "mode \"" << c.mode << "\"";
}

// Option text must match exactly to give a type; anything else, including "" and "political",
// gives 0.
TEST(EarthMapNames, MapTypesFromOptionTextAndBack) {
  const struct {
    const char* text;
    EarthMapType type;
  } cases[] = {{"Geographical", 1}, {"Political", 2}, {"Vegetation", 3}, {"Languages", 4},
               {"Unknown", 0},      {"", 0},          {"political", 0},  {"Political ", 0}};
  for (const auto& c : cases) EXPECT_EQ(GetEarthMapType(c.text), c.type) << "option \"" << c.text << "\"";

  const char* names[] = {"Unknown", "Geographical", "Political", "Vegetation", "Languages"};
  // The array is indexed by the type, so names[0] is what type 0 prints.
  for (EarthMapType type = 0; type <= 4; ++type) EXPECT_EQ(GetEarthMapName(type), names[type]);
  // Types outside 0 to 4 print as "Unknown", just like 0.
  for (EarthMapType type : {-1, 5, 1000}) EXPECT_EQ(GetEarthMapName(type), "Unknown") << type;
}

// A new registry has map 0, no letters, high quality on and no bases.
TEST(EarthMapRegistry, StartsEmptyWithHighQualityAndNoLetters) {
  CEarthMap map;
  EXPECT_EQ(map.GetMapType(), 0);
  EXPECT_EQ(map.GetMapLetter(), "");
  EXPECT_EQ(map.GetCurrentModeLetter(), "");
  EXPECT_TRUE(map.GetHighQualityTextures());
  EXPECT_TRUE(map.GetTextureBases().empty());
}

// A repeated base is ignored and the first order is kept; the comparison is case-sensitive, so
// "africa" is a base of its own.
TEST(EarthMapRegistry, ABaseRegisteredTwiceIsKeptOnce) {
  CEarthMap map;
  map.AddTexture("Africa");
  map.AddTexture("Eurasia");
  map.AddTexture("Africa");
  map.AddTexture("africa");
  EXPECT_EQ(map.GetTextureBases(), (std::vector<std::string>{"Africa", "Eurasia", "africa"}));
}

// The expression must match a whole base: "Build_.*" also takes "Build_", because ".*" may match
// nothing, but not "My_Build_Asia", and "Build" alone takes nothing.
TEST(EarthMapRegistry, RemovingByExpressionMatchesWholeNamesAndKeepsTheOrder) {
  const std::vector<std::string> all = {"Africa",        "Build_Africa", "Eurasia", "Build_North America",
                                        "My_Build_Asia", "People_Man",   "Build_"};
  const struct {
    const char* pattern;
    std::vector<std::string> left;
  } cases[] = {
      {"Build_.*", {"Africa", "Eurasia", "My_Build_Asia", "People_Man"}},
      {"Build", all},  // a part of a name is no match
      {"Africa|Eurasia", {"Build_Africa", "Build_North America", "My_Build_Asia", "People_Man", "Build_"}},
      {".*", {}},
  };
  // Each case starts from a new registry holding all seven bases.
  for (const auto& c : cases) {
    CEarthMap map;
    for (const std::string& base : all) map.AddTexture(base);
    map.RemoveTextures(c.pattern);
    EXPECT_EQ(map.GetTextureBases(), c.left) << "pattern " << c.pattern;
  }
}

// The headless set-up provides the log in which the rejected expression is reported.
TEST(EarthMapRegistry, AnExpressionThatDoesNotCompileRemovesNothing) {
  qmtest::OgreHeadless ogre;
  CEarthMap map;
  map.AddTexture("Build_Africa");
  // The unbalanced parenthesis is reported in the log instead of escaping as an exception.
  EXPECT_NO_THROW(map.RemoveTextures("Build_(.*"));
  EXPECT_EQ(map.GetTextureBases(), std::vector<std::string>{"Build_Africa"});
  EXPECT_EQ(ogre.log().countPrefix("void CEarthMap::RemoveTextures(const std::string&): Bad expression Build_(.*"), 1u)
      << ogre.log().lines().back();
}

// The setters change only their own value: the map type and its letter stay at their defaults.
TEST(EarthMapRegistry, SettersOnlyStoreTheirValues) {
  CEarthMap map;
  map.SetModeLetter("T");
  map.SetHighQualityTextures(false);
  EXPECT_EQ(map.GetCurrentModeLetter(), "T");
  EXPECT_FALSE(map.GetHighQualityTextures());
  EXPECT_EQ(map.GetMapType(), 0);
  EXPECT_EQ(map.GetMapLetter(), "");
}

}  // namespace
