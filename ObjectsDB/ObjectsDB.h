// The geographic objects database "objects.db": object types, objects with
// their positions and sizes, labels and descriptions in several languages,
// label properties, links to the named nodes of the scene files, weather
// place ids, the types allowed per mode and map, and the path-caption groups.
//
// The database is opened read-only through the "ogreVfs" file system, so it
// is read from whichever resource location holds it. Every query runs one of
// the named statements compiled at opening, with all inputs bound as
// parameters, under the process-wide recursive lock ObjectsDBMutex.
#pragma once

#include <OgreColourValue.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Ogre {
class Billboard;
}
class CEarthObjectsGroup;

// Serialises every use of the database connection and its statements. A
// caller that runs a statement from GetStatement itself holds it until it has
// read the row.
extern std::recursive_mutex ObjectsDBMutex;

// One object as the object groups, the information popup and the sky keep it.
// Only the fields marked "database" come from the database; the rest are the
// object groups' working state.
struct WeatherPlace;

struct EarthObject {
  std::string key;                       // database: label property key
  Ogre::Vector3 position;                // database: point on the globe
  Ogre::Vector3 displayPosition;         // copied from position by the groups
  std::wstring label;                    // database: label without its prefix
  Ogre::Billboard* billboard = nullptr;  // the group's point billboard
  void* groupData = nullptr;             // kept by the object groups
  WeatherPlace* weatherPlace = nullptr;  // the place's weather, owned by the scene
  bool marked = false;
  bool captionOnLeft = false;            // database
  bool useDisappearing2 = false;         // database
  bool individualParameters = false;
  float size = 0.0f;                     // database: normalized size
  bool hasPoint = false;
  bool hasCaption = false;               // database
  int id = 0;                            // database
  int customProp = 0;                    // database
  Ogre::ColourValue colour = Ogre::ColourValue(0.0f, 0.0f, 0.0f, 0.0f);
  bool captionShown = false;
  int inView = 1;
  bool pointCovered = false;
  bool captionCovered = false;
  float fade = 0.0f;
  float pointAlpha = 0.0f;
  float captionAlpha = 0.0f;
  float alphaScale = 1.0f;               // the sky names: the caption shift factor
  std::pair<int, int> captionID = {0, 0};  // text batch, index
  CEarthObjectsGroup* group = nullptr;   // set when a group takes the object
  std::vector<EarthObject*> neighbours;

  EarthObject() : position(Ogre::Vector3::ZERO), displayPosition(Ogre::Vector3::ZERO) {}
};

// Label, descriptions and type of one object, for the information popup.
struct ObjectInfo {
  int typeID = 0;
  std::wstring label;
  std::wstring shortDescription;
  std::wstring longDescription;
};

// One row of splineObjectGroups: a group of captions laid along paths.
struct SplineObjectGroup {
  int reserved0 = 0;
  std::string sss;
  std::string name;
  std::string prefix;
  int typeID = 0;
  int reserved1 = 0;
  bool italic = false;
  bool createHelpers = false;
};

// Weight of one object type for picking.
struct TypeWeight {
  int weight = 0;
  int splineWeightDelta = 0;  // splineWeight - weight, 0 when splineWeight is NULL
};

class CObjectsDB : public Ogre::Singleton<CObjectsDB> {
 public:
  // Opens the database resource of that name for the language tag ("en",
  // "de", "fr", "ru"). Raises Ogre::Exception when SQLite refuses the open
  // ("sqlite3_open_v2 failed."), a statement does not compile ("Can not
  // prepare statement.", which is what a missing database or a file that is
  // no database ends in), or the tables read at opening cannot be read
  // ("Can not read database.", a damaged file). Each is logged first.
  CObjectsDB(const char* fileName, const std::string& language);
  virtual ~CObjectsDB();

  CObjectsDB(const CObjectsDB&) = delete;
  CObjectsDB& operator=(const CObjectsDB&) = delete;

  // A named statement, reset and ready for binding; null (and a log line) for
  // an unknown name. Takes no lock: the caller holds ObjectsDBMutex.
  sqlite3_stmt* GetStatement(const std::string& name);

  int GetTypeID(const std::string& typeName);
  bool GetEarthObject(int objectID, EarthObject& out);
  std::vector<EarthObject> GetEarthObjects(int typeID);
  std::vector<EarthObject> GetEarthObjectsByTypeName(const std::string& typeName);
  int GetObjectType(int objectID);
  std::unordered_set<int> GetObjectTypeList();
  ObjectInfo GetObjectInfo(int objectID, bool cutLabel);
  Ogre::Vector3 GetObjectPosition(int objectID);
  int GetObjectCustomProperty(int objectID);
  int GetObjectCustomProp(int objectID);
  std::unordered_set<int> GetSceneObjectIDs(const std::string& sceneObjectName);
  std::wstring GetSceneObjectLabel(const std::string& sceneObjectName);
  std::unordered_set<int> GetSplineObjectIDs(const std::string& splineObjectName);
  int GetObjectIDByName(const std::string& label);
  int GetWeatherID(int objectID);
  std::map<int, TypeWeight> GetTypeWeights();
  float GetObjectSize(int objectID);
  std::unordered_set<int> GetBigObjectTypes();
  Ogre::ColourValue GetInfoColorForType(int typeID);
  std::unordered_set<int> GetAllowedTypesForModeAndMap(const std::string& modeName,
                                                       const std::string& mapName);
  std::vector<SplineObjectGroup> GetSplineObjectGroups();
  // Size of an object scaled into [0, 1] by its type's size range and curve.
  float GetNormalizedObjectSize(int typeID, float size);

  const std::string& GetLanguage() const { return m_Language; }

  // Opening steps.
  void PrepareStatements();
  void FinalizeStatements();
  void CacheTypeSizeRanges();
  void LoadNameTables();
  std::map<std::string, int> LoadNameTable(const std::string& table);

 private:
  struct Statement {
    const char* sql = nullptr;
    sqlite3_stmt* statement = nullptr;
  };

  // One step of a query: true for a row. Any result but a row or the end is
  // an error of the file itself (a damaged database): logged with SQLite's
  // message and counted, and the query ends as at its end.
  bool StepRow(sqlite3_stmt* statement);

  sqlite3* m_pConnection = nullptr;
  unsigned m_QueryErrors = 0;
  std::string m_Language;
  std::map<std::string, Statement> m_Statements;
  std::map<int, std::pair<float, float>> m_SizeRanges;
  std::map<std::string, int> m_Modes;
  std::map<std::string, int> m_Maps;
};

template <>
CObjectsDB* Ogre::Singleton<CObjectsDB>::msSingleton;

// Creates the process-wide instance. A database that cannot be opened or
// read is logged and refused: null, and the program goes on without objects
// (every user of the singleton checks for it).
CObjectsDB* CreateObjectsDB(const char* fileName, const std::string& language);
