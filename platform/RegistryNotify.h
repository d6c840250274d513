// Change notification of registry keys (inotify on the key's folder).
#pragma once

#include "platform/Registry.h"
#include "platform/Sync.h"

#include <cstdint>
#include <string>

constexpr DWORD REG_NOTIFY_CHANGE_NAME = 0x00000001;
constexpr DWORD REG_NOTIFY_CHANGE_LAST_SET = 0x00000004;

// Asynchronous only: the event is set once, at the first change of a value
// of the key (or of a sub-key's name) after the call; call again to watch on.
// The watch ends without a signal when the key is closed. watchSubtree is
// not supported (ERROR_INVALID_PARAMETER).
LONG RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                             BOOL asynchronous);

namespace plat {
// The folder of an open key or predefined root; empty for an invalid handle.
std::string KeyFolder(HKEY key);
// A number that stays the same while the key stays open (the same for ever
// for a predefined root); 0 for a handle that is closed or invalid. A handle
// closed and another opened at its address get different numbers.
uint64_t KeySerial(HKEY key);
}  // namespace plat
