// Windows, messages and monitors on Xlib and XRandR (see Window.h).
#include "platform/Window.h"
#include "platform/MonitorName.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "platform/XErrorTrap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// ---- state ------------------------------------------------------------------

struct Timer {
  HWND window;
  uintptr_t id;
  UINT elapse;
  TIMERPROC proc;
  DWORD due;
};

struct ThreadQueue {
  DWORD threadId = 0;
  std::mutex lock;
  std::condition_variable posted;
  std::deque<MSG> messages;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::atomic<short> keys[256] = {};
};

struct ClassInfo {
  std::wstring name;
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
};

struct WindowRec {
  HWND handle = nullptr;
  Window xwin = 0;
  bool foreign = false;
  std::wstring className;
  std::wstring title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  WNDPROC proc = nullptr;
  std::shared_ptr<ThreadQueue> queue;
  bool visible = false;
  bool destroyed = false;
  int width = 0;
  int height = 0;
};

// One lock serves every thread; it is recursive because public functions call one another
// (ShowWindow from DesktopProc, Find inside locked sections) while already holding it.
std::recursive_mutex g_lock;  // guards everything below and the X calls
// Opened by Dpy at most once; it stays null when the display cannot be opened, and g_displayTried
// keeps later calls from trying again.
Display* g_display = nullptr;
bool g_displayTried = false;
// NewHandle adds 4 before each use, so the first handle is 0x10014 and every handle is a multiple
// of 4 that is never handed out twice.
uintptr_t g_nextHandle = 0x10010;
// Owns every record; entries are never erased, only marked destroyed, so a handle is never reused
// for another window.
std::map<HWND, std::shared_ptr<WindowRec>> g_windows;
// Maps X window ids back to handles for event translation; DestroyWindow removes an id so that
// later events for it are ignored.
std::map<Window, HWND> g_byXWindow;
std::map<std::wstring, ClassInfo> g_classes;
// Weak references: a queue lives as long as its thread's thread_local pointer or any window record
// holding it, and PostThreadMessageW locks it to post.
std::map<DWORD, std::weak_ptr<ThreadQueue>> g_queues;
// The Progman window that DesktopHost makes; cleared by DestroyWindow so that the next FindWindowW
// makes a new one.
HWND g_desktopHost = nullptr;
// Set once TryGrab succeeds; ShowWindow tries a grab only while it is false.
bool g_grabbed = false;
HWND g_focused = nullptr;      // the program's window with the input focus, as last told
bool g_focusChanged = false;   // focus events came since the focus was last looked at
std::map<std::wstring, UINT> g_localMessages;  // registered without a display
// Desktop composition: the compositing manager's selection, watched through
// XFixes (no watch without the extension), and whether it had an owner when
// last looked at.
int g_xfixesEventBase = -1;
Atom g_compositionSelection = None;
bool g_compositionOn = false;

// Interned once by Dpy when the display opens; all are zero until then.
struct Atoms {
  Atom protocols, deleteWindow, message, windowType, typeDesktop, state, stateBelow,
      stateFullscreen, netWmName, utf8, saverRunning, activeWindow, workArea;
} g_atoms;

// The kernel thread id from gettid, unique among the threads alive at the same time, used as the
// key of g_queues and as GetCurrentThreadId.
DWORD ThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// Each thread gets its queue on its first call and registers it in g_queues under its thread id,
// so PostThreadMessageW can find it; only the registration needs g_lock.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local std::shared_ptr<ThreadQueue> queue;
  if (!queue) {
    queue = std::make_shared<ThreadQueue>();
    queue->threadId = ThreadId();
    std::lock_guard<std::recursive_mutex> lk(g_lock);
    g_queues[queue->threadId] = queue;
  }
  return queue;
}

// Selects the changes of the compositing manager's selection, so that the
// program's windows learn when composition is switched off.
void WatchComposition(Display* d) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XFixesQueryExtension(d, &eventBase, &errorBase) || !XFixesQueryVersion(d, &major, &minor))
    return;
  g_xfixesEventBase = eventBase;
  // The selection name carries the screen number, for example _NET_WM_CM_S0 on screen 0; its owner
  // is the running compositing manager.
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  g_compositionSelection = XInternAtom(d, name.c_str(), False);
  XFixesSelectSelectionInput(d, DefaultRootWindow(d), g_compositionSelection,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // The starting state, so that the first notify can tell a manager that leaves from one that
  // never ran.
  g_compositionOn = XGetSelectionOwner(d, g_compositionSelection) != None;
}

// The first call from any thread opens the display under g_lock. XInitThreads comes before
// XOpenDisplay, as Xlib requires for its own locking.
Display* Dpy() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  if (!g_displayTried) {
    g_displayTried = true;
    XInitThreads();
    g_display = XOpenDisplay(nullptr);
    if (g_display) {
      plat::InstallXErrorHandler();
      Bool supported = False;
      // Where the server supports it, a held key repeats as KeyPress events with no KeyRelease
      // between them, so the key state in the queue stays down during auto-repeat.
      XkbSetDetectableAutoRepeat(g_display, True, &supported);
      Display* d = g_display;
      g_atoms.protocols = XInternAtom(d, "WM_PROTOCOLS", False);
      g_atoms.deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
      // The type of client messages that carry a message number and two parameters between
      // programs; PostMessageW sends them and Translate turns them back into queued messages.
      g_atoms.message = XInternAtom(d, "_HALVENOR_MESSAGE", False);
      g_atoms.windowType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
      g_atoms.typeDesktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
      g_atoms.state = XInternAtom(d, "_NET_WM_STATE", False);
      g_atoms.stateBelow = XInternAtom(d, "_NET_WM_STATE_BELOW", False);
      g_atoms.stateFullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
      g_atoms.netWmName = XInternAtom(d, "_NET_WM_NAME", False);
      g_atoms.utf8 = XInternAtom(d, "UTF8_STRING", False);
      // A root window property holding the pid of a program that marks itself as a running
      // screensaver; SystemParametersInfoW sets it, clears it and reads it.
      g_atoms.saverRunning = XInternAtom(d, "_HALVENOR_SCREENSAVER_RUNNING", False);
      g_atoms.activeWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
      g_atoms.workArea = XInternAtom(d, "_NET_WORKAREA", False);
      WatchComposition(d);
    }
  }
  return g_display;
}

// Returns null for unknown and destroyed handles, but returns records of other programs' windows.
// The shared_ptr keeps the record valid after g_lock is released.
std::shared_ptr<WindowRec> Find(HWND window) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  auto it = g_windows.find(window);
  if (it == g_windows.end() || it->second->destroyed) return nullptr;
  return it->second;
}

// Called only with g_lock held, since it advances a global counter.
HWND NewHandle() {
  g_nextHandle += 4;
  return reinterpret_cast<HWND>(g_nextHandle);
}

// Queries of windows that may belong to another program run with X errors
// trapped: such a window can vanish at any moment, and then counts as gone.

