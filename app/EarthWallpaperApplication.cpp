/*
 * Runs the globe scene as a screensaver or an animated wallpaper on top of the screensaver base
 * class. LoadScene checks and opens the resource archives, shows a splash, starts the engine, and
 * builds the fonts, overlay buttons and information balloon. UpdateScene then runs once per frame:
 * it fires delayed clicks, follows the selection, turns queued texts into geometry and renders.
 * MsgProc turns window messages into globe input under m_AppMutex, which UpdateScene also holds,
 * and live settings arrive through a registered window message. Teardown releases overlays and
 * texts before the engine cleans up.
 */
#include "app/EarthWallpaperApplication.h"

#include <OgreArchive.h>
#include <OgreCamera.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreException.h>
#include <OgreOverlay.h>
#include <OgreViewport.h>
#include <OgreZip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Engine/Effects/Fader.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "Engine/Power/PowerManager.h"
#include "app/FrameClock.h"
#include "app/GraphicsCaps.h"
#include "app/InfoPopup.h"
#include "app/LiveSettings.h"
#include "app/OgreLogListener.h"
#include "app/OverlayWidgets.h"
#include "app/RectFader.h"
#include "app/SplashScreen.h"
#include "app/sound/MusicPlayer.h"
#include "earth/AutoviewCamera.h"
#include "earth/Compass.h"
#include "earth/EarthCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/environment/Clouds.h"
#include "earth/overlays/Currents.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthObjectsGroup.h"
#include "sky/LensFlares.h"
#include "sky/StarrySky.h"
#include "sky/StarrySkyGrid.h"
#include "sky/Sun.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "platform/Time.h"
#include "shared/Format.h"
#include "shared/RegistryHelpers.h"

namespace {

// Opens a zip archive of the engine's kind without needing the engine's
// root: the archive stays usable before the engine starts and after it
// ends.
std::shared_ptr<Ogre::Archive> OpenZipArchive(const std::string& path) {
  // The factory is function-static, so it outlives every archive it made, and the deleter hands
  // each archive back to that same factory.
  static Ogre::ZipArchiveFactory factory;
  std::shared_ptr<Ogre::Archive> archive(factory.createInstance(path, true),
                                         [](Ogre::Archive* a) { factory.destroyInstance(a); });
  // A failure to open escapes as an exception, which ZipArchiveProblem and LoadScene catch and
  // turn into a report.
  archive->load();
  return archive;
}

// The reason an exception gives.
std::string ReasonOf(const std::exception& e) {
  // Engine exceptions give their description; any other exception falls back to what().
  if (auto* ogre = dynamic_cast<const Ogre::Exception*>(&e)) return ogre->getDescription();
  return e.what();
}

// A damaged archive leaves the viewer as little to show as a missing one:
// the log says which and why, and the user hears of it the same way.
void RestartForDamagedArchive(const std::string& path, const std::string& reason) {
  LogLine(FormatString("Damaged resource archive %s: %s", path.c_str(), reason.c_str()));
  RestartToTellMissingResources();
}

// Ends the splash when the loading leaves, finished or failed.
struct SplashStopper {
  // Holds a reference to the owner's pointer rather than a copy, so the destructor stops whichever
  // splash is current when the scope ends.
  std::shared_ptr<SplashScreen>& splash;
  ~SplashStopper() {
    if (splash) splash->Stop();
  }
};

// The style of the "Loading..." texts, read from the tuning tree once.
struct LoadingTextStyle {
  Ogre::ColourValue colour = Ogre::ColourValue::White;
  float scale = 0.5f;
};

const LoadingTextStyle& ReadLoadingTextStyle(CEarth& earth) {
  static LoadingTextStyle style;
  // The style is read only on the first call in the process; later changes to these tuning
  // parameters are not picked up by either LoadScene or DrawLoadingText.
  static bool read = false;
  if (!read) {
    read = true;
    style.colour.r = earth.GetParameter("LoadingText.Color.r", 1.0f);
    style.colour.g = earth.GetParameter("LoadingText.Color.g", 1.0f);
    style.colour.b = earth.GetParameter("LoadingText.Color.b", 1.0f);
    style.colour.a = earth.GetParameter("LoadingText.Color.a", 1.0f);
    style.scale = earth.GetParameter("LoadingText.scale", 0.5f);
  }
  return style;
}

}  // namespace

std::string ZipArchiveProblem(const std::string& path) {
  try {
    // Only whether the open succeeds matters; the returned archive is released at once.
    OpenZipArchive(path);
  } catch (const std::exception& e) {
    std::string reason = ReasonOf(e);
    // An exception without a reason still yields a non-empty text, because an empty result means
    // the archive is usable.
    return reason.empty() ? "unreadable" : reason;
  }
  return std::string();
}

CEarthWallpaperApplication::CEarthWallpaperApplication(const std::string& commandLine)
    : CScreensaverApp(commandLine) {
  m_ProductName = "Quillmere";
  m_ScreensaverTitle = m_ProductName + " 3D Screensaver";
  m_WallpaperTitle = m_ProductName + " 3D Animated Wallpaper";
  m_Version = "1.0";
  m_ScreenWidth = 1024;
  m_ScreenHeight = 768;
  // Half the system double-click time: OnClick waits this long before acting, so a further click
  // inside that time turns the series into a double or triple click.
  m_ClickDelay = GetDoubleClickTime() / 2;
}

CEarthWallpaperApplication::~CEarthWallpaperApplication() {
  // Engine objects of this layer go while the engine still runs.
  m_pRectFader.reset();
  // Listeners come off the render windows before the buttons, balloon and compass they point at
  // are destroyed, and only then do the texts and font go.
  ReleaseOverlayButtons();
  ReleaseScreenTexts();
}

