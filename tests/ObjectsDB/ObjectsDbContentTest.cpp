// The built "objects.db": consistency of its tables, read with SQL from the
// build tree, and the viewer's queries on it, read from inside Resources.dat
// as the viewer reads it.
#include <gtest/gtest.h>

#include <cstring>

#include <OgreResourceGroupManager.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "ObjectsDB/ObjectsDB.h"
#include "support/OgreFixtures.h"

namespace {

const char* const kLanguages[] = {"en", "de", "fr", "ru"};
const float kEarthRadius = 18531.689f;

// ---- the tables, with SQL ----

class BuiltTables : public ::testing::Test {
 protected:
  // Opens the built file read-only through the "unix" VFS; an ASSERT in SetUp ends the test before
  // its body runs when the open fails.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open_v2(QM_OBJECTS_DB_FILE, &db, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK)
        << QM_OBJECTS_DB_FILE;
  }
  // Runs after every test, including one whose SetUp assertion failed, so the handle opened there
  // is closed either way.
  void TearDown() override { sqlite3_close(db); }

  // The first column of every row, as text.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      // A NULL column gives an empty string, so callers cannot tell NULL from '' in the result.
      values.push_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    // Finalizing a null statement is a no-op in SQLite, so this also covers the failed-prepare
    // path.
    sqlite3_finalize(statement);
    return values;
  }
  // Reads the first row's text as an integer: at() throws when there is no row (for example after
  // a failed prepare), and stoll throws on the empty string a NULL becomes, so such a query fails
  // the test instead of counting as 0.
  long long Count(const std::string& sql) { return std::stoll(Column(sql).at(0)); }

  // Owned by the fixture from SetUp to TearDown; each test gets a fresh connection.
  sqlite3* db = nullptr;
};

// Checks coverage: every object needs a non-empty label and a description row in each of the four
// languages, at most one label per language, exactly one labelProps row, and no label in any other
// language.
TEST_F(BuiltTables, EveryObjectIsNamedAndDescribedInEveryLanguage) {
  ASSERT_GT(Count("SELECT COUNT(*) FROM objects;"), 1000);
  for (const char* lang : kLanguages) {
    // Turns e.g. de into the SQL literal 'de', pasted into each query below.
    const std::string l = std::string("'") + lang + "'";
    // Counts objects that have no non-empty label in this language; an empty label counts as
    // missing.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM objects WHERE id NOT IN"
                    " (SELECT objectID FROM objectLabels WHERE lang = " + l + " AND label <> '');"),
              0)
        << lang;
    // Only the presence of a description row is required here; its text may be empty.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM objects WHERE id NOT IN"
                    " (SELECT objectID FROM descriptions WHERE lang = " + l + ");"),
              0)
        << lang;
    // One label per object and language: the queries read the first row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT objectID FROM objectLabels WHERE lang = " + l +
                    " GROUP BY objectID HAVING COUNT(*) > 1);"),
              0)
        << lang;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM objects WHERE id NOT IN (SELECT objectID FROM labelProps);"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT objectID FROM labelProps GROUP BY objectID"
                  " HAVING COUNT(*) > 1);"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM objectLabels WHERE lang NOT IN ('en', 'de', 'fr', 'ru');"), 0);
}

