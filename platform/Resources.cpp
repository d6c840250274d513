/*
 * Emulates the Win32 resource calls over a table of embedded files that the build generates.
 * FindResourceW walks that table for an entry with the wanted integer type and a matching id or
 * name, and returns the entry itself as the HRSRC. LoadResource and SizeofResource then read the
 * entry's data and size. Nothing is allocated, so locking hands back the same pointer and freeing
 * does nothing.
 */
#include "platform/Resources.h"
#include "platform/Text.h"

#include <cwchar>

namespace plat {
// Overridden by the table that the build generates for each program.
__attribute__((weak)) const EmbeddedResource* g_EmbeddedResources = nullptr;
}  // namespace plat

namespace {
// One fixed value stands for the only module, so GetModuleHandleW(nullptr) and FindResourceW's
// module check agree on it.
HMODULE OwnModule() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000)); }

bool NameMatches(LPCWSTR wanted, unsigned id, const wchar_t* name) {
  // An integer name matches only an unnamed entry with the same id. For example,
  // MAKEINTRESOURCEW(5) matches id 5 with a null name, but never a named entry.
  if (IS_INTRESOURCE(wanted)) return !name && id == reinterpret_cast<uintptr_t>(wanted);
  if (!name) return false;
  return plat::FoldCase(wanted) == plat::FoldCase(name);
}
}  // namespace

HMODULE GetModuleHandleW(LPCWSTR name) { return name ? nullptr : OwnModule(); }

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (module && module != OwnModule()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Only integer types are searched, so a type given as a string is reported as not found.
  if (!name || !type || !IS_INTRESOURCE(type)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  unsigned wantedType = static_cast<unsigned>(reinterpret_cast<uintptr_t>(type));
  // With the weak default table left null, the loop never runs and the lookup fails with
  // ERROR_FILE_NOT_FOUND.
  for (const plat::EmbeddedResource* r = plat::g_EmbeddedResources; r && r->type; ++r) {
    if (r->type == wantedType && NameMatches(name, r->id, r->name))
      return reinterpret_cast<HRSRC>(const_cast<plat::EmbeddedResource*>(r));
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return nullptr;
  return const_cast<unsigned char*>(reinterpret_cast<plat::EmbeddedResource*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) return 0;
  return static_cast<DWORD>(reinterpret_cast<plat::EmbeddedResource*>(resource)->size);
}

BOOL FreeResource(HGLOBAL) { return FALSE; }