int VirtualKeyToKeyCode(unsigned short virtualKey) {
  // Built once on first use. Letters map row by row: each row's first letter gets its start value
  // and the rest count up, so 'W', second in "QWERTYUIOP", gets 17. Digits '1' to '9' give 2 to
  // 10, and '0' gives 11.
  static const std::map<unsigned short, int> table = [] {
    std::map<unsigned short, int> t;
    t[0x1B] = 1;  // Esc
    for (int i = 0; i < 9; ++i) t[static_cast<unsigned short>('1' + i)] = 2 + i;
    t['0'] = 11;
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int starts[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
      for (int i = 0; rows[r][i]; ++i) t[static_cast<unsigned short>(rows[r][i])] = starts[r] + i;
    for (int i = 0; i < 10; ++i) t[static_cast<unsigned short>(0x70 + i)] = 59 + i;  // F1..F10
    t[0x7A] = 87;   // F11
    t[0x7B] = 88;   // F12
    t[0x7C] = 100;  // F13
    t[0x7D] = 101;  // F14
    t[0x7E] = 102;  // F15
    t[0x08] = 14;   // Backspace
    t[0x09] = 15;   // Tab
    t[0x0D] = 28;   // Enter
    t[0x10] = 42;   // Shift
    t[0xA0] = 42;   // left Shift
    t[0xA1] = 54;   // right Shift
    t[0x11] = 29;   // Ctrl
    t[0xA2] = 29;   // left Ctrl
    t[0x20] = 57;   // Space
    t[0x24] = 199;  // Home
    t[0x26] = 200;  // Up
    t[0x21] = 201;  // Page Up
    t[0x25] = 203;  // Left
    t[0x27] = 205;  // Right
    t[0x23] = 207;  // End
    t[0x28] = 208;  // Down
    t[0x22] = 209;  // Page Down
    t[0x2D] = 210;  // Insert
    t[0x2E] = 211;  // Delete
    return t;
  }();
  auto it = table.find(virtualKey);
  // Any key without an entry maps to 0.
  return it == table.end() ? 0 : it->second;
}

LRESULT CEarthWallpaperApplication::MsgProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  // A program window that went away (the wallpaper's host window closed)
  // gets no further frames.
  if (message == WM_DESTROY) m_Earth.stopRenderingInto(window);
  // Until LoadScene finishes, every other message goes straight to the base class.
  if (!m_SceneLoaded) return CScreensaverApp::MsgProc(window, message, wParam, lParam);

  // m_SettingsMessage stays 0 until LoadScene registers it. wParam carries the setting id and
  // lParam its value.
  if (m_SettingsMessage != 0 && message == m_SettingsMessage) {
    ApplyLiveSetting(static_cast<unsigned>(wParam), static_cast<int>(lParam));
    return 0;
  }
  const bool interactive = m_Earth.m_InteractiveMode;
  switch (message) {
    case WM_KEYDOWN: {
      const unsigned short key = LOWORD(wParam);
      // F1, M and the digits 1 to 6 never reach the globe; they fall through to the base class.
      if (key == VK_F1 || key == 'M' || (key >= '1' && key <= '6')) break;
      // Enter reaches the globe even outside interactive mode; S never does.
      if ((interactive || key == VK_RETURN) && key != 'S') {
        std::lock_guard<std::mutex> lock(m_AppMutex);
        m_Earth.keyPressed(KeyEvent{VirtualKeyToKeyCode(key), 0});
        return 0;
      }
      break;
    }
    case WM_KEYUP: {
      const unsigned short key = LOWORD(wParam);
      // Outside interactive mode, releasing Escape closes the window instead of reaching the
      // globe.
      if (!interactive && key == VK_ESCAPE) {
        m_bActive = 0;
        PostMessageW(window, WM_CLOSE, 0, 0);
        break;
      }
      std::lock_guard<std::mutex> lock(m_AppMutex);
      m_Earth.keyReleased(KeyEvent{VirtualKeyToKeyCode(key), 0});
      // An Enter release asks for the interactive-mode fade, but not within 100 ms of the scene's
      // loading nor while a fade runs. The unsigned subtraction keeps the test right across
      // timeGetTime's wraparound.
      if (key == VK_RETURN && timeGetTime() - m_SceneLoadedAt > 100 && !m_Earth.IsFading())
        m_Earth.m_InteractiveFadeRequested = true;
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!interactive) break;
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      std::lock_guard<std::mutex> lock(m_AppMutex);
      // Only a real change of position restarts m_MoveTimer and marks the gesture as a pan. An
      // unchanged position still goes to OnMouseDrag for hover tracking.
      if (x != m_LastX || y != m_LastY) {
        m_MoveTimer.Restart(0.0f);
        m_Earth.m_PointerMoved = true;
        if (m_Earth.m_LeftButtonDown) SetCursor(m_DragCursor);
      }
      OnMouseDrag(window, x, y);
      // m_LastX and m_LastY are updated after OnMouseDrag, so during the drag they still hold the
      // previous position.
      m_LastX = x;
      m_LastY = y;
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (!interactive) break;
      // A press on a hovered widget goes to that widget alone; the globe never sees the button go
      // down.
      if (m_pGui && m_pGui->hovered) {
        m_pGui->pressed = m_pGui->hovered;
        m_pGui->pressed->OnPress();
        return 0;
      }
      std::lock_guard<std::mutex> lock(m_AppMutex);
      m_Earth.m_LeftButtonDown = true;
      m_Earth.m_PointerMoved = false;
      // A press stops any running camera spin, so a drag starts from rest.
      if (CEarthCamera* camera = m_Earth.GetActiveCamera()) camera->StopRotation();
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!interactive) break;
      if (m_pGui && m_pGui->pressed) {
        // Released over the widget it is a click; released elsewhere the
        // release goes on to end the gesture on the globe.
        CGuiBase* pressed = m_pGui->pressed;
        m_pGui->pressed = nullptr;
        pressed->OnRelease();
        if (pressed == m_pGui->hovered) {
          pressed->OnClick();
          return 0;
        }
      }
      std::lock_guard<std::mutex> lock(m_AppMutex);
      if (m_Earth.m_PointerMoved) {
        // The argument is true when the pointer last moved at most 0.1 s before the release. A
        // press and release without movement is handled as a click instead.
        m_Earth.EndPan(m_MoveTimer.GetElapsed() <= 0.1f);
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      } else {
        OnClick(window, lParam);
      }
      m_Earth.m_LeftButtonDown = false;
      return 0;
    }
    case WM_RBUTTONDOWN:
      if (!interactive) break;
      // The pointer's normalised position at press time is kept as the pivot that OnMouseDrag uses
      // when m_RotateAboutAnchor is set.
      m_RightAnchorX = m_PointerX;
      m_RightAnchorY = m_PointerY;
      m_Earth.m_RightButtonDown = true;
      return 0;
    case WM_RBUTTONUP:
      if (!interactive) break;
      m_Earth.m_RightButtonDown = false;
      return 0;
    case WM_MOUSEWHEEL: {
      // The signed wheel delta sits in the high word: 120 gives a zoom factor of 1.096 and -120
      // gives 0.904. The case breaks instead of returning, so the base class also sees the wheel.
      const int delta = static_cast<short>(HIWORD(wParam));
      std::lock_guard<std::mutex> lock(m_AppMutex);
      m_Earth.Zoom(static_cast<float>(delta) * 0.0008f + 1.0f);
      break;
    }
    default:
      break;
  }
  // Every message not returned above also reaches the base class.
  return CScreensaverApp::MsgProc(window, message, wParam, lParam);
}

void CEarthWallpaperApplication::OnMouseDrag(HWND window, int x, int y) {
  // Sizes fall back to 1024x768 when the window is not one of the monitors' windows.
  float w = 1024.0f, h = 768.0f;
  for (int i = 0; i < m_NumMonitors; ++i) {
    if (m_Monitors[i].hWnd != window) continue;
    w = static_cast<float>(m_Monitors[i].rect.right - m_Monitors[i].rect.left);
    h = static_cast<float>(m_Monitors[i].rect.bottom - m_Monitors[i].rect.top);
    break;
  }
  // A window without a size measures as the fallback.
  if (!(w > 0.0f) || !(h > 0.0f)) {
    w = 1024.0f;
    h = 768.0f;
  }
  // The pointer is normalised to the window, 0 to 1 across each axis.
  m_PointerX = static_cast<float>(x) / w;
  m_PointerY = static_cast<float>(y) / h;
  if (m_pGui) {
    CGuiBase* hit = nullptr;
    // The first widget whose HitTest accepts the point wins, so the order of widgets decides
    // overlaps.
    for (CGuiBase* widget : m_pGui->widgets) {
      if (widget->HitTest(static_cast<float>(x), static_cast<float>(y), w, h)) {
        hit = widget;
        break;
      }
    }
    // Leave and enter are sent only when the hovered widget changes; OnMouseMove goes to the hit
    // widget on every event.
    if (hit != m_pGui->hovered) {
      if (m_pGui->hovered) m_pGui->hovered->OnMouseLeave();
      if (hit) hit->OnMouseEnter();
      m_pGui->hovered = hit;
    }
    if (hit) hit->OnMouseMove();
  }
  // Clamped to at least 1 so the divisions below never divide by zero.
  const float sw = static_cast<float>(std::max(m_ScreenWidth, 1));
  const float sh = static_cast<float>(std::max(m_ScreenHeight, 1));

  if (m_Earth.m_LeftButtonDown && m_Earth.m_PointerMoved) {
    // The horizontal position is rescaled about the centre by the window's aspect against the
    // current monitor's. For example, with a 1024x768 screen, a 1280x720 window and the pointer at
    // its right edge, px is 1.333 × 0.5 + 0.5 ≈ 1.167. A window the size of the screen leaves px
    // equal to the pointer's x.
    const float px = (sh * w) / (sw * h) * (m_PointerX - 0.5f) + 0.5f;
    const float py = m_PointerY * sh / h;
    if (CEarthCamera* camera = m_Earth.GetActiveCamera()) {
      // Any left drag first ends a running camera animation and the zoom animation. The pan itself
      // is skipped while the user camera animates or the auto view runs.
      if (auto* animable = dynamic_cast<CEarthAnimableCamera*>(camera)) animable->StopAnimation();
    }
    m_Earth.m_ZoomAnimation = 0;
    if (m_Earth.IsUserCameraAnimating() || m_Earth.IsAutoViewActive()) return;
    m_Earth.PanTo(px, py);
    m_Earth.m_Changed = true;
    m_Earth.m_InputPending = true;
  } else if (m_Earth.m_RightButtonDown) {
    // A stored -1 means there is no previous position, so the first event after it moves nothing.
    const float dx = m_LastX == -1 ? 0.0f : static_cast<float>(m_LastX - x);
    const float dy = m_LastY == -1 ? 0.0f : static_cast<float>(m_LastY - y);
    // An unlocked camera rotates by the horizontal movement only, about the anchor or the window
    // centre. A locked camera is dragged by both axes instead.
    if (!m_Earth.IsCameraLocked()) {
      const float cx = m_RotateAboutAnchor ? m_RightAnchorX : 0.5f;
      const float cy = m_RotateAboutAnchor ? m_RightAnchorY : 0.5f;
      m_Earth.Rotate(dx * m_Earth.m_PointerRotationFactor, cx, cy);
    } else {
      const float f = m_Earth.m_PointerDragFactor;
      m_Earth.Drag(dx * f, dy * f);
    }
  }
}