// What a balloon shows: the place's name, what it is, and its main facts,
// in each language.
TEST_F(BuiltTables, BalloonsNameThePlaceAndSayWhatItIs) {
  struct Case {
    const char* type;
    const char* place;  // English label
    const char* expected[4];  // en, de, fr, ru
  } cases[] = {
      {"CONTINENT", "Asia",
       {"Asia \u2014 continent. Area: 44.6 million km².", "Asien \u2014 Kontinent. Fläche: 44,6 Mio. km².",
        "Asie \u2014 continent. Superficie\u00A0: 44,6 millions de km².",
        "Азия \u2014 континент. Площадь: 44,6 млн км²."}},
      {"OCEAN", "Pacific Ocean", {"Pacific Ocean \u2014 ocean. Area: 165.3 million km²."}},
      {"SEA", "Yellow Sea",
       {"Yellow Sea \u2014 sea. Area: 380,000 km².", "Gelbes Meer \u2014 Meer. Fläche: 380.000 km².",
        "Mer Jaune \u2014 mer. Superficie\u00A0: 380\u00A0000 km²."}},
      {"ARCHIPELAGO", "Tuamotu Archipelago", {"Tuamotu Archipelago \u2014 archipelago."}},
      {"ANIMAL", "Polar bear",
       {"Polar bear \u2014 animal.", "Eisbär \u2014 Tier.", "Ours polaire \u2014 animal.",
        "Белый медведь \u2014 животное."}},
  };
  for (const Case& c : cases) {
    for (int l = 0; l < 4; ++l) {
      // A null entry means that language is not checked for this place.
      if (!c.expected[l]) continue;
      // Finds the place by its English label and its type name together, then picks the
      // description in the language under test; the type keeps a place apart from another object
      // with the same English label.
      const std::vector<std::string> found = Column(
          std::string("SELECT d.short FROM descriptions d JOIN objectLabels n ON n.objectID = d.objectID"
                      " JOIN objects o ON o.id = d.objectID JOIN objectTypes t ON t.id = o.typeID"
                      " WHERE n.lang = 'en' AND n.label = '") + c.place + "' AND t.typeName = '" + c.type +
          "' AND d.lang = '" + kLanguages[l] + "';");
      // Exactly one row is required; ASSERT ends the whole test at the first place that fails, so
      // later cases are not reported.
      ASSERT_EQ(found.size(), 1u) << c.place;
      // Whole-text comparison, so the em dash, the decimal comma, the unit and the non-breaking
      // space before the French colon must all match.
      EXPECT_EQ(found[0], c.expected[l]) << kLanguages[l];
    }
  }
  // Countries and cities from the data: kind, where, and the figures.
  struct Pattern {
    // Type name, used as in the fixed cases to tell apart places with the same English label.
    const char* type;
    const char* place;
    // The single description language checked for this pattern.
    const char* lang;
    // Text the description must begin with: the localized name, the kind, and the continent or
    // country.
    const char* start;
    // Two substrings that must occur anywhere in the text; the figures themselves change with the
    // data, so only their wording is checked.
    const char* facts[2];
  } patterns[] = {
      {"COUNTRY", "Germany", "en", "Germany \u2014 country, Europe. ", {"Capital: Berlin.", "Population: "}},
      {"COUNTRY", "Germany", "ru", "Германия \u2014 страна, Европа. ", {"Столица: Берлин.", "Население: "}},
      {"COUNTRY", "Brazil", "de", "Brasilien \u2014 Staat, Südamerika. ", {"Hauptstadt: Brasília.", " Mio."}},
      {"CITY", "Berlin", "en", "Berlin \u2014 city, Germany. ", {"Population: ", " million."}},
      {"CITY", "Moscow", "fr", "Moscou \u2014 ville, Russie. ", {"Population\u00A0: ", " millions."}},
  };
  // Unlike the fixed cases, more than one row is tolerated here and only the first is examined.
  for (const Pattern& p : patterns) {
    const std::vector<std::string> found = Column(
        std::string("SELECT d.short FROM descriptions d JOIN objectLabels n ON n.objectID = d.objectID"
                    " JOIN objects o ON o.id = d.objectID JOIN objectTypes t ON t.id = o.typeID"
                    " WHERE n.lang = 'en' AND n.label = '") + p.place + "' AND t.typeName = '" + p.type +
        "' AND d.lang = '" + p.lang + "';");
    ASSERT_FALSE(found.empty()) << p.place;
    // rfind with position 0 can only match at index 0, so this is a prefix test; e.g. "Germany —
    // country, Europe. Capital: …" passes for the first pattern.
    EXPECT_EQ(found[0].rfind(p.start, 0), 0u) << found[0];
    // Order is not checked, only that both facts appear.
    for (const char* fact : p.facts) EXPECT_NE(found[0].find(fact), std::string::npos) << found[0];
  }
  // Every country is said to lie on a continent, but those the data does
  // not place (Antarctica among them); every city gives its population.
  EXPECT_LE(Count("SELECT COUNT(*) FROM descriptions d JOIN objects o ON o.id = d.objectID"
                  " JOIN objectTypes t ON t.id = o.typeID WHERE t.typeName = 'COUNTRY' AND d.lang = 'en'"
                  " AND d.short NOT LIKE '%country, %';"),
            3);
  // No language filter here: every city description in every language must contain ": ", i.e. at
  // least one "label: value" fact; the country check above looks at English only and allows up to
  // 3 exceptions.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM descriptions d JOIN objects o ON o.id = d.objectID"
                  " JOIN objectTypes t ON t.id = o.typeID WHERE t.typeName = 'CITY'"
                  " AND d.short NOT LIKE '%: %';"),
            0);
}

