/*
 * Opens the read-only SQLite objects database through a VFS it registers with SQLite, and answers
 * lookups of objects, types, labels, descriptions and per-mode visibility from it. Opening
 * prepares a fixed table of named statements, caches per-type size ranges and the modes and maps
 * name tables, and throws on any failure after closing what it opened; CreateObjectsDB turns that
 * into a null result. Each lookup takes the global recursive mutex, gets its statement by name
 * through GetStatement, which resets it, binds every parameter and steps with StepRow, which
 * counts and logs errors. Sizes are scaled by GetNormalizedObjectSize against the cached ranges.
 */
#include "ObjectsDB/ObjectsDB.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreMath.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "Engine/Astro/AstroClock.h"
#include "FileUtils/FileUtils.h"
#include "ObjectsDB/OgreVfs.h"
#include "shared/Format.h"

template <>
CObjectsDB* Ogre::Singleton<CObjectsDB>::msSingleton = nullptr;

// Taken by every lookup and by the destructor. It is recursive because locked methods call other
// locked ones, such as GetEarthObjects calling GetEarthObject and GetObjectInfo calling
// GetObjectType.
std::recursive_mutex ObjectsDBMutex;

namespace {

const char* const kSourceFile = "ObjectsDB.cpp";
// GetEarthObject treats an elevation at or below this as no elevation.
const float kEpsilon = 1.1920929e-7f;

void Log(const std::string& message) {
  // Messages sent before Ogre's log manager exists are dropped.
  if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr()) log->logMessage(message);
}