void CEarthWallpaperApplication::OnClick(HWND window, LPARAM lParam) {
  // Clicks beyond the third in one series are ignored until RunDueClick resets the count.
  if (m_ClickCount >= 3) return;
  const int n = m_ClickCount;
  // Only the first click of a series records a position; later clicks keep it.
  if (n == 0) {
    // The click's place in the current monitor's pixels, as the pick takes
    // it.
    const BaseApplication::RenderWindowEntry* clicked = nullptr;
    for (const auto& entry : m_Earth.m_RenderWindows) {
      if (entry.window == window) {
        clicked = &entry;
        break;
      }
    }
    // A window not found among the render windows falls back to the first one.
    if (!clicked && !m_Earth.m_RenderWindows.empty()) clicked = &m_Earth.m_RenderWindows.front();
    int w = 0, h = 0;
    if (clicked && clicked->renderWindow && clicked->renderWindow->getNumViewports() > 0) {
      w = clicked->renderWindow->getViewport(0)->getActualWidth();
      h = clicked->renderWindow->getViewport(0)->getActualHeight();
    }
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if (w > 0 && h > 0 && m_ScreenWidth > 0 && m_ScreenHeight > 0) {
      const int half = w / 2;
      const double sw = m_ScreenWidth, sh = m_ScreenHeight;
      // The x offset from the centre is rescaled by the aspect ratios, as in a pan, and then both
      // axes are converted to screen pixels. A 1920x1080 viewport on a 1920x1080 screen leaves the
      // click exactly where it was.
      m_ClickX = static_cast<int>(((x - half) * (sh * w) / (h * sw) + half) * (sw / w));
      m_ClickY = static_cast<int>(y * (sh / h));
    } else {
      m_ClickX = -1;  // a window without a size: nothing is picked
      m_ClickY = -1;
    }
  }
  // A later click replaces the pending action of the earlier one.
  m_ClickPending = true;
  // Each click pushes the due time to m_ClickDelay after itself, so a series acts once, after its
  // last click.
  m_ClickDue = timeGetTime() + m_ClickDelay;
  m_ClickCount = n + 1;
}

void CEarthWallpaperApplication::RunDueClick(DWORD now) {
  // The signed difference survives timeGetTime's wraparound: with due 0xFFFFFFF0 and now 0x10, the
  // difference is 0x20, so the click runs.
  if (!m_ClickPending || static_cast<int32_t>(now - m_ClickDue) < 0) return;
  m_ClickPending = false;
  // The count is taken and reset before acting, so the next click starts a new series.
  const int clicks = m_ClickCount;
  m_ClickCount = 0;
  if (clicks == 1) {
    // A single click picks at the stored screen position, which is -1,-1 when the window had no
    // size.
    m_Earth.PickObject(m_ClickX, m_ClickY);
    return;
  }
  // Double and triple clicks zoom out to the whole globe, unless a camera
  // animation runs.
  if (auto* animable = dynamic_cast<CEarthAnimableCamera*>(m_Earth.GetActiveCamera())) {
    // An animation counts as running when it has a non-zero type, a duration above a tiny
    // threshold and progress below 1.
    if (animable->m_AnimationType != 0 &&
        animable->m_AnimationDuration >= 1.1920929e-7f && animable->GetAnimationProgress() < 1.0f)
      return;
  }
  // A zoom animation is started only when none is set, so a running one is not restarted.
  if (m_Earth.m_ZoomAnimation == 0) m_Earth.m_ZoomAnimation = 1;
  m_Earth.m_Changed = true;
}

void CEarthWallpaperApplication::UpdateInteractiveMode() {
  const bool interactive = m_Earth.m_InteractiveMode;
  // Acts only on transitions: m_WasNotInteractive holds the state seen at the end of the previous
  // call.
  if (interactive && m_WasNotInteractive) {
    if (m_pGui)
      for (CGuiBase* widget : m_pGui->widgets) widget->Show();
    // The lock setting is re-read each time interactive mode begins, and the lock button and
    // compass follow it.
    m_Earth.SetCameraLock(SettingInt(L"CameraLockEnabled") != 0, false);
    if (m_pLockButton) {
      m_pLockButton->m_Toggled = m_Earth.IsCameraLocked() ? 1 : 0;
      m_pLockButton->UpdateMaterial();
    }
    if (m_Earth.m_pCompass) m_Earth.m_pCompass->SetEnabled(!m_Earth.IsCameraLocked());
    // The vsync interval is 1 while interactive and 3 otherwise, the value LoadScene sets at
    // start.
    if (m_Earth.m_pWindow) m_Earth.m_pWindow->setVSyncInterval(1);
  } else if (!interactive && !m_WasNotInteractive) {
    // A grid button still held gives its layers back.
    if (m_GridHeld) RestoreLayersAfterGrid();
    if (m_pGui) {
      for (CGuiBase* widget : m_pGui->widgets) widget->Hide();
      // Hover and press are cleared, so a later press cannot go to a hidden widget.
      m_pGui->hovered = m_pGui->pressed = nullptr;
    }
    if (m_pPopup && m_pPopup->IsVisible()) m_pPopup->Hide();
    // Clearing the selection id makes FollowSelection leave the balloon hidden.
    m_Earth.m_PopupObjectID = 0;
    if (m_Earth.m_pWindow) m_Earth.m_pWindow->setVSyncInterval(3);
  }
  m_WasNotInteractive = !interactive;
}

// ---- scene loading ----------------------------------------------------------------------

void CEarthWallpaperApplication::BuildStartupOptions(std::map<std::string, std::string>& options) {
  // MapType 2 and 3 choose the named maps; any other value, including an unset one, chooses the
  // geographical map.
  options["values.txt"] = "values.txt";
  options["ShaderWaterEnabled"] = "True";
  switch (SettingInt(L"MapType")) {
    case 2:
      options["MapID"] = "Political";
      break;
    case 3:
      options["MapID"] = "Vegetation";
      break;
    default:
      options["MapID"] = "Geographical";
      break;
  }
  options["Language"] = WideToUtf8(GetLanguage());
}

void CEarthWallpaperApplication::FillRenderWindowList() {
  m_Earth.m_RenderWindows.clear();
  for (int i = 0; i < m_NumMonitors; ++i) {
    const Monitor& m = m_Monitors[i];
    // Outside multi-monitor mode, only the current monitor's window renders, and monitors lacking
    // a handle or a window are skipped.
    if (!m_EnableMultiMonitorMode && i != m_CurMonitor) continue;
    if (!m.hMonitor || !m.hWnd) continue;
    BaseApplication::RenderWindowEntry entry;
    entry.window = m.hWnd;
    entry.width = m.rect.right - m.rect.left;
    entry.height = m.rect.bottom - m.rect.top;
    // Only the screensaver renders full screen; a wallpaper's windows are not.
    entry.fullScreen = !m_bWallpaperMode;
    m_Earth.m_RenderWindows.push_back(entry);
  }
}