// Each query counts rows that point at a missing parent, so all must be 0; the sceneObjects query
// also works the other way round and requires every scene object to be linked to some object.
TEST_F(BuiltTables, NoDanglingLinks) {
  const char* const checks[] = {
      "SELECT COUNT(*) FROM objects WHERE typeID NOT IN (SELECT id FROM objectTypes);",
      "SELECT COUNT(*) FROM objectLabels WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM labelProps WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM descriptions WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM objectLinks WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM objectLinks WHERE sceneObjectID NOT IN (SELECT id FROM sceneObjects);",
      "SELECT COUNT(*) FROM sceneObjects WHERE id NOT IN (SELECT sceneObjectID FROM objectLinks);",
      "SELECT COUNT(*) FROM weatherIDs WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM splineObjects WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM allowedTypesForMode WHERE typeID NOT IN (SELECT id FROM objectTypes)"
      " OR modeID NOT IN (SELECT id FROM modes);",
      "SELECT COUNT(*) FROM allowedTypesForMap WHERE typeID NOT IN (SELECT id FROM objectTypes)"
      " OR (mapID <> 0 AND mapID NOT IN (SELECT id FROM maps));",
      "SELECT COUNT(*) FROM splineObjectGroups WHERE typeID NOT IN (SELECT id FROM objectTypes);",
      "SELECT COUNT(*) FROM photos WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM stateSymbols WHERE objectID NOT IN (SELECT id FROM objects);",
      "SELECT COUNT(*) FROM constellationImages WHERE objectID NOT IN (SELECT id FROM objects);",
  };
  // The SQL is streamed on failure so the broken table can be told from the message.
  for (const char* sql : checks) EXPECT_EQ(Count(sql), 0) << sql;
}

TEST_F(BuiltTables, TypesModesAndMaps) {
  // Type names the program asks for by name; each must exist once.
  const std::set<std::string> required = {
      "CITY", "ANTARCTICSTATION", "ISLAND", "ARCHIPELAGO", "CAPE", "PENINSULA", "OCEANOBJECT",
      "WATERFALL", "POLE", "GRIDOBJECT", "LAKE", "SEA", "OCEAN", "COUNTRY", "STATE", "CONTINENT",
      "STAR", "PLANET", "CURRENT", "VEHICLE", "PLANE", "BUILDING", "ANIMAL", "GRIDOBJECTSTELLBROOK"};
  // All type names, kept as a vector so that duplicates can be counted.
  const auto names = Column("SELECT typeName FROM objectTypes;");
  for (const std::string& type : required) {
    // A count of exactly 1 rejects both a missing and a doubled type name.
    EXPECT_EQ(std::count(names.begin(), names.end(), type), 1) << type;
  }
  // Colours parse as one hexadecimal number.
  for (const std::string& colour : Column("SELECT infoColor FROM objectTypes;")) {
    // Six characters, each a hexadecimal digit; a NULL colour reads back as "" and fails the size
    // check.
    EXPECT_EQ(colour.size(), 6u) << colour;
    EXPECT_EQ(colour.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << colour;
  }
  // Ordering by id makes the id order part of the check: reordering the modes table fails it even
  // with the same names.
  EXPECT_EQ(Column("SELECT name FROM modes ORDER BY id;"),
            (std::vector<std::string>{"Ambrosen", "Brackenholt", "Marvenspire", "Stellbrook",
                                      "Quillmere", "Ostravel"}));
  // Map names, likewise in id order.
  EXPECT_EQ(Column("SELECT name FROM maps ORDER BY id;"),
            (std::vector<std::string>{"Unknown", "Geographical", "Political", "Vegetation", "Languages"}));
  EXPECT_EQ(Count("SELECT MIN(id) FROM modes;"), 1);
  EXPECT_EQ(Count("SELECT MIN(id) FROM maps;"), 1);
}

// Checks that every place lies within valid coordinates and that only the listed sky, grid,
// current and moving types are off the globe.
TEST_F(BuiltTables, PlacesLieOnTheGlobeAndTheSkyAtTheCentre) {
  // Bounds are inclusive, so exactly ±90 and ±180 pass.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM objects WHERE latitude < -90 OR latitude > 90"
                  " OR longitude < -180 OR longitude > 180;"),
            0);
  // The sky's bodies and constellations, the grid lines, the currents and what moves (ships and
  // airplanes) have no place on the globe.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM objects o JOIN objectTypes t ON t.id = o.typeID"
                  " WHERE t.typeName IN ('STAR', 'PLANET', 'CONSTELLATION', 'GRIDOBJECT', 'GRIDOBJECTSTELLBROOK', 'CURRENT',"
                  " 'VEHICLE', 'PLANE')"
                  " AND o.elevation <> 0;"),
            0);
  // Currents carry no globe elevation, but at least 3 must still exist as objects.
  EXPECT_GE(Count("SELECT COUNT(*) FROM objects o JOIN objectTypes t ON t.id = o.typeID"
                  " WHERE t.typeName = 'CURRENT';"),
            3);
  // Likewise at least 8 grid lines.
  EXPECT_GE(Count("SELECT COUNT(*) FROM objects o JOIN objectTypes t ON t.id = o.typeID"
                  " WHERE t.typeName = 'GRIDOBJECT';"),
            8);
  // Every type not in the list must sit at elevation 18531.689 within 0.01; a new globe type left
  // out of this list fails here, and a new off-globe type must be added to both lists above.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM objects o JOIN objectTypes t ON t.id = o.typeID"
                  " WHERE t.typeName NOT IN ('STAR', 'PLANET', 'CONSTELLATION', 'GRIDOBJECT', 'GRIDOBJECTSTELLBROOK', 'CURRENT',"
                  " 'VEHICLE', 'PLANE') AND ABS(o.elevation - 18531.689) > 0.01;"),
            0);
}

