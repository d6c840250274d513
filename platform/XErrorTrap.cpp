// X error traps (see XErrorTrap.h).
#include "platform/XErrorTrap.h"

#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace {

struct OpenTrap {
  int slot;
  Display* display;
  unsigned long firstRequest;
  std::thread::id thread;
  int error;
};

// Guards the open traps. No X request is ever made while it is held: the
// handler runs inside Xlib and takes it.
std::mutex g_trapLock;
std::vector<OpenTrap> g_traps;
int g_nextSlot = 1;

int Handler(Display* display, XErrorEvent* event) {
  std::lock_guard<std::mutex> lk(g_trapLock);
  OpenTrap* best = nullptr;
  const std::thread::id self = std::this_thread::get_id();
  for (OpenTrap& t : g_traps) {
    if (t.display != display || t.firstRequest > event->serial) continue;
    // The innermost trap of this thread first, else any that fits.
    bool better = !best || (t.thread == self && best->thread != self) ||
                  (t.thread == best->thread && t.firstRequest >= best->firstRequest);
    if (better) best = &t;
  }
  if (best && best->error == 0) best->error = event->error_code ? event->error_code : -1;
  return 0;
}

}  // namespace

namespace plat {

void InstallXErrorHandler() {
  // Cheap to repeat, and puts the handler back when a library replaced it.
  XSetErrorHandler(Handler);
}

XErrorTrap::XErrorTrap(_XDisplay* display) : m_Display(display), m_FirstRequest(0), m_Slot(0) {
  if (!m_Display) return;
  InstallXErrorHandler();
  m_FirstRequest = NextRequest(m_Display);
  std::lock_guard<std::mutex> lk(g_trapLock);
  m_Slot = g_nextSlot++;
  g_traps.push_back({m_Slot, m_Display, m_FirstRequest, std::this_thread::get_id(), 0});
}

XErrorTrap::~XErrorTrap() {
  if (!m_Display) return;
  // Errors of requests still on their way find no trap and are dropped.
  std::lock_guard<std::mutex> lk(g_trapLock);
  for (auto it = g_traps.begin(); it != g_traps.end(); ++it) {
    if (it->slot == m_Slot) {
      g_traps.erase(it);
      break;
    }
  }
}

int XErrorTrap::Error() {
  if (!m_Display) return 0;
  // Only a round trip tells whether requests without a reply failed.
  if (LastKnownRequestProcessed(m_Display) + 1 < NextRequest(m_Display)) XSync(m_Display, False);
  std::lock_guard<std::mutex> lk(g_trapLock);
  for (const OpenTrap& t : g_traps) {
    if (t.slot == m_Slot) return t.error;
  }
  return 0;
}

}  // namespace plat