void CEarthWallpaperApplication::ShowSplash() {
  std::string picture = "SplashScreen.png";
  std::string help = "SplashScreen_help_" + WideToUtf8(GetLanguage()) + ".png";
  // A wallpaper's splash shows no help picture.
  if (m_bWallpaperMode) help.clear();
  m_pSplash = std::make_shared<SplashScreen>(picture, help, m_StartupArchive.get());
  for (int i = 0; i < m_NumMonitors; ++i) {
    const Monitor& m = m_Monitors[i];
    if (!m.hWnd) continue;
    // When black screens are shown in single-monitor mode, only the current monitor gets the
    // splash; otherwise every monitor with a window does.
    if (!m_ShowBlackScreens || m_EnableMultiMonitorMode || m.DeviceNumber == m_CurMonitor) {
      m_pSplash->m_Windows.push_back(m.hWnd);
    }
  }
  m_pSplash->m_Colour = 0xFF32AB36u;
  m_pSplash->Show();
  // The windows' own painting must not cover the splash.
  MSG msg{};
  // Pending messages are drained once here; all of them are still dispatched, with only the paint
  // regions validated first.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CEarthWallpaperApplication::LoadScene() {
  // Registered before m_SceneLoaded is set, so MsgProc recognises settings messages as soon as
  // loading ends.
  m_SettingsMessage = RegisterWindowMessageW(L"ChangeWallpaperSettingsQuillmere");
  m_MusicVolume = SettingInt(L"MusicVolumePercentage");
  Translate(L"");

  // m_CurMonitor must index a valid monitor here. Its size becomes the screen size that picking,
  // dragging, the sun and button scaling use.
  const Monitor& current = m_Monitors[m_CurMonitor];
  m_ScreenWidth = current.rect.right - current.rect.left;
  m_ScreenHeight = current.rect.bottom - current.rect.top;
  const float w = static_cast<float>(m_ScreenWidth), h = static_cast<float>(m_ScreenHeight);
  g_ScreenSize = Ogre::Vector4(w, h, 1.0f / w, 1.0f / h);

  const std::string resources = LocateResources();
  LogLine(FormatString("Resources path: %s", resources.c_str()));
  // Without the scene's archive beside the start-up archive there is
  // nothing to show: tell the user as for a missing start-up archive.
  if (GetFileAttributesW(Utf8ToWide(resources + "/Resources.dat").c_str()) ==
      INVALID_FILE_ATTRIBUTES) {
    LogLine("Can't find SSS file");
    RestartToTellMissingResources();
  }
  const std::string scenePath = resources + "/Resources.dat";
  // A scene archive that is present but cannot be opened is reported with the reason the open
  // gave.
  if (std::string problem = ZipArchiveProblem(scenePath); !problem.empty()) {
    RestartForDamagedArchive(scenePath, problem);
  }

  const std::string startupPath = resources + "/StartupResources.dat";
  try {
    // The start-up archive stays open for the splash pictures and the built-in music. If it fails
    // to open, the report is made and the exception is rethrown.
    m_StartupArchive = OpenZipArchive(startupPath);
  } catch (const std::exception& e) {
    RestartForDamagedArchive(startupPath, ReasonOf(e));
    throw;
  }
  // The splash is shown only after the start-up archive is open, because it reads its pictures
  // from that archive.
  ShowSplash();
  // From here on, any exit from loading, normal or thrown, stops the splash.
  SplashStopper stopper{m_pSplash};

  m_Earth.setBasePath(resources);
  FillRenderWindowList();
  m_Earth.m_FSAA = ClampAntialiasing(SettingInt(L"Antialiasing"));
  std::map<std::string, std::string> options;
  BuildStartupOptions(options);
  // A 1600-pixel-high screen gives a sun scale of 1, and an 800-pixel one gives 0.5.
  m_Earth.m_SunScale = static_cast<float>(m_ScreenHeight) / 1600.0f;
  const std::string language = WideToUtf8(GetLanguage());
  m_Earth.setLanguage(language);
  m_Earth.m_RussianText = language == "ru";

  // The camera loop, the render-system query and everything below use the scene manager and root
  // that this start leaves in place.
  m_Earth.go(&options);
  m_Earth.SetZoom(m_Earth.m_Zoom.load());

  for (const auto& [name, camera] : m_Earth.m_pSceneMgr->getCameras()) {
    camera->setAutoAspectRatio(true);
  }
  m_RotateAboutAnchor = false;
  // ApplySettings and the day/night button read m_ShaderModel4, so this query has to come first.
  m_ShaderModel4 = SupportsShaderModel4(m_Earth.m_pRoot->getRenderSystem()->getCapabilities());
  ApplySettings();
  // The font comes before the buttons: the Map button's loading text draws into the per-window
  // texts made here.
  CreateSystemFont();
  CreateOverlayButtons();
  if (!m_bWallpaperMode) {
    ShowCursor(FALSE);
    m_CursorHidden = true;
  }
  if (m_Earth.m_pWindow) m_Earth.m_pWindow->setVSyncInterval(3);
  m_DragCursor = LoadCursorW(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)),
                             MAKEINTRESOURCEW(kDragCursorId));
  LinkHelpTextParameters();

  m_pRectFader = std::make_unique<RectFader>(m_Earth.m_pSceneMgr, 0.0f, 2.0f);
  // The fader's node is created if missing, its timer restarted and its node shown, so the fade
  // runs from the first frame.
  if (!m_pRectFader->m_pNode) m_pRectFader->CreateRectangle();
  m_pRectFader->m_Timer.Restart(0.0f);
  m_pRectFader->m_pNode->setVisible(true, true);

  const LoadingTextStyle& loading = ReadLoadingTextStyle(m_Earth);
  // The mode switch's fader shows "Loading..." at the centre of each window.
  if (m_Earth.m_pModeFader && m_pSystemFont) {
    // Bits start at 2 and double for each monitor with a window, as in CreateSystemFont, so the
    // nth window always gets the nth bit; three windows get 2, 4 and 8.
    unsigned mask = 2;
    for (int i = 0; i < m_NumMonitors; ++i) {
      const Monitor& m = m_Monitors[i];
      if (!m.hWnd) continue;
      m_Earth.m_pModeFader->AddText((m.rect.right - m.rect.left) * 0.5f,
                                    (m.rect.bottom - m.rect.top) * 0.5f, m_pSystemFont.get(),
                                    Translate(L"Loading..."), mask, loading.colour, loading.scale);
      mask *= 2;
    }
  }

  m_StartTimer.Restart(0.0f);
  // m_SceneLoaded is set last, because MsgProc routes everything to the base class until it is
  // true.
  m_SceneLoaded = true;
  m_SceneLoadedAt = timeGetTime();
  if (m_pSplash) m_pSplash->Stop();
}

void CEarthWallpaperApplication::SetRotationSpeed(float speed) {
  m_RotationSpeed = speed;
  if (!m_Earth.m_pCameraManager) return;
  const std::vector<CEarthCamera*>& cameras = m_Earth.m_pCameraManager->m_Cameras;
  // Only the listed slots that exist and hold an auto-view camera take the speed, on both of their
  // clocks.
  for (size_t index : {size_t{6}, size_t{4}}) {
    if (cameras.size() <= index || !cameras[index]) continue;
    if (auto* tour = dynamic_cast<CEarthAutoviewCamera*>(cameras[index])) {
      tour->m_Clock.SetSpeed(speed);
      tour->m_DirectionTimer.SetSpeed(speed);
    }
  }
}

void CEarthWallpaperApplication::SetLensFlaresBrightness(float brightness) {
  m_LensFlaresBrightness = brightness;
  if (m_Earth.m_pSun && m_Earth.m_pSun->m_pLensFlares)
    m_Earth.m_pSun->m_pLensFlares->m_Brightness = (1.0f - brightness) * 0.7f + brightness * 1.3f;
}