// Checks the constellations and their sky-only mode, and that star captions follow the naming
// rule.
TEST_F(BuiltTables, TheSkyHasItsConstellationsAndOnlyItsNamedStarsCarryCaptions) {
  // One object per constellation of the sky (Serpens in two), linked to its
  // key and pickable in the sky seen from the ground.
  const std::string constellations =
      "FROM objects o JOIN objectTypes t ON t.id = o.typeID WHERE t.typeName = 'CONSTELLATION'";
  // 89 constellation objects, the two Serpens parts counting separately.
  EXPECT_EQ(89, Count("SELECT COUNT(*) " + constellations + ";"));
  // LIKE treats '_' as any single character, so the C++ string "CON\\_%" with ESCAPE '\' makes it
  // a literal underscore; 89 distinct names means every constellation has its own CON_ scene key.
  EXPECT_EQ(89, Count("SELECT COUNT(DISTINCT s.objectName) FROM sceneObjects s"
                      " JOIN objectLinks k ON k.sceneObjectID = s.id JOIN objects o ON o.id = k.objectID JOIN objectTypes t ON t.id = o.typeID"
                      " WHERE t.typeName = 'CONSTELLATION' AND s.objectName LIKE 'CON\\_%' ESCAPE '\\';"));
  // Vector equality requires exactly one row, so constellations are allowed in Stellbrook and in
  // no other mode.
  EXPECT_EQ(std::vector<std::string>{"Stellbrook"},
            Column("SELECT m.name FROM allowedTypesForMode a JOIN modes m ON m.id = a.modeID"
                   " JOIN objectTypes t ON t.id = a.typeID WHERE t.typeName = 'CONSTELLATION';"));
  // A scene key, a language and the label that key must show in that language.
  struct Label {
    const char *scene, *lang, *label;
  } labels[] = {
      {"CON_Orion", "ru", "Орион"},          {"CON_Ursa Major", "en", "Ursa Major"},
      {"CON_Ursa Major", "de", "Großer Bär"}, {"CON_Serpens Cauda", "fr", "Serpent (queue)"},
      {"STAR_HD_39801", "ru", "Бетельгейзе"},
  };
  // Goes from scene name through objectLinks to the object's label; exactly one row is required
  // per key and language.
  for (const Label& l : labels) {
    EXPECT_EQ(std::vector<std::string>{l.label},
              Column(std::string("SELECT b.label FROM objectLabels b JOIN objectLinks k ON k.objectID = b.objectID"
                                 " JOIN sceneObjects s ON s.id = k.sceneObjectID WHERE s.objectName = '") +
                     l.scene + "' AND b.lang = '" + l.lang + "';"))
        << l.scene << " " << l.lang;
  }
  // A star with a proper name has a caption; one known by its number none.
  const std::string caption = "SELECT p.captionSuppression FROM labelProps p JOIN objectLinks k ON k.objectID ="
                              " p.objectID JOIN sceneObjects s ON s.id = k.sceneObjectID WHERE s.objectName = ";
  // captionSuppression is read as text, so the 0 value arrives as "0".
  EXPECT_EQ(std::vector<std::string>{"0"}, Column(caption + "'STAR_HD_39801';"));  // Betelgeuse
  // In SQLite each comparison yields 0 or 1, so the outer <> acts as exclusive or: a star is
  // counted when its suppression disagrees with its English label starting "HD ", so HD-numbered
  // stars must be suppressed and all others captioned; a NULL on either side makes the row drop
  // out uncounted.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM objects o JOIN objectTypes t ON t.id = o.typeID JOIN labelProps p ON"
                  " p.objectID = o.id JOIN objectLabels b ON b.objectID = o.id AND b.lang = 'en'"
                  " WHERE t.typeName = 'STAR' AND (p.captionSuppression = 1) <> (b.label LIKE 'HD %');"),
            0);
  // At least 101 stars keep their caption.
  EXPECT_GT(Count("SELECT COUNT(*) FROM objects o JOIN objectTypes t ON t.id = o.typeID JOIN labelProps p ON"
                  " p.objectID = o.id WHERE t.typeName = 'STAR' AND p.captionSuppression = 0;"),
            100);
}