std::string ReadTextProperty(Window w, Atom property, Atom type, bool* gone = nullptr) {
  // XGetWindowProperty counts its length in 32-bit units, so up to 16 KiB of the property is read.
  // Only 8-bit data of the asked type gives text; a missing property or any other format gives an
  // empty string.
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  plat::XErrorTrap trap(Dpy());
  if (XGetWindowProperty(Dpy(), w, property, 0, 4096, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (actual != None && format == 8) out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  // An X error during the read is the sign that the window vanished.
  if (gone) *gone = trap.Failed();
  return out;
}

// Returns the res_class half of WM_CLASS as wide text, or an empty string when the window has no
// class hint. Both strings Xlib allocated are freed.
std::wstring ClassOfX(Window w, bool* gone = nullptr) {
  XClassHint hint{};
  std::wstring out;
  plat::XErrorTrap trap(Dpy());
  if (XGetClassHint(Dpy(), w, &hint)) {
    if (hint.res_class) out = plat::Utf8ToWideString(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (gone) *gone = trap.Failed();
  return out;
}

std::wstring TitleOfX(Window w, bool* gone = nullptr) {
  bool lost = false;
  std::string name = ReadTextProperty(w, g_atoms.netWmName, g_atoms.utf8, &lost);
  // WM_NAME is read only when _NET_WM_NAME is empty and the window still exists.
  if (!lost && name.empty()) name = ReadTextProperty(w, XA_WM_NAME, XA_STRING, &lost);
  if (gone) *gone = lost;
  return plat::Utf8ToWideString(name);
}

// The handle of an X window: ours, or a record for another program's (null
// when that one is gone).
HWND HandleOfX(Window w) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  auto it = g_byXWindow.find(w);
  if (it != g_byXWindow.end()) {
    // A known id whose record is destroyed is dropped, and a fresh record is made for the window
    // that now holds that id.
    auto rec = g_windows[it->second];
    if (!rec->destroyed) return it->second;
    g_byXWindow.erase(it);
  }
  bool gone = false;
  // The class is read both to fill the record and as a probe: an X error means the window is gone,
  // and no record is made.
  std::wstring className = ClassOfX(w, &gone);
  if (gone) return nullptr;
  // A foreign window keeps a single record for as long as its id stays in g_byXWindow, so repeated
  // lookups return the same handle.
  auto rec = std::make_shared<WindowRec>();
  rec->handle = NewHandle();
  rec->xwin = w;
  rec->foreign = true;
  rec->className = className;
  g_windows[rec->handle] = rec;
  g_byXWindow[w] = rec->handle;
  return rec->handle;
}

// res_name and res_class both get the class name, so that ClassOfX, which reads res_class, finds
// this program's windows by the class they were registered under. The title goes to _NET_WM_NAME
// as UTF-8 and to WM_NAME.
void SetClassAndTitle(Window w, const std::wstring& className, const std::wstring& title) {
  std::string cls = plat::WideToUtf8String(className);
  XClassHint hint;
  hint.res_name = cls.data();
  hint.res_class = cls.data();
  XSetClassHint(Dpy(), w, &hint);
  // The owning process, so that other programs can tell our windows from
  // others of the same class.
  long pid = static_cast<long>(getpid());
  // Xlib takes format-32 data as an array of long, whatever the size of long, hence the long pid.
  XChangeProperty(Dpy(), w, XInternAtom(Dpy(), "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  std::string utf8 = plat::WideToUtf8String(title);
  XChangeProperty(Dpy(), w, g_atoms.netWmName, g_atoms.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XStoreName(Dpy(), w, utf8.c_str());
}

// Appends under the queue's own mutex and wakes waiting threads after releasing it. It takes no
// g_lock, so callers may hold it or not.
void Push(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg) {
  {
    std::lock_guard<std::mutex> lk(queue->lock);
    queue->messages.push_back(msg);
  }
  queue->posted.notify_all();
}

// The time is the tick count when the message is queued, not the time of the X event; lPrivate
// starts at zero.
MSG MakeMsg(HWND window, UINT message, WPARAM w, LPARAM l) {
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = w;
  m.lParam = l;
  m.time = GetTickCount();
  return m;
}

// ---- keys -------------------------------------------------------------------

int VirtualKeyOf(KeySym sym, int* sideKey) {
  *sideKey = 0;
  // Letters of either case give the uppercase character code: XK_c gives 'A' + 2, that is 'C'.
  // Digits, keypad digits and F1 to F24 map by their offset in the same way.
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<int>(VK_F1 + (sym - XK_F1));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<int>(VK_NUMPAD0 + (sym - XK_KP_0));
  switch (sym) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: return VK_TAB;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Shift_L: *sideKey = VK_LSHIFT; return VK_SHIFT;
    case XK_Shift_R: *sideKey = VK_RSHIFT; return VK_SHIFT;
    case XK_Control_L: *sideKey = VK_LCONTROL; return VK_CONTROL;
    case XK_Control_R: *sideKey = VK_RCONTROL; return VK_CONTROL;
    case XK_Alt_L: *sideKey = VK_LMENU; return VK_MENU;
    // AltGr (ISO_Level3_Shift) counts as the right Alt.
    case XK_Alt_R: case XK_ISO_Level3_Shift: *sideKey = VK_RMENU; return VK_MENU;
    case XK_Pause: return VK_PAUSE;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_End: return VK_END;
    case XK_Home: return VK_HOME;
    case XK_Left: return VK_LEFT;
    case XK_Up: return VK_UP;
    case XK_Right: return VK_RIGHT;
    case XK_Down: return VK_DOWN;
    case XK_Print: return VK_SNAPSHOT;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_minus: return VK_OEM_MINUS;
    case XK_equal: case XK_plus: return VK_OEM_PLUS;
    default: return 0;
  }
}

// ---- X events -----------------------------------------------------------------

void Translate(XEvent& ev) {
  // Called only from PumpX with g_lock held. An event is dropped unless its window is one of this
  // program's live windows with a queue.
  auto it = g_byXWindow.find(ev.xany.window);
  if (it == g_byXWindow.end()) return;
  auto rec = g_windows[it->second];
  if (rec->foreign || rec->destroyed || !rec->queue) return;
  HWND h = rec->handle;
  switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
      // Index 0 gives the unshifted keysym, so Shift+a still reports the key as 'A'; the shifted
      // character comes from XLookupString below.
      KeySym sym = XLookupKeysym(&ev.xkey, 0);
      int side = 0;
      int vk = VirtualKeyOf(sym, &side);
      if (!vk) break;
      bool down = ev.type == KeyPress;
      short state = down ? static_cast<short>(0x8000) : 0;
      // The key state is written before the message is queued, so GetKeyState already shows it
      // while earlier messages are still unread. Both the generic and the left/right code are set.
      rec->queue->keys[vk] = state;
      if (side) rec->queue->keys[side] = state;
      // The lParam layout is a repeat count of 1 in the low word and a scan code, the X keycode
      // less 8, in bits 16-23. A release also sets bits 30 and 31. Keycode 38 gives scan code 30.
      LPARAM l = 1 | (static_cast<LPARAM>((ev.xkey.keycode - 8) & 0xFF) << 16);
      if (!down) l |= (static_cast<LPARAM>(3) << 30);
      MSG m = MakeMsg(h, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), l);
      if (down) {
        // The typed character rides in lPrivate for TranslateMessage. Only the first wide
        // character of the lookup is kept, and nothing is stored when the lookup yields no text.
        char text[8] = {};
        KeySym ignored;
        if (XLookupString(&ev.xkey, text, sizeof text - 1, &ignored, nullptr) > 0) {
          std::wstring w = plat::Utf8ToWideString(text);
          if (!w.empty()) m.lPrivate = static_cast<DWORD>(w[0]);
        }
      }
      Push(rec->queue, m);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      bool down = ev.type == ButtonPress;
      // Button messages carry coordinates relative to the window; the wheel below carries root
      // coordinates.
      LPARAM pos = MAKELPARAM(ev.xbutton.x, ev.xbutton.y);
      UINT msg = 0;
      switch (ev.xbutton.button) {
        case 1: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case 2: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        case 3: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case 4:
        case 5:
          if (down) {
            // Buttons 4 and 5 are the wheel. Only the press counts, giving one notch of +120
            // (button 4) or -120 (button 5) in the high word of wParam, so -120 travels as 0xFF88.
            short delta = ev.xbutton.button == 4 ? 120 : -120;
            Push(rec->queue, MakeMsg(h, WM_MOUSEWHEEL,
                                     static_cast<WPARAM>(static_cast<WORD>(delta)) << 16,
                                     MAKELPARAM(ev.xbutton.x_root, ev.xbutton.y_root)));
          }
          // Wheel releases and any other buttons produce no message.
          return;
        default: return;
      }
      // Only the left button's state is tracked for GetKeyState.
      if (ev.xbutton.button == 1) rec->queue->keys[VK_LBUTTON] = down ? short(0x8000) : 0;
      Push(rec->queue, MakeMsg(h, msg, 0, pos));
      break;
    }
    case MotionNotify:
      Push(rec->queue, MakeMsg(h, WM_MOUSEMOVE, 0, MAKELPARAM(ev.xmotion.x, ev.xmotion.y)));
      break;
    case Expose:
      // Expose events come in runs, and count 0 marks the last of a run, so one WM_PAINT is queued
      // per run.
      if (ev.xexpose.count == 0) Push(rec->queue, MakeMsg(h, WM_PAINT, 0, 0));
      break;
    case ConfigureNotify:
      // ConfigureNotify also comes for moves and restacking; only a changed size gives WM_SIZE,
      // with the width in the low word and the height in the high word.
      if (ev.xconfigure.width != rec->width || ev.xconfigure.height != rec->height) {
        rec->width = ev.xconfigure.width;
        rec->height = ev.xconfigure.height;
        Push(rec->queue, MakeMsg(h, WM_SIZE, 0, MAKELPARAM(rec->width, rec->height)));
      }
      break;
    case FocusIn:
    case FocusOut:
      // Focus moves caused by a grab leave the focus where it is; those of
      // the pointer (with the focus on the root) are no focus of a window.
      if (ev.xfocus.mode != NotifyGrab && ev.xfocus.mode != NotifyUngrab &&
          ev.xfocus.detail != NotifyPointer) {
        // Only a flag is set here. PumpX calls UpdateFocus after draining all events, so a burst
        // of focus events leads to a single check.
        g_focusChanged = true;
      }
      break;
    case DestroyNotify:
      // Destroyed from outside (with a parent of another program): the
      // window learns of it as it would from its own destruction.
      if (ev.xdestroywindow.window == rec->xwin) Push(rec->queue, MakeMsg(h, WM_DESTROY, 0, 0));
      break;
    case ClientMessage:
      // WM_DELETE_WINDOW from the window manager becomes WM_CLOSE, which DefWindowProcW answers by
      // destroying the window.
      if (ev.xclient.message_type == g_atoms.protocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == g_atoms.deleteWindow) {
        Push(rec->queue, MakeMsg(h, WM_CLOSE, 0, 0));
      } else if (ev.xclient.message_type == g_atoms.message && ev.xclient.format == 32) {
        // This reverses PostMessageW's packing: the message is in l[0], wParam is the low 32 bits
        // of l[1], and lParam is sign-extended from the low 32 bits of l[2], so -1 arrives as -1.
        Push(rec->queue,
             MakeMsg(h, static_cast<UINT>(ev.xclient.data.l[0] & 0xFFFFFFFF),
                     static_cast<WPARAM>(static_cast<uint32_t>(ev.xclient.data.l[1])),
                     static_cast<LPARAM>(static_cast<int32_t>(ev.xclient.data.l[2]))));
      }
      break;
    default:
      break;
  }
}

// The program's window that holds the input focus (itself, or a window inside
// it), or null when the focus is elsewhere.
HWND FocusedWindow() {
  // Starts from the X focus and climbs through parents until it meets a live window of this
  // program that has a queue. None and PointerRoot mean no window has the focus.
  Display* d = Dpy();
  plat::XErrorTrap trap(d);
  Window w = None;
  int revert = 0;
  XGetInputFocus(d, &w, &revert);
  while (w != None && w != PointerRoot) {
    auto it = g_byXWindow.find(w);
    if (it != g_byXWindow.end()) {
      auto rec = g_windows[it->second];
      if (!rec->foreign && !rec->destroyed && rec->queue) return rec->handle;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    // The trap catches a window destroyed during the walk; an error, or reaching the root, ends
    // the walk with null.
    bool listed = XQueryTree(d, w, &root, &parent, &children, &n) && !trap.Failed();
    if (children) XFree(children);
    if (!listed || w == root) break;
    w = parent;
  }
  return nullptr;
}

// Turns a change of the focus into WM_ACTIVATE for the windows that lose and
// gain it, and WM_ACTIVATEAPP when the program as a whole gains it or loses it
// to another program. The X focus itself decides, not the events: a focus
// that moves between two windows of the program is no loss.
void UpdateFocus() {
  // Cleared first, so that focus events arriving later set it again for the next pump.
  g_focusChanged = false;
  HWND now = FocusedWindow();
  // A previously focused window that has since been destroyed counts as no window, so it gets no
  // WM_ACTIVATE.
  HWND before = g_focused && Find(g_focused) ? g_focused : nullptr;
  g_focused = now;
  if (now == before) return;
  if (before) {
    auto rec = Find(before);
    // The lParam names the window on the other side of the change, or null when the focus left the
    // program. For a move from A to B, A gets inactive naming B, B gets active naming A, and
    // neither gets WM_ACTIVATEAPP.
    Push(rec->queue, MakeMsg(before, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(now)));
    if (!now) Push(rec->queue, MakeMsg(before, WM_ACTIVATEAPP, 0, 0));
  }
  if (now) {
    auto rec = Find(now);
    // WM_ACTIVATEAPP comes before WM_ACTIVATE on the gaining side, and after it on the losing
    // side.
    if (!before) Push(rec->queue, MakeMsg(now, WM_ACTIVATEAPP, 1, 0));
    Push(rec->queue, MakeMsg(now, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(before)));
  }
}

// The compositing manager's selection changed hands. When it has no owner
// any more (the manager ended or gave it up), composition is switched off:
// the program's top-level windows, and the windows that the desktop window
// hosts in place of the desktop's own, get WM_DWMCOMPOSITIONCHANGED. The
// owner is asked afresh, so that a manager replaced by another is no change;
// a manager that comes back sends nothing.
void CompositionSelectionChanged(Display* d, const XFixesSelectionNotifyEvent& ev) {
  if (ev.selection != g_compositionSelection) return;
  const bool was = g_compositionOn;
  g_compositionOn = XGetSelectionOwner(d, g_compositionSelection) != None;
  if (!was || g_compositionOn) return;
  for (const auto& [handle, rec] : g_windows) {
    if (rec->foreign || rec->destroyed || !rec->queue) continue;
    if (rec->parent && rec->parent != g_desktopHost) continue;
    Push(rec->queue, MakeMsg(handle, WM_DWMCOMPOSITIONCHANGED, 0, 0));
  }
}

// Drains every event Xlib already has, under g_lock, and queues the results on each window's
// owning queue, whatever thread calls it. A PeekMessageW on one thread therefore also moves input
// along for other threads' windows.
void PumpX() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (!d) return;
  // XPending returns 0 once nothing is queued, so the loop never waits for new events.
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    // XFixes event numbers are offsets from the extension's base, which is known only when
    // WatchComposition found the extension; the value -1 keeps this branch off.
    if (g_xfixesEventBase >= 0 && ev.type == g_xfixesEventBase + XFixesSelectionNotify) {
      CompositionSelectionChanged(d, reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev));
      continue;
    }
    Translate(ev);
  }
  if (g_focusChanged) UpdateFocus();
}

