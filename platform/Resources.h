// Program resources: files linked into the executable at build time
// (qm_embed_resources in CMake) and found by type and id or name.
#pragma once

#include "platform/WinTypes.h"

namespace plat {

struct EmbeddedResource {
  unsigned type;          // 10 for RCDATA; 0 ends the table
  unsigned id;            // integer id, or 0 for a named resource
  const wchar_t* name;    // name of a named resource, else null
  const unsigned char* data;
  unsigned long size;
};

// The executable's own table, ended by an entry of type 0; null when the
// program carries no resources.
extern const EmbeddedResource* g_EmbeddedResources;

}  // namespace plat

// The program's own module handle (there is one module: the executable).
HMODULE GetModuleHandleW(LPCWSTR name);

// name and type are integer resources (MAKEINTRESOURCEW) or names; names are
// compared without regard to case. The module must be null or the program's.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);
