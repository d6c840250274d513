// X errors of requests that may fail through no fault of ours.
//
// A window of another client (or one of ours inside a window of another
// client) can be destroyed between any two requests. Every request about such
// a window runs inside an XErrorTrap: the errors it causes are recorded in the
// trap, and the caller treats the window as gone. Xlib has a single error
// handler per process; the trap installs this module's handler (again, when
// another library such as GDK has replaced it) and keeps it. Errors that no
// trap claims are dropped: an X error never ends the program.
//
// Traps may be used on several threads and several connections at once. An
// error belongs to the open trap of its connection whose first request is not
// later than the failed one; with traps open on one connection in two threads
// at the same time an error may be told to the other trap, which only makes
// that caller more careful.
#pragma once

struct _XDisplay;

namespace plat {

class XErrorTrap {
 public:
  explicit XErrorTrap(_XDisplay* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // The first error code of the requests made since the trap was opened, 0
  // when none failed (waits for the server's answer when it is still due).
  int Error();
  bool Failed() { return Error() != 0; }

 private:
  _XDisplay* m_Display;
  unsigned long m_FirstRequest;
  int m_Slot;
};

// Installs the handler without opening a trap (done at the first connection).
void InstallXErrorHandler();

}  // namespace plat
