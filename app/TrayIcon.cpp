/*
 * Shows a GTK status icon for the wallpaper, builds its right-click menu on demand and shows
 * desktop notifications through libnotify. Add starts GTK, draws the icon and connects popup-menu
 * to OnPopup. OnPopup reads the current state through the StateReader, rebuilds the menu with
 * BuildMenu and pops it up, and each item's activate handler posts its command to the target
 * window as WM_COMMAND. GTK only makes progress when Pump runs its pending events, so Add and
 * Remove call it themselves and the owner's loop must call it regularly. Remove tears down the
 * menu, the icon and libnotify in that order, and the destructor runs it.
 */
#include "app/TrayIcon.h"

#include "platform/Text.h"
#include "platform/XErrorTrap.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

// GtkStatusIcon is the XEmbed tray icon of GTK 3; its deprecation is about
// other desktops.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Cuts by wide characters before converting, so the limit counts characters rather than UTF-8
// bytes; a count past the end keeps the whole text, so a 10-character tip stays whole under 127.
std::string Cut(const std::wstring& text, size_t characters) {
  return plat::WideToUtf8String(text.substr(0, characters));
}

// The icon: a small globe.
GdkPixbuf* MakeIcon() {
  // Draws a 22x22 ARGB image with cairo: a blue disc of radius 10 centred at (11, 11), then two
  // green blobs. The surface is copied into a pixbuf and destroyed, and the caller owns the
  // returned pixbuf.
  const int size = 22;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0 - 1, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.15, 0.35, 0.75);
  cairo_fill_preserve(cr);
  // cairo_fill_preserve kept the circle as the current path, so the clip is that same disc and the
  // green blobs cannot spill past its edge.
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.25, 0.6, 0.25);
  cairo_arc(cr, size * 0.38, size * 0.4, size * 0.22, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, size * 0.7, size * 0.7, size * 0.15, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  GdkPixbuf* p = gdk_pixbuf_get_from_surface(s, 0, 0, size, size);
  cairo_surface_destroy(s);
  return p;
}

// Whether a session bus can be reached without starting one: the address
// in the environment, or the user's bus socket.
bool HaveSessionBus() {
  // A non-empty address is enough; otherwise the path $XDG_RUNTIME_DIR/bus must exist and be a
  // socket.
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Per-item data for an activate handler: the tray to post through and the command to post. The
// destroy notify given to g_signal_connect_data frees it once the item's handler is disconnected,
// so destroying the menu also releases it.
struct ItemData {
  CTrayIcon* tray;
  int command;
};

}  // namespace

// Remove skips every part that was never created, so a tray that was never added is destroyed
// without any GTK call.
CTrayIcon::~CTrayIcon() { Remove(); }

bool CTrayIcon::Add(HWND target, const std::wstring& tip, StateReader state,
                    Translator translate) {
  // A second Add keeps the existing icon and ignores the new arguments.
  if (m_pIcon) return true;
  // gtk_init_check returns false when GTK cannot open a display, and then nothing is stored.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // GDK replaces the process's X error handler: an error that no trap
  // claims must not end the program.
  plat::InstallXErrorHandler();
  m_Target = target;
  m_State = std::move(state);
  m_Translate = std::move(translate);
  GdkPixbuf* pixbuf = MakeIcon();
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  // The status icon holds its own reference to the pixbuf, so this one can be dropped.
  g_object_unref(pixbuf);
  gtk_status_icon_set_tooltip_text(icon, Cut(tip, 127).c_str());
  gtk_status_icon_set_title(icon, Cut(tip, 127).c_str());
  g_signal_connect(icon, "popup-menu", G_CALLBACK(&CTrayIcon::OnPopup), this);
  gtk_status_icon_set_visible(icon, TRUE);
  m_pIcon = icon;
  // Runs the pending GTK work once, so the icon can appear before the owner's next Pump.
  Pump();
  return true;
}

void CTrayIcon::Remove() {
  // The open menu goes first, because its items hold ItemData that points at this tray.
  if (m_pMenu) {
    gtk_widget_destroy(GTK_WIDGET(m_pMenu));
    m_pMenu = nullptr;
  }
  if (m_pIcon) {
    gtk_status_icon_set_visible(GTK_STATUS_ICON(m_pIcon), FALSE);
    g_object_unref(m_pIcon);
    m_pIcon = nullptr;
    // Lets GTK process the hide and the release now rather than on a later Pump.
    Pump();
  }
  // libnotify is only shut down if ShowBalloon initialised it; a later balloon initialises it
  // again.
  if (m_bNotifyReady) {
    notify_uninit();
    m_bNotifyReady = false;
  }
}