// Checks city counts, weather ids and the spread of customProp values.
TEST_F(BuiltTables, CitiesCarryWeatherIdsAndKinds) {
  const long long cities =
      Count("SELECT COUNT(*) FROM objects WHERE typeID = (SELECT id FROM objectTypes WHERE typeName = 'CITY');");
  EXPECT_GT(cities, 500);
  // Integer arithmetic: with 600 cities this needs more than 540 weather rows; all weatherIDs rows
  // count, not only those of cities.
  EXPECT_GT(Count("SELECT COUNT(*) FROM weatherIDs;"), cities * 9 / 10);
  // No object has two weather ids, so a lookup by object gets one answer.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT objectID FROM weatherIDs GROUP BY objectID HAVING COUNT(*) > 1);"),
            0);
  EXPECT_GT(Count("SELECT COUNT(*) FROM objects WHERE customProp = 2 AND typeID ="
                  " (SELECT id FROM objectTypes WHERE typeName = 'CITY');"),
            190);
  EXPECT_GT(Count("SELECT COUNT(*) FROM objects WHERE customProp = 1 AND typeID ="
                  " (SELECT id FROM objectTypes WHERE typeName = 'CITY');"),
            20);
}

// Checks the spline caption groups and the names and captions of their spline objects.
TEST_F(BuiltTables, PathCaptionGroupsAndTheirSplineObjects) {
  const auto groups = Column("SELECT t.typeName FROM splineObjectGroups g JOIN objectTypes t ON t.id = g.typeID;");
  // One group each for archipelagos, oceans and seas, no more and no fewer.
  for (const char* type : {"ARCHIPELAGO", "OCEAN", "SEA"}) {
    EXPECT_EQ(std::count(groups.begin(), groups.end(), type), 1) << type;
  }
  // Every spline object is "<prefix>_<name>" of its group, linked to an
  // object of the group's type, and named like the object's English label.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM splineObjects s JOIN objects o ON o.id = s.objectID"
                  " WHERE NOT EXISTS (SELECT 1 FROM splineObjectGroups g WHERE g.typeID = o.typeID"
                  " AND s.splineObjectName = g.prefix || '_' || (SELECT label FROM objectLabels"
                  " WHERE objectID = o.id AND lang = 'en'));"),
            0);
  // At least 60 archipelagos are captioned along a path.
  EXPECT_GE(Count("SELECT COUNT(*) FROM splineObjects s JOIN objects o ON o.id = s.objectID"
                  " JOIN objectTypes t ON t.id = o.typeID WHERE t.typeName = 'ARCHIPELAGO';"),
            60);
  // A place named along its path has no caption at its point as well, which
  // would name it twice side by side.
  for (const char* type : {"OCEAN", "SEA"}) {
    // captionSuppression = 0 is checked, so any nonzero value passes, and a NULL does too, because
    // the comparison is then NULL.
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM splineObjects s JOIN objects o ON o.id = s.objectID"
                                " JOIN objectTypes t ON t.id = o.typeID JOIN labelProps p ON p.objectID = o.id"
                                " WHERE t.typeName = '") +
                    type + "' AND p.captionSuppression = 0;"),
              0)
        << type;
  }
  // A base name of a path caption holds no '_' (it is "<prefix>_<base>").
  EXPECT_EQ(Count("SELECT COUNT(*) FROM splineObjects WHERE instr(substr(splineObjectName,"
                  " instr(splineObjectName, '_') + 1), '_') > 0;"),
            0);
}

