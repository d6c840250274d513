// Kernel objects: handles, named mutexes and events, waiting.
//
// A named object is shared by every process of the user that opens the same
// name. The objects live under the runtime folder ($XDG_RUNTIME_DIR/Halvenor,
// else /dev/shm/Halvenor-<uid>): a mutex is a lock on a file there, so the
// system frees it when its holder dies (the next owner is told
// WAIT_ABANDONED); an event is a flag with a robust process-shared lock in a
// shared file. A named object exists while some process holds a handle to it,
// as with the system's objects: the last CloseHandle (or the death of the last
// holder) ends it.
#pragma once

#include "platform/WinTypes.h"

#include <string>

struct SECURITY_ATTRIBUTES;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;

constexpr LONG ERROR_NOT_OWNER = 288;
constexpr LONG ERROR_INVALID_NAME = 123;

// bInitialOwner is ignored when the mutex exists already (the last error is
// then ERROR_ALREADY_EXISTS and the handle is valid).
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no process holds the mutex.
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes, events, processes and their threads can be waited on. A null or
// closed handle gives WAIT_FAILED with ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

namespace plat {

// The folder that holds the named objects; tests point it elsewhere. An
// empty path returns to the default.
void SetKernelObjectFolder(const std::string& folder);
std::string GetKernelObjectFolder();

// Every handle is an object of this kind (internal to the platform layer).
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

// Registers a new handle; CloseHandle deletes the object.
HANDLE AddHandle(KernelObject* object);
// The object of a live handle, or null (last error ERROR_INVALID_HANDLE).
KernelObject* ObjectOf(HANDLE handle);

}  // namespace plat