// Strict UTF-8 to wide text: malformed input raises std::range_error
// ("bad conversion"), as the standard converters do.
std::wstring DecodeUtf8(const unsigned char* text) {
  // Null text gives an empty result. For example bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
  std::wstring out;
  if (!text) return out;
  const unsigned char* p = text;
  while (*p) {
    unsigned int c = *p++;
    int extra = 0;
    unsigned int minimum = 0;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, minimum = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, minimum = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, minimum = 0x10000, c &= 0x07;
    } else {
      // A lone continuation byte or a lead byte of five or more bytes lands here.
      throw std::range_error("bad conversion");
    }
    for (int i = 0; i < extra; ++i) {
      const unsigned int next = *p;
      // The terminating zero fails this test, so text cut off inside a sequence throws instead of
      // running past the end.
      if ((next & 0xC0) != 0x80) throw std::range_error("bad conversion");
      c = (c << 6) | (next & 0x3F);
      ++p;
    }
    // Refuses overlong forms (C0 80 decodes to 0, below its minimum 0x80), values past the Unicode
    // range and surrogate halves.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      throw std::range_error("bad conversion");
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::wstring ColumnWide(sqlite3_stmt* statement, int column) {
  return DecodeUtf8(sqlite3_column_text(statement, column));
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  // A NULL column gives an empty string.
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Everything after the first '|' of a label; the label itself without one.
std::wstring CutLabel(const std::wstring& label) {
  // For example L"A|B|C" gives L"B|C".
  const size_t bar = label.find(L'|');
  return bar == std::wstring::npos ? label : label.substr(bar + 1);
}

Ogre::Vector3 SpherePoint(float latitude, float radius, float longitude) {
  Ogre::Vector3 point;
  // Arguments go as latitude, radius, longitude; callers here pass the elevation as the radius.
  return LatLongToSpherePoint(point, latitude, radius, longitude);
}

float PowerF(float base, float exponent) {
  return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// The text as a hexadecimal int the way std::stoi with base 16 reads it
// (leading blanks, a sign and a "0x" prefix accepted, the rest of the text
// ignored), without its exceptions: false for text without hexadecimal
// digits or a number outside the range of int.
bool ParseHexColour(const std::string& text, int& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(start, &end, 16);
  // long can be wider than int, hence the explicit range test. For example "FF8000" gives 16744448
  // and " 0x1A" gives 26, while "zz" leaves end at start.
  if (end == start || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

// The SQL path of a file name: "file:" URIs give '?', '#' and '%' a meaning
// of their own, so those characters of a folder name are escaped.
std::string UriPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      // For example "a#b" becomes "a%23b"; every other byte, '/' included, passes unchanged.
      out += FormatString("%%%02X", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// A statement compiled for the opening alone, finalised on every way out.
class CLocalStatement {
 public:
  CLocalStatement() = default;
  // sqlite3_finalize on a null statement does nothing, so an unprepared instance needs no test.
  ~CLocalStatement() { sqlite3_finalize(m_pStatement); }
  CLocalStatement(const CLocalStatement&) = delete;
  CLocalStatement& operator=(const CLocalStatement&) = delete;

  bool Prepare(sqlite3* connection, const char* sql) {
    // SQL that compiles to nothing yields SQLITE_OK with a null statement, which is counted as a
    // failure too.
    return sqlite3_prepare_v2(connection, sql, -1, &m_pStatement, nullptr) == SQLITE_OK &&
           m_pStatement;
  }
  sqlite3_stmt* Get() const { return m_pStatement; }

 private:
  sqlite3_stmt* m_pStatement = nullptr;
};

// One step of an opening query: true for a row, false at the end. Any other
// result means the file cannot be read: logged, and the opening is refused.
bool StepOpening(sqlite3_stmt* statement, const char* caller) {
  const int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  Log(FormatString("%s: %s", caller, sqlite3_errmsg(sqlite3_db_handle(statement))));
  // Thrown during construction: the constructor's catch closes what was opened and passes the
  // exception on to CreateObjectsDB.
  throw Ogre::Exception(0, "Can not read database.", kSourceFile);
}

}  // namespace

// Null means the database was refused and the reason was logged. Ogre::Exception derives from
// std::exception, so it is caught first to log its description.
CObjectsDB* CreateObjectsDB(const char* fileName, const std::string& language) {
  try {
    return new CObjectsDB(fileName, language);
  } catch (const Ogre::Exception& e) {
    Log(FormatString("Objects database \"%s\" refused (%s): the scene has no objects.", fileName,
                     e.getDescription().c_str()));
  } catch (const std::exception& e) {
    Log(FormatString("Objects database \"%s\" refused (%s): the scene has no objects.", fileName,
                     e.what()));
  }
  return nullptr;
}

CObjectsDB::CObjectsDB(const char* fileName, const std::string& language)
    : m_Language(language) {
  // The second argument 1 makes this VFS SQLite's default, so the open below goes through it.
  sqlite3_vfs_register(objects_db::OgreVfs(), 1);

  std::string path = ResolveResourcePath(fileName);
  // An empty resolved path falls back to the Resources folder.
  if (path.empty()) path = std::string("Resources") + "/" + fileName;

  // The "file:" prefix with SQLITE_OPEN_URI makes SQLite parse a URI, which is why the path is
  // escaped first.
  const int result = sqlite3_open_v2(("file:" + UriPath(path)).c_str(), &m_pConnection,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (result != SQLITE_OK) {
    Log(FormatString("SQLite error: %s", sqlite3_errstr(result)));
    // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed before
    // throwing.
    sqlite3_close(m_pConnection);
    m_pConnection = nullptr;
    throw Ogre::Exception(7, "sqlite3_open_v2 failed.", kSourceFile);
  }

  try {
    // Any of these three can throw; CacheTypeSizeRanges and LoadNameTables use their own local
    // statements, and the catch below finalises whatever PrepareStatements had prepared.
    PrepareStatements();
    CacheTypeSizeRanges();
    LoadNameTables();
  } catch (...) {
    // No instance comes into being: leave nothing open behind.
    FinalizeStatements();
    sqlite3_close(m_pConnection);
    m_pConnection = nullptr;
    throw;
  }
}

CObjectsDB::~CObjectsDB() {
  // Holding the lock makes destruction wait for a lookup in progress on another thread.
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  FinalizeStatements();
  if (m_pConnection) sqlite3_close(m_pConnection);
  m_pConnection = nullptr;
  m_SizeRanges.clear();
  m_Modes.clear();
  m_Maps.clear();
}

void CObjectsDB::PrepareStatements() {
  FinalizeStatements();
  // Name and SQL of every statement a lookup can ask for; a name that GetStatement cannot find
  // here is logged and gives a null statement.
  static const std::pair<const char*, const char*> kStatements[] = {
      {"GetTypeID", "SELECT id FROM objectTypes WHERE typeName = ?;"},
      {"GetImageNameForObject", "SELECT image FROM objectTypes WHERE id = ?;"},
      {"GetEarthObject",
       "SELECT objectLabels.label, objects.*, labelProps.* FROM objects, objectLabels, labelProps "
       "WHERE objects.id = ? AND objectLabels.objectID = objects.id AND objectLabels.lang = ? AND "
       "labelProps.objectID = objects.id;"},
      {"GetEarthObjects", "SELECT id FROM objects WHERE typeID = ?"},
      {"GetObjectType", "SELECT typeID FROM objects WHERE id = ?;"},
      {"GetObjectInfo",
       "SELECT objectLabels.label, descriptions.short, descriptions.long FROM objectLabels, "
       "descriptions WHERE objectLabels.objectID = ? AND objectLabels.lang = ? AND "
       "descriptions.objectID = objectLabels.objectID AND descriptions.lang = objectLabels.lang;"},
      {"GetObjectPosition",
       "SELECT objects.latitude, objects.longitude, objects.elevation FROM objects WHERE "
       "objects.id = ?;"},
      {"GetObjectCustomProperty", "SELECT customProp FROM objects WHERE id = ?;"},
      {"HasPhotos", "SELECT COUNT(photo) FROM photos WHERE objectID = ?;"},
      {"GetPhotos", "SELECT photo FROM photos WHERE objectID = ?;"},
      {"GetConstellationImage", "SELECT image FROM constellationImages WHERE objectID = ?;"},
      {"GetFlagAndCoatOfArms", "SELECT * FROM stateSymbols WHERE objectID = ?;"},
      {"GetSceneObjectName",
       "SELECT sceneObjects.objectName FROM sceneObjects, objectLinks WHERE sceneObjects.id = "
       "objectLinks.sceneObjectID AND objectLinks.objectID = ?;"},
      {"GetSceneObjectIDs",
       "SELECT objectLinks.objectID FROM objectLinks, sceneObjects WHERE "
       "objectLinks.sceneObjectID = sceneObjects.id AND sceneObjects.objectName = ?;"},
      {"FindObjectsByName",
       "SELECT objects.id, objects.typeID, objectLabels.label FROM objects, objectLabels WHERE "
       "objects.id = objectLabels.objectID AND objectLabels.lang = ? AND objectLabels.label LIKE ? "
       "ORDER BY objectLabels.label COLLATE NOCASE;"},
      {"GetObjectIDByName",
       "SELECT objects.id FROM objects, objectLabels WHERE objects.id = objectLabels.objectID AND "
       "objectLabels.lang = ? AND objectLabels.label = ?;"},
      {"GetWeatherID", "SELECT geoNamesID FROM weatherIDs WHERE objectID = ?;"},
      {"GetObjectCustonProp", "SELECT customProp FROM objects WHERE id = ?;"},
      {"GetTypeWeights", "SELECT id, weight, splineWeight FROM objectTypes;"},
      {"GetObjectSize", "SELECT size, typeID FROM objects WHERE objects.id = ?;"},
      {"GetTypeSizeThreshold", "SELECT sizeThreshold FROM objectTypes WHERE id = ?;"},
      {"GetBigObjectTypes", "SELECT id FROM objectTypes WHERE alwaysBig = 1;"},
      {"GetDefaultScaleForType", "SELECT defaultScale FROM objectTypes WHERE id = ?;"},
      {"GetInfoColorForType", "SELECT infoColor FROM objectTypes WHERE id = ?;"},
      {"GetAllowedTypesForModeAndMap",
       "SELECT allowedTypesForMap.typeID FROM allowedTypesForMap, allowedTypesForMode WHERE "
       "allowedTypesForMap.typeID = allowedTypesForMode.typeID AND (allowedTypesForMap.mapID = ? "
       "OR allowedTypesForMap.mapID = 0) AND allowedTypesForMode.modeID = ?;"},
      {"GetObjectTypeList", "SELECT id FROM objectTypes;"},
      {"GetSplineObjectGroups",
       "SELECT name, prefix, sss, typeID, italic, createHelpers FROM splineObjectGroups;"},
      {"GetSplineObjectIDs", "SELECT objectID FROM splineObjects WHERE splineObjectName = ?;"},
  };
  // The map is filled before preparing so that a failure part way leaves null entries, which
  // FinalizeStatements skips.
  for (const auto& entry : kStatements) m_Statements[entry.first] = Statement{entry.second, nullptr};

  for (auto& entry : m_Statements) {
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(m_pConnection, entry.second.sql, -1, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
      Log(FormatString("%s: %s", __PRETTY_FUNCTION__, sqlite3_errmsg(m_pConnection)));
      // Statements prepared before the failure stay in m_Statements for the constructor's cleanup.
      throw Ogre::Exception(0, "Can not prepare statement.", kSourceFile);
    }
    entry.second.statement = statement;
  }
}

void CObjectsDB::FinalizeStatements() {
  for (auto& entry : m_Statements) {
    if (entry.second.statement) sqlite3_finalize(entry.second.statement);
  }
  // After clearing, every GetStatement call logs the name as not found and returns null.
  m_Statements.clear();
}

void CObjectsDB::CacheTypeSizeRanges() {
  CLocalStatement types;
  // A failed prepare here leaves m_SizeRanges empty; GetNormalizedObjectSize then uses raw sizes,
  // still clamped to 0..1.
  if (!types.Prepare(m_pConnection, "SELECT id FROM ObjectTypes;")) return;
  CLocalStatement range;
  if (!range.Prepare(m_pConnection, "SELECT MIN(size), MAX(size) FROM objects WHERE typeID = ?;"))
    return;
  // Every step is checked: a damaged table ends the opening instead of
  // leaving the type walk to run on after its inner query failed.
  while (StepOpening(types.Get(), __PRETTY_FUNCTION__)) {
    const int typeID = sqlite3_column_int(types.Get(), 0);
    // The reset lets the range query run again for the next type; the bind then replaces the
    // previous type's id.
    sqlite3_reset(range.Get());
    sqlite3_bind_int(range.Get(), 1, typeID);
    // MIN and MAX always give one row; a type without objects gives NULLs, read as 0.0, so its
    // range {0, 0} has equal ends and is ignored when sizes are scaled.
    if (StepOpening(range.Get(), __PRETTY_FUNCTION__)) {
      m_SizeRanges[typeID] = {static_cast<float>(sqlite3_column_double(range.Get(), 0)),
                              static_cast<float>(sqlite3_column_double(range.Get(), 1))};
    }
  }
}

void CObjectsDB::LoadNameTables() {
  m_Modes = LoadNameTable("modes");
  m_Maps = LoadNameTable("maps");
  Log(FormatString("%i, %i", static_cast<int>(m_Modes.size()), static_cast<int>(m_Maps.size())));
}

std::map<std::string, int> CObjectsDB::LoadNameTable(const std::string& table) {
  std::map<std::string, int> names;
  // The table names are the program's own constants, never outside input.
  const std::string sql = FormatString("SELECT id, name FROM %s;", table.c_str());
  CLocalStatement statement;
  if (!statement.Prepare(m_pConnection, sql.c_str())) return names;
  while (StepOpening(statement.Get(), __PRETTY_FUNCTION__)) {
    // A repeated name keeps the id of its last row; a NULL name is stored as the empty string.
    names[ColumnText(statement.Get(), 1)] = sqlite3_column_int(statement.Get(), 0);
  }
  return names;
}

bool CObjectsDB::StepRow(sqlite3_stmt* statement) {
  if (!statement) return false;  // an unknown name, already logged
  const int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) return true;
  if (result != SQLITE_DONE) {
    // Only real errors are counted, not the normal end of rows; GetEarthObjects watches this
    // counter.
    ++m_QueryErrors;
    Log(FormatString("%s: %s", sqlite3_sql(statement), sqlite3_errmsg(m_pConnection)));
  }
  return false;
}

sqlite3_stmt* CObjectsDB::GetStatement(const std::string& name) {
  sqlite3_stmt* statement = nullptr;
  auto found = m_Statements.find(name);
  if (found == m_Statements.end()) {
    Log(FormatString("%s: Statement \"%s\" not found!", __PRETTY_FUNCTION__, name.c_str()));
  } else {
    statement = found->second.statement;
  }
  // The reset restarts a statement left mid-walk by an earlier call. Bindings survive a reset, so
  // each caller binds every parameter; a nested lookup with the same name would restart the outer
  // walk.
  if (statement) sqlite3_reset(statement);
  return statement;
}

int CObjectsDB::GetTypeID(const std::string& typeName) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetTypeID");
  sqlite3_bind_text(statement, 1, typeName.c_str(), -1, SQLITE_TRANSIENT);
  // 0 when the type name has no row.
  if (!StepRow(statement)) return 0;
  return sqlite3_column_int(statement, 0);
}

bool CObjectsDB::GetEarthObject(int objectID, EarthObject& out) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  // Stars and planets lie at the centre of the globe's frame and are still
  // objects; filled once, under the lock.
  static const std::unordered_set<int> skyTypes = {GetTypeID("STAR"), GetTypeID("PLANET")};

  sqlite3_stmt* statement = GetStatement("GetEarthObject");
  sqlite3_bind_int(statement, 1, objectID);
  sqlite3_bind_text(statement, 2, m_Language.c_str(), -1, SQLITE_TRANSIENT);
  if (!StepRow(statement)) return false;

  // Columns are read by position, so they follow the column order of objects and labelProps in the
  // file; the label keeps only the text after its first '|'.
  const std::wstring label = CutLabel(ColumnWide(statement, 0));
  const int id = sqlite3_column_int(statement, 1);
  const int typeID = sqlite3_column_int(statement, 2);
  const float size = static_cast<float>(sqlite3_column_double(statement, 3));
  const float latitude = static_cast<float>(sqlite3_column_double(statement, 4));
  const float longitude = static_cast<float>(sqlite3_column_double(statement, 5));
  const float elevation = static_cast<float>(sqlite3_column_double(statement, 6));
  const int customProp = sqlite3_column_int(statement, 7);
  const std::string key = ColumnText(statement, 9);
  const int captionSuppression = sqlite3_column_int(statement, 10);
  const int leftPlacement = sqlite3_column_int(statement, 11);
  const int secondRange = sqlite3_column_int(statement, 12);

  // An object at ground level or below is skipped unless its type is one of skyTypes.
  if (elevation <= kEpsilon && skyTypes.count(typeID) == 0) return false;

  EarthObject record;
  record.key = key;
  record.position = SpherePoint(latitude, elevation, longitude);
  record.label = label;
  record.captionOnLeft = leftPlacement != 0;
  record.useDisappearing2 = secondRange != 0;
  // Scaled to 0..1 against the type's size range.
  record.size = GetNormalizedObjectSize(typeID, size);
  record.hasCaption = captionSuppression == 0;
  record.id = id;
  record.customProp = customProp;
  // out is only written when the object is returned.
  out = std::move(record);
  return true;
}

std::vector<EarthObject> CObjectsDB::GetEarthObjects(int typeID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::vector<EarthObject> objects;
  sqlite3_stmt* statement = GetStatement("GetEarthObjects");
  sqlite3_bind_int(statement, 1, typeID);
  while (StepRow(statement)) {
    // The counter is sampled before the nested lookup so that an error inside it can be seen.
    const unsigned errors = m_QueryErrors;
    EarthObject record;
    if (GetEarthObject(sqlite3_column_int(statement, 0), record)) objects.push_back(std::move(record));
    // A damaged file can send the outer walk round in a circle once the
    // inner query has failed: the walk ends there.
    if (m_QueryErrors != errors) break;
  }
  return objects;
}

std::vector<EarthObject> CObjectsDB::GetEarthObjectsByTypeName(const std::string& typeName) {
  // An unknown name gives type 0, so only objects whose typeID is 0 come back.
  return GetEarthObjects(GetTypeID(typeName));
}

int CObjectsDB::GetObjectType(int objectID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetObjectType");
  sqlite3_bind_int(statement, 1, objectID);
  if (!StepRow(statement)) return 0;
  return sqlite3_column_int(statement, 0);
}

std::unordered_set<int> CObjectsDB::GetObjectTypeList() {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::unordered_set<int> types;
  sqlite3_stmt* statement = GetStatement("GetObjectTypeList");
  while (StepRow(statement)) types.insert(sqlite3_column_int(statement, 0));
  return types;
}

ObjectInfo CObjectsDB::GetObjectInfo(int objectID, bool cutLabel) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  ObjectInfo info;
  sqlite3_stmt* statement = GetStatement("GetObjectInfo");
  sqlite3_bind_int(statement, 1, objectID);
  sqlite3_bind_text(statement, 2, m_Language.c_str(), -1, SQLITE_TRANSIENT);
  // With no row, info is returned as default-constructed and typeID is not looked up.
  if (StepRow(statement)) {
    info.label = ColumnWide(statement, 0);
    info.shortDescription = ColumnWide(statement, 1);
    info.longDescription = ColumnWide(statement, 2);
    if (cutLabel) info.label = CutLabel(info.label);
    // The text columns are already copied, so the nested query cannot disturb them.
    info.typeID = GetObjectType(objectID);
  }
  return info;
}

Ogre::Vector3 CObjectsDB::GetObjectPosition(int objectID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetObjectPosition");
  sqlite3_bind_int(statement, 1, objectID);
  // ZERO when the object is missing. Column 2, the elevation, is the radius.
  if (!StepRow(statement)) return Ogre::Vector3::ZERO;
  return SpherePoint(static_cast<float>(sqlite3_column_double(statement, 0)),
                     static_cast<float>(sqlite3_column_double(statement, 2)),
                     static_cast<float>(sqlite3_column_double(statement, 1)));
}

int CObjectsDB::GetObjectCustomProperty(int objectID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetObjectCustomProperty");
  sqlite3_bind_int(statement, 1, objectID);
  if (!StepRow(statement)) return 0;
  return sqlite3_column_int(statement, 0);
}

int CObjectsDB::GetObjectCustomProp(int objectID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetObjectCustonProp");
  sqlite3_bind_int(statement, 1, objectID);
  if (!StepRow(statement)) return 0;
  return sqlite3_column_int(statement, 0);
}

std::unordered_set<int> CObjectsDB::GetSceneObjectIDs(const std::string& sceneObjectName) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::unordered_set<int> ids;
  sqlite3_stmt* statement = GetStatement("GetSceneObjectIDs");
  sqlite3_bind_text(statement, 1, sceneObjectName.c_str(), -1, SQLITE_TRANSIENT);
  while (StepRow(statement)) ids.insert(sqlite3_column_int(statement, 0));
  return ids;
}

std::wstring CObjectsDB::GetSceneObjectLabel(const std::string& sceneObjectName) {
  const std::unordered_set<int> ids = GetSceneObjectIDs(sceneObjectName);
  // Without linked objects the name itself is decoded, so a name that is not valid UTF-8 throws
  // std::range_error to the caller. This method takes no lock; each lookup it calls locks on its
  // own.
  if (ids.empty()) return DecodeUtf8(reinterpret_cast<const unsigned char*>(sceneObjectName.c_str()));
  // Several objects may share one scene object: the lowest id speaks for them.
  return GetObjectInfo(*std::min_element(ids.begin(), ids.end()), true).label;
}

std::unordered_set<int> CObjectsDB::GetSplineObjectIDs(const std::string& splineObjectName) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::unordered_set<int> ids;
  sqlite3_stmt* statement = GetStatement("GetSplineObjectIDs");
  sqlite3_bind_text(statement, 1, splineObjectName.c_str(), -1, SQLITE_TRANSIENT);
  while (StepRow(statement)) ids.insert(sqlite3_column_int(statement, 0));
  // Falls back to scene-object links when no spline row names the object.
  if (ids.empty()) ids = GetSceneObjectIDs(splineObjectName);
  return ids;
}