// A null window matches every window, and the filter 0, 0 matches every message. Otherwise the
// range is inclusive: min 0x100 and max 0x109 take both 0x100 and 0x109.
bool Matches(const MSG& m, HWND window, UINT min, UINT max) {
  if (window && m.hwnd != window) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

// Tries the keyboard grab up to 100 times, 10 ms apart, about one second in all, since a grab
// fails while another client holds one or the window is not yet viewable. The pointer grab is
// attempted only after the keyboard grab succeeds.
void TryGrab(Window w) {
  Display* d = Dpy();
  for (int i = 0; i < 100; ++i) {
    if (XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
      g_grabbed = true;
      return;
    }
    usleep(10000);
  }
}

// ---- monitors -------------------------------------------------------------------

struct MonitorInfo {
  // Root coordinates, with right and bottom exclusive.
  RECT rect;
  bool primary;
  std::wstring name;
  // In Hz; 60 when no mode tells.
  DWORD refresh;
  // The model its first output's EDID names (empty without one), and
  // whether the user defined the monitor without an output.
  std::wstring model;
  bool userDefined = false;
  // The modes that the monitor's outputs offer (width, height, refresh).
  std::vector<std::array<DWORD, 3>> modes = {};
};

// The model name in an output's EDID, empty without one.
std::wstring OutputModel(Display* d, RROutput output) {
  // With only_if_exists, a server that has never interned EDID gets no new atom, and no output can
  // have the property.
  const Atom edid = XInternAtom(d, "EDID", True);
  if (edid == None) return std::wstring();
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  std::wstring model;
  // Reads up to 64 units of four bytes, that is 256 bytes. Only 8-bit data is handed to
  // EdidMonitorName, together with its byte count.
  if (XRRGetOutputProperty(d, output, edid, 0, 64, False, False, AnyPropertyType, &type, &format,
                           &items, &left, &data) == Success &&
      data && format == 8)
    model = plat::Utf8ToWideString(plat::EdidMonitorName(data, items));
  if (data) XFree(data);
  return model;
}

// Adds the modes of one output to a monitor's list, each size once.
void AddOutputModes(Display* d, XRRScreenResources* res, RROutput id, MonitorInfo& info) {
  // Each of the output's mode ids is looked up in the screen's mode table, and the refresh rate is
  // dotClock / (hTotal * vTotal) rounded to nearest, or 0 when a total is zero. For example,
  // 148500000 / (2200 * 1125) gives 60.
  XRROutputInfo* output = XRRGetOutputInfo(d, res, id);
  if (!output) return;
  for (int i = 0; i < output->nmode; ++i) {
    for (int k = 0; k < res->nmode; ++k) {
      const XRRModeInfo& mode = res->modes[k];
      if (mode.id != output->modes[i]) continue;
      DWORD hz = mode.hTotal && mode.vTotal
                     ? static_cast<DWORD>(static_cast<double>(mode.dotClock) /
                                              (mode.hTotal * mode.vTotal) + 0.5)
                     : 0;
      bool known = false;
      // A size already listed is skipped, so the first refresh rate met for a size is the one
      // kept.
      for (const auto& m : info.modes) known = known || (m[0] == mode.width && m[1] == mode.height);
      if (!known) info.modes.push_back({mode.width, mode.height, hz});
    }
  }
  XRRFreeOutputInfo(output);
}

// The outputs behind a monitor: its own, or for a monitor defined without
// one, those whose picture overlaps it.
void AddMonitorModes(Display* d, XRRScreenResources* res, const XRRMonitorInfo& m,
                     MonitorInfo& info) {
  if (!res) return;
  for (int i = 0; i < m.noutput; ++i) AddOutputModes(d, res, m.outputs[i], info);
  // A monitor with outputs stops here. One without outputs borrows the modes of each output whose
  // CRTC rectangle overlaps it; the comparisons are strict, so edges that merely touch do not
  // count.
  if (m.noutput > 0) return;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(d, res, res->outputs[i]);
    if (!output) continue;
    bool overlaps = false;
    // An output without a CRTC is off and has no picture to overlap.
    if (output->crtc) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, output->crtc)) {
        overlaps = crtc->x < m.x + m.width && m.x < crtc->x + static_cast<int>(crtc->width) &&
                   crtc->y < m.y + m.height && m.y < crtc->y + static_cast<int>(crtc->height);
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(output);
    if (overlaps) AddOutputModes(d, res, res->outputs[i], info);
  }
}