TEST_F(BuiltTables, SceneNamesTheProgramLooksFor) {
  // Duplicate scene names collapse in the set; only presence is tested here.
  const auto names = Column("SELECT objectName FROM sceneObjects;");
  const std::set<std::string> present(names.begin(), names.end());
  for (const char* name :
       {"HG_Prime Meridian", "HG_Equator", "HG_Arctic Circle", "HG_Antarctic Circle", "HG_Tropic of Cancer",
        "HG_Tropic of Capricorn", "HG_IDL", "HG_Terminator", "HG_Celestial equator", "HG_Ecliptic",
        "HG_Horizon", "STAR_Sun", "PLANET_Moon", "PLANET_Mercury", "PLANET_Venus", "PLANET_Mars",
        "PLANET_Jupiter", "PLANET_Saturn", "PLANET_Uranus", "PLANET_Neptune", "PLANET_Pluto",
        "Pole_North", "Pole_South", "HCUR_Gulf Stream", "Africa", "Pacific Ocean",
        // The animals mode's pick boxes: animals, a reef and the pole letters.
        "HA_PolarBear", "HA_Penguin", "HA_Whale", "HCRL_GreatBarrierReef", "HPLT_N", "HPLT_S"}) {
    // count on a set is 0 or 1, so this fails only for an absent name.
    EXPECT_TRUE(present.count(name)) << name;
  }
}

// ---- the viewer's queries, from inside Resources.dat ----

class BuiltDatabase : public qmtest::OgreHeadlessTest {
 protected:
  // Adds Resources.dat as a Zip location of the General group, then opens "objects.db" by resource
  // name in the given language, the way the viewer does; each test calls this once before using
  // m_pDB.
  void Open(const std::string& language) {
    // The archive's files are indexed when it is added; its scripts (which
    // want a render system) are parsed only when its group is initialised.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
        std::string(QM_BIN_DIR) + "/Resources.dat", "Zip", "General");
    // Replaces any database already held by the fixture.
    m_pDB = std::make_unique<CObjectsDB>("objects.db", language);
  }
  // The database is released before the base fixture's TearDown runs, never after it.
  void TearDown() override {
    m_pDB.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }
  std::unique_ptr<CObjectsDB> m_pDB;
};