int CObjectsDB::GetObjectIDByName(const std::string& label) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetObjectIDByName");
  // The label is always matched in "en", whatever m_Language is; the literal outlives the
  // statement, hence SQLITE_STATIC.
  sqlite3_bind_text(statement, 1, "en", -1, SQLITE_STATIC);
  sqlite3_bind_text(statement, 2, label.c_str(), -1, SQLITE_TRANSIENT);
  if (!StepRow(statement)) return 0;
  return sqlite3_column_int(statement, 0);
}

int CObjectsDB::GetWeatherID(int objectID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetWeatherID");
  sqlite3_bind_int(statement, 1, objectID);
  // -1 when not found, unlike the 0 of the other lookups.
  if (!StepRow(statement)) return -1;
  return sqlite3_column_int(statement, 0);
}

std::map<int, TypeWeight> CObjectsDB::GetTypeWeights() {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::map<int, TypeWeight> weights;
  sqlite3_stmt* statement = GetStatement("GetTypeWeights");
  while (StepRow(statement)) {
    TypeWeight entry;
    entry.weight = sqlite3_column_int(statement, 1);
    // Stored as a difference: weight 10 with splineWeight 15 gives 5; a NULL splineWeight gives 0.
    entry.splineWeightDelta = sqlite3_column_type(statement, 2) == SQLITE_NULL
                                  ? 0
                                  : sqlite3_column_int(statement, 2) - entry.weight;
    // A repeated id keeps its last row.
    weights[sqlite3_column_int(statement, 0)] = entry;
  }
  return weights;
}