// Builds the list afresh on every call, under g_lock, from the active XRandR monitors. Every
// monitor function here calls it, so a monitor's handle or DISPLAYn number is its position in the
// list at that call.
std::vector<MonitorInfo> Monitors() {
  std::vector<MonitorInfo> out;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (!d) return out;
  Window root = DefaultRootWindow(d);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  for (int i = 0; monitors && i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    MonitorInfo info;
    // For example, a 1920x1080 monitor at 1920,0 gives {1920, 0, 3840, 1080}.
    info.rect = {m.x, m.y, m.x + m.width, m.y + m.height};
    info.primary = m.primary != 0;
    // The monitor's name is an atom; an unnamed monitor is called "Monitor".
    char* name = m.name ? XGetAtomName(d, m.name) : nullptr;
    info.name = plat::Utf8ToWideString(name ? name : "Monitor");
    if (name) XFree(name);
    info.refresh = 60;
    info.userDefined = m.noutput == 0;
    if (m.noutput > 0) info.model = OutputModel(d, m.outputs[0]);
    // The refresh rate of the first output's mode, when it has one.
    if (res && m.noutput > 0) {
      XRROutputInfo* output = XRRGetOutputInfo(d, res, m.outputs[0]);
      if (output && output->crtc) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, output->crtc);
        if (crtc) {
          for (int k = 0; k < res->nmode; ++k) {
            const XRRModeInfo& mode = res->modes[k];
            if (mode.id == crtc->mode && mode.hTotal && mode.vTotal) {
              info.refresh = static_cast<DWORD>(
                  static_cast<double>(mode.dotClock) / (mode.hTotal * mode.vTotal) + 0.5);
            }
          }
          XRRFreeCrtcInfo(crtc);
        }
      }
      if (output) XRRFreeOutputInfo(output);
    }
    AddMonitorModes(d, res, m, info);
    out.push_back(info);
  }
  // Monitors defined by the user without an output (xrandr --setmonitor
  // NAME GEOMETRY none) split an output's screen: the output's own monitor
  // is dropped when they cover it, and its primary flag goes to the one at
  // its top-left corner.
  std::vector<bool> virtualMonitor;
  // virtualMonitor[i] lines up with out[i]: both loops run over the same monitors in the same
  // order.
  for (int i = 0; monitors && i < count; ++i) virtualMonitor.push_back(monitors[i].noutput == 0);
  std::vector<MonitorInfo> kept;
  for (size_t i = 0; i < out.size(); ++i) {
    if (virtualMonitor[i]) {
      kept.push_back(out[i]);
      continue;
    }
    const RECT& r = out[i].rect;
    // Adds up the overlap of each user-defined monitor with this output monitor, which is dropped
    // only when the sum reaches its whole area. A 3840x2160 output split into two 1920x2160 halves
    // is covered 8294400 of 8294400 and goes; one half alone leaves it.
    long covered = 0;
    for (size_t k = 0; k < out.size(); ++k) {
      if (!virtualMonitor[k]) continue;
      const RECT& v = out[k].rect;
      long w = std::min(r.right, v.right) - std::max(r.left, v.left);
      long h = std::min(r.bottom, v.bottom) - std::max(r.top, v.top);
      if (w > 0 && h > 0) covered += w * h;
    }
    long area = static_cast<long>(r.right - r.left) * (r.bottom - r.top);
    if (covered < area) {
      kept.push_back(out[i]);
      continue;
    }
    // A user-defined monitor at the dropped monitor's top-left corner becomes primary. A copy
    // already in kept is updated by position and name, and one later in the list is copied from
    // out, which now carries the flag.
    if (out[i].primary) {
      for (size_t k = 0; k < out.size(); ++k) {
        if (virtualMonitor[k] && out[k].rect.left == r.left && out[k].rect.top == r.top) {
          out[k].primary = true;
          for (auto& m : kept) {
            if (m.rect.left == r.left && m.rect.top == r.top && m.name == out[k].name) m.primary = true;
          }
        }
      }
    }
  }
  out = kept;
  if (res) XRRFreeScreenResources(res);
  if (monitors) XRRFreeMonitors(monitors);
  // With no XRandR monitor, or none kept, the default screen becomes a single primary monitor
  // called Screen, at 60 Hz and with no modes.
  if (out.empty()) {
    Screen* s = DefaultScreenOfDisplay(d);
    out.push_back({{0, 0, WidthOfScreen(s), HeightOfScreen(s)}, true, L"Screen", 60});
  }
  return out;
}

int DeviceIndexOf(LPCWSTR device) {
  // "\\.\DISPLAYn" names the n-th monitor, counting from 1.
  if (!device) return -1;
  std::wstring name = device;
  const std::wstring prefix = L"\\\\.\\DISPLAY";
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  // "\\.\DISPLAY2" gives 1. A name with no digits makes wcstol return 0, which gives -1.
  int n = static_cast<int>(wcstol(name.c_str() + prefix.size(), nullptr, 10));
  return n - 1;
}

}  // namespace

namespace plat {

// Opens the display on the first call; null when it cannot be opened.
void* GetXDisplay() { return Dpy(); }

// On failure, writes to stderr a line naming the program and either the DISPLAY value or that it
// is unset.
bool RequireXDisplay(const char* program) {
  if (Dpy()) return true;
  const char* name = getenv("DISPLAY");
  if (name && *name) {
    fprintf(stderr, "%s: cannot open the X display \"%s\"\n", program, name);
  } else {
    fprintf(stderr, "%s: no X display (DISPLAY is not set)\n", program);
  }
  return false;
}

// Returns 0 for unknown or destroyed handles, and the X id for other programs' windows as well.
unsigned long GetXWindow(HWND window) {
  auto rec = Find(window);
  return rec ? rec->xwin : 0;
}

void SyncDisplay() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  // Flushes the output and waits until the server has processed every request, keeping queued
  // events (False).
  if (Display* d = Dpy()) XSync(d, False);
}

}  // namespace plat

// ---- classes and windows ---------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  // The key is case-folded, so names that differ only in case are the same class.
  std::wstring key = plat::FoldCase(windowClass->lpszClassName);
  if (g_classes.count(key)) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  ClassInfo info;
  info.name = windowClass->lpszClassName;
  info.proc = windowClass->lpfnWndProc;
  info.background = windowClass->hbrBackground;
  g_classes[key] = info;
  // The atom is 0xC000 plus the number of classes after the insertion; with two classes already
  // registered, the third gives 0xC003.
  return static_cast<ATOM>(0xC000 + g_classes.size());
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  // TRUE only when a class of that name, in any case, was removed. Windows already created keep
  // the procedure that CreateLocal was given.
  return className && g_classes.erase(plat::FoldCase(className)) ? TRUE : FALSE;
}

namespace {

// The message that makes the desktop window draw the desktop's wallpaper.
constexpr UINT kDesktopRedrawMessage = 0x052C;

// The desktop window stands in for the desktop: while it hosts a visible
// window (a wallpaper), it covers the root window; once every window it hosts
// is hidden, it gives the root window back, so that the desktop's own
// background shows. The message that asks the desktop to draw its wallpaper
// again settles which of the two holds; a desktop window that hosts nothing
// yet stays as it is.
LRESULT DesktopProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kDesktopRedrawMessage) {
    std::lock_guard<std::recursive_mutex> lk(g_lock);
    bool hosts = false, shown = false;
    for (const auto& [handle, rec] : g_windows) {
      if (rec->parent != window || rec->destroyed) continue;
      hosts = true;
      shown = shown || rec->visible;
    }
    auto self = Find(window);
    // ShowWindow locks g_lock again; being recursive, the lock lets this thread through.
    if (hosts && self && self->visible != shown) ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// Makes the X window and its record under g_lock, then, with the lock released, calls WM_CREATE
// and shows the window if WS_VISIBLE was asked for. The record takes the calling thread's queue,
// so that thread receives the window's input.
HWND CreateLocal(DWORD exStyle, const std::wstring& className, WNDPROC proc, bool blackBackground,
                 LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                 HWND parent, bool desktop) {
  std::shared_ptr<WindowRec> rec;
  {
    std::lock_guard<std::recursive_mutex> lk(g_lock);
    Display* d = Dpy();
    if (!d) {
      SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE: no display
      return nullptr;
    }
    // A top-level window is a child of the root; otherwise the parent's X window is used, which
    // may belong to another program.
    Window parentX = DefaultRootWindow(d);
    if (parent) {
      auto p = Find(parent);
      if (!p) {
        SetLastError(1400);
        return nullptr;
      }
      parentX = p->xwin;
    }
    bool topLevel = !parent;
    // A top-level popup that is also topmost is treated as a screensaver window; override-redirect
    // keeps the window manager from decorating, placing or stacking it.
    bool screensaver = topLevel && (style & WS_POPUP) && (exStyle & WS_EX_TOPMOST);
    XSetWindowAttributes attrs{};
    unsigned long mask = CWEventMask | CWBackPixel;
    attrs.background_pixel = blackBackground ? BlackPixel(d, DefaultScreen(d)) : 0;
    // StructureNotify brings ConfigureNotify and DestroyNotify; together with the other masks,
    // these are the events Translate handles.
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
    if (screensaver) {
      attrs.override_redirect = True;
      mask |= CWOverrideRedirect;
    }
    plat::XErrorTrap trap(d);
    // X rejects zero sizes, so each side is at least 1; the record keeps the size as asked.
    Window w = XCreateWindow(d, parentX, x, y, static_cast<unsigned>(std::max(width, 1)),
                             static_cast<unsigned>(std::max(height, 1)), 0, CopyFromParent,
                             InputOutput, CopyFromParent, mask, &attrs);
    if (!w) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (parent && trap.Failed()) {
      // The parent, another program's window, is gone.
      SetLastError(1400);
      return nullptr;
    }
    SetClassAndTitle(w, className, windowName ? windowName : L"");
    // Only top-level windows take part in WM_DELETE_WINDOW, so only they get WM_CLOSE from the
    // window manager.
    if (topLevel) XSetWMProtocols(d, w, &g_atoms.deleteWindow, 1);
    if (desktop) {
      // The desktop window type and the below state ask the window manager to keep the window
      // under ordinary windows.
      XChangeProperty(d, w, g_atoms.windowType, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&g_atoms.typeDesktop), 1);
      Atom states[] = {g_atoms.stateBelow};
      XChangeProperty(d, w, g_atoms.state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(states), 1);
    }
    rec = std::make_shared<WindowRec>();
    rec->handle = NewHandle();
    rec->xwin = w;
    rec->className = className;
    rec->title = windowName ? windowName : L"";
    // WS_VISIBLE is not stored; the ShowWindow after WM_CREATE sets visible, and GetWindowLongW
    // adds the bit from that state.
    rec->style = style & ~WS_VISIBLE;
    rec->exStyle = exStyle;
    rec->parent = parent;
    rec->proc = proc;
    rec->queue = CurrentQueue();
    // Later ConfigureNotify events are compared with the size as asked, not with the clamped one.
    rec->width = width;
    rec->height = height;
    g_windows[rec->handle] = rec;
    g_byXWindow[w] = rec->handle;
  }
  // WM_CREATE is a direct call, made outside g_lock so that other threads can go on while the
  // procedure runs.
  if (rec->proc) rec->proc(rec->handle, WM_CREATE, 0, 0);
  if (style & WS_VISIBLE) ShowWindow(rec->handle, SW_SHOW);
  return rec->handle;
}

}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
  ClassInfo info;
  {
    std::lock_guard<std::recursive_mutex> lk(g_lock);
    // The class data is copied under the lock, so a class unregistered afterwards does not affect
    // this creation; the registered spelling of the name becomes the X class.
    auto it = className ? g_classes.find(plat::FoldCase(className)) : g_classes.end();
    if (it == g_classes.end()) {
      SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
      return nullptr;
    }
    info = it->second;
  }
  // The background is black only for the stock black brush, whose handle GetStockObject always
  // makes the same.
  bool black = info.background == GetStockObject(BLACK_BRUSH);
  return CreateLocal(exStyle, info.name, info.proc, black, windowName, style, x, y, width, height,
                     parent, false);
}