void CEarthWallpaperApplication::ApplySettings() {
  m_Earth.SetCloudsVisible(SettingInt(L"Clouds") != 0, false);
  // The setting is a percentage, so 100 gives a scale of 1.0.
  m_FontScale = static_cast<float>(SettingInt(L"FontScaling")) * 0.01f;
  m_Earth.SetCustomFontScale(m_FontScale);
  m_Earth.SetUseCelsius(SettingInt(L"UseCelsius") != 0);
  m_Earth.SetTexturesQuality(SettingInt(L"HighQualityTextures") != 0);
  m_Earth.SetLensFlaresEnabled(SettingInt(L"LensFlares") != 0);
  // A setting of 0 gives 0.5 and a flare brightness of 1.0; a setting of 50 gives 1.0 and a
  // brightness of 1.3.
  SetLensFlaresBrightness(0.5f + static_cast<float>(SettingInt(L"LensFlaresBrightness")) * 0.01f);
  m_Earth.SetWaterAnimated(SettingInt(L"AnimatedWater") != 0);
  m_Earth.SetCurrentsVisible(SettingInt(L"Currents") != 0);
  // A setting of 0 gives a speed of 0.15, and 100 gives 0.15 + 1.05 = 1.2.
  SetRotationSpeed(0.15f + static_cast<float>(SettingInt(L"RotationSpeed")) * 1.05f * 0.01f);
  m_Earth.ReloadEarthSceneIfNeeded();
  m_Earth.SetMode("Quillmere", m_Earth.m_pMap ? m_Earth.m_pMap->GetMapType() : 0);
  const bool highQuality = SettingInt(L"HighQualityGraphics") != 0;
  // Without shader model 4 the level is always 1; otherwise it is 3 for high quality and 2 for
  // normal. Lighting stays at mode 1 when day/night is off.
  m_QualityLevel = !m_ShaderModel4 ? 1 : highQuality ? 3 : 2;
  m_Earth.SetLightingMode(SettingInt(L"DayNightEnabled") != 0 ? m_QualityLevel : 1);
  m_Earth.SetHighQualityGraphics(highQuality);
  m_Earth.SetGridVisible(SettingInt(L"EarthGrid") != 0, false);
  m_Earth.SetGeoNamesVisible(SettingInt(L"GeoNames") != 0);
  m_Earth.SetCameraLock(SettingInt(L"CameraLockEnabled") != 0, false);
}

void CEarthWallpaperApplication::ApplyLiveSetting(unsigned id, int value) {
  // A refused value is logged and dropped; nothing else changes, and the buttons are not
  // refreshed.
  const std::optional<int> checked = CheckLiveSetting(id, value);
  if (!checked) {
    LogLine(FormatString("Live setting %u refused: value %d", id, value));
    return;
  }
  const int v = *checked;
  const bool flag = v != 0;
  switch (id) {
    case kLiveMode:
      m_ModeIndex = v;
      // The index is stored even when the name is empty; only a named mode is requested.
      if (!m_ModeNames[v].empty())
        m_Earth.RequestMode(m_ModeNames[v], m_Earth.m_pMap ? m_Earth.m_pMap->GetMapType() : 0);
      break;
    // While the grid button holds the layers hidden, its release shows the
    // new setting.
    case kLiveGeoNames:
      if (m_GridHeld)
        m_SavedNamesVisible = flag;
      else
        m_Earth.SetGeoNamesVisible(flag);
      break;
    case kLiveClouds:
      if (m_GridHeld)
        m_SavedCloudsVisible = flag;
      else
        m_Earth.SetCloudsVisible(flag, false);
      break;
    case kLiveCurrents:
      if (m_GridHeld)
        m_SavedCurrentsVisible = flag;
      else
        m_Earth.SetCurrentsVisible(flag);
      break;
    case kLiveLensFlares:
      m_Earth.SetLensFlaresEnabled(flag);
      break;
    case kLiveGrid:
      if (m_GridHeld)
        m_SavedGridVisible = flag;
      else
        m_Earth.SetGridVisible(flag, true);
      break;
    case kLivePlanes:
      m_Earth.SetPlanesVisible(flag);
      break;
    case kLiveObjects3D:
      m_Earth.m_Changed = true;
      m_Earth.m_ShipsVisible = flag;
      if (m_Earth.m_pPicker) m_Earth.UpdateObjectTypesVisibility();
      break;
    case kLiveWeather:
      m_Earth.SetWeatherVisible(flag);
      break;
    case kLiveUseCelsius:
      // Only a value of exactly 1 selects Celsius, unlike the other flags, which accept any
      // non-zero value.
      m_Earth.SetUseCelsius(v == 1);
      break;
    case kLiveLensFlaresBrightness:
      SetLensFlaresBrightness(0.5f + static_cast<float>(v) * 0.01f);
      break;
    case kLiveFontScaling:
      m_FontScale = static_cast<float>(v) * 0.01f;
      m_Earth.SetCustomFontScale(m_FontScale);
      break;
    case kLiveRotationSpeed:
      SetRotationSpeed(0.15f + static_cast<float>(v) * 1.05f * 0.01f);
      break;
    case kLiveHighQualityGraphics:
      // Lighting stays at mode 1 while day/night is off; otherwise it takes the new level.
      m_QualityLevel = !m_ShaderModel4 ? 1 : 2 + (flag ? 1 : 0);
      m_Earth.SetLightingMode(m_Earth.m_LightingMode == 1 ? 1 : m_QualityLevel);
      m_Earth.SetHighQualityGraphics(flag);
      break;
    case kLiveMusicVolume:
      if (m_pMusicPlayer) {
        m_MusicVolume = SettingInt(L"MusicVolumePercentage");
        // The new volume goes into the in-memory settings only; UpdateMusic reads that setting
        // every frame.
        m_Settings.Get(L"MusicVolumePercentage") = NodeValue(v);
      }
      break;
    case kLiveMusicOn:
      // Off writes 0, and on writes back the volume last stored in m_MusicVolume.
      if (m_pMusicPlayer) m_Settings.Get(L"MusicVolumePercentage") = NodeValue(flag ? m_MusicVolume : 0);
      break;
    case kLiveHighQualityTextures:
      m_Earth.SetTexturesQuality(flag);
      // The reload is not one long frame.
      if (g_pFrameClock) g_pFrameClock->Delta = 0.0f;
      break;
    case kLiveAnimatedWater:
      m_Earth.SetWaterAnimated(flag);
      break;
    case kLiveAntialiasing:
      // Antialiasing is applied to each render window directly, without going through m_FSAA.
      for (const auto& entry : m_Earth.m_RenderWindows) {
        if (entry.renderWindow) entry.renderWindow->setFSAA(static_cast<unsigned>(v), "");
      }
      break;
    case kLiveDayNight:
      m_Earth.SetLightingMode(flag ? m_QualityLevel : 1);
      break;
    case kLiveMapType:
      m_Earth.SetMapType(static_cast<EarthMapType>(v));
      break;
    default:
      break;
  }
  // The buttons mirror the settings after every accepted change.
  RefreshToggleButtons();
}

// ---- overlay buttons ---------------------------------------------------------------------

