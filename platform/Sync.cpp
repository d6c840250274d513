/*
 * Emulates Win32 kernel handles, mutexes and events on POSIX. Every handle is a KernelObject
 * pointer registered in a process-wide set, and ObjectOf and CloseHandle check membership before
 * the pointer is used. Named objects are files in a per-user folder. An exclusively locked
 * ".guard" file serialises creating or opening one name across processes. A shared flock on the
 * object file marks each process that holds it, and a non-blocking exclusive probe tells whether
 * any process does. Mutex ownership combines a per-process MutexState with a flock on an ".owner"
 * file, while events map a process-shared pthread mutex and condition variable from their file.
 */
#include "platform/Sync.h"
#include "platform/Text.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- handle table ---------------------------------------------------------

std::mutex g_handleLock;
// The set is allocated and never deleted, so it stays usable while static objects are destroyed at
// exit.
std::set<plat::KernelObject*>& Handles() {
  static auto* handles = new std::set<plat::KernelObject*>();
  return *handles;
}

std::mutex g_folderLock;
std::string g_folder;

// Without XDG_RUNTIME_DIR, the fallback folder under /dev/shm includes the user id, so different
// users get different folders.
std::string DefaultFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/Halvenor";
  return "/dev/shm/Halvenor-" + std::to_string(getuid());
}