// Only this program's windows can be destroyed. WM_DESTROY and WM_NCDESTROY are direct calls made
// before the record is marked, so the window can still be found while they run.
BOOL DestroyWindow(HWND window) {
  auto rec = Find(window);
  if (!rec || rec->foreign) {
    SetLastError(1400);
    return FALSE;
  }
  if (rec->proc) rec->proc(window, WM_DESTROY, 0, 0);
  if (rec->proc) rec->proc(window, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  // A call that arrives after another one has already destroyed the window returns TRUE without
  // doing the work twice.
  if (rec->destroyed) return TRUE;
  rec->destroyed = true;
  if (Display* d = Dpy()) {
    // Already gone when its parent was another program's window.
    plat::XErrorTrap trap(d);
    XDestroyWindow(d, rec->xwin);
    XFlush(d);
  }
  // Removing the id makes Translate ignore every later event for it, including its own
  // DestroyNotify.
  g_byXWindow.erase(rec->xwin);
  if (g_desktopHost == window) g_desktopHost = nullptr;
  if (g_focused == window) g_focused = nullptr;
  // Children go with their parent.
  for (auto& [h, child] : g_windows) {
    // Only direct children are marked. X destroys their windows along with the parent's, and their
    // procedures get no call.
    if (child->parent == window && !child->destroyed) {
      child->destroyed = true;
      g_byXWindow.erase(child->xwin);
    }
  }
  return TRUE;
}

// For another program's window this reflects only the record, not whether its X window still
// exists.
BOOL IsWindow(HWND window) { return Find(window) ? TRUE : FALSE; }

// Every command other than SW_HIDE maps the window. The return value is the visible state before
// the call.
BOOL ShowWindow(HWND window, int command) {
  auto rec = Find(window);
  if (!rec) return FALSE;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  plat::XErrorTrap trap(d);
  BOOL wasVisible = rec->visible ? TRUE : FALSE;
  if (command == SW_HIDE) {
    XUnmapWindow(d, rec->xwin);
    rec->visible = false;
  } else {
    bool topmost = !rec->parent && (rec->exStyle & WS_EX_TOPMOST);
    // A topmost top-level window is mapped on top of the stack.
    if (topmost) XMapRaised(d, rec->xwin);
    else XMapWindow(d, rec->xwin);
    // The desktop host's class is lowered to the bottom each time it is shown.
    if (rec->className == L"Progman") XLowerWindow(d, rec->xwin);
    rec->visible = true;
    // Waits until the server has handled the map before the focus is set on the window below.
    XSync(d, False);
    if (topmost && (rec->style & WS_POPUP)) {
      // Shown, a screensaver window is the active window: it takes the focus
      // (no window manager gives it to an override-redirect window).
      XSetInputFocus(d, rec->xwin, RevertToParent, CurrentTime);
      if (!g_grabbed) TryGrab(rec->xwin);
      // It is active from now on, as a shown window is at once, not from
      // whenever the program next reads its events: a focus that another
      // program takes before then is still a loss.
      UpdateFocus();
    }
  }
  XFlush(d);
  return wasVisible;
}

// Sends no WM_PAINT; it only waits until the server has processed all requests.
BOOL UpdateWindow(HWND window) {
  if (!Find(window)) return FALSE;
  plat::SyncDisplay();
  return TRUE;
}

BOOL CloseWindow(HWND window) {
  auto rec = Find(window);
  if (!rec) return FALSE;
  // Hides the window rather than destroying it.
  ShowWindow(window, SW_HIDE);
  return TRUE;
}

BOOL IsWindowVisible(HWND window) {
  auto rec = Find(window);
  if (!rec) return FALSE;
  // For its own windows the program trusts its record. Another program's window is asked from X,
  // where IsViewable means mapped with every ancestor mapped.
  if (!rec->foreign) return rec->visible ? TRUE : FALSE;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  plat::XErrorTrap trap(Dpy());
  XWindowAttributes a;
  return XGetWindowAttributes(Dpy(), rec->xwin, &a) && !trap.Failed() &&
                 a.map_state == IsViewable
             ? TRUE
             : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto rec = Find(window);
  if (!rec) return FALSE;
  WINDOWPOS pos{window, insertAfter, x, y, cx, cy, flags};
  // WM_WINDOWPOSCHANGING is a direct call with a WINDOWPOS the procedure may change; the position,
  // size, flags and insert-after in pos afterwards are what is applied.
  if (!(flags & SWP_NOSENDCHANGING) && rec->proc) {
    rec->proc(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  }
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  plat::XErrorTrap trap(d);
  // The record's size changes only when the resulting ConfigureNotify comes back, and that event
  // also sends WM_SIZE.
  if (!(pos.flags & SWP_NOMOVE)) XMoveWindow(d, rec->xwin, pos.x, pos.y);
  if (!(pos.flags & SWP_NOSIZE)) {
    XResizeWindow(d, rec->xwin, static_cast<unsigned>(std::max(pos.cx, 1)),
                  static_cast<unsigned>(std::max(pos.cy, 1)));
  }
  if (!(pos.flags & SWP_NOZORDER)) {
    // HWND_TOPMOST only raises the window; no topmost state is kept.
    if (pos.hwndInsertAfter == HWND_TOP || pos.hwndInsertAfter == HWND_TOPMOST) {
      XRaiseWindow(d, rec->xwin);
    } else if (pos.hwndInsertAfter == HWND_BOTTOM) {
      XLowerWindow(d, rec->xwin);
    } else if (auto sibling = Find(pos.hwndInsertAfter)) {
      XWindowChanges changes{};
      changes.sibling = sibling->xwin;
      changes.stack_mode = Below;
      XConfigureWindow(d, rec->xwin, CWSibling | CWStackMode, &changes);
    }
  }
  XFlush(d);
  return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  auto rec = Find(window);
  if (!rec || !rect) return FALSE;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  plat::XErrorTrap trap(d);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, rec->xwin, &a)) return FALSE;
  int rx = 0, ry = 0;
  Window child;
  // The position comes from translating the window's origin to root coordinates, since the
  // attributes' x and y are relative to the parent. For a window inside a window manager frame,
  // the frame is not included.
  if (!XTranslateCoordinates(d, rec->xwin, DefaultRootWindow(d), 0, 0, &rx, &ry, &child) ||
      trap.Failed()) {
    return FALSE;
  }
  *rect = {rx, ry, rx + a.width, ry + a.height};
  return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  auto rec = Find(window);
  if (!rec || !rect) return FALSE;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  plat::XErrorTrap trap(Dpy());
  XWindowAttributes a;
  if (!XGetWindowAttributes(Dpy(), rec->xwin, &a) || trap.Failed()) return FALSE;
  *rect = {0, 0, a.width, a.height};
  return TRUE;
}

