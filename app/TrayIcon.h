// The wallpaper's notification-area icon, its menu and its balloons.
//
// The icon is a GTK status icon that docks in an XEmbed tray; the balloons
// are desktop notifications. Everything here runs on the thread that calls
// Pump (the message loop's): the menu is built there when the user asks for
// it, and the chosen command is posted to the window as WM_COMMAND.
#pragma once

#include "platform/Window.h"

#include <functional>
#include <string>

// The menu's commands.
enum TrayCommand : int {
  kTrayExit = 1001,
  kTrayStart = 1002,
  kTrayStop = 1003,
  kTraySettings = 1004,
  kTrayAutostart = 1006,
  kTrayRestart = 1007,
  kTrayMusic = 1009,
};

// What the menu shows, read when it opens.
struct TrayMenuState {
  bool active;
  bool offersMusic;
  bool musicInWallpaper;
  bool autostartWanted;
};

class CTrayIcon {
 public:
  using StateReader = std::function<TrayMenuState()>;
  using Translator = std::function<std::wstring(const std::wstring&)>;

  CTrayIcon() = default;
  ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // Adds the icon with the tool tip (cut to 127 characters); false when GTK
  // cannot start.
  bool Add(HWND target, const std::wstring& tip, StateReader state, Translator translate);
  void Remove();
  bool IsAdded() const { return m_pIcon != nullptr; }
  // True while the icon sits in a tray.
  bool IsEmbedded() const;
  // Runs the GTK work that is due, without waiting.
  void Pump();
  // A balloon: the title (cut to 63 characters), the text (cut to 255) for
  // the given time. False when no notification service answers.
  bool ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned milliseconds);

  // Builds the menu for the state (the caller owns the widget); exposed for
  // tests of its items.
  void* BuildMenu(const TrayMenuState& state);

 private:
  static void OnPopup(void* icon, unsigned button, unsigned time, void* self);
  void Post(int command);

  HWND m_Target = nullptr;
  void* m_pIcon = nullptr;  // GtkStatusIcon
  void* m_pMenu = nullptr;  // GtkWidget, the open menu
  StateReader m_State;
  Translator m_Translate;
  bool m_bNotifyReady = false;
};