float CObjectsDB::GetObjectSize(int objectID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  sqlite3_stmt* statement = GetStatement("GetObjectSize");
  sqlite3_bind_int(statement, 1, objectID);
  if (!StepRow(statement)) return 0.0f;
  // Column 1 is the type, column 0 the raw size.
  return GetNormalizedObjectSize(sqlite3_column_int(statement, 1),
                                 static_cast<float>(sqlite3_column_double(statement, 0)));
}

std::unordered_set<int> CObjectsDB::GetBigObjectTypes() {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::unordered_set<int> types;
  sqlite3_stmt* statement = GetStatement("GetBigObjectTypes");
  while (StepRow(statement)) types.insert(sqlite3_column_int(statement, 0));
  return types;
}

Ogre::ColourValue CObjectsDB::GetInfoColorForType(int typeID) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  Ogre::ColourValue colour = Ogre::ColourValue::White;
  sqlite3_stmt* statement = GetStatement("GetInfoColorForType");
  sqlite3_bind_int(statement, 1, typeID);
  if (StepRow(statement)) {
    const std::string text = ColumnText(statement, 0);
    int value = 0;
    if (!ParseHexColour(text, value)) {
      // The popup of the type keeps the colour of a type without a row.
      Log(FormatString("%s: colour \"%s\" of type %i is not a hexadecimal colour.",
                       __PRETTY_FUNCTION__, text.c_str(), typeID));
      return colour;
    }
    // For example "FF8000" gives r = 1, g = 128/255 ≈ 0.502 and b = 0; bits above the low 24 are
    // ignored.
    colour.r = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
    colour.g = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
    colour.b = static_cast<float>(value & 0xFF) / 255.0f;
    colour.a = 1.0f;
  }
  return colour;
}