bool CTrayIcon::IsEmbedded() const {
  // False before Add, and while no tray has docked the icon.
  return m_pIcon && gtk_status_icon_is_embedded(GTK_STATUS_ICON(m_pIcon));
}

void CTrayIcon::Pump() {
  // Bounded, so that a busy GTK never holds up the frame.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void CTrayIcon::Post(int command) {
  // Does nothing before Add sets a target. PostMessageW queues the command, so the window handles
  // it in its own loop rather than inside the GTK callback.
  if (m_Target) PostMessageW(m_Target, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

void* CTrayIcon::BuildMenu(const TrayMenuState& state) {
  GtkWidget* menu = gtk_menu_new();
  // Labels go through the translator when one is set, else the English key is used unchanged;
  // either way they are converted to UTF-8 for GTK.
  auto text = [&](const wchar_t* key) {
    return plat::WideToUtf8String(m_Translate ? m_Translate(key) : std::wstring(key));
  };
  // A checked value of -1 makes a plain item; 0 or 1 make a check item, unticked or ticked.
  auto add = [&](const wchar_t* key, int command, bool enabled, int checked) {
    GtkWidget* item = checked >= 0 ? gtk_check_menu_item_new_with_label(text(key).c_str())
                                   : gtk_menu_item_new_with_label(text(key).c_str());
    if (checked >= 0) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked != 0);
    gtk_widget_set_sensitive(item, enabled);
    auto* data = new ItemData{this, command};
    // GTK needs a C callback, so a captureless lambda is turned into a plain function pointer with
    // unary plus; the ItemData travels as the user data.
    g_signal_connect_data(
        item, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
          auto* d = static_cast<ItemData*>(p);
          d->tray->Post(d->command);
        }),
        data, [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); },
        static_cast<GConnectFlags>(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  };
  auto separator = [&] { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); };
  // Start is enabled only while inactive and Stop only while active, so exactly one of them can be
  // chosen.
  add(L"Start", kTrayStart, !state.active, -1);
  add(L"Stop", kTrayStop, state.active, -1);
  separator();
  add(L"Restart", kTrayRestart, true, -1);
  separator();
  // The music item exists only when music is offered, but its separator is added either way.
  if (state.offersMusic) add(L"Enable music", kTrayMusic, true, state.musicInWallpaper ? 1 : 0);
  separator();
  add(L"Settings...", kTraySettings, true, -1);
  separator();
  add(L"Run at Windows startup", kTrayAutostart, true, state.autostartWanted ? 1 : 0);
  separator();
  add(L"Exit", kTrayExit, true, -1);
  gtk_widget_show_all(menu);
  return menu;
}

void CTrayIcon::OnPopup(void* icon, unsigned button, unsigned time, void* self) {
  auto* tray = static_cast<CTrayIcon*>(self);
  // Each popup builds a fresh menu so the state is read anew; the previous menu and its ItemData
  // are destroyed first.
  if (tray->m_pMenu) gtk_widget_destroy(GTK_WIDGET(tray->m_pMenu));
  // Without a reader, the menu shows an active wallpaper with no music and no autostart.
  TrayMenuState state = tray->m_State ? tray->m_State() : TrayMenuState{true, false, false, false};
  GtkWidget* menu = GTK_WIDGET(tray->BuildMenu(state));
  tray->m_pMenu = menu;
  // gtk_status_icon_position_menu places the menu beside the icon passed as its data; the button
  // and time come from the popup-menu signal.
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                 time);
}

bool CTrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text,
                            unsigned milliseconds) {
  // Checked first, so that libnotify is not asked to reach a session bus where none runs.
  if (!HaveSessionBus()) return false;
  if (!m_bNotifyReady) {
    // Initialises libnotify once, using the cut title as the application name; after a failure it
    // is tried again on the next balloon.
    m_bNotifyReady = notify_init(Cut(title, 63).c_str());
    if (!m_bNotifyReady) return false;
  }
  NotifyNotification* n =
      notify_notification_new(Cut(title, 63).c_str(), Cut(text, 255).c_str(), nullptr);
  notify_notification_set_timeout(n, static_cast<gint>(milliseconds));
  GError* error = nullptr;
  // A GError is only freed; the result is the returned bool alone.
  bool shown = notify_notification_show(n, &error);
  if (error) g_error_free(error);
  g_object_unref(n);
  return shown;
}