bool MakeFolders(const std::string& path) {
  std::string part;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    part = path.substr(0, pos);
    if (part.empty()) continue;
    // Every prefix is created in turn; an existing folder is accepted, and any other mkdir error
    // stops with false.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A name as a file name: letters, digits, blank, '.', '-' and '_' stay,
// anything else becomes %XX of its UTF-8 bytes.
std::string FileNameOf(const std::wstring& name, const char* suffix) {
  std::string utf8 = plat::WideToUtf8String(name);
  std::string out;
  for (unsigned char c : utf8) {
    // Bytes are taken as unsigned, which keeps isalnum's argument in range. For example, "a/b"
    // becomes "a%2Fb".
    if (isalnum(c) || c == ' ' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // Four bytes exactly fit "%XX" plus its terminator.
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  // The suffix keeps apart the guard, object and owner files of one name, and keeps a mutex and an
  // event of the same name apart too.
  return plat::GetKernelObjectFolder() + "/" + out + suffix;
}

int OpenFile(const std::string& path) {
  int fd;
  do {
    // O_CREAT means that opening a missing name always creates an empty file with mode 0600.
    fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Flock(int fd, int op) {
  int r;
  do {
    r = flock(fd, op);
  } while (r != 0 && errno == EINTR);
  return r;
}

// Serialises creating and opening one name among all processes.
class NameGuard {
 public:
  // The exclusive lock lasts for the guard's lifetime, because closing the descriptor in the
  // destructor releases the flock.
  explicit NameGuard(const std::string& path) : m_Fd(OpenFile(path)) {
    if (m_Fd >= 0) Flock(m_Fd, LOCK_EX);
  }
  ~NameGuard() {
    if (m_Fd >= 0) close(m_Fd);
  }
  bool ok() const { return m_Fd >= 0; }

 private:
  int m_Fd;
};

// Holds a shared lock on the object's file while this process has the object
// open. Returns the descriptor (-1 on failure) and whether another process
// holds the object already.
int JoinObject(const std::string& path, bool* existed) {
  int fd = OpenFile(path);
  if (fd < 0) return -1;
  // The non-blocking exclusive lock succeeds only when no other process holds a shared lock, which
  // makes this process the first holder before it downgrades to shared.
  if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *existed = false;
    Flock(fd, LOCK_SH);  // the name guard keeps others out meanwhile
  } else {
    *existed = true;
    // This blocks only while another process has its brief exclusive lock from the branch above.
    Flock(fd, LOCK_SH);
  }
  return fd;
}

// True when some process holds the object's file.
bool ObjectHeld(const std::string& path) {
  // Without O_CREAT, a missing file simply counts as not held.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // Any shared holder makes the probe fail, including this process through a descriptor from
  // JoinObject. A file left behind after all holders closed it counts as not held.
  bool held = Flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

DWORD MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // The +1 rounds up so that a wait never ends early: 2.3 ms left gives 3. A deadline at or before
  // now gives 0, which callers treat as a timeout.
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
}

std::chrono::steady_clock::time_point DeadlineOf(DWORD milliseconds) {
  // INFINITE maps to the largest time point, so the deadline never passes.
  if (milliseconds == INFINITE) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

// ---- mutexes --------------------------------------------------------------

// One per name and process; the handles of the process share it.
struct MutexState {
  std::wstring name;
  // Shared lock on the ".mutex" file, held while this process has the name open.
  int existsFd = -1;
  // The exclusive flock on this file is held while a thread of this process owns the mutex, and
  // the file contents are the owner's process id.
  int ownerFd = -1;  // -1 for an unnamed mutex
  // Number of MutexHandles sharing this state; changed only under g_namedLock.
  int handles = 0;
  // Guards owned, owner and recursion.
  std::mutex lock;
  std::condition_variable released;
  bool owned = false;
  std::thread::id owner;
  int recursion = 0;
};

std::mutex g_namedLock;
// Keys are case-folded names, so names that differ only in case share one state.
std::map<std::wstring, std::shared_ptr<MutexState>>& NamedMutexes() {
  static auto* table = new std::map<std::wstring, std::shared_ptr<MutexState>>();
  return *table;
}

class MutexHandle : public plat::KernelObject {
 public:
  explicit MutexHandle(std::shared_ptr<MutexState> state) : m_State(std::move(state)) {}
  ~MutexHandle() override {
    std::lock_guard<std::mutex> guard(g_namedLock);
    // Only the last handle erases the table entry and closes the files; earlier handles just
    // decrement the count.
    if (--m_State->handles > 0) return;
    if (!m_State->name.empty()) NamedMutexes().erase(plat::FoldCase(m_State->name));
    // Closing the last handle of an owned mutex abandons it: the owner file
    // keeps our process id, which tells the next owner.
    if (m_State->ownerFd >= 0) close(m_State->ownerFd);
    if (m_State->existsFd >= 0) close(m_State->existsFd);
  }

  DWORD Wait(DWORD milliseconds) override {
    auto deadline = DeadlineOf(milliseconds);
    MutexState& s = *m_State;
    std::unique_lock<std::mutex> lk(s.lock);
    for (;;) {
      // Recursive acquisition: the owning thread succeeds at once and must release once for each
      // successful wait.
      if (s.owned && s.owner == std::this_thread::get_id()) {
        ++s.recursion;
        return WAIT_OBJECT_0;
      }
      if (!s.owned) {
        // An unnamed mutex has no file, so its ownership is purely in-process.
        if (s.ownerFd < 0) {
          s.owned = true;
          s.owner = std::this_thread::get_id();
          s.recursion = 1;
          return WAIT_OBJECT_0;
        }
        // The lock is tried without blocking, so s.lock is never held across a blocking flock; on
        // failure the thread falls through to polling.
        if (Flock(s.ownerFd, LOCK_EX | LOCK_NB) == 0) {
          s.owned = true;
          s.owner = std::this_thread::get_id();
          s.recursion = 1;
          // A process id left in the file: its owner died holding it.
          char buf[32];
          // The file is read before it is truncated. Release empties it, so any contents mean the
          // previous owner never released. Ownership is still granted, but reported as
          // WAIT_ABANDONED.
          ssize_t n = pread(s.ownerFd, buf, sizeof buf, 0);
          std::string pid = std::to_string(getpid());
          if (ftruncate(s.ownerFd, 0) == 0) {
            ssize_t w = pwrite(s.ownerFd, pid.data(), pid.size(), 0);
            (void)w;
          }
          return n > 0 ? WAIT_ABANDONED : WAIT_OBJECT_0;
        }
      }
      DWORD left = MillisecondsLeft(deadline);
      if (left == 0) return WAIT_TIMEOUT;
      // Another thread here is told at once; another process is polled.
      s.released.wait_for(lk, std::chrono::milliseconds(left < 5 ? left : 5));
    }
  }

  BOOL Release() {
    MutexState& s = *m_State;
    std::lock_guard<std::mutex> lk(s.lock);
    // Fails both when the mutex is unowned and when another thread owns it.
    if (!s.owned || s.owner != std::this_thread::get_id()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--s.recursion == 0) {
      s.owned = false;
      if (s.ownerFd >= 0) {
        // The file is emptied before unlocking, so the next owner finds no process id and gets
        // WAIT_OBJECT_0.
        if (ftruncate(s.ownerFd, 0) != 0) {
        }
        Flock(s.ownerFd, LOCK_UN);
      }
      // Wakes the threads of this process that are waiting in Wait.
      s.released.notify_all();
    }
    return TRUE;
  }

 private:
  std::shared_ptr<MutexState> m_State;
};

// ---- events ---------------------------------------------------------------

struct SharedEvent {
  // Set last by InitEvent; a mapped file whose magic differs is treated as uninitialised.
  uint32_t magic;
  pthread_mutex_t lock;
  pthread_cond_t changed;
  // Fixed-width fields keep the layout identical in every process that maps the file.
  int32_t signalled;
  int32_t manualReset;
};
constexpr uint32_t kEventMagic = 0x51455654;  // "QEVT"

void InitEvent(SharedEvent* e, bool shared, bool manualReset, bool initialState) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  // Only named events, whose memory is mapped from a file, need process-shared primitives.
  if (shared) pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  // With a robust mutex, a process that dies while holding the lock gives the next locker
  // EOWNERDEAD instead of a deadlock.
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&e->lock, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  if (shared) pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  // The monotonic clock matches the CLOCK_MONOTONIC deadline that Wait builds for
  // pthread_cond_timedwait.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&e->changed, &ca);
  pthread_condattr_destroy(&ca);
  e->signalled = initialState ? 1 : 0;
  e->manualReset = manualReset ? 1 : 0;
  e->magic = kEventMagic;
}

// Locks the event's mutex, taking it over when its holder died.
void LockEvent(SharedEvent* e) {
  int r = pthread_mutex_lock(&e->lock);
  // pthread_mutex_consistent makes the lock usable again; the event's state is kept as the dead
  // holder left it.
  if (r == EOWNERDEAD) pthread_mutex_consistent(&e->lock);
}

class EventHandle : public plat::KernelObject {
 public:
  // Unnamed: the event lives in this handle.
  EventHandle(bool manualReset, bool initialState) : m_Own(new SharedEvent()) {
    // m_Own owns the memory, while both kinds of event are accessed through m_Event.
    m_Event = m_Own.get();
    InitEvent(m_Event, false, manualReset, initialState);
  }
  // Named: the mapping of the shared file and the descriptor that holds it.
  EventHandle(SharedEvent* mapped, int fd) : m_Event(mapped), m_Fd(fd) {}
  ~EventHandle() override {
    // Only named events have a descriptor; an unnamed event's memory is freed by m_Own.
    if (m_Fd >= 0) {
      munmap(m_Event, sizeof(SharedEvent));
      close(m_Fd);
    }
  }

  DWORD Wait(DWORD milliseconds) override {
    auto deadline = DeadlineOf(milliseconds);
    LockEvent(m_Event);
    for (;;) {
      if (m_Event->signalled) {
        // For auto-reset, the first waiter to see the signal consumes it, so one Set releases one
        // waiter.
        if (!m_Event->manualReset) m_Event->signalled = 0;
        pthread_mutex_unlock(&m_Event->lock);
        return WAIT_OBJECT_0;
      }
      DWORD left = MillisecondsLeft(deadline);
      if (left == 0) {
        pthread_mutex_unlock(&m_Event->lock);
        return WAIT_TIMEOUT;
      }
      // Wait in short slices, so that a waiter killed inside the condition
      // wait can never leave the others stuck.
      if (left > 50) left = 50;
      timespec ts;
      clock_gettime(CLOCK_MONOTONIC, &ts);
      // Example: left = 50 and tv_nsec = 980,000,000 give 1,030,000,000 nanoseconds, which the
      // carry below turns into one more second and 30,000,000 nanoseconds.
      ts.tv_sec += left / 1000;
      ts.tv_nsec += static_cast<long>(left % 1000) * 1000000L;
      if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
      }
      // A timeout and a wakeup both loop back to recheck signalled and the deadline.
      int r = pthread_cond_timedwait(&m_Event->changed, &m_Event->lock, &ts);
      if (r == EOWNERDEAD) pthread_mutex_consistent(&m_Event->lock);
    }
  }

  void Set(bool state) {
    LockEvent(m_Event);
    m_Event->signalled = state ? 1 : 0;
    // Broadcast wakes every waiter; with auto-reset, only the first to relock finds the signal and
    // the rest wait again.
    if (state) pthread_cond_broadcast(&m_Event->changed);
    pthread_mutex_unlock(&m_Event->lock);
  }

 private:
  std::unique_ptr<SharedEvent> m_Own;
  SharedEvent* m_Event = nullptr;
  int m_Fd = -1;
};

SharedEvent* MapEvent(int fd) {
  // The file is sized to exactly one SharedEvent; an existing file of that size keeps its
  // contents.
  if (ftruncate(fd, sizeof(SharedEvent)) != 0) return nullptr;
  void* p = mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedEvent*>(p);
}

// Names of 260 or more wide characters are rejected.
bool ValidName(LPCWSTR name) { return std::wcslen(name) < 260; }

}  // namespace

namespace plat {

void SetKernelObjectFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lk(g_folderLock);
  // The folder is read each time a file name is built, so changing it affects only objects created
  // or opened afterwards.
  g_folder = folder;
}

std::string GetKernelObjectFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lk(g_folderLock);
    // An empty folder means the default, which is computed again on each call; folder creation
    // happens outside the lock.
    folder = g_folder.empty() ? DefaultFolder() : g_folder;
  }
  MakeFolders(folder);
  return folder;
}