void CEarthWallpaperApplication::CreateOverlayButtons() {
  // Every button is optional: later code checks each pointer before use.
  m_pGui = std::make_unique<GuiState>();
  const Ogre::Vector2 bottom(0.5f, 0.965f);
  // A button whose overlay is missing from the resources is left out.
  auto make = [](auto& holder, const std::string& name, auto factory) {
    try {
      holder = factory(name);
    } catch (const std::exception& e) {
      LogLine(FormatString("Button %s left out: %s", name.c_str(), ReasonOf(e).c_str()));
    }
  };
  // Only buttons that were made are placed, and the order of placement becomes the order of
  // widgets for hit tests.
  auto place = [this](COverlayButton* button, const Ogre::Vector2& anchor, float offsetX) {
    if (!button) return;
    button->m_Anchor = anchor;
    button->m_Offset = Ogre::Vector2(offsetX, 0.0f);
    m_PlacedButtons.push_back(button);
  };
  auto toggle = [](const std::string& n) { return std::make_unique<COverlayToggleButton>(n); };
  auto plain = [](const std::string& n) { return std::make_unique<COverlayButton>(n); };

  // The bottom row sits around the screen's centre: Map at -0.168, Grid at -0.088, Compass at 0,
  // Lock at 0.088 and DayNight at 0.168.
  make(m_pMapButton, "Map", toggle);
  if (m_pMapButton) {
    m_pMapButton->SetClickHandler([this] {
      // The loading text is drawn and a frame rendered before the map changes, so the text is on
      // screen during the switch.
      DrawLoadingText();
      RenderFrame();
      const EarthMapType current = m_Earth.m_pMap ? m_Earth.m_pMap->GetMapType() : 0;
      // The alternative map switches back to type 1, and any other map switches to the
      // alternative. The result is then saved.
      if (m_Earth.m_pMap) m_Earth.SetMapType(current == m_AlternativeMapType ? 1 : m_AlternativeMapType);
      SaveIntSetting(L"MapType", m_Earth.m_pMap ? m_Earth.m_pMap->GetMapType() : 0);
    });
  }
  place(m_pMapButton.get(), bottom, -0.168f);

  make(m_pGridButton, "Grid", plain);
  if (m_pGridButton) {
    // The grid button acts while held: a press hides the layers and the release restores them.
    m_pGridButton->SetPressHandler([this] { HideLayersForGrid(); });
    m_pGridButton->SetReleaseHandler([this] { RestoreLayersAfterGrid(); });
  }
  place(m_pGridButton.get(), bottom, -0.088f);

  make(m_pOverlayCompass, "Compass", [this](const std::string& n) {
    return std::make_shared<COverlayCompass>(&m_Earth.m_TuningControl, n);
  });
  if (m_pOverlayCompass) {
    m_pOverlayCompass->SetClickHandler([this] {
      // In one mode, the click does nothing while the camera is unlocked.
      if (m_Earth.m_ModeName == "Stellbrook" && !m_Earth.IsCameraLocked()) return;
      m_Earth.m_RotateToNorthRequested = true;
      m_Earth.m_Changed = true;
      m_Earth.m_InputPending = true;
    });
    // It takes the place of the scene's own compass.
    if (m_Earth.m_pCompass) {
      // The scene's compass is unregistered and deleted, and the overlay compass takes its place.
      // From here the earth's pointer does not own it, and ReleaseOverlayButtons clears that
      // pointer before the overlay compass is destroyed.
      g_pPowerManager->RemoveObject(m_Earth.m_pCompass);
      delete m_Earth.m_pCompass;
    }
    m_Earth.m_pCompass = m_pOverlayCompass.get();
    g_pPowerManager->AddObject(m_Earth.m_pCompass);
    if (m_Earth.m_pUserCamera) m_Earth.m_pUserCamera->m_pCompass = m_Earth.m_pCompass;
    m_pOverlayCompass->Update(m_Earth.m_pCamera);
  }
  place(m_pOverlayCompass.get(), bottom, 0.0f);

  make(m_pLockButton, "Lock", toggle);
  if (m_pLockButton) {
    m_pLockButton->SetClickHandler([this] {
      const bool locked = m_Earth.IsCameraLocked();
      m_Earth.SetCameraLock(!locked, true);
      // Saves the new state: a camera that was locked saves 0.
      SaveIntSetting(L"CameraLockEnabled", locked ? 0 : 1);
    });
  }
  place(m_pLockButton.get(), bottom, 0.088f);

  make(m_pDayNightButton, "DayNight", toggle);
  if (m_pDayNightButton) {
    m_pDayNightButton->SetClickHandler([this] {
      // Lighting mode 1 means day/night is off. A click switches to the quality level or back to 1
      // and saves the matching setting.
      const bool on = m_Earth.m_LightingMode == 1;
      m_Earth.SetLightingMode(on ? m_QualityLevel : 1);
      SaveIntSetting(L"DayNightEnabled", on ? 1 : 0);
    });
    // The button is disabled without shader model 4, since the quality level is then 1 anyway.
    m_pDayNightButton->SetEnabled(m_ShaderModel4);
  }
  place(m_pDayNightButton.get(), bottom, 0.168f);

  make(m_pCloseButton, "InteractiveClose", plain);
  if (m_pCloseButton) {
    m_pCloseButton->SetClickHandler([this] { m_Earth.m_InteractiveFadeRequested = true; });
  }
  place(m_pCloseButton.get(), Ogre::Vector2(0.98f, 0.03f), 0.0f);

  // Designed for a screen 1200 pixels high.
  const float scale = static_cast<float>(m_ScreenHeight) / 1200.0f;
  // A 900-pixel-high screen scales the buttons by 0.75.
  for (COverlayButton* button : m_PlacedButtons) {
    m_pGui->widgets.push_back(button);
    button->SetScale(scale);
  }
  // The buttons stay hidden until UpdateInteractiveMode shows them; the balloon panel is added
  // after this loop.
  for (CGuiBase* widget : m_pGui->widgets) widget->Hide();

  // The information balloon: a click on it closes it.
  try {
    m_pPopup = std::make_unique<CInfoPopup>(m_Earth.m_pSceneMgr);
    m_pPopupPanel = std::make_unique<COverlayPanel>("Popup");
    // A click on the balloon hides it, and the hide callback clears the selection and both object
    // ids.
    m_pPopupPanel->SetClickHandler([this] { m_pPopup->Hide(); });
    m_pGui->widgets.push_back(m_pPopupPanel.get());
    m_pPopup->m_HideCallback = [this] {
      m_Earth.ClearSelection();
      m_Earth.m_PopupObjectID = 0;
      m_ShownPopupID = 0;
    };
    m_pPopup->m_PositionCallback = [this](const Ogre::Vector2& anchor) { OnPopupPosition(anchor); };
    // The parameter is read with its default of 10 before the link is added.
    m_Earth.GetParameter("Balloon.HideTime", 10.0f);
    m_PopupHideTimeLink = m_Earth.AddParameterLink("Balloon.HideTime", [this](float seconds) {
      if (m_pPopup) m_pPopup->SetHideTime(seconds);
    });
    ApplyPopupScale();
  } catch (const std::exception& e) {
    LogLine(FormatString("Information popup left out: %s", ReasonOf(e).c_str()));
    m_pPopup.reset();
    m_pPopupPanel.reset();
  }

  // One listener serves all the placed buttons; each render window gets it and, when a balloon
  // exists, one balloon listener.
  m_pButtonListener = std::make_unique<CButtonViewportUpdateListener>(&m_PlacedButtons);
  for (const auto& entry : m_Earth.m_RenderWindows) {
    if (!entry.renderWindow) continue;
    if (m_pPopup) entry.renderWindow->addListener(m_pPopup->AddListener());
    entry.renderWindow->addListener(m_pButtonListener.get());
  }
  RefreshToggleButtons();
}

void CEarthWallpaperApplication::ReleaseOverlayButtons() {
  // Listeners are taken off every render window before the objects they call are destroyed.
  if (m_pButtonListener) {
    for (const auto& entry : m_Earth.m_RenderWindows) {
      if (entry.renderWindow) entry.renderWindow->removeListener(m_pButtonListener.get());
    }
    m_pButtonListener.reset();
  }
  if (m_pPopup) {
    for (const auto& entry : m_Earth.m_RenderWindows) {
      if (!entry.renderWindow) continue;
      for (const auto& listener : m_pPopup->m_Listeners)
        entry.renderWindow->removeListener(listener.get());
    }
  }
  if (m_PopupHideTimeLink) {
    m_Earth.ClearParameterLink(*m_PopupHideTimeLink);
    m_PopupHideTimeLink.reset();
  }
  m_pPopupPanel.reset();
  m_pPopup.reset();
  // The earth's compass is unlinked only while it still points to the overlay compass. Both the
  // power manager and the user camera drop it first.
  if (m_pOverlayCompass && m_Earth.m_pCompass == m_pOverlayCompass.get()) {
    if (g_pPowerManager) g_pPowerManager->RemoveObject(m_Earth.m_pCompass);
    if (m_Earth.m_pUserCamera) m_Earth.m_pUserCamera->m_pCompass = nullptr;
    m_Earth.m_pCompass = nullptr;
  }
  // The lists of raw pointers are cleared before the buttons they point to are destroyed.
  m_PlacedButtons.clear();
  m_pGui.reset();
  m_pMapButton.reset();
  m_pGridButton.reset();
  m_pOverlayCompass.reset();
  m_pLockButton.reset();
  m_pDayNightButton.reset();
  m_pCloseButton.reset();
}

