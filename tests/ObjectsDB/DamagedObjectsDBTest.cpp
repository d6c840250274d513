// Damaged objects databases: files cut short, pages overwritten, tables or
// columns missing or of the wrong type, random bytes. Each is refused with a
// log line or opens and answers every query; nothing else leaves the
// database, and the program goes on without objects when it is refused.
#include <gtest/gtest.h>

#include <OgreException.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ObjectsDB/FixtureDatabase.h"
#include "ObjectsDB/ObjectsDB.h"
#include "support/OgreFixtures.h"

namespace {

using namespace fixture_db;

const size_t kPage = 4096;  // SQLite's page size for a new database

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A change made to the intact fixture with SQLite's own file system.
void Alter(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
  Exec(db, sql);
  sqlite3_close(db);
}

// First page (from 0) of a table or an index of the file.
size_t PageOf(const std::string& path, const std::string& name) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, "unix");
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?;", -1, &statement,
                     nullptr);
  sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const int page = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (page < 1) throw std::runtime_error("no table " + name);
  return static_cast<size_t>(page - 1);
}

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class DamagedObjectsDB : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    m_Folder = ogre().tempDir() / "damaged";
    std::filesystem::create_directories(m_Folder);
    Write(Intact());
    m_Intact = ReadBytes(Intact());
    // The file the viewer opens; its bytes change from case to case.
    WriteBytes(Damaged(), m_Intact);
    ogre().addFolder(m_Folder);
    // The process-wide type caches of the queries are filled from the
    // intact file, so that no damaged one can change what later tests see.
    CObjectsDB db("objects.db", "en");
    db.GetObjectSize(kBern);
    EarthObject record;
    db.GetEarthObject(kBern, record);
  }

  std::string Intact() const { return m_Folder + "/intact.db"; }
  std::string Damaged() const { return m_Folder + "/objects.db"; }

  // Runs every query of the database; only the conversion of a label or
  // description that is not UTF-8 may raise, as it does for intact files.
  static void AskEverything(CObjectsDB& db) {
    db.GetTypeID("CITY");
    db.GetObjectType(kBern);
    db.GetObjectTypeList();
    db.GetObjectPosition(kBern);
    db.GetObjectCustomProperty(kBern);
    db.GetObjectCustomProp(kSydney);
    db.GetSceneObjectIDs("Africa");
    db.GetSplineObjectIDs("ARCH_Azores");
    db.GetObjectIDByName("Sydney");
    db.GetWeatherID(kBern);
    db.GetTypeWeights();
    db.GetObjectSize(kSydney);
    db.GetBigObjectTypes();
    db.GetAllowedTypesForModeAndMap("Quillmere", "Geographical");
    db.GetSplineObjectGroups();
    for (int type = 0; type <= kSea; ++type) db.GetInfoColorForType(type);
    const std::function<void()> textQueries[] = {
        [&] { db.GetEarthObjects(kCity); },
        [&] { db.GetEarthObjectsByTypeName("ISLAND"); },
        [&] {
          EarthObject record;
          db.GetEarthObject(kSirius, record);
        },
        [&] { db.GetObjectInfo(kBern, true); },
        [&] { db.GetSceneObjectLabel("HG_Equator"); },
    };
    for (const auto& query : textQueries) {
      try {
        query();
      } catch (const std::range_error&) {
      }
    }
  }

  std::string m_Folder;
  std::string m_Intact;
};