std::unordered_set<int> CObjectsDB::GetAllowedTypesForModeAndMap(const std::string& modeName,
                                                                 const std::string& mapName) {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::unordered_set<int> types;
  const auto mode = m_Modes.find(modeName);
  const auto map = m_Maps.find(mapName);
  // Names are looked up in the tables loaded at opening; no query runs for them.
  const int modeID = mode == m_Modes.end() ? 0 : mode->second;
  const int mapID = map == m_Maps.end() ? 0 : map->second;
  // An unknown mode gives no types. An unknown map gives 0, which then matches only rows stored
  // for map 0.
  if (modeID == 0) return types;
  sqlite3_stmt* statement = GetStatement("GetAllowedTypesForModeAndMap");
  sqlite3_bind_int(statement, 1, mapID);
  sqlite3_bind_int(statement, 2, modeID);
  while (StepRow(statement)) types.insert(sqlite3_column_int(statement, 0));
  return types;
}

std::vector<SplineObjectGroup> CObjectsDB::GetSplineObjectGroups() {
  std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
  std::vector<SplineObjectGroup> groups;
  sqlite3_stmt* statement = GetStatement("GetSplineObjectGroups");
  while (StepRow(statement)) {
    SplineObjectGroup group;
    group.name = ColumnText(statement, 0);
    group.prefix = ColumnText(statement, 1);
    group.sss = ColumnText(statement, 2);
    group.typeID = sqlite3_column_int(statement, 3);
    // italic and createHelpers are true for any nonzero value.
    group.italic = sqlite3_column_int(statement, 4) != 0;
    group.createHelpers = sqlite3_column_int(statement, 5) != 0;
    groups.push_back(std::move(group));
  }
  return groups;
}

