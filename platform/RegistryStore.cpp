// The registry store on the file system.
//
// Layout under the store's folder: one folder per root ("HKLM", "HKCU", ...),
// in it one folder per key ("k." + encoded name) and one file per value
// ("v." + encoded name). The encoding is the case-folded name in UTF-8 with
// every byte but [a-z0-9_-] written as %XX, so names that differ only in case
// share one entry; very long names use a hash instead. Every key folder holds
// a file "@name" with the key's name as created, and every value file holds
// the value's own name, so enumeration gives names back in their case.
//
// Value file: "QRV1", type (u32 LE), name length (u32 LE), name (UTF-8), data.
//
// Writes go to a temporary file in the same folder that is synced and then
// renamed over the old one: readers in any process see the old or the new
// value whole, and a writer killed half-way leaves only a temporary file,
// which later writers clear away. New keys are made the same way (a
// temporary folder renamed into place), so two processes creating one key
// both end up with it.
#include "platform/Registry.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Stamped into every live handle and zeroed on close; ResolveKey and RegCloseKey refuse a listed
// handle that lacks it.
constexpr uint32_t kHandleMagic = 0x52674b79;  // "RgKy"
// Limit per sub-key path segment; SplitPath marks a longer segment invalid, which gives
// ERROR_INVALID_PARAMETER.
constexpr size_t kMaxKeyNameChars = 255;
// RegSetValueExW refuses longer value names with ERROR_INVALID_PARAMETER.
constexpr size_t kMaxValueNameChars = 16383;
// An encoded entry name longer than this is replaced by the kind, '#' and 16 hex digits of a hash;
// ListEntries accepts both the '.' and the '#' form.
constexpr size_t kMaxEncodedLength = 200;
// The first four bytes of every value file; ParseValueFile rejects a file without them.
const char kValueMagic[4] = {'Q', 'R', 'V', '1'};

std::mutex g_rootMutex;
// Set by SetRegistryRoot; while empty, GetRegistryRoot falls back to the environment.
std::string g_rootOverride;

// The keys open now, each with the serial number it was opened under. A
// handle is only read through while it is listed here, so a closed handle
// (which another thread may still hold) is refused instead of read.
std::mutex g_keysMutex;
// Keyed by handle address. A handle that is absent here is refused even if its memory still holds
// the magic.
std::unordered_map<const HKEY__*, uint64_t> g_openKeys;
// Starts at 1 so that 0 can mean closed, and only grows: a handle allocated at the address of a
// closed one gets a different serial.
uint64_t g_nextKeySerial = 1;

}  // namespace

// The heap object behind each handle that NewHandle returns; RegCloseKey deletes it.
struct HKEY__ {
  uint32_t magic = kHandleMagic;
  std::string dir;  // absolute folder of the key
  // The rights asked for at open, minus the view flags; the query, set and enumerate calls test
  // single bits of it.
  REGSAM access = 0;
  bool isRoot = false;
};

namespace plat {

void SetRegistryRoot(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_rootOverride = folder;
}

// The lock covers only the override, so the getenv calls run unlocked. Example: no override,
// HALVENOR_REGISTRY_ROOT and XDG_CONFIG_HOME unset, HOME=/home/u gives
// /home/u/.config/Halvenor/registry.
std::string GetRegistryRoot() {
  {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (!g_rootOverride.empty()) return g_rootOverride;
  }
  if (const char* env = getenv("HALVENOR_REGISTRY_ROOT"); env && *env) return env;
  std::string base;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    // Neither XDG_CONFIG_HOME nor HOME is set: the store lives under /tmp.
    base = "/tmp";
  }
  return base + "/Halvenor/registry";
}

}  // namespace plat