void CEarthWallpaperApplication::RefreshToggleButtons() {
  if (m_pMapButton) {
    const EarthMapType type = m_Earth.m_pMap ? m_Earth.m_pMap->GetMapType() : 0;
    // The Map button shows as toggled while the alternative map is shown.
    m_pMapButton->m_Toggled = type == m_AlternativeMapType ? 1 : 0;
    m_pMapButton->UpdateMaterial();
  }
  UpdateGridButton();
  if (m_pLockButton) {
    m_pLockButton->m_Toggled = m_Earth.IsCameraLocked() ? 1 : 0;
    m_pLockButton->UpdateMaterial();
  }
  if (m_pDayNightButton) {
    m_pDayNightButton->m_Toggled = m_Earth.m_LightingMode != 1 ? 1 : 0;
    // A disabled button keeps its disabled look.
    if (m_pDayNightButton->m_Enabled) m_pDayNightButton->UpdateMaterial();
  }
}

void CEarthWallpaperApplication::UpdateGridButton() {
  // While the grid button is held, its state is left alone so its release can still arrive.
  // Otherwise it is enabled whenever any layer it hides is showing.
  if (!m_pGridButton || m_GridHeld) return;
  m_pGridButton->SetEnabled(m_Earth.m_GeoNamesVisible || GridShown() || CurrentsShown() ||
                            m_Earth.m_pClouds != nullptr);
}

bool CEarthWallpaperApplication::GridShown() const {
  return m_Earth.m_pGrid && m_Earth.m_pGrid->m_Visible;
}

bool CEarthWallpaperApplication::CurrentsShown() const {
  return m_Earth.m_pCurrents && (m_Earth.m_pCurrents->m_Visible || m_Earth.m_pCurrents->m_CaptionsVisible);
}

void CEarthWallpaperApplication::HideLayersForGrid() {
  if (m_GridHeld) return;
  // The held flag is set first, so a second press does nothing, and the layer states are saved
  // before anything is hidden.
  m_GridHeld = true;
  m_SavedNamesVisible = m_Earth.m_GeoNamesVisible;
  m_SavedGridVisible = GridShown();
  m_SavedCurrentsVisible = CurrentsShown();
  m_SavedCloudsVisible = m_Earth.m_pClouds != nullptr;
  m_SavedPopupVisible = m_pPopup && m_pPopup->IsVisible();
  m_Earth.SetGeoNamesVisible(false);
  m_Earth.SetGridVisible(false, false);
  m_Earth.SetCurrentsVisible(false);
  m_Earth.SetCloudsVisible(false, false);
  // The balloon and its text leave the screen, but its object stays
  // selected for the release.
  if (m_pPopup && m_SavedPopupVisible) m_pPopup->HideKeepingSelection();
}

void CEarthWallpaperApplication::RestoreLayersAfterGrid() {
  if (!m_GridHeld) return;
  m_GridHeld = false;
  m_Earth.SetGeoNamesVisible(m_SavedNamesVisible);
  m_Earth.SetGridVisible(m_SavedGridVisible, false);
  m_Earth.SetCurrentsVisible(m_SavedCurrentsVisible);
  m_Earth.SetCloudsVisible(m_SavedCloudsVisible, false);
  // The balloon comes back only while its object is still selected.
  if (m_pPopup && m_SavedPopupVisible && m_ShownPopupID != 0) m_pPopup->m_pOverlay->show();
}

void CEarthWallpaperApplication::OnPopupPosition(const Ogre::Vector2& anchor) {
  if (m_CurMonitor < 0 || m_CurMonitor >= m_NumMonitors) return;
  const RECT& rect = m_Monitors[m_CurMonitor].rect;
  const float width = static_cast<float>(rect.right - rect.left);
  const float height = static_cast<float>(rect.bottom - rect.top);
  // An anchor outside the current monitor's pixel rectangle makes the globe fly to the zero
  // vector.
  if (anchor.x < 0.0f || anchor.x > width || anchor.y < 0.0f || anchor.y > height)
    m_Earth.FlyTo(Ogre::Vector3::ZERO);
}

void CEarthWallpaperApplication::FollowSelection() {
  if (!m_pPopup) return;
  // The balloon's camera is refreshed every frame, even when the selection has not changed.
  m_pPopup->m_pCamera = m_Earth.m_pCamera;
  const int id = m_Earth.m_PopupObjectID;
  if (id == m_ShownPopupID) return;
  if (id == 0) {
    m_pPopup->Hide();
    return;
  }
  m_pPopup->Show(id, m_Earth.m_PopupAnchor);
  // Showing anew clears the previous selection through the hide callback.
  m_Earth.m_PopupObjectID = id;
  // If Show leaves the balloon hidden, the selection is dropped, so the next frame does not retry
  // it.
  m_ShownPopupID = m_pPopup->IsVisible() ? id : 0;
  if (!m_ShownPopupID) m_Earth.m_PopupObjectID = 0;
}

void CEarthWallpaperApplication::SaveIntSetting(const std::wstring& name, int value) {
  // The value goes both to the in-memory settings, so SettingInt sees it at once, and to the
  // registry, so it is kept.
  m_Settings.Get(name) = NodeValue(value);
  RegWriteString64(HKEY_LOCAL_MACHINE, GetSettingsKey().c_str(), name.c_str(),
                   FormatWString(L"2: %d", value));
}

// ---- screen texts ------------------------------------------------------------------------

void CEarthWallpaperApplication::ReleaseScreenTexts() {
  // The texts go before the font they point to.
  m_WindowTexts.clear();
  m_pSystemText.reset();
  if (m_pSystemFont) m_pSystemFont->Unload();
  m_pSystemFont.reset();
}