// Maps a raw size into 0..1: first linearly against the type's cached range, then through a curve
// chosen by type.
float CObjectsDB::GetNormalizedObjectSize(int typeID, float size) {
  struct CurveTypes {
    int city, archipelago, island, country, state;
  };
  // Looked up once for the run. The lock is taken before the one-time
  // initialisation so that two first callers cannot wait on each other.
  static std::atomic<const CurveTypes*> cached{nullptr};
  const CurveTypes* types = cached.load(std::memory_order_acquire);
  if (!types) {
    std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
    // GetTypeID locks the recursive mutex again, which is already held here.
    static const CurveTypes filled = {GetTypeID("CITY"), GetTypeID("ARCHIPELAGO"),
                                      GetTypeID("ISLAND"), GetTypeID("COUNTRY"),
                                      GetTypeID("STATE")};
    types = &filled;
    // The release pairs with the acquire above, so a thread that sees the pointer also sees the
    // filled types.
    cached.store(types, std::memory_order_release);
  }

  float l = size;
  const auto range = m_SizeRanges.find(typeID);
  // Without a range, or with equal ends, the raw size is used as it is.
  if (range != m_SizeRanges.end() && range->second.first != range->second.second) {
    // For example a range 0..100 and size 25 give l = 0.25.
    l = (size - range->second.first) / (range->second.second - range->second.first);
  }

  float v;
  if (typeID == types->city) {
    // For l = 0.25 this gives min(2.5, 0.25^0.2) ≈ 0.758.
    v = std::min(10.0f * l, PowerF(l, 0.2f));
  } else if (typeID == types->archipelago) {
    v = std::min(6.5f * PowerF(l, 0.5f), PowerF(l, 0.07f));
  } else if (typeID == types->island) {
    // t is kept in 0.00001..0.4; the offset and divisor map those ends to about 0 and 1: at 0.4,
    // min(3.81, 0.955) − 0.055 ≈ 0.900, divided by 0.90022 ≈ 1.
    float t = l >= 0.00001f ? l : 0.00001f;
    t = std::min(0.4f, t);
    v = (std::min(5.5f * PowerF(t, 0.4f), PowerF(t, 0.05f)) - 0.055f) / 0.90022f;
  } else if (typeID == types->country || typeID == types->state) {
    const float halfPi = Ogre::Math::PI / 2.0f;
    // For l = 0.25 this gives sin(0.393) ≈ 0.383.
    v = static_cast<float>(std::sin(static_cast<double>(l * halfPi)));
  } else {
    v = l;
  }
  // A size below the type's range has no real power: such values (NaN
  // included) count as 0.
  if (!(v >= 0.0f)) v = 0.0f;
  // Sizes above the range can push v past 1; they are clamped.
  if (v > 1.0f) v = 1.0f;
  return v;
}