LONG GetWindowLongW(HWND window, int index) {
  auto rec = Find(window);
  if (!rec) return 0;
  if (index == GWL_STYLE) {
    // WS_VISIBLE is added from IsWindowVisible; any index other than these two gives 0.
    return static_cast<LONG>(rec->style | (IsWindowVisible(window) ? WS_VISIBLE : 0));
  }
  if (index == GWL_EXSTYLE) return static_cast<LONG>(rec->exStyle);
  return 0;
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
  auto rec = Find(window);
  if (!rec || !text || size <= 0) return 0;
  std::wstring title;
  {
    std::lock_guard<std::recursive_mutex> lk(g_lock);
    // The title of another program's window is read from X on each call; the program's own windows
    // return the title given at creation.
    title = rec->foreign ? TitleOfX(rec->xwin) : rec->title;
  }
  // Copies at most size - 1 characters and always terminates the text. A title "Desktop" with size
  // 4 gives "Des" and returns 3.
  int n = std::min(static_cast<int>(title.size()), size - 1);
  std::copy(title.begin(), title.begin() + n, text);
  text[n] = L'\0';
  return n;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
  if (!text || size <= 0) return 0;
  std::vector<wchar_t> wide(static_cast<size_t>(size));
  // When the window is unknown, the zeroed buffer gives an empty result. The UTF-8 text is cut by
  // bytes.
  GetWindowTextW(window, wide.data(), size);
  std::string utf8 = plat::WideToUtf8String(wide.data());
  int n = std::min(static_cast<int>(utf8.size()), size - 1);
  memcpy(text, utf8.data(), static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (!d) return nullptr;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Window active = 0;
  // _NET_ACTIVE_WINDOW on the root, as set by the window manager; a missing or zero value gives
  // null.
  if (XGetWindowProperty(d, DefaultRootWindow(d), g_atoms.activeWindow, 0, 1, False, XA_WINDOW,
                         &actual, &format, &count, &after, &data) == Success &&
      data) {
    if (count == 1 && format == 32) active = static_cast<Window>(*reinterpret_cast<long*>(data));
    XFree(data);
  }
  // The active window gets a record through HandleOfX, marked foreign if it belongs to another
  // program.
  return active ? HandleOfX(active) : nullptr;
}

HWND GetDesktopWindow() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  // The root window gets a foreign record on the first call; this is not the Progman window
  // DesktopHost makes.
  return d ? HandleOfX(DefaultRootWindow(d)) : nullptr;
}

HWND GetParent(HWND window) {
  auto rec = Find(window);
  // The handle given at creation; null for top-level windows and for other programs' windows.
  return rec ? rec->parent : nullptr;
}

BOOL ValidateRect(HWND window, const RECT*) { return Find(window) ? TRUE : FALSE; }

BOOL RedrawWindow(HWND window, const RECT*, void*, UINT) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (!d) return FALSE;
  auto rec = window ? Find(window) : nullptr;
  plat::XErrorTrap trap(d);
  // A width and height of 0 mean the rest of the window, so all of it is cleared. Exposures are
  // on, so the server sends Expose and Translate queues WM_PAINT. A null or unknown window clears
  // the root.
  XClearArea(d, rec ? rec->xwin : DefaultRootWindow(d), 0, 0, 0, 0, True);
  XFlush(d);
  return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND window, DWORD, BYTE, DWORD) {
  return Find(window) ? TRUE : FALSE;
}

namespace {

// False as well for a window that is gone.
bool NameMatches(Window w, LPCWSTR className, LPCWSTR windowName) {
  bool gone = false;
  std::wstring cls = ClassOfX(w, &gone);
  if (gone) return false;
  // A null class or name matches anything. The class is compared case-folded, the title exactly.
  if (className && plat::FoldCase(cls) != plat::FoldCase(className)) return false;
  if (windowName) {
    std::wstring title = TitleOfX(w, &gone);
    if (gone || title != windowName) return false;
  }
  return true;
}

// Depth-first search below parent, in stacking order, for the first window
// after `after` (0: from the start) that matches.
bool Search(Window parent, Window* after, LPCWSTR className, LPCWSTR windowName, bool recurse,
            Window* found) {
  Display* d = Dpy();
  Window root, par, *children = nullptr;
  unsigned n = 0;
  {
    // A child listed by its parent can be gone by the time it is read; the
    // parent itself as well.
    plat::XErrorTrap trap(d);
    if (!XQueryTree(d, parent, &root, &par, &children, &n) || trap.Failed()) {
      if (children) XFree(children);
      return false;
    }
  }
  bool done = false;
  for (unsigned i = 0; i < n && !done; ++i) {
    Window c = children[i];
    // The sibling equal to after only clears the marker, so matching starts with the next one.
    // With recurse, subtrees are searched while still skipping, so after may lie at any depth, and
    // the windows below after itself are searched next.
    if (*after) {
      if (c == *after) *after = 0;
    } else if (NameMatches(c, className, windowName)) {
      *found = c;
      done = true;
      break;
    }
    // XQueryTree lists children from the bottom of the stack up, so the lowest matching window is
    // found first.
    if (recurse && Search(c, after, className, windowName, true, found)) done = true;
  }
  if (children) XFree(children);
  return done;
}

HWND DesktopHost() {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  // Made on first use and made again if the previous one has been destroyed.
  if (g_desktopHost && Find(g_desktopHost)) return g_desktopHost;
  Display* d = Dpy();
  if (!d) return nullptr;
  Screen* s = DefaultScreenOfDisplay(d);
  // The window covers the default screen, is shown through CreateLocal and is lowered by
  // ShowWindow because of its class. It has no parent, so WM_DWMCOMPOSITIONCHANGED reaches it too.
  g_desktopHost = CreateLocal(0, L"Progman", DesktopProc, true, L"Program Manager",
                              WS_POPUP | WS_VISIBLE, 0, 0, WidthOfScreen(s), HeightOfScreen(s),
                              nullptr, true);
  return g_desktopHost;
}

}  // namespace

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (!d) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // The desktop: this program's own desktop-type window, made on first use.
  if (className && windowName && std::wstring(className) == L"Progman" &&
      std::wstring(windowName) == L"Program Manager") {
    return DesktopHost();
  }
  Window after = 0, found = 0;
  // Any other names search the whole tree from the root, other programs' windows included, and the
  // match gets its handle through HandleOfX.
  if (Search(DefaultRootWindow(d), &after, className, windowName, true, &found)) {
    return HandleOfX(found);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (!d) return nullptr;
  auto p = parent ? Find(parent) : nullptr;
  if (parent && !p) return nullptr;
  auto a = childAfter ? Find(childAfter) : nullptr;
  Window after = a ? a->xwin : 0, found = 0;
  // Only direct children of the parent, or of the root, are searched. An unknown childAfter starts
  // the search at the first child.
  if (Search(p ? p->xwin : DefaultRootWindow(d), &after, className, windowName, false, &found)) {
    return HandleOfX(found);
  }
  return nullptr;
}

// Every icon is the same handle, the number 100.
HICON LoadIconW(HINSTANCE, LPCWSTR) { return reinterpret_cast<HICON>(static_cast<uintptr_t>(100)); }
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  // Integer names keep their number as the handle: the arrow (IDC_ARROW)
  // and the program's drag cursor; any other name is the arrow.
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  return reinterpret_cast<HCURSOR>(id > 0 && id < 0x10000 ? id : static_cast<uintptr_t>(32512));
}

namespace {

// Starts as the arrow, the handle LoadCursorW gives for IDC_ARROW.
HCURSOR g_cursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(32512));
// The display count that ShowCursor keeps; the cursor shows while the count is 0 or more. Two
// ShowCursor(FALSE) calls need two ShowCursor(TRUE) calls to bring it back.
int g_cursorCount = 0;

// Defines the cursor that the handle and the display count ask for on every
// window of the program: an empty 1 x 1 cursor while hidden.
void ApplyCursor(Display* d) {
  // Font cursors are made once per shape and kept from then on.
  static std::map<unsigned, Cursor> shapes;
  static Cursor blank = None;
  Cursor x = None;
  if (g_cursorCount < 0) {
    // The blank cursor uses a 1x1 bitmap with a zero bit as both source and mask, so no pixel is
    // drawn.
    if (!blank) {
      char bits[1] = {0};
      Pixmap empty = XCreateBitmapFromData(d, DefaultRootWindow(d), bits, 1, 1);
      XColor black{};
      blank = XCreatePixmapCursor(d, empty, empty, &black, &black, 0, 0);
      XFreePixmap(d, empty);
    }
    x = blank;
  } else {
    // The program's drag cursor is the four-way arrow; everything else the
    // pointer.
    const unsigned shape =
        reinterpret_cast<uintptr_t>(g_cursor) == kDragCursorId ? XC_fleur : XC_left_ptr;
    Cursor& c = shapes[shape];
    if (!c) c = XCreateFontCursor(d, shape);
    x = c;
  }
  // The cursor is set on every live window of the program, not only on the window under the
  // pointer; a window created later keeps the server default until the next change.
  for (const auto& [handle, rec] : g_windows) {
    if (rec->foreign || rec->destroyed || !rec->xwin) continue;
    XDefineCursor(d, rec->xwin, x);
  }
  XFlush(d);
}

}  // namespace

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  HCURSOR previous = g_cursor;
  Display* d = Dpy();
  // Without a display the new handle is not stored, and the old one is returned.
  if (!d) return previous;
  g_cursor = cursor;
  ApplyCursor(d);
  return previous;
}