namespace {

// Maps the four predefined root values to their folder names; any other handle gives null and is
// treated as an open key.
const char* RootFolderName(HKEY key) {
  switch (reinterpret_cast<uintptr_t>(key)) {
    case 0x80000000u: return "HKCR";
    case 0x80000001u: return "HKCU";
    case 0x80000002u: return "HKLM";
    case 0x80000003u: return "HKU";
    default: return nullptr;
  }
}

// Resolves a handle: a predefined root or an open key. Null when invalid.
bool ResolveKey(HKEY key, std::string& dir, REGSAM& access) {
  // A root always resolves, with full access, whether or not its folder exists yet. For an open
  // key, membership, magic and the copies of dir and access are all taken under the lock, so a
  // concurrent RegCloseKey cannot free the object mid-read.
  if (!key) return false;
  if (const char* root = RootFolderName(key)) {
    dir = plat::GetRegistryRoot() + "/" + root;
    access = KEY_ALL_ACCESS;
    return true;
  }
  std::lock_guard<std::mutex> lock(g_keysMutex);
  if (!g_openKeys.count(key) || key->magic != kHandleMagic) return false;
  dir = key->dir;
  access = key->access;
  return true;
}

// 64-bit FNV-1a over the bytes; used only to name entries whose encoding is too long.
uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Encode(const std::wstring& name, char kind) {
  // Example: L"a b" with kind 'k' gives "k.a%20b"; every byte of a multi-byte UTF-8 character is
  // escaped on its own.
  std::string folded = plat::WideToUtf8String(plat::FoldCase(name));
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(folded.size() + 2);
  out += kind;
  out += '.';
  for (unsigned char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // Two prefix characters plus three per escaped byte: 66 escaped bytes give 200 characters and
  // are kept, 67 give 203 and switch to the hash form.
  if (out.size() > kMaxEncodedLength) {
    char buf[40];
    snprintf(buf, sizeof buf, "%c#%016llx", kind, static_cast<unsigned long long>(Fnv1a(folded)));
    out = buf;
  }
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // Follows symbolic links; any stat failure counts as not a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  // out is cleared only once the file opens; an empty file succeeds with empty out.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[8192];
  for (;;) {
    // EINTR is retried; any other read error fails the whole read.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
  // Loops over short writes until every byte is written.
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string TempName(const std::string& dir) {
  static std::atomic<unsigned> counter{0};
  char buf[96];
  // The leading "/" joins the name to dir, and the pid right after ".tmp-" is what
  // ClearStaleTemporaries reads back. The counter makes names distinct among calls of one process,
  // the pid among processes.
  snprintf(buf, sizeof buf, "/.tmp-%ld-%lx-%u", static_cast<long>(getpid()),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&counter) ^ pthread_self()),
           counter.fetch_add(1));
  return dir + buf;
}

// Removes temporary files and folders that writers which no longer run left
// behind when they were killed half-way.
void ClearStaleTemporaries(const std::string& dir) {
  // A temporary is stale only when kill(pid, 0) reports ESRCH; EPERM means the process exists
  // under another user, so its file is kept.
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (strncmp(n, ".tmp-", 5) != 0) continue;
    long pid = strtol(n + 5, nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(n);
  }
  closedir(d);
  // Names are collected first and removed after closedir, so removal never runs during the readdir
  // loop.
  for (const std::string& n : stale) {
    std::string path = dir + "/" + n;
    if (IsDirectory(path)) {
      // A temporary key folder from CreateKeyFolder holds only "@name", so removing that file lets
      // rmdir succeed.
      unlink((path + "/@name").c_str());
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
}

// Writes a file in place with a temporary file and a rename.
bool AtomicWrite(const std::string& dir, const std::string& target, const std::string& bytes) {
  std::string tmp = TempName(dir);
  // O_EXCL refuses to reuse an existing name instead of writing into someone else's temporary.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fsync before the rename, so the name never points at a file whose data has not reached the
  // disk.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // A failed close also fails the write, since buffered errors can surface there.
  ok = (close(fd) == 0) && ok;
  // rename replaces the target in one step; on any failure the temporary is removed and the old
  // value is left as it was.
  if (ok && rename(tmp.c_str(), (dir + "/" + target).c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

struct ValueRecord {
  std::wstring name;
  DWORD type = REG_NONE;
  std::string data;
};

bool ParseValueFile(const std::string& bytes, ValueRecord& rec) {
  // Header: magic, then type at offset 4 and name length at offset 8, both little-endian. The
  // 12-byte minimum also keeps the subtraction below from wrapping.
  if (bytes.size() < 12 || memcmp(bytes.data(), kValueMagic, 4) != 0) return false;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  rec.type = u32(4);
  uint32_t nameLen = u32(8);
  // Example: name "x" gives nameLen 1, the name is byte 12 and the data starts at 13; data may be
  // empty.
  if (nameLen > bytes.size() - 12) return false;
  rec.name = plat::Utf8ToWideString(bytes.substr(12, nameLen));
  rec.data = bytes.substr(12 + nameLen);
  return true;
}

std::string SerializeValue(const std::wstring& name, DWORD type, const BYTE* data, DWORD size) {
  std::string utf8 = plat::WideToUtf8String(name);
  std::string out(kValueMagic, 4);
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(type);
  put(static_cast<uint32_t>(utf8.size()));
  out += utf8;
  // Data is appended only when size is non-zero, so a null pointer with size 0 is accepted.
  if (size) out.append(reinterpret_cast<const char*>(data), size);
  return out;
}

// Lists the entries of one kind ('k' keys, 'v' values), sorted by file name.
std::vector<std::string> ListEntries(const std::string& dir, char kind) {
  // Only "k." / "k#" or "v." / "v#" names pass, which skips "@name", ".tmp-" files, "." and "..".
  // The byte order of encoded names is the index order of enumeration, so an entry added or
  // removed between calls shifts later indexes.
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == kind && (n[1] == '.' || n[1] == '#')) names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring KeyDisplayName(const std::string& keyDir) {
  std::string name;
  // A key folder without a readable "@name" yields an empty name rather than an error.
  if (!ReadWholeFile(keyDir + "/@name", name)) return std::wstring();
  return plat::Utf8ToWideString(name);
}

bool ReadValue(const std::string& dir, const std::string& file, ValueRecord& rec) {
  std::string bytes;
  return ReadWholeFile(dir + "/" + file, bytes) && ParseValueFile(bytes, rec);
}

std::vector<std::wstring> SplitPath(const wchar_t* path, bool& valid) {
  std::vector<std::wstring> parts;
  valid = true;
  // Null means no sub-key: no parts, valid.
  if (!path) return parts;
  std::wstring p(path);
  size_t start = 0;
  // Examples: L"A\\B\\" gives A, B; L"\\A" and L"A\\\\B" are invalid; L"" gives no parts, since
  // its one empty segment is dropped as trailing.
  while (start <= p.size()) {
    size_t pos = p.find(L'\\', start);
    std::wstring seg = p.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start);
    if (pos == std::wstring::npos) {
      if (!seg.empty()) parts.push_back(seg);  // a trailing "\" is allowed
      break;
    }
    if (seg.empty()) {
      valid = false;  // "\\" inside or at the start
      return parts;
    }
    parts.push_back(seg);
    start = pos + 1;
  }
  for (const std::wstring& s : parts)
    if (s.size() > kMaxKeyNameChars) valid = false;
  return parts;
}

HKEY NewHandle(const std::string& dir, REGSAM access) {
  // The caller owns the handle until RegCloseKey; registration happens under the same lock that
  // ResolveKey takes.
  HKEY h = new HKEY__;
  h->dir = dir;
  h->access = access & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  std::lock_guard<std::mutex> lock(g_keysMutex);
  g_openKeys[h] = g_nextKeySerial++;
  return h;
}

bool MakeDirs(const std::string& path) {
  if (IsDirectory(path)) return true;
  size_t slash = path.rfind('/');
  // Parents are made first; slash > 0 stops the recursion at the leading "/" of an absolute path.
  if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash))) return false;
  // EEXIST also counts as success, covering another creator that won the race.
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Creates one key folder under parent atomically. created tells whether this
// call made it.
bool CreateKeyFolder(const std::string& parent, const std::wstring& name, bool& created) {
  // The temporary folder gets its "@name" before it is renamed into place, so a key folder is
  // never visible without its name.
  std::string target = parent + "/" + Encode(name, 'k');
  created = false;
  // An existing key leaves created false, which callers report as REG_OPENED_EXISTING_KEY.
  if (IsDirectory(target)) return true;
  std::string tmp = TempName(parent);
  if (mkdir(tmp.c_str(), 0700) != 0) return false;
  if (!AtomicWrite(tmp, "@name", plat::WideToUtf8String(name))) {
    rmdir(tmp.c_str());
    return false;
  }
  if (rename(tmp.c_str(), target.c_str()) == 0) {
    created = true;
    return true;
  }
  // If another process won the race, the target holds "@name" and rename fails with ENOTEMPTY or
  // EEXIST; that still counts as success, and the temporary is removed.
  int err = errno;
  unlink((tmp + "/@name").c_str());
  rmdir(tmp.c_str());
  return (err == ENOTEMPTY || err == EEXIST) && IsDirectory(target);
}

}  // namespace

// The parent's access is not checked, and the new handle gets the requested access as it stands.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::string dir;
  REGSAM parentAccess;
  if (!ResolveKey(key, dir, parentAccess)) return ERROR_INVALID_HANDLE;
  bool valid;
  std::vector<std::wstring> parts = SplitPath(subKey, valid);
  if (!valid) return ERROR_INVALID_PARAMETER;
  // Walks down one segment at a time and stops at the first missing level with
  // ERROR_FILE_NOT_FOUND.
  for (const std::wstring& part : parts) {
    dir += "/" + Encode(part, 'k');
    if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  }
  if (RootFolderName(key) && parts.empty()) {
    // Opening a root itself: it exists whether or not anything was stored.
  } else if (!parts.empty() && !IsDirectory(dir)) {
    return ERROR_FILE_NOT_FOUND;
  } else if (!RootFolderName(key) && !IsDirectory(dir)) {
    // An open key reopened with an empty sub-key after its folder was removed.
    return ERROR_KEY_DELETED;
  }
  *result = NewHandle(dir, access);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access,
                     const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  // The class, options and security arguments are ignored.
  if (!result) return ERROR_INVALID_PARAMETER;
  std::string dir;
  REGSAM parentAccess;
  if (!ResolveKey(key, dir, parentAccess)) return ERROR_INVALID_HANDLE;
  bool valid;
  std::vector<std::wstring> parts = SplitPath(subKey, valid);
  if (!valid) return ERROR_INVALID_PARAMETER;
  // A root folder is made on demand; an open key's folder must still exist.
  if (RootFolderName(key)) {
    if (!MakeDirs(dir)) return ERROR_ACCESS_DENIED;
  } else if (!IsDirectory(dir)) {
    return ERROR_KEY_DELETED;
  }
  bool created = false;
  // CreateKeyFolder resets created for each segment, so the disposition reflects only the deepest
  // key. Example: with A present and B absent, "A\\B" gives REG_CREATED_NEW_KEY. An empty sub-key
  // makes no call and gives REG_OPENED_EXISTING_KEY.
  for (const std::wstring& part : parts) {
    if (!CreateKeyFolder(dir, part, created)) return ERROR_ACCESS_DENIED;
    dir += "/" + Encode(part, 'k');
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(dir, access);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Roots are never registered, so closing one succeeds and does nothing.
  if (!key) return ERROR_INVALID_HANDLE;
  if (RootFolderName(key)) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(g_keysMutex);
    // Erased under the lock before deleting, so ResolveKey and KeySerial in other threads refuse
    // the handle from now on. A second close finds no entry and fails.
    if (!g_openKeys.erase(key) || key->magic != kHandleMagic) return ERROR_INVALID_HANDLE;
  }
  key->magic = 0;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
  std::string dir;
  REGSAM access;
  if (!ResolveKey(key, dir, access)) return ERROR_INVALID_HANDLE;
  // Syncs the key folder itself, which makes renames done in it durable. A root whose folder does
  // not exist yet has nothing to flush.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return RootFolderName(key) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  fsync(fd);
  close(fd);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  std::string dir;
  REGSAM access;
  if (!ResolveKey(key, dir, access)) return ERROR_INVALID_HANDLE;
  // Rights come from the handle's access; a root always has them.
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  // A null name means the default value, whose file is "v.".
  std::wstring name = valueName ? valueName : L"";
  ValueRecord rec;
  // The name stored in the file must fold equal to the requested one; otherwise, as with long
  // names that share a hash, the value is reported missing.
  if (!ReadValue(dir, Encode(name, 'v'), rec) ||
      plat::FoldCase(rec.name) != plat::FoldCase(name))
    return ERROR_FILE_NOT_FOUND;
  if (type) *type = rec.type;
  DWORD size = static_cast<DWORD>(rec.data.size());
  if (data) {
    // Example: a 10-byte value with *dataSize 8 returns ERROR_MORE_DATA, sets *dataSize to 10 and
    // leaves the buffer untouched.
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    memcpy(data, rec.data.data(), size);
  }
  // With data null this is the size probe: type and size only.
  if (dataSize) *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  std::string dir;
  REGSAM access;
  if (!ResolveKey(key, dir, access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // The type is stored as given and not checked against the data.
  if (dataSize && !data) return ERROR_INVALID_PARAMETER;
  std::wstring name = valueName ? valueName : L"";
  if (name.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  // Values may be written to a root before any of its keys exist, so its folder is made here.
  if (RootFolderName(key)) {
    if (!MakeDirs(dir)) return ERROR_ACCESS_DENIED;
  } else if (!IsDirectory(dir)) {
    return ERROR_KEY_DELETED;
  }
  // Runs before each write so temporaries of killed writers do not pile up.
  ClearStaleTemporaries(dir);
  // A value written again under another case keeps the name it was made with.
  std::string file = Encode(name, 'v');
  // Example: "Path" exists and "PATH" is written; the stored name stays "Path".
  ValueRecord old;
  if (ReadValue(dir, file, old) && plat::FoldCase(old.name) == plat::FoldCase(name)) name = old.name;
  if (!AtomicWrite(dir, file, SerializeValue(name, type, data, dataSize)))
    return ERROR_CANTWRITE;
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                   LPDWORD classSize, FILETIME* lastWrite) {
  std::string dir;
  REGSAM access;
  if (!ResolveKey(key, dir, access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  // The folder is listed again on every call; the index selects from that sorted listing.
  std::vector<std::string> keys = ListEntries(dir, 'k');
  if (index >= keys.size()) return ERROR_NO_MORE_ITEMS;
  std::wstring display = KeyDisplayName(dir + "/" + keys[index]);
  // The name needs room for its terminator: "Run" needs a size of at least 4, and on success
  // *nameSize becomes 3. When it does not fit, *nameSize is left unchanged.
  if (display.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  std::copy(display.begin(), display.end(), name);
  name[display.size()] = L'\0';
  *nameSize = static_cast<DWORD>(display.size());
  // No key has a class or a write time: the class comes back empty and the time zero.
  if (keyClass && classSize && *classSize) keyClass[0] = L'\0';
  if (classSize) *classSize = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize) {
  // Works on a copy, so the caller's size stays as passed.
  DWORD size = nameSize;
  return RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
  std::string dir;
  REGSAM access;
  if (!ResolveKey(key, dir, access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> files = ListEntries(dir, 'v');
  if (index >= files.size()) return ERROR_NO_MORE_ITEMS;
  ValueRecord rec;
  // The file disappeared between the listing and this read.
  if (!ReadValue(dir, files[index], rec)) return ERROR_FILE_NOT_FOUND;  // removed meanwhile
  // Both size checks come before any copy, so ERROR_MORE_DATA writes neither name nor data. Only a
  // too-small data buffer gets the needed size back.
  if (rec.name.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  DWORD size = static_cast<DWORD>(rec.data.size());
  if (data && *dataSize < size) {
    *dataSize = size;
    return ERROR_MORE_DATA;
  }
  std::copy(rec.name.begin(), rec.name.end(), name);
  name[rec.name.size()] = L'\0';
  *nameSize = static_cast<DWORD>(rec.name.size());
  if (type) *type = rec.type;
  if (data) memcpy(data, rec.data.data(), size);
  if (dataSize) *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                      LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                      FILETIME* lastWrite) {
  std::string dir;
  REGSAM access;
  if (!ResolveKey(key, dir, access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // A root whose folder does not exist yet lists nothing and reports zeros.
  if (!RootFolderName(key) && !IsDirectory(dir)) return ERROR_KEY_DELETED;
  std::vector<std::string> keys = ListEntries(dir, 'k');
  std::vector<std::string> files = ListEntries(dir, 'v');
  DWORD maxKey = 0, maxName = 0, maxData = 0;
  // Every "@name" is read only when the maximum key name length is asked for.
  if (maxSubKeyLen)
    for (const std::string& k : keys)
      maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(KeyDisplayName(dir + "/" + k).size()));
  if (maxValueNameLen || maxValueLen) {
    for (const std::string& f : files) {
      ValueRecord rec;
      // An unreadable value file is left out of the maxima but still counted in values.
      if (!ReadValue(dir, f, rec)) continue;
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>(rec.name.size()));
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(rec.data.size()));
    }
  }
  if (keyClass && classSize && *classSize) keyClass[0] = L'\0';
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(keys.size());
  if (maxSubKeyLen) *maxSubKeyLen = maxKey;
  if (maxClassLen) *maxClassLen = 0;
  if (values) *values = static_cast<DWORD>(files.size());
  if (maxValueNameLen) *maxValueNameLen = maxName;
  if (maxValueLen) *maxValueLen = maxData;
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

namespace plat {

std::string KeyFolder(HKEY key) {
  std::string dir;
  REGSAM access = 0;
  // For a root this is its folder path even before the folder exists.
  return ResolveKey(key, dir, access) ? dir : std::string();
}

uint64_t KeySerial(HKEY key) {
  if (!key) return 0;
  // Roots never close, so their serial is a fixed non-zero constant.
  if (RootFolderName(key)) return UINT64_MAX;
  std::lock_guard<std::mutex> lock(g_keysMutex);
  auto it = g_openKeys.find(key);
  // 0 for a handle that is not registered, as after RegCloseKey.
  return it == g_openKeys.end() ? 0 : it->second;
}

}  // namespace plat