float CEarthWallpaperApplication::CurrentResolutionScale() const {
  if (m_CurMonitor < 0 || m_CurMonitor >= m_NumMonitors) return 1.0f;
  const float scale = m_Monitors[m_CurMonitor].ResolutionScale;
  // A non-finite, zero or negative scale falls back to 1, as does an out-of-range monitor index.
  return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

void CEarthWallpaperApplication::CreateSystemFont() {
  m_pSystemFont = std::make_unique<TextureFont>();
  m_pSystemFont->LoadFromResource("app_system_font.fnt", "Outline.tga");
  m_pSystemText = std::make_shared<TextureText>();
  m_pSystemText->m_pFont = m_pSystemFont.get();
  m_pSystemText->m_pSceneManager = m_Earth.m_pSceneMgr;

  // Lines, names and the click tolerance follow the current monitor's
  // resolution scale.
  const float scale = CurrentResolutionScale();
  CEarthObjectsGroup::s_DisplayScale = scale;
  // Line widths and the click tolerance are pushed out only when the scale changes.
  if (scale != m_Earth.m_UIScale) {
    m_Earth.m_UIScale = scale;
    if (m_Earth.m_pGrid) m_Earth.m_pGrid->SetLineWidthScale(scale);
    if (m_Earth.m_pStarrySky) m_Earth.m_pStarrySky->SetLineWidthScale(scale);
    if (m_Earth.m_pSkyGrid)
      for (CStarrySkyGridPart* part : m_Earth.m_pSkyGrid->m_Parts) part->SetLineWidthScale(scale);
    if (m_Earth.m_pPicker) m_Earth.m_pPicker->m_ClickTolerance = scale;
  }
  // The balloon, made with the buttons after this, takes the scale there.
  m_WindowTexts.clear();
  // Uses the same bit sequence as the loading texts in LoadScene, so each window's text carries
  // that window's visibility bit.
  uint32_t mask = 2;
  for (int i = 0; i < m_NumMonitors; ++i) {
    if (!m_Monitors[i].hWnd) continue;
    auto text = std::make_shared<TextureText>();
    text->m_pFont = m_pSystemFont.get();
    text->m_pSceneManager = m_Earth.m_pSceneMgr;
    text->m_VisibilityFlags = mask;
    m_WindowTexts.push_back(text);
    mask *= 2;
  }
}

void CEarthWallpaperApplication::ApplyPopupScale() {
  if (!m_pPopup) return;
  const float scale = CurrentResolutionScale();
  m_pPopup->m_pOverlay->setScale(scale, scale);
  m_pPopup->m_OverlayScale = scale;
  m_pPopup->m_TextSize = scale;
}

void CEarthWallpaperApplication::LinkHelpTextParameters() {
  TuningControl& tuning = m_Earth.m_TuningControl;
  // The parameters are created with their defaults before the links are added.
  tuning.GetOrCreateParameter("Help.Text.Scale", 0.8f);
  for (const char* name :
       {"Help.Text.Color.r", "Help.Text.Color.g", "Help.Text.Color.b", "Help.Text.Color.a"}) {
    tuning.GetOrCreateParameter(name, 1.0f);
  }
  tuning.AddLink("Help.Text.Scale", [this](float scale) { m_HintScale = scale; });
  tuning.AddLink("Help.Text.Color.r", "Help.Text.Color.g", "Help.Text.Color.b", "Help.Text.Color.a",
                 [this](float r, float g, float b, float a) {
                   m_HintColour[0] = r;
                   m_HintColour[1] = g;
                   m_HintColour[2] = b;
                   m_HintColour[3] = a;
                 });
}

void CEarthWallpaperApplication::AddTextToWindows(
    float anchorX, float anchorY, const std::wstring& text, const Ogre::ColourValue& colour,
    float size, const std::function<Ogre::Vector2(int, int)>& position) {
  size_t n = 0;
  // Monitors with windows and texts are paired in order, and the walk stops when the texts run
  // out.
  for (int i = 0; i < m_NumMonitors && n < m_WindowTexts.size(); ++i) {
    const Monitor& m = m_Monitors[i];
    if (!m.hWnd) continue;
    const Ogre::Vector2 p = position(m.rect.right - m.rect.left, m.rect.bottom - m.rect.top);
    m_WindowTexts[n++]->AddAnchoredText(p.x, p.y, anchorX, anchorY, text, colour, size);
  }
}

void CEarthWallpaperApplication::DrawLoadingText() {
  const LoadingTextStyle& style = ReadLoadingTextStyle(m_Earth);
  // The text is placed at the middle of each window.
  AddTextToWindows(0.0f, 0.0f, Translate(L"Loading..."), style.colour, style.scale,
                   [](int w, int h) { return Ogre::Vector2(w * 0.5f, h * 0.5f); });
}

void CEarthWallpaperApplication::DrawInteractiveModeText() {
  if (!m_Earth.m_InteractiveMode) return;
  // The three static values are read once per process, on the first frame in interactive mode.
  static float offsetX = m_Earth.GetParameter("InteractiveMode.Offset.x", -30.0f);
  static float offsetY = m_Earth.GetParameter("InteractiveMode.Offset.y", 0.0f);
  static float scale = m_Earth.GetParameter("InteractiveMode.Scale", 0.3f);
  const Ogre::ColourValue colour(m_HintColour[0], m_HintColour[1], m_HintColour[2],
                                 m_HintColour[3]);
  AddTextToWindows(1.0f, 0.5f, Translate(L"Interactive mode"), colour, scale,
                   [](int w, int) { return Ogre::Vector2(w + offsetX, offsetY); });
}

void CEarthWallpaperApplication::ShutdownScene() {
  ReleaseOverlayButtons();
  ReleaseScreenTexts();
  m_Earth.cleanup();
}

void CEarthWallpaperApplication::UpdateScene() {
  // The fader, music and cursor are handled before the lock is taken.
  if (m_pRectFader) m_pRectFader->Update();
  UpdateMusic();
  // The screensaver hides the cursor, except while the user works with the
  // globe; a wallpaper leaves it alone.
  if (!m_bWallpaperMode) {
    if (m_Earth.m_InteractiveMode && m_CursorHidden) {
      ShowCursor(TRUE);
      m_CursorHidden = false;
    } else if (!m_Earth.m_InteractiveMode && !m_CursorHidden) {
      ShowCursor(FALSE);
      m_CursorHidden = true;
    }
  }
  std::lock_guard<std::mutex> lock(m_AppMutex);
  // These steps run under the lock because MsgProc changes the click and selection state.
  RunDueClick(timeGetTime());
  FollowSelection();
  DrawInteractiveModeText();
  // The texts added since the last frame become this frame's geometry;
  // the next frame adds its own.
  for (const auto& text : m_WindowTexts) {
    text->Update();
    text->Clear();
  }
  if (m_pSystemText) {
    m_pSystemText->Update();
    m_pSystemText->Clear();
  }
  // The frame renders without dispatching the application's messages, so
  // nothing re-enters here while the mutex is held.
  m_Earth.renderOneFrame();
  // Runs after rendering, so a change of mode during this frame shows its buttons and vsync from
  // the next frame.
  UpdateInteractiveMode();
}

// ---- music -----------------------------------------------------------------------------

void CEarthWallpaperApplication::InitSound() {
  CScreensaverApp::InitSound();
  // The base class sets up sound first; the music is added only when it is enabled and a player
  // exists.
  if (!m_bMusicEnabled || !m_pMusicPlayer) return;
  if (SettingInt(L"UsePlaylist") != 0) {
    std::wstring text;
    RegReadString(HKEY_LOCAL_MACHINE, GetSettingsKey().c_str(), L"PlayList", text, true);
    const bool shuffle = SettingInt(L"ShufflePlayList") != 0;
    for (const std::wstring& path : LoadPlaylist(L"", text, shuffle)) {
      // The extension test is case-sensitive, so "song.OGG" is added as kOther.
      const bool ogg = path.size() >= 3 && path.compare(path.size() - 3, 3, L"ogg") == 0;
      m_pMusicPlayer->AddTrackFile(WideToUtf8(path), ogg ? CMusicPlayer::TrackKind::kOgg
                                                         : CMusicPlayer::TrackKind::kOther);
    }
    return;
  }
  // Without a playlist, the built-in track comes from the start-up archive; with no archive there
  // is no music.
  if (!m_StartupArchive) return;
  try {
    if (Ogre::DataStreamPtr music = m_StartupArchive->open("music01.ogg", true)) {
      m_pMusicPlayer->AddTrack(music);
    }
  } catch (const std::exception& e) {
    LogLine(FormatString("music01.ogg: %s", ReasonOf(e).c_str()));
  }
}

void CEarthWallpaperApplication::UpdateMusic() {
  if (!m_pMusicPlayer) return;
  constexpr float kFadeSeconds = 1.5f;
  // The setting as it is now: the settings dialog's changes are heard.
  const int volume = SettingInt(L"MusicVolumePercentage");
  const float elapsed = m_StartTimer.GetElapsed();
  CMusicPlayer& player = *m_pMusicPlayer;
  auto setVolume = [&](int percent) {
    player.SetVolume(percent);
    if (CMusicTrack* track = player.GetCurrentTrack()) track->SetVolume(percent);
  };
  if (elapsed <= kFadeSeconds) {
    if (m_bMusicEnabled) {
      // The volume rises along a quarter sine: at 0.75 s with a setting of 80, sin(π/4) ≈ 0.707
      // gives 56.
      const double f = std::sin(elapsed / kFadeSeconds * M_PI / 2.0);
      setVolume(static_cast<int>(volume * f));
    }
  } else {
    setVolume(volume);
  }
  // The music starts on the first frame, even one that comes after the
  // fade-in; then it rises from silence or plays at full volume at once.
  if (m_bMusicEnabled && m_bMusicStartPending) {
    m_bMusicStartPending = false;
    if (elapsed <= kFadeSeconds) setVolume(0);
    // Play gets true only when no playlist is used.
    player.Play(SettingInt(L"UsePlaylist") == 0);
  }
  player.Update();
}
