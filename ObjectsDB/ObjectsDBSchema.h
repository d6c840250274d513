// The tables of "objects.db", as the viewer's named statements read them.
// The database builder and the tests create databases from this text, so
// that every table and column the statements name exists, in the order the
// "SELECT *" statements rely on.
#pragma once

namespace objects_db {

// One script of CREATE TABLE statements; run it with sqlite3_exec.
inline const char* SchemaSql() {
  return
      "CREATE TABLE objectTypes (id INTEGER PRIMARY KEY, typeName TEXT NOT NULL UNIQUE,"
      " image TEXT, weight INTEGER NOT NULL DEFAULT 0, splineWeight INTEGER,"
      " sizeThreshold REAL NOT NULL DEFAULT 1.0, defaultScale REAL NOT NULL DEFAULT 1.0,"
      " alwaysBig INTEGER NOT NULL DEFAULT 0, infoColor TEXT NOT NULL DEFAULT 'FFFFFF');\n"
      // Exactly these seven columns in this order ("SELECT objects.*").
      "CREATE TABLE objects (id INTEGER PRIMARY KEY, typeID INTEGER NOT NULL, size REAL NOT NULL,"
      " latitude REAL NOT NULL, longitude REAL NOT NULL, elevation REAL NOT NULL,"
      " customProp INTEGER NOT NULL DEFAULT 0);\n"
      "CREATE INDEX objectsByType ON objects (typeID);\n"
      "CREATE TABLE objectLabels (objectID INTEGER NOT NULL, lang TEXT NOT NULL, label TEXT NOT NULL);\n"
      "CREATE INDEX objectLabelsByObject ON objectLabels (objectID, lang);\n"
      "CREATE INDEX objectLabelsByLabel ON objectLabels (lang, label);\n"
      // objectID first, then four columns read by position.
      "CREATE TABLE labelProps (objectID INTEGER NOT NULL, key TEXT NOT NULL,"
      " captionSuppression INTEGER NOT NULL DEFAULT 0, leftPlacement INTEGER NOT NULL DEFAULT 0,"
      " secondRange INTEGER NOT NULL DEFAULT 0);\n"
      "CREATE INDEX labelPropsByObject ON labelProps (objectID);\n"
      "CREATE TABLE descriptions (objectID INTEGER NOT NULL, lang TEXT NOT NULL, short TEXT,"
      " long TEXT);\n"
      "CREATE INDEX descriptionsByObject ON descriptions (objectID, lang);\n"
      "CREATE TABLE photos (objectID INTEGER NOT NULL, photo BLOB);\n"
      "CREATE TABLE stateSymbols (objectID INTEGER NOT NULL, flag BLOB, coatOfArms BLOB);\n"
      "CREATE TABLE constellationImages (objectID INTEGER NOT NULL, image TEXT);\n"
      "CREATE TABLE sceneObjects (id INTEGER PRIMARY KEY, objectName TEXT NOT NULL UNIQUE);\n"
      "CREATE TABLE objectLinks (objectID INTEGER NOT NULL, sceneObjectID INTEGER NOT NULL);\n"
      "CREATE INDEX objectLinksByScene ON objectLinks (sceneObjectID);\n"
      "CREATE INDEX objectLinksByObject ON objectLinks (objectID);\n"
      "CREATE TABLE weatherIDs (objectID INTEGER NOT NULL, geoNamesID INTEGER NOT NULL);\n"
      "CREATE INDEX weatherIDsByObject ON weatherIDs (objectID);\n"
      "CREATE TABLE allowedTypesForMap (typeID INTEGER NOT NULL, mapID INTEGER NOT NULL);\n"
      "CREATE TABLE allowedTypesForMode (typeID INTEGER NOT NULL, modeID INTEGER NOT NULL);\n"
      "CREATE TABLE splineObjectGroups (name TEXT NOT NULL, prefix TEXT NOT NULL, sss TEXT NOT NULL,"
      " typeID INTEGER NOT NULL, italic INTEGER NOT NULL DEFAULT 0,"
      " createHelpers INTEGER NOT NULL DEFAULT 0);\n"
      "CREATE TABLE splineObjects (objectID INTEGER NOT NULL, splineObjectName TEXT NOT NULL);\n"
      "CREATE INDEX splineObjectsByName ON splineObjects (splineObjectName);\n"
      "CREATE TABLE modes (id INTEGER PRIMARY KEY, name TEXT NOT NULL);\n"
      "CREATE TABLE maps (id INTEGER PRIMARY KEY, name TEXT NOT NULL);\n";
}

}  // namespace objects_db
