/*
 * Arms a one-shot watch: once the arguments and both handles check out, a non-blocking inotify
 * descriptor on the key's folder goes to a detached thread, which polls it every 100 ms, sets the
 * event at the first change and closes the descriptor itself.
 */
#include "platform/RegistryNotify.h"

#include <cerrno>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

LONG RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                             BOOL asynchronous) {
  if (watchSubtree || !asynchronous || !event || !filter) return ERROR_INVALID_PARAMETER;
  std::string dir = plat::KeyFolder(key);
  if (dir.empty()) return ERROR_INVALID_HANDLE;
  if (!plat::ObjectOf(event)) return ERROR_INVALID_HANDLE;
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return ERROR_NOT_ENOUGH_MEMORY;
  // Values are replaced by renaming a finished file over them.
  uint32_t mask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_CREATE;
  if (inotify_add_watch(fd, dir.c_str(), mask) < 0) {
    close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  // Taken before the thread starts. A root's serial never changes, so a watch on a root ends only
  // at a change or at a poll error other than EINTR.
  const uint64_t serial = plat::KeySerial(key);
  std::thread([fd, key, serial, event] {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, 100);
      if (r > 0) {
        SetEvent(event);
        break;
      }
      if (r < 0 && errno != EINTR) break;
      // The key was closed: the watch ends.
      if (plat::KeySerial(key) != serial) break;
    }
    close(fd);
  }).detach();
  return ERROR_SUCCESS;
}