TEST_F(BuiltDatabase, NamedQueriesAnswer) {
  Open("en");
  CObjectsDB& db = *m_pDB;
  // The test takes 0 as "no such type".
  const int city = db.GetTypeID("CITY");
  ASSERT_NE(city, 0);
  const auto cities = db.GetEarthObjectsByTypeName("CITY");
  ASSERT_GT(cities.size(), 500u);
  for (const EarthObject& c : cities) {
    ASSERT_FALSE(c.label.empty()) << c.id;
    ASSERT_GE(c.size, 0.0f);
    ASSERT_LE(c.size, 1.0f);
    ASSERT_NEAR(c.position.length(), kEarthRadius, 0.05f) << c.id;
  }
  // As with type ids, 0 is taken as "not found".
  const int bern = db.GetObjectIDByName("Bern");
  ASSERT_NE(bern, 0);
  EXPECT_EQ(db.GetObjectType(bern), city);
  EXPECT_EQ(db.GetWeatherID(bern), 2661552);
  // Both custom-property getters must return the same value as the table, 2 for Bern.
  EXPECT_EQ(db.GetObjectCustomProp(bern), 2);
  EXPECT_EQ(db.GetObjectCustomProperty(bern), 2);
  EXPECT_NE(db.GetObjectIDByName("Russia"), 0);
  EXPECT_NE(db.GetObjectIDByName("Zürich"), 0);  // Windows-1252 text arrived as UTF-8
  const ObjectInfo info = db.GetObjectInfo(bern, true);
  EXPECT_EQ(info.label, L"Bern");
  EXPECT_FALSE(info.shortDescription.empty());
  EXPECT_NE(info.longDescription.find(L"Population: "), std::wstring::npos);
  // A loose check: the position is well away from the origin.
  EXPECT_GT(db.GetObjectPosition(bern).length(), 18000.0f);

  EXPECT_EQ(db.GetSceneObjectLabel("HG_Equator"), L"Equator");
  EXPECT_FALSE(db.GetSceneObjectIDs("Pole_North").empty());
  // Spline names follow "<prefix>_<English label>", here with the ARCH and OCEAN prefixes.
  EXPECT_FALSE(db.GetSplineObjectIDs("ARCH_Canary Islands").empty());
  EXPECT_FALSE(db.GetSplineObjectIDs("OCEAN_Pacific Ocean").empty());
  EXPECT_EQ(db.GetSplineObjectGroups().size(), 3u);
  // Each type in the list has one weight.
  EXPECT_EQ(db.GetObjectTypeList().size(), db.GetTypeWeights().size());
  const auto big = db.GetBigObjectTypes();
  EXPECT_TRUE(big.count(db.GetTypeID("CONTINENT")));
  EXPECT_TRUE(big.count(db.GetTypeID("OCEAN")));
  EXPECT_EQ(db.GetInfoColorForType(db.GetTypeID("POLE")), Ogre::ColourValue::White);
  EXPECT_GT(db.GetObjectSize(db.GetObjectIDByName("Tokyo")), 0.9f);

  // The Quillmere mode names its archipelagos and shows seas, oceans,
  // islands, continents, forests, the grid and the currents; no city, cape
  // or country, on any map.
  std::set<int> expected;
  for (const char* type : {"ARCHIPELAGO", "OCEAN", "SEA", "CONTINENT", "ISLAND", "FOREST", "GRIDOBJECT",
                           "CURRENT", "STAR", "PLANET"}) {
    expected.insert(db.GetTypeID(type));
  }
  for (const char* map : {"Geographical", "Political"}) {
    // Converted to a set, so order and duplicates in the returned list do not matter.
    const auto quillmere = db.GetAllowedTypesForModeAndMap("Quillmere", map);
    EXPECT_EQ(std::set<int>(quillmere.begin(), quillmere.end()), expected) << map;
  }
  const auto brackenholt = db.GetAllowedTypesForModeAndMap("Brackenholt", "Political");
  EXPECT_FALSE(brackenholt.count(db.GetTypeID("CITY")));
  EXPECT_FALSE(brackenholt.count(db.GetTypeID("ANTARCTICSTATION")));
  EXPECT_TRUE(brackenholt.count(db.GetTypeID("COUNTRY")));
  EXPECT_FALSE(db.GetAllowedTypesForModeAndMap("Ostravel", "Geographical").count(db.GetTypeID("COUNTRY")));
  EXPECT_TRUE(db.GetAllowedTypesForModeAndMap("Ostravel", "Political").count(db.GetTypeID("COUNTRY")));
  // An unknown mode name yields no types rather than an error.
  EXPECT_TRUE(db.GetAllowedTypesForModeAndMap("Nowhere", "Geographical").empty());

  // The statements that callers run themselves.
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  // The lock_guard above holds ObjectsDBMutex until the end of the test, so binding and stepping
  // these shared statements happen under it.
  sqlite3_stmt* threshold = db.GetStatement("GetTypeSizeThreshold");
  ASSERT_NE(threshold, nullptr);
  // Parameter 1 of the threshold statement is a type id.
  sqlite3_bind_int(threshold, 1, city);
  ASSERT_EQ(sqlite3_step(threshold), SQLITE_ROW);
  EXPECT_GT(sqlite3_column_double(threshold, 0), 0.0);
  sqlite3_stmt* find = db.GetStatement("FindObjectsByName");
  ASSERT_NE(find, nullptr);
  // SQLITE_STATIC fits because the literals live for the whole program.
  sqlite3_bind_text(find, 1, "en", -1, SQLITE_STATIC);
  // At least one row must come back for the "Canary%" name pattern in English.
  sqlite3_bind_text(find, 2, "Canary%", -1, SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(find), SQLITE_ROW);
}

