// "ogreVfs": the SQLite file system through which the viewer reads its
// objects database. Open reads the named resource whole through the engine's
// resource system (so the database may lie inside a zip archive); every read
// is then a copy out of memory. The files are read-only and immutable, so
// SQLite takes no locks and looks for no journals.
#pragma once

#include <cstdint>

struct sqlite3_vfs;

namespace objects_db {

// The single file system record ("ogreVfs", structure version 1). Register it
// with sqlite3_vfs_register.
sqlite3_vfs* OgreVfs();

// Milliseconds of the Julian day count for a time given in milliseconds since
// 1970-01-01 UTC: the value the file system reports as the current time.
int64_t JulianDayMilliseconds(int64_t unixMilliseconds);

}  // namespace objects_db
