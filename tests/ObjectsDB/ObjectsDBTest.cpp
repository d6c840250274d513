// The objects database read from inside a zip resource archive through the
// "ogreVfs" file system, with every named query run on a small fixture.
#include <gtest/gtest.h>

#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "ObjectsDB/FixtureDatabase.h"
#include "ObjectsDB/ObjectsDB.h"
#include "ObjectsDB/OgreVfs.h"
#include "support/OgreFixtures.h"

namespace {

using namespace fixture_db;

class ObjectsDBTest : public qmtest::OgreHeadlessTest {
 protected:
  // Writes the fixture, packs it into a zip and adds the zip as a resource
  // location of "General".
  void AddZippedDatabase(bool uniformCitySizes = false) {
    // The fixture is first written as a plain file in its own temp folder and then packed, so
    // every test that uses this helper reads the database only through the zip archive.
    const std::string folder = ogre().tempDir() / "db";
    std::filesystem::create_directories(folder);
    Write(folder + "/objects.db", uniformCitySizes);
    Zip(folder, "objects.db", ogre().tempDir() / "Resources.dat");
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // The archive becomes a "Zip" location of "General", and the group must be initialised before
    // CObjectsDB is built, or "objects.db" is not yet among the group's resources.
    groups.addResourceLocation(ogre().tempDir() / "Resources.dat", "Zip", "General");
    groups.initialiseResourceGroup("General");
  }

  // The database is released before the base class's TearDown runs, so it never outlives the setup
  // that the base class owns.
  void TearDown() override {
    m_pDB.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }

  // The language selects which labels and descriptions are read. The flag is passed on to Write,
  // which then gives every city the same size. The returned reference stays valid until TearDown
  // or a reset of m_pDB.
  CObjectsDB& Open(const std::string& language = "en", bool uniformCitySizes = false) {
    AddZippedDatabase(uniformCitySizes);
    m_pDB = std::make_unique<CObjectsDB>("objects.db", language);
    return *m_pDB;
  }

