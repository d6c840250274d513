// A small objects database in the viewer's schema, written by the tests, and
// a zip archive holding it.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ObjectsDB/ObjectsDBSchema.h"

namespace fixture_db {

// Type ids of the fixture.
enum Type {
  kCity = 1,
  kIsland = 2,
  kArchipelago = 3,
  kCountry = 4,
  kState = 5,
  kStar = 6,
  kPlanet = 7,
  kOcean = 8,
  kBuilding = 9,
  kAnimal = 10,
  kAntarcticStation = 11,
  kGridObject = 12,
  kSea = 13,
};

// Object ids of the fixture.
enum Object {
  kBern = 100,         // city, size 1, "Capital|Bern", capital, weather id 2661552
  kSydney = 101,       // city, size 3, caption suppressed, left placement, second range
  kCentreCity = 102,   // city at elevation 0: not an object of the globe
  kSirius = 103,       // star at elevation 0: still an object
  kNoProps = 104,      // island without label properties
  kBadText = 105,      // ocean whose English label is not UTF-8
  kQuote = 106,        // city labelled "O'Hare'; DROP TABLE objects;--"
  kTwoBars = 107,      // island labelled "a|b|c"
  kEquator = 200,      // grid object linked to "HG_Equator"
  kAfricaA = 201,      // two objects linked to "Africa"
  kAfricaB = 202,
  kAzores = 300,       // archipelago named by spline object "ARCH_Azores"
  kCanaries = 301,     // archipelago linked to scene object "ARCH_Canaries" only
  kHotel = 400,        // building
  kHotel2 = 401,       // building
  kHotel3 = 402,       // building
  kFox = 403,          // animal
  kVostok = 404,       // Antarctic station
  kTriangle = 405,     // building linked to "HB_Bermuda triangle"
};

inline void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message + " in: " + sql);
  }
}