// Checks that the highlight keys for several countries and states are present.
TEST_F(BuiltDatabase, HighlightCaptionsHaveTheirPlaces) {
  Open("en");
  std::set<std::string> keys;
  for (const char* type : {"COUNTRY", "STATE"}) {
    // Keys of countries and states go into one set, so an HD_ key is found whichever type holds
    // it.
    for (const EarthObject& o : m_pDB->GetEarthObjectsByTypeName(type)) keys.insert(o.key);
  }
  for (const char* name :
       {"HS_United States", "HS_China", "HS_Brazil", "HS_Canada", "HS_Russia", "HS_Australia",
        "HS_Trinidad and Tobago", "HD_Australia_Capital Territory", "HS_Qatar", "HS_Bahrain", "HS_Kuwait",
        "HS_Sao Tome and Principe", "HS_Vanuatu", "HS_Palau", "HS_The Bahamas", "HS_Antigua and Barbuda",
        "HS_Saint Kitts and Nevis", "HD_United States_Hawaii"}) {
    EXPECT_TRUE(keys.count(name)) << name;
  }
}

// Every group of places exists in every language, with the labels of that
// language.
class BuiltDatabaseLanguages : public BuiltDatabase,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(BuiltDatabaseLanguages, EveryGroupIsNamed) {
  Open(GetParam());
  for (const char* type : {"CITY", "ANTARCTICSTATION", "ISLAND", "ARCHIPELAGO", "CAPE", "PENINSULA",
                           "OCEANOBJECT", "WATERFALL", "POLE", "LAKE", "SEA", "OCEAN",
                           "COUNTRY", "STATE", "STAR", "PLANET"}) {
    // Every listed type must have objects, each with a label in the language under test.
    const auto objects = m_pDB->GetEarthObjectsByTypeName(type);
    EXPECT_FALSE(objects.empty()) << type;
    for (const EarthObject& o : objects) EXPECT_FALSE(o.label.empty()) << type << " " << o.id;
  }
  // Grid lines are named, but are no places on the globe.
  EXPECT_TRUE(m_pDB->GetEarthObjectsByTypeName("GRIDOBJECT").empty());
  for (const char* line : {"HG_Prime Meridian", "HG_Equator", "HG_Arctic Circle", "HG_Antarctic Circle",
                           "HG_Tropic of Cancer", "HG_Tropic of Capricorn", "HG_IDL", "HG_Terminator"}) {
    EXPECT_FALSE(m_pDB->GetSceneObjectIDs(line).empty()) << line;
    // The key is widened char by char into a wstring (all keys here are ASCII); a label equal to
    // the key itself fails, as would one that merely echoes the scene name.
    EXPECT_NE(m_pDB->GetSceneObjectLabel(line), std::wstring(line, line + std::strlen(line))) << line;
  }
  const std::string language = GetParam();
  const std::wstring equator = m_pDB->GetSceneObjectLabel("HG_Equator");
  // Spot checks of exact labels for ru, de and fr; en relies only on the checks above and on the
  // NamedQueriesAnswer test.
  if (language == "ru") {
    EXPECT_EQ(equator, L"Экватор");
    EXPECT_EQ(m_pDB->GetObjectInfo(m_pDB->GetObjectIDByName("Moscow"), true).label, L"Москва");
  } else if (language == "de") {
    EXPECT_EQ(equator, L"Äquator");
    EXPECT_EQ(m_pDB->GetObjectInfo(m_pDB->GetObjectIDByName("Canary Islands"), true).label,
              L"Kanarische Inseln");
  } else if (language == "fr") {
    EXPECT_EQ(equator, L"Équateur");
  }
}

// Same four languages as kLanguages; each becomes its own test instance.
INSTANTIATE_TEST_SUITE_P(Languages, BuiltDatabaseLanguages, ::testing::Values("en", "de", "fr", "ru"));

}  // namespace