  std::unique_ptr<CObjectsDB> m_pDB;
};

// Constructing the database sets the singleton and resetting it clears it. The log line "6, 5"
// matches the six rows of modes and five rows of maps that Write inserts.
TEST_F(ObjectsDBTest, OpensFromZipAsSingleton) {
  CObjectsDB& db = Open();
  EXPECT_EQ(CObjectsDB::getSingletonPtr(), &db);
  EXPECT_EQ(db.GetLanguage(), "en");
  EXPECT_TRUE(ogre().log().contains("6, 5"));  // modes, maps
  m_pDB.reset();
  EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
}

// Only the empty temp folder is a resource location, so "objects.db" opens as an empty file, as
// ReadsStayInsideTheFile shows for a missing name. The failure therefore comes from preparing
// statements, not from opening.
TEST_F(ObjectsDBTest, MissingDatabaseStopsAtFirstStatement) {
  ogre().addFolder(ogre().tempDir().path());
  try {
    CObjectsDB db("objects.db", "en");
    FAIL() << "opened a missing database";
  } catch (const Ogre::Exception& e) {
    EXPECT_EQ(e.getSource(), "ObjectsDB.cpp");
    EXPECT_EQ(e.getDescription(), "Can not prepare statement.");
  }
  // A constructor that throws leaves no singleton behind.
  EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
  // The first statement in name order names the table "objects".
  EXPECT_EQ(ogre().log().countPrefix("void CObjectsDB::PrepareStatements(): no such table: "), 1u);
}

// The name has 300 characters, more than the 255 of the file system's mxPathname, so
// sqlite3_open_v2 itself fails. SQLite's message goes to the log.
TEST_F(ObjectsDBTest, RefusedOpenRaisesOpenFailure) {
  AddZippedDatabase();
  // A name longer than the file system's path limit is refused by SQLite.
  const std::string name(300, 'x');
  try {
    CObjectsDB db(name.c_str(), "en");
    FAIL() << "opened an over-long name";
  } catch (const Ogre::Exception& e) {
    EXPECT_EQ(e.getSource(), "ObjectsDB.cpp");
    EXPECT_EQ(e.getDescription(), "sqlite3_open_v2 failed.");
  }
  EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
  EXPECT_TRUE(ogre().log().contains("SQLite error: unable to open database file"));
}

// The fixture sits in a plain folder here, not in a zip. The database is still found, because the
// file system keeps only the file name of a path (see FullPathnameKeepsTheFileName).
TEST_F(ObjectsDBTest, DirectoryOfResolvedPathIsIrrelevant) {
  const std::string folder = ogre().tempDir() / "plain";
  std::filesystem::create_directories(folder);
  Write(folder + "/objects.db");
  ogre().addFolder(folder);
  CObjectsDB db("objects.db", "en");
  EXPECT_EQ(db.GetTypeID("CITY"), kCity);
}

// Each result is computed when the table is built and checked in the loop, so a failure names its
// case. For example, GetObjectCustomProperty(kBern) is 2, the last column of object row 100.
// GetWeatherID(kSydney) is -1 because weatherIDs holds only objects 100 and 404. GetObjectIDByName
// matches the whole English label: "Bern" is the German label of 100, and it still gives 0.
TEST_F(ObjectsDBTest, ScalarQueries) {
  CObjectsDB& db = Open();
  struct Case {
    const char* what;
    int got;
    int expected;
  };
  const Case cases[] = {
      {"GetTypeID CITY", db.GetTypeID("CITY"), kCity},
      {"GetTypeID unknown", db.GetTypeID("NOTHING"), 0},
      {"GetTypeID quoted", db.GetTypeID("CITY' OR '1'='1"), 0},
      {"GetObjectType", db.GetObjectType(kAzores), kArchipelago},
      {"GetObjectType unknown", db.GetObjectType(999), 0},
      {"GetObjectCustomProperty", db.GetObjectCustomProperty(kBern), 2},
      {"GetObjectCustomProperty unknown", db.GetObjectCustomProperty(999), 0},
      {"GetObjectCustomProp", db.GetObjectCustomProp(kSydney), 1},
      {"GetObjectCustomProp unknown", db.GetObjectCustomProp(999), 0},
      {"GetWeatherID", db.GetWeatherID(kBern), 2661552},
      {"GetWeatherID none", db.GetWeatherID(kSydney), -1},
      {"GetObjectIDByName", db.GetObjectIDByName("Sydney"), kSydney},
      {"GetObjectIDByName whole label", db.GetObjectIDByName("Capital|Bern"), kBern},
      {"GetObjectIDByName cut label", db.GetObjectIDByName("Bern"), 0},
      {"GetObjectIDByName quote", db.GetObjectIDByName("O'Hare'; DROP TABLE objects;--"), kQuote},
      {"GetObjectIDByName unknown", db.GetObjectIDByName("Atlantis"), 0},
  };
  // After the loop, kQuote still has the city type, which shows that the quoted names were taken
  // as values and the objects table is intact.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // The quoted inputs changed nothing.
  EXPECT_EQ(db.GetObjectType(kQuote), kCity);
}

// The name lookup reads the English label even when the database is opened in German, so the
// German label "Äquator" finds nothing.
TEST_F(ObjectsDBTest, ObjectIDByNameUsesEnglishInEveryLanguage) {
  CObjectsDB& db = Open("de");
  EXPECT_EQ(db.GetObjectIDByName("Equator"), kEquator);
  EXPECT_EQ(db.GetObjectIDByName("Äquator"), 0);
}

// Big types are those with alwaysBig set, here COUNTRY and OCEAN. Scene object ids come through
// objectLinks: "Africa" is scene object 3, which objects 201 and 202 link to.
TEST_F(ObjectsDBTest, SetQueries) {
  CObjectsDB& db = Open();
  using Set = std::unordered_set<int>;
  EXPECT_EQ(db.GetObjectTypeList(), Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(db.GetBigObjectTypes(), Set({kCountry, kOcean}));
  EXPECT_EQ(db.GetSceneObjectIDs("HG_Equator"), Set({kEquator}));
  EXPECT_EQ(db.GetSceneObjectIDs("Africa"), Set({kAfricaA, kAfricaB}));
  // "Pole_North" exists as scene object 2, but no object links to it.
  EXPECT_EQ(db.GetSceneObjectIDs("Pole_North"), Set());
  EXPECT_EQ(db.GetSceneObjectIDs("Nowhere' OR 1=1 --"), Set());
  EXPECT_EQ(db.GetSplineObjectIDs("ARCH_Azores"), Set({kAzores}));
  // Without a spline object the scene object links answer.
  EXPECT_EQ(db.GetSplineObjectIDs("ARCH_Canaries"), Set({kCanaries}));
  EXPECT_EQ(db.GetSplineObjectIDs("ARCH_Nowhere"), Set());
}

TEST_F(ObjectsDBTest, AllowedTypesForModeAndMap) {
  CObjectsDB& db = Open();
  using Set = std::unordered_set<int>;
  struct Case {
    const char* mode;
    const char* map;
    Set expected;
  };
  // The fixture rows pair a type with a mode and a type with a map. Quillmere is mode 5 and allows
  // types 1, 2 and 3. Geographical is map 2, and it admits type 2 plus the map-0 types 1, 4 and
  // 13. The intersection is {1, 2}. Type 4 has mode 0, yet an unknown mode yields nothing, so mode
  // 0 does not stand for every mode.
  const Case cases[] = {
      {"Quillmere", "Geographical", {kCity, kIsland}},  // map 0 counts for every map
      {"Quillmere", "Political", {kCity, kArchipelago}},
      {"Quillmere", "Nowhere", {kCity}},                // only the rows of every map
      {"Ambrosen", "Geographical", {kSea}},
      {"Nowhere", "Geographical", {}},                  // even with a mode-0 row
      {"Brackenholt", "Geographical", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(db.GetAllowedTypesForModeAndMap(c.mode, c.map), c.expected) << c.mode << "/" << c.map;
}

// splineWeightDelta is splineWeight minus weight: island 8 − 5 = 3, archipelago 20 − 4 = 16. A
// NULL splineWeight gives 0.
TEST_F(ObjectsDBTest, TypeWeights) {
  CObjectsDB& db = Open();
  const auto weights = db.GetTypeWeights();
  ASSERT_EQ(weights.size(), 13u);
  EXPECT_EQ(weights.at(kCity).weight, 10);
  EXPECT_EQ(weights.at(kCity).splineWeightDelta, 0);  // NULL
  EXPECT_EQ(weights.at(kIsland).weight, 5);
  EXPECT_EQ(weights.at(kIsland).splineWeightDelta, 3);
  EXPECT_EQ(weights.at(kArchipelago).splineWeightDelta, 16);
}

TEST_F(ObjectsDBTest, InfoColours) {
  CObjectsDB& db = Open();
  // "FF8000" gives r = 255/255 = 1, g = 128/255 ≈ 0.502 and b = 0, with alpha always 1.
  const Ogre::ColourValue orange = db.GetInfoColorForType(kCity);
  EXPECT_FLOAT_EQ(orange.r, 1.0f);
  EXPECT_NEAR(orange.g, 0.502f, 0.0005f);
  EXPECT_FLOAT_EQ(orange.b, 0.0f);
  EXPECT_FLOAT_EQ(orange.a, 1.0f);
  EXPECT_EQ(db.GetInfoColorForType(kIsland), Ogre::ColourValue(0, 1, 0, 1));       // "0x" prefix
  // "  0000ffzz" parses with its leading blanks skipped and the non-hex tail ignored, so it gives
  // blue. An unknown type gets white.
  EXPECT_EQ(db.GetInfoColorForType(kArchipelago), Ogre::ColourValue(0, 0, 1, 1));  // blanks, tail
  EXPECT_EQ(db.GetInfoColorForType(999), Ogre::ColourValue::White);
  // Text without hexadecimal digits and a number beyond int leave the popup
  // white, with a line that tells which type's colour is wrong.
  EXPECT_EQ(db.GetInfoColorForType(kOcean), Ogre::ColourValue::White);
  EXPECT_EQ(db.GetInfoColorForType(kGridObject), Ogre::ColourValue::White);
  for (const char* line :
       {"Ogre::ColourValue CObjectsDB::GetInfoColorForType(int): colour \"zz\" of type 8 is not a "
        "hexadecimal colour.",
        "Ogre::ColourValue CObjectsDB::GetInfoColorForType(int): colour \"1FFFFFFFF\" of type 12 is "
        "not a hexadecimal colour."}) {
    // Each rejected colour is logged with its text and its type id.
    EXPECT_TRUE(ogre().log().contains(line)) << line;
  }
}

// Groups come back in the order the rows were inserted. The last two columns of each row set
// italic and createHelpers.
TEST_F(ObjectsDBTest, SplineObjectGroupsInRowOrder) {
  CObjectsDB& db = Open();
  const auto groups = db.GetSplineObjectGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "Archipelagos");
  EXPECT_EQ(groups[0].prefix, "ARCH");
  EXPECT_EQ(groups[0].sss, "archipelagos");
  EXPECT_EQ(groups[0].typeID, kArchipelago);
  EXPECT_TRUE(groups[0].italic);
  EXPECT_FALSE(groups[0].createHelpers);
  EXPECT_EQ(groups[1].name, "Seas");
  EXPECT_FALSE(groups[1].italic);
  EXPECT_TRUE(groups[1].createHelpers);
}

// The key is the labelProps name, and the label is cut after the first '|'. The size is normalised
// over the city range 1 to 3 (sizes 1, 3, 2, 2), so Bern (1) maps to 0 and Sydney (3) maps to 1.
TEST_F(ObjectsDBTest, EarthObjectFromTheDatabase) {
  CObjectsDB& db = Open();
  EarthObject bern;
  ASSERT_TRUE(db.GetEarthObject(kBern, bern));
  EXPECT_EQ(bern.key, "HS_Bern");
  EXPECT_EQ(bern.label, L"Bern");  // prefix cut
  EXPECT_EQ(bern.id, kBern);
  EXPECT_EQ(bern.customProp, 2);
  EXPECT_TRUE(bern.hasCaption);
  EXPECT_FALSE(bern.captionOnLeft);
  EXPECT_FALSE(bern.useDisappearing2);
  EXPECT_FLOAT_EQ(bern.size, 0.0f);  // smallest city
  // The position uses the elevation column as the radius: x = r·cos(lat)·sin(lon), y =
  // −r·cos(lat)·cos(lon), z = r·sin(lat), with r = 6400.
  const float lat = 46.95f * Ogre::Math::PI / 180.0f, lon = 7.45f * Ogre::Math::PI / 180.0f;
  EXPECT_NEAR(bern.position.x, 6400 * std::cos(lat) * std::sin(lon), 0.01);
  EXPECT_NEAR(bern.position.y, -6400 * std::cos(lat) * std::cos(lon), 0.01);
  EXPECT_NEAR(bern.position.z, 6400 * std::sin(lat), 0.01);
  EXPECT_EQ(db.GetObjectPosition(kBern), bern.position);
  EXPECT_EQ(db.GetObjectPosition(999), Ogre::Vector3::ZERO);
  // The working state starts as the groups expect it.
  EXPECT_EQ(bern.inView, 1);
  EXPECT_FLOAT_EQ(bern.alphaScale, 1.0f);
  EXPECT_EQ(bern.billboard, nullptr);
  EXPECT_FALSE(bern.hasPoint);
  EXPECT_EQ(bern.colour, Ogre::ColourValue(0, 0, 0, 0));

  EarthObject sydney;
  // Sydney's labelProps flags are all 1. The first one turns hasCaption off, while the others turn
  // captionOnLeft and useDisappearing2 on. Bern's flags are 0, which gives the reverse.
  ASSERT_TRUE(db.GetEarthObject(kSydney, sydney));
  EXPECT_FALSE(sydney.hasCaption);
  EXPECT_TRUE(sydney.captionOnLeft);
  EXPECT_TRUE(sydney.useDisappearing2);
  EXPECT_FLOAT_EQ(sydney.size, 1.0f);  // largest city

  EarthObject bars;
  ASSERT_TRUE(db.GetEarthObject(kTwoBars, bars));
  // Only the first '|' is a cut, so "a|b|c" keeps "b|c".
  EXPECT_EQ(bars.label, L"b|c");
}

// A rejected object leaves the output record untouched, as the id of −5 shows afterwards.
TEST_F(ObjectsDBTest, EarthObjectRejections) {
  CObjectsDB& db = Open();
  EarthObject untouched;
  untouched.id = -5;
  EXPECT_FALSE(db.GetEarthObject(kCentreCity, untouched));  // elevation 0
  EXPECT_FALSE(db.GetEarthObject(kNoProps, untouched));     // no label properties
  EXPECT_FALSE(db.GetEarthObject(999, untouched));
  EXPECT_EQ(untouched.id, -5);
  EarthObject star;
  // At elevation 0 a star is accepted while a city is rejected, and the star's position is the
  // zero vector.
  EXPECT_TRUE(db.GetEarthObject(kSirius, star));  // the sky lies at the centre
  EXPECT_EQ(star.position, Ogre::Vector3::ZERO);
}

// Cities come back in id order 100, 101, 106. City 102 has elevation 0 and is dropped, just as
// GetEarthObject drops it.
TEST_F(ObjectsDBTest, EarthObjectsOfAType) {
  CObjectsDB& db = Open();
  const auto cities = db.GetEarthObjects(kCity);
  ASSERT_EQ(cities.size(), 3u);  // the city at the centre is left out
  EXPECT_EQ(cities[0].id, kBern);
  EXPECT_EQ(cities[1].id, kSydney);
  EXPECT_EQ(cities[2].id, kQuote);
  EXPECT_EQ(db.GetEarthObjectsByTypeName("CITY").size(), 3u);
  EXPECT_TRUE(db.GetEarthObjectsByTypeName("NOTHING").empty());
}

// In German, labels, descriptions and scene labels come from the 'de' rows. Sirius has only an
// 'en' label, so it is not found.
TEST_F(ObjectsDBTest, LanguageOfTheDatabase) {
  CObjectsDB& db = Open("de");
  EarthObject bern;
  ASSERT_TRUE(db.GetEarthObject(kBern, bern));
  EXPECT_EQ(bern.label, L"Bern");
  const ObjectInfo info = db.GetObjectInfo(kBern, true);
  EXPECT_EQ(info.shortDescription, L"Bundesstadt");
  EXPECT_EQ(db.GetSceneObjectLabel("HG_Equator"), L"Äquator");
  EarthObject sirius;
  EXPECT_FALSE(db.GetEarthObject(kSirius, sirius));  // no German label
}

// The cut flag applies the same first-'|' rule as GetEarthObject. Sydney exists but has no
// descriptions row, so every field is empty and typeID is 0.
TEST_F(ObjectsDBTest, ObjectInfo) {
  CObjectsDB& db = Open();
  ObjectInfo cut = db.GetObjectInfo(kBern, true);
  EXPECT_EQ(cut.typeID, kCity);
  EXPECT_EQ(cut.label, L"Bern");
  EXPECT_EQ(cut.shortDescription, L"Swiss capital");
  EXPECT_EQ(cut.longDescription, L"Bern is the federal city of Switzerland.");
  EXPECT_EQ(db.GetObjectInfo(kBern, false).label, L"Capital|Bern");
  EXPECT_EQ(db.GetObjectInfo(kTwoBars, true).label, L"b|c");
  const ObjectInfo none = db.GetObjectInfo(kSydney, true);  // no description row
  EXPECT_EQ(none.typeID, 0);
  EXPECT_TRUE(none.label.empty());
  EXPECT_TRUE(none.shortDescription.empty());
}

// An unlinked name comes back as itself, with the non-ASCII "°" intact. For "Africa", 201 wins
// over 202, even though the link row for 202 comes first.
TEST_F(ObjectsDBTest, SceneObjectLabels) {
  CObjectsDB& db = Open();
  EXPECT_EQ(db.GetSceneObjectLabel("HG_Equator"), L"Equator");
  EXPECT_EQ(db.GetSceneObjectLabel("HG_Nowhere °"), L"HG_Nowhere °");
  EXPECT_EQ(db.GetSceneObjectLabel("Africa"), L"Africa west");  // the lowest linked id
}

TEST_F(ObjectsDBTest, ObjectSizes) {
  CObjectsDB& db = Open();
  EXPECT_FLOAT_EQ(db.GetObjectSize(kBern), 0.0f);
  // Quote has raw size 2, which becomes (2 − 1)/(3 − 1) = 0.5 over the city range, and the city
  // curve makes that 0.5^0.2 ≈ 0.8706.
  EXPECT_NEAR(db.GetObjectSize(kQuote), std::min(5.0, std::pow(0.5, 0.2)), 1e-6);
  EXPECT_FLOAT_EQ(db.GetObjectSize(999), 0.0f);
}

// With uniform city sizes every city has size 0.01. The table pins each type's curve: archipelago
// 6.5·√x capped at 1, island just under 1 from 0.4 upward, state sin(x·π/2), and other types
// clamped to 0..1. Negative input gives 0 for every type.
TEST_F(ObjectsDBTest, NormalizedSizeCurves) {
  CObjectsDB& db = Open("en", true);
  struct Case {
    const char* what;
    int type;
    float size;
    float expected;
  };
  const Case cases[] = {
      {"city of one size keeps the raw size", kCity, 0.01f, 0.1f},
      {"city curve", kCity, 0.5f, static_cast<float>(std::pow(0.5, 0.2))},
      {"archipelago curve", kArchipelago, 0.001f, 6.5f * std::sqrt(0.001f)},
      {"archipelago top", kArchipelago, 1.0f, 1.0f},
      {"island at 0 clamps the tiny negative", kIsland, 0.0f, 0.0f},
      {"island at 0.4 is just below 1", kIsland, 0.4f, 0.999999f},
      {"island above 0.4 too", kIsland, 3.0f, 0.999999f},
      {"state at 1", kState, 1.0f, 1.0f},
      {"state at 2 (sine of pi)", kState, 2.0f, 0.0f},
      {"state at 0.5", kState, 0.5f, static_cast<float>(std::sin(0.5 * M_PI / 2))},
      {"other type keeps l", kOcean, 0.25f, 0.25f},
      {"other type clamps", kOcean, 7.0f, 1.0f},
      {"negative clamps", kOcean, -0.5f, 0.0f},
      {"negative city (no real power) clamps", kCity, -0.5f, 0.0f},
      {"negative archipelago (no real power) clamps", kArchipelago, -0.5f, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(db.GetNormalizedObjectSize(c.type, c.size), c.expected, 1e-6) << c.what;
}

// Country sizes in the fixture are 0.5 and 1.0. A size of 0.75 maps to (0.75 − 0.5)/0.5 = 0.5 and
// then to sin(0.25π) ≈ 0.7071. A size below the range gives 0.
TEST_F(ObjectsDBTest, SizeBelowTheCachedRangeIsZero) {
  CObjectsDB& db = Open();
  // Countries range 0.5 .. 1.0.
  EXPECT_FLOAT_EQ(db.GetNormalizedObjectSize(kCountry, 0.25f), 0.0f);
  EXPECT_FLOAT_EQ(db.GetNormalizedObjectSize(kCountry, 1.0f), 1.0f);
  EXPECT_NEAR(db.GetNormalizedObjectSize(kCountry, 0.75f), std::sin(0.5 * M_PI / 2), 1e-6);
}

TEST_F(ObjectsDBTest, StatementsByName) {
  CObjectsDB& db = Open();
  // The statements are used directly here, so the test holds the database mutex, as the query
  // methods do.
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  EXPECT_EQ(db.GetStatement("NoSuchStatement"), nullptr);
  EXPECT_TRUE(ogre().log().contains(
      "sqlite3_stmt* CObjectsDB::GetStatement(const std::string&): Statement \"NoSuchStatement\" not found!"));

  // A statement handed out is reset; the caller binds and reads its row.
  sqlite3_stmt* threshold = db.GetStatement("GetTypeSizeThreshold");
  ASSERT_NE(threshold, nullptr);
  sqlite3_bind_int(threshold, 1, kCity);
  ASSERT_EQ(sqlite3_step(threshold), SQLITE_ROW);
  EXPECT_DOUBLE_EQ(sqlite3_column_double(threshold, 0), 0.5);
  // A statement handed out again has been reset, so it can be bound and stepped with no explicit
  // reset, and here it answers 0.3 for ISLAND.
  threshold = db.GetStatement("GetTypeSizeThreshold");
  sqlite3_bind_int(threshold, 1, kIsland);
  ASSERT_EQ(sqlite3_step(threshold), SQLITE_ROW);
  EXPECT_DOUBLE_EQ(sqlite3_column_double(threshold, 0), 0.3);

  // The statements no query method runs are compiled all the same.
  for (const char* name : {"GetImageNameForObject", "HasPhotos", "GetPhotos", "GetConstellationImage",
                           "GetFlagAndCoatOfArms", "GetSceneObjectName", "FindObjectsByName",
                           "GetDefaultScaleForType"}) {
    EXPECT_NE(db.GetStatement(name), nullptr) << name;
  }
  sqlite3_stmt* find = db.GetStatement("FindObjectsByName");
  // Parameter 1 is the language and 2 is the pattern. The three rows found are "Hotel", "Hotel 2"
  // and "Hotel 3".
  sqlite3_bind_text(find, 1, "en", -1, SQLITE_STATIC);
  sqlite3_bind_text(find, 2, "hotel%", -1, SQLITE_STATIC);
  int rows = 0;
  while (sqlite3_step(find) == SQLITE_ROW) ++rows;
  EXPECT_EQ(rows, 3);
}

// Object 105's English label is not UTF-8, so converting it throws.
TEST_F(ObjectsDBTest, BadTextRaisesAndReleasesTheLock) {
  CObjectsDB& db = Open();
  EXPECT_THROW(db.GetObjectInfo(kBadText, true), std::range_error);
  // Another thread can take the lock at once.
  auto other = std::async(std::launch::async, [] {
    const bool locked = ObjectsDBMutex.try_lock();
    if (locked) ObjectsDBMutex.unlock();
    return locked;
  });
  EXPECT_TRUE(other.get());
}

// Each worker runs 200 rounds, and each round adds up to 2, so 400 means every query in both
// threads succeeded.
TEST_F(ObjectsDBTest, QueriesFromTwoThreads) {
  CObjectsDB& db = Open();
  auto worker = [&db] {
    int found = 0;
    for (int i = 0; i < 200; ++i) {
      EarthObject record;
      found += db.GetEarthObject(kBern, record) && record.label == L"Bern";
      found += db.GetSceneObjectIDs("Africa").size() == 2;
    }
    return found;
  };
  auto a = std::async(std::launch::async, worker);
  auto b = std::async(std::launch::async, worker);
  EXPECT_EQ(a.get(), 400);
  EXPECT_EQ(b.get(), 400);
}

// ---- the file system itself ----

class OgreVfsTest : public ObjectsDBTest {
 protected:
  sqlite3_vfs* vfs = objects_db::OgreVfs();
};

// The output keeps only what follows the last '/' or '\\'. When that separator is the first
// character, the name is kept whole ("/objects.db"), but "//objects.db" loses both slashes.
TEST_F(OgreVfsTest, FullPathnameKeepsTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Resources/data/objects.db", "objects.db"},
      {"C:\\Program Files\\data\\objects.db", "objects.db"},
      {"a\\b/c\\objects.db", "objects.db"},
      {"objects.db", "objects.db"},
      {"/objects.db", "/objects.db"},  // the only separator is the first character
      {"//objects.db", "objects.db"},
  };
  for (const auto& c : cases) {
    char out[256] = {};
    EXPECT_EQ(vfs->xFullPathname(vfs, c.first, sizeof(out), out), SQLITE_OK) << c.first;
    EXPECT_STREQ(out, c.second);
  }
  // A name that does not fit the output is refused, not overrun.
  const std::string longName(300, 'n');
  char small[16];
  small[15] = 'Z';
  // The 20-character name leaves 16 characters after the slash, which need 17 bytes with the
  // terminator. The call fails, and small[15] keeps its 'Z'.
  EXPECT_NE(vfs->xFullPathname(vfs, "dir/0123456789abcdef", 16, small), SQLITE_OK);
  EXPECT_EQ(small[15], 'Z');
  char big[256];
  EXPECT_NE(vfs->xFullPathname(vfs, longName.c_str(), sizeof(big), big), SQLITE_OK);
}

TEST_F(OgreVfsTest, RecordAndAccess) {
  EXPECT_EQ(vfs->iVersion, 1);
  EXPECT_EQ(vfs->mxPathname, 255);
  EXPECT_STREQ(vfs->zName, "ogreVfs");
  int result = 0;
  // xAccess reports that a name exists even when no such resource is present.
  EXPECT_EQ(vfs->xAccess(vfs, "no such resource", SQLITE_ACCESS_EXISTS, &result), SQLITE_OK);
  EXPECT_EQ(result, 1);
}

TEST_F(OgreVfsTest, CurrentTimeAsJulianDay) {
  // 2000-01-01 12:00 UTC.
  EXPECT_DOUBLE_EQ(objects_db::JulianDayMilliseconds(946728000000LL) / 86400000.0, 2451545.0);
  double now = 0;
  ASSERT_EQ(vfs->xCurrentTime(vfs, &now), SQLITE_OK);
  const double expected = 2440587.5 + static_cast<double>(std::time(nullptr)) / 86400.0;
  // The current time must lie within five seconds of the system clock.
  EXPECT_NEAR(now, expected, 5.0 / 86400.0);
}

// Opens a file of the file system directly.
struct OpenFile {
  // The vector zero-fills szOsFile bytes, so pMethods stays null when xOpen fails. The destructor
  // relies on that to skip xClose.
  explicit OpenFile(sqlite3_vfs* vfs, const char* name) : memory(vfs->szOsFile) {
    file = reinterpret_cast<sqlite3_file*>(memory.data());
    result = vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, nullptr);
  }
  ~OpenFile() {
    if (file->pMethods) file->pMethods->xClose(file);
  }
  std::vector<char> memory;
  sqlite3_file* file;
  int result;
};

TEST_F(OgreVfsTest, ReadsStayInsideTheFile) {
  const std::string folder = ogre().tempDir() / "files";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/ten.bin", std::ios::binary) << "0123456789";
  std::ofstream(folder + "/empty.bin", std::ios::binary);
  ogre().addFolder(folder);

  OpenFile ten(vfs, "ten.bin");
  ASSERT_EQ(ten.result, SQLITE_OK);
  const sqlite3_io_methods* m = ten.file->pMethods;
  ASSERT_NE(m, nullptr);
  sqlite3_int64 size = 0;
  m->xFileSize(ten.file, &size);
  EXPECT_EQ(size, 10);
  // The file reports itself as immutable. xCheckReservedLock answers 1 for this non-empty file and
  // 0 for the empty one, and an exclusive lock is granted.
  EXPECT_EQ(m->xDeviceCharacteristics(ten.file), SQLITE_IOCAP_IMMUTABLE);
  int reserved = 0;
  m->xCheckReservedLock(ten.file, &reserved);
  EXPECT_EQ(reserved, 1);
  EXPECT_EQ(m->xLock(ten.file, SQLITE_LOCK_EXCLUSIVE), SQLITE_OK);

  char buffer[8];
  EXPECT_EQ(m->xRead(ten.file, buffer, 4, 3), SQLITE_OK);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  std::memset(buffer, 'Z', sizeof(buffer));
  // The read runs past the end after 4 bytes, so it returns a short-read code and zero-fills the
  // rest of the buffer.
  EXPECT_EQ(m->xRead(ten.file, buffer, 8, 6), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(std::string(buffer, 8), std::string("6789\0\0\0\0", 8));
  std::memset(buffer, 'Z', sizeof(buffer));
  // A read that starts beyond the end yields only zeros.
  EXPECT_EQ(m->xRead(ten.file, buffer, 8, 100), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));

  OpenFile empty(vfs, "empty.bin");
  ASSERT_EQ(empty.result, SQLITE_OK);
  empty.file->pMethods->xFileSize(empty.file, &size);
  EXPECT_EQ(size, 0);
  empty.file->pMethods->xCheckReservedLock(empty.file, &reserved);
  EXPECT_EQ(reserved, 0);

  // A name with no resource behind it opens as an empty file rather than failing.
  OpenFile missing(vfs, "missing.bin");  // opens, empty
  ASSERT_EQ(missing.result, SQLITE_OK);
  missing.file->pMethods->xFileSize(missing.file, &size);
  EXPECT_EQ(size, 0);

  // A null name, which SQLite uses for temporary files, is refused and leaves pMethods null.
  OpenFile temporary(vfs, nullptr);  // no temporary files here
  EXPECT_NE(temporary.result, SQLITE_OK);
  EXPECT_EQ(temporary.file->pMethods, nullptr);
}

TEST_F(OgreVfsTest, EmptyResourceIsADatabaseWithoutTables) {
  const std::string folder = ogre().tempDir() / "files";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/empty.db", std::ios::binary);
  ogre().addFolder(folder);
  // The file system is registered without becoming the default, and the open names it explicitly.
  // The empty resource then reads as a database that has no tables.
  sqlite3_vfs_register(vfs, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2("file:empty.db", &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, "ogreVfs"),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master;", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

}  // namespace