TEST_F(DamagedObjectsDB, EachDamageIsRefusedWithALogLineOrAnswersEveryQuery) {
  using Damage = std::function<void(const std::string& path, std::string& bytes)>;
  auto cut = [](size_t length) -> Damage {
    return [length](const std::string&, std::string& bytes) { bytes.resize(length); };
  };
  // Overwrites a whole page, found by the table or index it holds.
  auto overwrite = [](const std::string& table, char fill) -> Damage {
    return [table, fill](const std::string& path, std::string& bytes) {
      const size_t page = PageOf(path, table);
      for (size_t i = 0; i < kPage; ++i)
        bytes[page * kPage + i] = fill == '?' ? static_cast<char>(i * 131 + 7) : fill;
    };
  };
  auto alter = [](const std::string& sql) -> Damage {
    return [sql](const std::string& path, std::string&) { Alter(path, sql); };
  };
  struct Case {
    const char* what;
    Damage damage;
    bool opens;
    std::string log;  // beginning of the line that tells why it was refused
  };
  const std::string prepare = "void CObjectsDB::PrepareStatements(): ";
  const std::string ranges = "void CObjectsDB::CacheTypeSizeRanges(): ";
  const std::string names =
      "std::map<std::__cxx11::basic_string<char>, int> CObjectsDB::LoadNameTable(const "
      "std::string&): ";
  const Case cases[] = {
      {"random bytes", [](const std::string&, std::string& b) { b = RandomBytes(4 * kPage, 7); },
       false, prepare + "file is not a database"},
      {"empty file", cut(0), false, prepare + "no such table: "},
      {"cut inside the header", cut(60), false, prepare + "database disk image is malformed"},
      {"cut after the first page", cut(kPage), false, prepare + "database disk image is malformed"},
      {"cut in the middle of the tables", cut(8 * kPage + 100), false,
       prepare + "database disk image is malformed"},
      // The part of the last page that is missing reads as zeros.
      {"cut one byte short", [](const std::string&, std::string& b) { b.pop_back(); }, true,
       "6, 5"},
      {"schema page overwritten",
       [](const std::string&, std::string& b) { b.replace(100, kPage - 100, kPage - 100, '\xA5'); },
       false, prepare + "database disk image is malformed"},
      // The opening reads the type ids from the name index: the damaged
      // table shows in the queries, which log it and answer "no row".
      {"type table overwritten", overwrite("objectTypes", '?'), true,
       "SELECT id, weight, splineWeight FROM objectTypes;: database disk image is malformed"},
      {"type table zeroed", overwrite("objectTypes", '\0'), true,
       "SELECT id FROM objectTypes WHERE alwaysBig = 1;: database disk image is malformed"},
      {"size index overwritten", overwrite("objectsByType", '?'), false,
       ranges + "database disk image is malformed"},
      {"modes table overwritten", overwrite("modes", '?'), false,
       names + "database disk image is malformed"},
      // The type walk of the opening ran for ever here: the inner size query
      // failed and the outer walk went round the misordered index again.
      {"type names misordered and objects page broken",
       [](const std::string& path, std::string& b) {
         const size_t names = PageOf(path, "sqlite_autoindex_objectTypes_1") * kPage;
         b[b.find("ARCHIPELAGO", names)] = 'a';
         const size_t objects = PageOf(path, "objects") * kPage;
         b[objects + 8] = b[objects + 9] = '\0';  // the first cell's offset
       },
       false, ranges + "database disk image is malformed"},
      {"type table missing", alter("DROP TABLE objectTypes;"), false,
       prepare + "no such table: objectTypes"},
      {"column missing", alter("ALTER TABLE objects DROP COLUMN customProp;"), false,
       prepare + "no such column: customProp"},
      // The name tables are read quietly when they are missing.
      {"modes table missing", alter("DROP TABLE modes;"), true, "0, 5"},
      {"columns of the wrong type",
       alter("UPDATE objects SET size = 'large', latitude = X'00FF', typeID = 'city' WHERE id = 100;"
             "UPDATE objectTypes SET infoColor = X'FFFE00' WHERE id = 1;"
             "UPDATE objectTypes SET infoColor = 12, typeName = 7 WHERE id = 2;"
             "UPDATE modes SET name = X'00' WHERE id = 5;"
             "UPDATE objectLabels SET label = 12 WHERE objectID = 101;"),
       true, "6, 5"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::copy_file(Intact(), m_Folder + "/work.db",
                               std::filesystem::copy_options::overwrite_existing);
    std::string bytes = m_Intact;
    c.damage(m_Folder + "/work.db", bytes);
    if (bytes == m_Intact) bytes = ReadBytes(m_Folder + "/work.db");
    WriteBytes(Damaged(), bytes);
    ogre().log().clear();

    // The constructor refuses with the engine's exception, and leaves no
    // instance behind.
    try {
      CObjectsDB db("objects.db", "en");
      EXPECT_TRUE(c.opens) << "opened";
      AskEverything(db);
    } catch (const Ogre::Exception& e) {
      EXPECT_FALSE(c.opens) << "refused: " << e.getDescription();
    }
    EXPECT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
    EXPECT_EQ(ogre().log().countPrefix(c.log), 1u) << c.log;

    // The program's way in says why and goes on without objects.
    ogre().log().clear();
    CObjectsDB* created = nullptr;
    EXPECT_NO_THROW(created = CreateObjectsDB("objects.db", "en"));
    EXPECT_EQ(created != nullptr, c.opens);
    EXPECT_EQ(ogre().log().countPrefix("Objects database \"objects.db\" refused ("), c.opens ? 0u : 1u);
    delete created;
  }
}

TEST_F(DamagedObjectsDB, AColumnOfTheWrongTypeReadsAsItsDefault) {
  Alter(Intact(),
        "UPDATE objectTypes SET infoColor = X'FFFE00' WHERE id = 1;"
        "UPDATE objectLabels SET label = X'3132' WHERE objectID = 101;");
  WriteBytes(Damaged(), ReadBytes(Intact()));
  CObjectsDB db("objects.db", "en");
  // A blob colour has no hexadecimal digits: the popup keeps white.
  EXPECT_EQ(db.GetInfoColorForType(kCity), Ogre::ColourValue::White);
  EXPECT_TRUE(ogre().log().contains(
      "Ogre::ColourValue CObjectsDB::GetInfoColorForType(int): colour \"\xFF\xFE\" of type 1 is "
      "not a hexadecimal colour."));
  // A label kept as bytes reads as its text.
  EarthObject sydney;
  ASSERT_TRUE(db.GetEarthObject(kSydney, sydney));
  EXPECT_EQ(sydney.label, L"12");
}

// Random changes to the intact file, mostly in the page headers and the
// first page where SQLite's structures lie: whatever they break, nothing but
// the refusal leaves the constructor and every query of an opened database
// answers. The seed is fixed, so every run makes the same files.
TEST_F(DamagedObjectsDB, RandomChangesNeverEscapeTheDatabase) {
  std::mt19937 random(20240611);
  const size_t pages = m_Intact.size() / kPage;
  int refused = 0, opened = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = m_Intact;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      const size_t page = random() % pages;
      const size_t offset = random() % 2 ? random() % 16 : random() % kPage;
      bytes[page * kPage + offset] = static_cast<char>(random());
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    WriteBytes(Damaged(), bytes);
    SCOPED_TRACE("round " + std::to_string(round));
    try {
      CObjectsDB db("objects.db", "en");
      ++opened;
      AskEverything(db);
    } catch (const Ogre::Exception&) {
      ++refused;
    }
    ASSERT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
  }
  // Both ways were taken.
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

}  // namespace