// Writes the fixture at path through SQLite's own "unix" file system (the
// viewer's file system may be the default in this process). With
// uniformCitySizes every city has size 0.01, so the cities' size range is
// empty and sizes stay raw.
inline void Write(const std::string& path, bool uniformCitySizes = false) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix") !=
      SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path);
  }
  Exec(db, objects_db::SchemaSql());
  Exec(db,
       "INSERT INTO objectTypes (id, typeName, image, weight, splineWeight, sizeThreshold,"
       " defaultScale, alwaysBig, infoColor) VALUES"
       " (1, 'CITY', 'city.png', 10, NULL, 0.5, 1.0, 0, 'FF8000'),"
       " (2, 'ISLAND', NULL, 5, 8, 0.3, 1.0, 0, '0x00FF00'),"
       " (3, 'ARCHIPELAGO', NULL, 4, 20, 0.3, 1.0, 0, '  0000ffzz'),"
       " (4, 'COUNTRY', NULL, 1, NULL, 1.0, 1.0, 1, 'FFFFFF'),"
       " (5, 'STATE', NULL, 1, NULL, 1.0, 1.0, 0, 'FFFFFF'),"
       " (6, 'STAR', NULL, 2, NULL, 1.0, 1.0, 0, 'FFFFFF'),"
       " (7, 'PLANET', NULL, 2, NULL, 1.0, 1.0, 0, 'FFFFFF'),"
       " (8, 'OCEAN', NULL, 0, NULL, 1.0, 1.0, 1, 'zz'),"
       " (9, 'BUILDING', NULL, 3, NULL, 1.0, 1.0, 0, 'FFFFFF'),"
       " (10, 'ANIMAL', NULL, 3, NULL, 1.0, 1.0, 0, 'FFFFFF'),"
       " (11, 'ANTARCTICSTATION', NULL, 3, NULL, 1.0, 1.0, 0, 'FFFFFF'),"
       " (12, 'GRIDOBJECT', NULL, 0, NULL, 1.0, 1.0, 0, '1FFFFFFFF'),"
       " (13, 'SEA', NULL, 0, NULL, 1.0, 1.0, 0, 'FFFFFF');");
  const char* citySizes[] = {"1", "3", "2", "2"};
  if (uniformCitySizes) {
    for (auto& s : citySizes) s = "0.01";
  }
  Exec(db, std::string("INSERT INTO objects VALUES") +
               " (100, 1, " + citySizes[0] + ", 46.95, 7.45, 6400, 2),"
               " (101, 1, " + citySizes[1] + ", -33.87, 151.21, 6400, 1),"
               " (102, 1, " + citySizes[2] + ", 0, 0, 0, 0),"
               " (106, 1, " + citySizes[3] + ", 41.98, -87.9, 6400, 0),"
               " (103, 6, 1, -16.7, 101.3, 0, 0),"
               " (104, 2, 0.5, 10, 10, 6400, 1),"
               " (105, 8, 1, 0, -30, 6400, 0),"
               " (107, 2, 0.5, -20, 57.5, 6400, 0),"
               " (200, 12, 0, 0, 0, 6400, 0),"
               " (201, 4, 0.5, 0, 20, 6400, 0),"
               " (202, 4, 1.0, 5, 25, 6400, 0),"
               " (300, 3, 1, 38.5, -28, 6400, 0),"
               " (301, 3, 1, 28.3, -16, 6400, 0),"
               " (400, 9, 1, 0, 0, 6400, 0),"
               " (401, 9, 2, 0, 0, 6400, 0),"
               " (402, 9, 3, 0, 0, 6400, 0),"
               " (403, 10, 1, 0, 0, 6400, 0),"
               " (404, 11, 1, -78.46, 106.84, 6400, 0),"
               " (405, 9, 1, 25, -71, 6400, 0);");
  Exec(db,
       "INSERT INTO objectLabels VALUES"
       " (100, 'en', 'Capital|Bern'), (100, 'de', 'Bern'), (101, 'en', 'Sydney'),"
       " (101, 'de', 'Sydney'), (102, 'en', 'Centre'), (103, 'en', 'Sirius'),"
       " (104, 'en', 'Lonely'), (105, 'en', CAST(X'C328' AS TEXT)),"
       " (106, 'en', 'O''Hare''; DROP TABLE objects;--'), (107, 'en', 'a|b|c'),"
       " (200, 'en', 'Equator'), (200, 'de', 'Äquator'), (201, 'en', 'Africa west'),"
       " (202, 'en', 'Africa east'), (300, 'en', 'Azores'), (301, 'en', 'Canary Islands'),"
       " (400, 'en', 'Hotel'), (401, 'en', 'Hotel 2'), (402, 'en', 'Hotel 3'),"
       " (403, 'en', 'Fox'), (404, 'en', 'Vostok'), (405, 'en', 'Bermuda triangle');");
  Exec(db,
       "INSERT INTO labelProps VALUES"
       " (100, 'HS_Bern', 0, 0, 0), (101, 'Sydney', 1, 1, 1), (102, 'Centre', 0, 0, 0),"
       " (103, 'Sirius', 0, 0, 0), (105, 'Bad', 0, 0, 0), (106, 'Quote', 0, 0, 0),"
       " (107, 'Bars', 0, 0, 0), (200, 'Equator', 0, 0, 0), (300, 'Azores', 0, 0, 0);");
  Exec(db,
       "INSERT INTO descriptions VALUES"
       " (100, 'en', 'Swiss capital', 'Bern is the federal city of Switzerland.'),"
       " (100, 'de', 'Bundesstadt', 'Bern ist die Bundesstadt der Schweiz.'),"
       " (107, 'en', '', ''), (200, 'en', 'Line', 'The equator.'), (200, 'de', '', ''),"
       " (201, 'en', 'W', 'West'), (202, 'en', 'E', 'East'), (105, 'en', 'x', 'y');");
  Exec(db,
       "INSERT INTO sceneObjects VALUES (1, 'HG_Equator'), (2, 'Pole_North'), (3, 'Africa'),"
       " (4, 'ARCH_Canaries'), (5, 'HB_Hotel'), (6, 'HB_Hotel2'), (7, 'HB_Hotel3'),"
       " (8, 'HA_Fox'), (9, 'HB_Bermuda triangle'), (10, 'Isle');");
  Exec(db,
       "INSERT INTO objectLinks VALUES (200, 1), (202, 3), (201, 3), (301, 4), (400, 5),"
       " (401, 6), (402, 7), (403, 8), (405, 9), (104, 10);");
  Exec(db, "INSERT INTO weatherIDs VALUES (100, 2661552), (404, 2013000);");
  Exec(db,
       "INSERT INTO modes VALUES (1, 'Ambrosen'), (2, 'Brackenholt'), (3, 'Marvenspire'),"
       " (4, 'Stellbrook'), (5, 'Quillmere'), (6, 'Ostravel');");
  Exec(db,
       "INSERT INTO maps VALUES (1, 'Unknown'), (2, 'Geographical'), (3, 'Political'),"
       " (4, 'Vegetation'), (5, 'Languages');");
  Exec(db,
       "INSERT INTO allowedTypesForMode VALUES (1, 5), (2, 5), (3, 5), (4, 0), (13, 1);");
  Exec(db, "INSERT INTO allowedTypesForMap VALUES (1, 0), (2, 2), (3, 3), (4, 0), (13, 0);");
  Exec(db,
       "INSERT INTO splineObjectGroups VALUES ('Archipelagos', 'ARCH', 'archipelagos', 3, 1, 0),"
       " ('Seas', 'SEA', 'seas', 13, 0, 1);");
  Exec(db, "INSERT INTO splineObjects VALUES (300, 'ARCH_Azores');");
  sqlite3_close(db);
}

// Packs one file of folder into folder/archive as a zip with the file at its
// top level.
inline void Zip(const std::string& folder, const std::string& file, const std::string& archive) {
  const std::string command = std::string("cd '") + folder + "' && '" + QM_CMAKE_COMMAND +
                              "' -E tar cf '" + archive + "' --format=zip '" + file + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot pack " + file);
}

}  // namespace fixture_db