HANDLE AddHandle(KernelObject* object) {
  std::lock_guard<std::mutex> lk(g_handleLock);
  // The object's address is itself the handle value.
  Handles().insert(object);
  return object;
}

KernelObject* ObjectOf(HANDLE handle) {
  std::lock_guard<std::mutex> lk(g_handleLock);
  auto* object = static_cast<KernelObject*>(handle);
  // Membership is checked before any use, so a closed or arbitrary value yields
  // ERROR_INVALID_HANDLE instead of a dereference.
  if (!handle || Handles().count(object) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

}  // namespace plat

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCWSTR name) {
  if (!name || !*name) {
    auto state = std::make_shared<MutexState>();
    state->handles = 1;
    auto* handle = new MutexHandle(state);
    // A fresh unnamed mutex is unowned, so Wait(0) always succeeds and the creating thread becomes
    // the owner.
    if (initialOwner) handle->Wait(0);
    SetLastError(ERROR_SUCCESS);
    return plat::AddHandle(handle);
  }
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::shared_ptr<MutexState> state;
  bool existed = false;
  // A new mutex that starts owned is owned before anyone else can reach it:
  // the name guard (other processes) and the table lock (other threads) are
  // held until the first wait has taken it.
  std::unique_lock<std::mutex> tableLock(g_namedLock);
  std::optional<NameGuard> guard;
  auto& table = NamedMutexes();
  auto it = table.find(plat::FoldCase(name));
  // A table hit means this process already has the name open; it is reported as
  // ERROR_ALREADY_EXISTS without touching any files.
  if (it != table.end()) {
    state = it->second;
    existed = true;
  } else {
    guard.emplace(FileNameOf(name, ".mutex.guard"));
    if (!guard->ok()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    state = std::make_shared<MutexState>();
    state->name = name;
    // existed becomes true when another process already holds the object file.
    state->existsFd = JoinObject(FileNameOf(name, ".mutex"), &existed);
    state->ownerFd = OpenFile(FileNameOf(name, ".mutex.owner"));
    if (state->existsFd < 0 || state->ownerFd < 0) {
      if (state->existsFd >= 0) close(state->existsFd);
      if (state->ownerFd >= 0) close(state->ownerFd);
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    table[plat::FoldCase(name)] = state;
  }
  ++state->handles;
  auto* handle = new MutexHandle(state);
  // Initial ownership is granted only to the creator; when the mutex existed, initialOwner is
  // ignored.
  if (initialOwner && !existed) handle->Wait(0);
  // The guard and the table lock are released only after Wait(0), in that order.
  guard.reset();
  tableLock.unlock();
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return plat::AddHandle(handle);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<MutexState> state;
  {
    std::lock_guard<std::mutex> lk(g_namedLock);
    auto& table = NamedMutexes();
    auto it = table.find(plat::FoldCase(name));
    if (it != table.end()) {
      state = it->second;
    } else {
      NameGuard guard(FileNameOf(name, ".mutex.guard"));
      // Unlike CreateMutexW, opening a name that no process holds fails with ERROR_FILE_NOT_FOUND.
      if (!ObjectHeld(FileNameOf(name, ".mutex"))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      bool existed = false;
      state = std::make_shared<MutexState>();
      state->name = name;
      state->existsFd = JoinObject(FileNameOf(name, ".mutex"), &existed);
      state->ownerFd = OpenFile(FileNameOf(name, ".mutex.owner"));
      table[plat::FoldCase(name)] = state;
    }
    ++state->handles;
  }
  SetLastError(ERROR_SUCCESS);
  return plat::AddHandle(new MutexHandle(state));
}

BOOL ReleaseMutex(HANDLE mutex) {
  // dynamic_cast rejects valid handles of another kind, such as an event passed to ReleaseMutex.
  auto* handle = dynamic_cast<MutexHandle*>(plat::ObjectOf(mutex));
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return handle->Release();
}

namespace {
HANDLE OpenOrCreateEvent(LPCWSTR name, bool create, bool manualReset, bool initialState) {
  std::lock_guard<std::mutex> lk(g_namedLock);
  NameGuard guard(FileNameOf(name, ".event.guard"));
  std::string path = FileNameOf(name, ".event");
  // Opening without creating requires some process to hold the event file already.
  if (!create && !ObjectHeld(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  bool existed = false;
  int fd = JoinObject(path, &existed);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  SharedEvent* mapped = MapEvent(fd);
  if (!mapped) {
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Nobody else holds it: whatever a dead process left there is stale.
  if (!existed || mapped->magic != kEventMagic) InitEvent(mapped, true, manualReset, initialState);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  // Each open gets its own descriptor and mapping, and the descriptor keeps the shared lock for as
  // long as the handle lives.
  return plat::AddHandle(new EventHandle(mapped, fd));
}
}  // namespace

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    // An unnamed event lives entirely inside its handle and uses no files.
    return plat::AddHandle(new EventHandle(manualReset != 0, initialState != 0));
  }
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  return OpenOrCreateEvent(name, true, manualReset != 0, initialState != 0);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return OpenOrCreateEvent(name, false, false, false);
}

BOOL SetEvent(HANDLE event) {
  auto* handle = dynamic_cast<EventHandle*>(plat::ObjectOf(event));
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  handle->Set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* handle = dynamic_cast<EventHandle*>(plat::ObjectOf(event));
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Clearing the signal wakes no one.
  handle->Set(false);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  plat::KernelObject* object = plat::ObjectOf(handle);
  if (!object) return WAIT_FAILED;
  // Virtual dispatch picks the mutex or event Wait.
  return object->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
  plat::KernelObject* object = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_handleLock);
    auto* candidate = static_cast<plat::KernelObject*>(handle);
    auto it = Handles().find(candidate);
    if (!handle || it == Handles().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = *it;
    // The entry is removed under g_handleLock, so no later lookup can return the object. It is
    // deleted outside the lock because MutexHandle's destructor takes g_namedLock.
    Handles().erase(it);
  }
  // The destructor does the cleanup: it closes files, unmaps shared memory and drops the mutex's
  // table entry.
  delete object;
  return TRUE;
}