int ShowCursor(BOOL show) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  const bool wasShown = g_cursorCount >= 0;
  g_cursorCount += show ? 1 : -1;
  Display* d = Dpy();
  // Cursors are applied again only when the count crosses between -1 and 0.
  if (d && wasShown != (g_cursorCount >= 0)) ApplyCursor(d);
  return g_cursorCount;
}

void* GetStockObject(int object) {
  // The handle is the object number plus 0x1000, so the same number always gives the same handle;
  // CreateWindowExW relies on this to recognise the black brush.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + object));
}

UINT GetDoubleClickTime() { return 500; }

int GetSystemMetrics(int index) {
  std::vector<MonitorInfo> monitors = Monitors();
  if (monitors.empty()) return 0;
  const MonitorInfo* primary = &monitors[0];
  RECT all = monitors[0].rect;
  for (const auto& m : monitors) {
    // The last monitor flagged primary wins, and the first monitor stands in when none is flagged.
    if (m.primary) primary = &m;
    all.left = std::min(all.left, m.rect.left);
    all.top = std::min(all.top, m.rect.top);
    all.right = std::max(all.right, m.rect.right);
    all.bottom = std::max(all.bottom, m.rect.bottom);
  }
  switch (index) {
    case SM_CXSCREEN: return primary->rect.right - primary->rect.left;
    case SM_CYSCREEN: return primary->rect.bottom - primary->rect.top;
    // The client height of a maximised window: the screen less a caption.
    case SM_CYFULLSCREEN: return primary->rect.bottom - primary->rect.top - 23;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    // The virtual screen is the bounding box of all monitors. A 1920x1080 monitor at 0,0 and a
    // 1280x1024 monitor at 1920,0 give a width of 3200 and a height of 1080.
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return static_cast<int>(monitors.size());
    default: return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, LPVOID pvParam, UINT) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (action == SPI_SETSCREENSAVERRUNNING) {
    if (!d) return TRUE;
    Window root = DefaultRootWindow(d);
    // A nonzero uiParam writes this process's pid to the root window. Without a display both set
    // and clear succeed and do nothing.
    if (uiParam) {
      long pid = getpid();
      XChangeProperty(d, root, g_atoms.saverRunning, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    } else {
      // Only this program's own mark is taken away.
      Atom actual;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      long pid = 0;
      if (XGetWindowProperty(d, root, g_atoms.saverRunning, 0, 1, False, XA_CARDINAL, &actual,
                             &format, &count, &after, &data) == Success &&
          data) {
        if (count == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
      }
      if (pid == getpid()) XDeleteProperty(d, root, g_atoms.saverRunning);
    }
    XFlush(d);
    return TRUE;
  }
  if (action == SPI_GETSCREENSAVERRUNNING) {
    if (!pvParam) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    BOOL running = FALSE;
    if (d) {
      Atom actual;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, DefaultRootWindow(d), g_atoms.saverRunning, 0, 1, False,
                             XA_CARDINAL, &actual, &format, &count, &after, &data) == Success &&
          data) {
        long pid = count == 1 ? *reinterpret_cast<long*>(data) : 0;
        XFree(data);
        // A viewer that died without clearing it no longer counts.
        if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) running = TRUE;
      }
      int event, error;
      // When no live process has marked itself, the X screen saver's own state also counts.
      if (!running && XScreenSaverQueryExtension(d, &event, &error)) {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (info && XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) &&
            info->state == ScreenSaverOn) {
          running = TRUE;
        }
        if (info) XFree(info);
      }
    }
    *static_cast<BOOL*>(pvParam) = running;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// ---- messages --------------------------------------------------------------------

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  // Pumps X first, then looks at queued messages in order, then at WM_QUIT, then at timers that
  // are due.
  PumpX();
  auto queue = CurrentQueue();
  std::unique_lock<std::mutex> lk(queue->lock);
  for (auto it = queue->messages.begin(); it != queue->messages.end();) {
    // Messages of windows that are gone are dropped.
    if (it->hwnd && !Find(it->hwnd)) {
      it = queue->messages.erase(it);
      continue;
    }
    if (Matches(*it, window, filterMin, filterMax)) {
      if (msg) *msg = *it;
      // Only the first matching message is taken; messages of destroyed windows that come before
      // it are dropped along the way.
      if (remove & PM_REMOVE) queue->messages.erase(it);
      return TRUE;
    }
    ++it;
  }
  // WM_QUIT is reported only when the message range is unfiltered, whatever the window filter.
  if (queue->quit && (filterMin == 0 && filterMax == 0)) {
    if (msg) *msg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0);
    if (remove & PM_REMOVE) queue->quit = false;
    return TRUE;
  }
  DWORD now = GetTickCount();
  for (Timer& t : queue->timers) {
    // The signed difference copes with the tick count wrapping: with due 0xFFFFFFF0 and now 0x10
    // it is 0x20, so the timer is due. Timers ignore the message range.
    if (static_cast<int32_t>(now - t.due) >= 0 && (!window || t.window == window)) {
      if (msg) {
        *msg = MakeMsg(t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
      }
      // Removal reschedules the timer from now, so a late timer fires once rather than catching
      // up. Without PM_REMOVE the same timer stays due.
      if (remove & PM_REMOVE) t.due = now + t.elapse;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  for (;;) {
    if (PeekMessageW(msg, window, filterMin, filterMax, PM_REMOVE)) {
      // WM_QUIT gives FALSE and any other message TRUE; msg must not be null, since its message is
      // read here.
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // Sleep until X has something or a message is posted (re-checked every
    // 10 ms for timers).
    int fd = -1;
    {
      std::lock_guard<std::recursive_mutex> lk(g_lock);
      if (Display* d = Dpy()) fd = ConnectionNumber(d);
    }
    // When a display is open only the X connection is watched, so a message posted from another
    // thread is seen at the latest on the next 10 ms check.
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 10);
    } else {
      auto queue = CurrentQueue();
      std::unique_lock<std::mutex> lk(queue->lock);
      queue->posted.wait_for(lk, std::chrono::milliseconds(10));
    }
  }
}

BOOL TranslateMessage(const MSG* msg) {
  // Uses the character Translate stored in lPrivate. A key without one gives no WM_CHAR and
  // returns FALSE.
  if (!msg || msg->message != WM_KEYDOWN || !msg->lPrivate) return FALSE;
  auto rec = Find(msg->hwnd);
  if (!rec || !rec->queue) return FALSE;
  // Like a posted message, the character comes before further input.
  {
    std::lock_guard<std::mutex> lk(rec->queue->lock);
    // The character is pushed without a wake-up, and the key message's lParam is copied into it.
    rec->queue->messages.push_front(MakeMsg(msg->hwnd, WM_CHAR, msg->lPrivate, msg->lParam));
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A WM_TIMER with a callback in lParam calls that callback with the current tick count instead
  // of the window procedure; timers without a callback reach the window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  auto rec = Find(msg->hwnd);
  // Messages for other programs' windows, or for windows without a procedure, return 0.
  if (!rec || rec->foreign || !rec->proc) return 0;
  return rec->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) {
    // A null window posts a thread message, with a null hwnd, to the calling thread's own queue.
    Push(CurrentQueue(), MakeMsg(nullptr, message, wParam, lParam));
    return TRUE;
  }
  auto rec = Find(window);
  if (!rec) {
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return FALSE;
  }
  if (!rec->foreign) {
    // The message goes to the owning thread's queue, which may belong to a thread other than the
    // caller.
    Push(rec->queue, MakeMsg(window, message, wParam, lParam));
    return TRUE;
  }
  // Another program's window: an X client message that its queue turns back
  // into this message.
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = rec->xwin;
  ev.xclient.message_type = g_atoms.message;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(message);
  // Only the low 32 bits of wParam and lParam travel, lParam as a signed value, in the form
  // Translate unpacks.
  ev.xclient.data.l[1] = static_cast<long>(static_cast<uint32_t>(wParam));
  ev.xclient.data.l[2] = static_cast<long>(static_cast<int32_t>(lParam));
  plat::XErrorTrap trap(d);
  Status ok = XSendEvent(d, rec->xwin, False, NoEventMask, &ev);
  if (!ok || trap.Failed()) {
    SetLastError(1400);  // the window is gone
    return FALSE;
  }
  return TRUE;
}

namespace plat {

// Sends the same packing to a raw X window id, which needs no record. The event is flushed at
// once; false means no display, a zero id or an X error.
bool PostMessageToXWindow(unsigned long window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  Display* d = Dpy();
  if (!d || !window) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = g_atoms.message;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(message);
  ev.xclient.data.l[1] = static_cast<long>(static_cast<uint32_t>(wParam));
  ev.xclient.data.l[2] = static_cast<long>(static_cast<int32_t>(lParam));
  plat::XErrorTrap trap(d);
  Status ok = XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  return ok && !trap.Failed();
}

}  // namespace plat

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::recursive_mutex> lk(g_lock);
    auto it = g_queues.find(threadId);
    // A thread can be reached only after it has made its queue by calling one of these functions;
    // a queue nobody holds any longer fails with ERROR_INVALID_THREAD_ID.
    if (it != g_queues.end()) queue = it->second.lock();
  }
  if (!queue) {
    SetLastError(1444);  // ERROR_INVALID_THREAD_ID
    return FALSE;
  }
  Push(queue, MakeMsg(nullptr, message, wParam, lParam));
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto rec = Find(window);
  if (!rec) return 0;
  // A window of this thread gets the call at once; others get it posted.
  if (!rec->foreign && rec->queue == CurrentQueue() && rec->proc) {
    return rec->proc(window, message, wParam, lParam);
  }
  PostMessageW(window, message, wParam, lParam);
  return 0;
}

LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT,
                            uintptr_t* result) {
  if (!Find(window)) {
    SetLastError(1400);
    return 0;
  }
  // The timeout and flags take no part. The result is SendMessageW's, which is 0 when the message
  // was posted.
  LRESULT r = SendMessageW(window, message, wParam, lParam);
  if (result) *result = static_cast<uintptr_t>(r);
  return 1;
}

void PostQuitMessage(int exitCode) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> lk(queue->lock);
  // Sets the flag without waking anyone; a waiting GetMessageW sees it at its next 10 ms check.
  queue->quit = true;
  queue->quitCode = exitCode;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      // Closing destroys the window. Every other message has a fixed answer, 0 unless listed.
      DestroyWindow(window);
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_ERASEBKGND:
      return 1;
    default:
      return 0;
  }
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  if (Display* d = Dpy()) {
    // The same name gives the same atom, and so the same number, in every
    // program on the display.
    std::string atomName = "_HALVENOR_MSG_" + plat::WideToUtf8String(name);
    Atom a = XInternAtom(d, atomName.c_str(), False);
    // The atom for the prefixed name folds into 0xC000 to 0xFFFF by taking it modulo 0x4000, so
    // every program on the display gets the same number for a name.
    return 0xC000u + static_cast<UINT>(a % 0x4000u);
  }
  auto it = g_localMessages.find(name);
  if (it != g_localMessages.end()) return it->second;
  // Without a display, numbers count up in order of first registration within this process, so the
  // first name gives 0xC000.
  UINT id = 0xC000u + static_cast<UINT>(g_localMessages.size());
  g_localMessages[name] = id;
  return id;
}

uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC proc) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> lk(queue->lock);
  // A thread timer with id 0 gets 0x7F00 plus the current number of timers; with two timers
  // already set, it gets 0x7F02.
  if (!window && id == 0) id = 0x7F00 + queue->timers.size();
  for (Timer& t : queue->timers) {
    // A timer with the same window and id is restarted with the new period and callback rather
    // than added again.
    if (t.window == window && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = GetTickCount() + elapse;
      return id;
    }
  }
  queue->timers.push_back({window, id, elapse, proc, GetTickCount() + elapse});
  // A new window timer with id 0 keeps id 0 in the list but returns 1.
  return id ? id : 1;
}

BOOL KillTimer(HWND window, uintptr_t id) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> lk(queue->lock);
  auto& timers = queue->timers;
  // Only the calling thread's timers are searched, whatever thread owns the window.
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}

DWORD GetCurrentThreadId() { return ThreadId(); }

short GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  // The state comes from the calling thread's queue, so only keys that reach this thread's own
  // windows are seen.
  return CurrentQueue()->keys[virtualKey];
}

// ---- monitors ------------------------------------------------------------------------

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* info, DWORD) {
  if (!info) return FALSE;
  std::vector<MonitorInfo> monitors = Monitors();
  auto fill = [](WCHAR* dst, size_t cap, const std::wstring& src) {
    size_t n = std::min(src.size(), cap - 1);
    std::copy(src.begin(), src.begin() + n, dst);
    dst[n] = L'\0';
  };
  // Everything but cb is zeroed, and cb is kept.
  DWORD cb = info->cb;
  memset(info, 0, sizeof(DISPLAY_DEVICEW));
  info->cb = cb;
  // Without a device, index walks the monitors as adapters named \\.\DISPLAY1, \\.\DISPLAY2 and so
  // on. With a device, only index 0 is valid and gives its single monitor.
  if (!device) {
    if (index >= monitors.size()) return FALSE;
    fill(info->DeviceName, 32, L"\\\\.\\DISPLAY" + std::to_wstring(index + 1));
    fill(info->DeviceString, 128, L"X display " + monitors[index].name);
    info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP |
                       (monitors[index].primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
  }
  int n = DeviceIndexOf(device);
  // The device name must be a DISPLAYn that is in range.
  if (n < 0 || n >= static_cast<int>(monitors.size()) || index != 0) return FALSE;
  fill(info->DeviceName, 32, std::wstring(device) + L"\\Monitor0");
  // What the monitor is: the model its EDID names; a monitor the user
  // defined under a name of their own keeps it; else a generic name in the
  // language of the system's texts, numbered as the list is.
  const MonitorInfo& monitor = monitors[static_cast<size_t>(n)];
  fill(info->DeviceString, 128,
       !monitor.model.empty() ? monitor.model
       : monitor.userDefined  ? monitor.name
                              : plat::GenericMonitorName(n + 1, plat::SystemTextLanguage()));
  info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
  return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD mode, DEVMODEW* settings) {
  if (!settings) return FALSE;
  std::vector<MonitorInfo> monitors = Monitors();
  // Without a device the last monitor flagged primary is used, or the first when none is flagged.
  int n = device ? DeviceIndexOf(device) : 0;
  if (!device) {
    for (size_t i = 0; i < monitors.size(); ++i) {
      if (monitors[i].primary) n = static_cast<int>(i);
    }
  }
  if (n < 0 || n >= static_cast<int>(monitors.size())) return FALSE;
  const MonitorInfo& m = monitors[static_cast<size_t>(n)];
  WORD size = settings->dmSize;
  if (mode != ENUM_CURRENT_SETTINGS) {
    // The n-th mode that the monitor's outputs offer.
    if (mode >= m.modes.size()) return FALSE;
    memset(settings, 0, sizeof(DEVMODEW));
    settings->dmSize = size;
    settings->dmPelsWidth = m.modes[mode][0];
    settings->dmPelsHeight = m.modes[mode][1];
    settings->dmDisplayFrequency = m.modes[mode][2];
    settings->dmBitsPerPel = 32;
    return TRUE;
  }
  memset(settings, 0, sizeof(DEVMODEW));
  settings->dmSize = size;
  // The current settings are the monitor's geometry and the refresh rate of its first output.
  settings->dmPosition = {m.rect.left, m.rect.top};
  settings->dmPelsWidth = static_cast<DWORD>(m.rect.right - m.rect.left);
  settings->dmPelsHeight = static_cast<DWORD>(m.rect.bottom - m.rect.top);
  settings->dmBitsPerPel = 32;
  settings->dmDisplayFrequency = m.refresh;
  return TRUE;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  std::vector<MonitorInfo> monitors = Monitors();
  long best = 0;
  int bestIndex = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& m = monitors[i].rect;
    long w = std::min(rect->right, m.right) - std::max(rect->left, m.left);
    long h = std::min(rect->bottom, m.bottom) - std::max(rect->top, m.top);
    // The monitor with the largest overlap wins, and ties keep the earlier one. A rect from x 1800
    // to 2100 over monitors split at 1920 overlaps by 120 and 180, so the second wins.
    if (w > 0 && h > 0 && w * h > best) {
      best = w * h;
      bestIndex = static_cast<int>(i);
    }
  }
  if (bestIndex < 0) {
    // With no overlap, MONITOR_DEFAULTTONULL gives null and any other flag gives the primary
    // monitor.
    if (flags == MONITOR_DEFAULTTONULL || monitors.empty()) return nullptr;
    bestIndex = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
      if (monitors[i].primary) bestIndex = static_cast<int>(i);
    }
  }
  // The handle is the list position plus 1, so 0 is never a monitor.
  return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(bestIndex + 1));
}

BOOL EnumDisplayMonitors(HDC, const RECT*, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  std::vector<MonitorInfo> monitors = Monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT r = monitors[i].rect;
    // The device context and the clip rect take no part. Enumeration stops when the callback
    // returns FALSE, and the call still returns TRUE.
    if (!proc(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(i + 1)), nullptr, &r, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  std::vector<MonitorInfo> monitors = Monitors();
  size_t i = reinterpret_cast<uintptr_t>(monitor);
  // Handles count from 1, as MonitorFromRect and EnumDisplayMonitors make them; cbSize is not
  // read.
  if (!info || i == 0 || i > monitors.size()) return FALSE;
  info->rcMonitor = monitors[i - 1].rect;
  // The work area is the whole monitor.
  info->rcWork = monitors[i - 1].rect;
  info->dwFlags = monitors[i - 1].primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lk(g_lock);
  *enabled = FALSE;
  if (Display* d = Dpy()) {
    // The selection owner is asked afresh on each call rather than read from g_compositionOn, so
    // the answer does not depend on XFixes.
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    *enabled = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None ? TRUE : FALSE;
  }
  return S_OK;
}
