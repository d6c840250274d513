#include "ObjectsDB/OgreVfs.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "FileUtils/FileUtils.h"

namespace objects_db {
namespace {

// The file record: SQLite's header, then the shared handle to the copy.
struct VfsFile {
  sqlite3_file base;
  std::shared_ptr<TFile> file;
};

const unsigned char* FileData(const VfsFile* f) {
  return f->file ? static_cast<const unsigned char*>(f->file->data) : nullptr;
}

sqlite3_int64 FileBytes(const VfsFile* f) {
  return (f->file && f->file->data) ? static_cast<sqlite3_int64>(f->file->size) : 0;
}

// ---- file methods ----

int FileClose(sqlite3_file* file) {
  VfsFile* f = reinterpret_cast<VfsFile*>(file);
  f->file.~shared_ptr<TFile>();
  return SQLITE_OK;
}

// Copies what lies inside the file; the rest of the buffer is zeroed and the
// read reported short, as SQLite expects of a read past the end.
int FileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const VfsFile* f = reinterpret_cast<const VfsFile*>(file);
  if (amount <= 0) return SQLITE_OK;
  const sqlite3_int64 size = FileBytes(f);
  sqlite3_int64 available = 0;
  if (offset >= 0 && offset < size) available = size - offset;
  if (available > amount) available = amount;
  if (available > 0) std::memcpy(buffer, FileData(f) + offset, static_cast<size_t>(available));
  if (available < amount) {
    std::memset(static_cast<unsigned char*>(buffer) + available, 0,
                static_cast<size_t>(amount - available));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  *size = FileBytes(reinterpret_cast<const VfsFile*>(file));
  return SQLITE_OK;
}

int FileLock(sqlite3_file*, int) { return SQLITE_OK; }
int FileUnlock(sqlite3_file*, int) { return SQLITE_OK; }

int FileCheckReservedLock(sqlite3_file* file, int* result) {
  *result = FileBytes(reinterpret_cast<const VfsFile*>(file)) > 0 ? 1 : 0;
  return SQLITE_OK;
}

int FileControl(sqlite3_file*, int, void*) { return SQLITE_OK; }

int FileDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

sqlite3_io_methods g_Methods = {
    1,                          // iVersion
    FileClose,                  // xClose
    FileRead,                   // xRead
    nullptr,                    // xWrite
    nullptr,                    // xTruncate
    nullptr,                    // xSync
    FileSize,                   // xFileSize
    FileLock,                   // xLock
    FileUnlock,                 // xUnlock
    FileCheckReservedLock,      // xCheckReservedLock
    FileControl,                // xFileControl
    nullptr,                    // xSectorSize
    FileDeviceCharacteristics,  // xDeviceCharacteristics
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- file system operations ----

int VfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int, int*) {
  file->pMethods = nullptr;
  // Temporary files (no name) would need writing, which this file system
  // cannot do.
  if (!name) return SQLITE_CANTOPEN;
  std::shared_ptr<TFile> copy;
  try {
    copy = TFile::Create(name);
  } catch (const std::exception&) {
    // No engine resource system: nothing may unwind through SQLite.
    return SQLITE_CANTOPEN;
  }
  VfsFile* f = reinterpret_cast<VfsFile*>(file);
  new (&f->file) std::shared_ptr<TFile>(std::move(copy));
  file->pMethods = &g_Methods;
  return SQLITE_OK;
}

int VfsAccess(sqlite3_vfs*, const char*, int, int* result) {
  *result = 1;
  return SQLITE_OK;
}

// Keeps the file name alone: the part after the last '/' or '\'. The search
// starts at the second character.
int VfsFullPathname(sqlite3_vfs*, const char* name, int outSize, char* out) {
  const char* start = name;
  if (name[0] != '\0') {
    for (const char* p = name + 1; *p; ++p) {
      if (*p == '/' || *p == '\\') start = p + 1;
    }
  }
  const size_t length = std::strlen(start);
  if (outSize <= 0 || length + 1 > static_cast<size_t>(outSize)) return SQLITE_CANTOPEN;
  std::memcpy(out, start, length + 1);
  return SQLITE_OK;
}

int64_t NowUnixMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int VfsCurrentTime(sqlite3_vfs*, double* result) {
  *result = static_cast<double>(JulianDayMilliseconds(NowUnixMilliseconds())) / 86400000.0;
  return SQLITE_OK;
}

int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* result) {
  *result = JulianDayMilliseconds(NowUnixMilliseconds());
  return SQLITE_OK;
}

// The file system is SQLite's default once registered, so the operations it
// has no use for report failure instead of being absent.
int VfsDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

int VfsRandomness(sqlite3_vfs*, int bytes, char* out) {
  if (bytes > 0) std::memset(out, 0, static_cast<size_t>(bytes));
  return 0;
}

int VfsSleep(sqlite3_vfs*, int) { return 0; }

int VfsGetLastError(sqlite3_vfs*, int, char*) { return 0; }

sqlite3_vfs g_Vfs = {
    1,                        // iVersion
    sizeof(VfsFile),          // szOsFile
    255,                      // mxPathname
    nullptr,                  // pNext
    "ogreVfs",                // zName
    nullptr,                  // pAppData
    VfsOpen,                  // xOpen
    VfsDelete,                // xDelete
    VfsAccess,                // xAccess
    VfsFullPathname,          // xFullPathname
    nullptr,                  // xDlOpen
    nullptr,                  // xDlError
    nullptr,                  // xDlSym
    nullptr,                  // xDlClose
    VfsRandomness,            // xRandomness
    VfsSleep,                 // xSleep
    VfsCurrentTime,           // xCurrentTime
    VfsGetLastError,          // xGetLastError
    VfsCurrentTimeInt64,      // xCurrentTimeInt64 (not called on version 1)
    nullptr, nullptr, nullptr};

}  // namespace

sqlite3_vfs* OgreVfs() { return &g_Vfs; }

int64_t JulianDayMilliseconds(int64_t unixMilliseconds) {
  // Milliseconds from 1601-01-01 to 1970-01-01, and from the start of the
  // Julian day count to 1601-01-01.
  const int64_t from1601 = unixMilliseconds + 11644473600000LL;
  return from1601 + 199222286400000LL;
}

}  // namespace objects_db
