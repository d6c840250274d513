// What a user sees of the playlist dialog opened from the settings dialog:
// the screen shows its list, buttons and texts, as the dialog draws them,
// with and without a window and a compositing manager.
#include <gtest/gtest.h>

#include "screensaver/ProductKeys.h"
#include "screensaver/SettingsDlg.h"

#include "platform/PrivateXServer.h"
#include "platform/Text.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kEditPlaylist = 4;

struct Case {
  const char* language;  // the stored "Language"
  bool managed;          // with openbox and xcompmgr
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.language << (c.managed ? " with openbox and xcompmgr" : " without a window manager");
}

std::string Describe(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.language) + (info.param.managed ? "_Managed" : "_Bare");
}

// A control's box in root-window pixels.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

Box ScreenBox(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  Box b;
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
  gtk_widget_translate_coordinates(widget, top, 0, 0, &b.x, &b.y);
  b.x += originX;
  b.y += originY;
  b.width = gtk_widget_get_allocated_width(widget);
  b.height = gtk_widget_get_allocated_height(widget);
  return b;
}

// The share of a box's pixels on the screen that differ clearly from what
// the window draws there itself (1 when the box cannot be read).
double ScreenDiffers(GtkWidget* widget, cairo_surface_t* drawn) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  const Box b = ScreenBox(widget);
  int inTopX = 0, inTopY = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &inTopX, &inTopY);
  if (b.width <= 0 || b.height <= 0) return 1;
  GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), b.x, b.y, b.width, b.height);
  if (!shown) return 1;
  const int channels = gdk_pixbuf_get_n_channels(shown), stride = gdk_pixbuf_get_rowstride(shown);
  const guchar* screen = gdk_pixbuf_get_pixels(shown);
  cairo_surface_flush(drawn);
  const unsigned char* own = cairo_image_surface_get_data(drawn);
  const int ownStride = cairo_image_surface_get_stride(drawn);
  long differing = 0;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const guchar* s = screen + y * stride + x * channels;
      // Cairo's RGB24 pixel: 0x00RRGGBB in native byte order.
      const uint32_t o = *reinterpret_cast<const uint32_t*>(own + (inTopY + y) * ownStride + (inTopX + x) * 4);
      const int r = (o >> 16) & 0xFF, g = (o >> 8) & 0xFF, bl = o & 0xFF;
      if (std::abs(s[0] - r) > 48 || std::abs(s[1] - g) > 48 || std::abs(s[2] - bl) > 48) ++differing;
    }
  }
  g_object_unref(shown);
  return static_cast<double>(differing) / (static_cast<double>(b.width) * b.height);
}

// The window as it draws itself, background included.
cairo_surface_t* DrawnWindow(GtkWidget* window) {
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  return surface;
}

// Every window keeps what it drew in its last frame, once that frame is
// laid out and painted: a window that never paints keeps none. Nothing here
// asks a window to paint; the watch starts when the window maps, before its
// first frame.
gboolean KeepDrawnFrames(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* instance = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(instance) || g_object_get_data(instance, "qm-keeps-frames")) return TRUE;
  GtkWidget* window = GTK_WIDGET(instance);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (!clock) return TRUE;
  g_object_set_data(instance, "qm-keeps-frames", GINT_TO_POINTER(1));
  g_signal_connect_object(clock, "after-paint",
                          G_CALLBACK(+[](GdkFrameClock*, gpointer w) {
                            g_object_set_data_full(G_OBJECT(w), "qm-drawn", DrawnWindow(GTK_WIDGET(w)),
                                                   reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
                          }),
                          window, GConnectFlags(0));
  return TRUE;
}

cairo_surface_t* LastDrawn(GtkWidget* window) {
  return static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(window), "qm-drawn"));
}

// A shown dialog window of this program other than `except`, or null.
GtkWidget* OtherWindowShown(GtkWidget* except) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (w != except && gtk_widget_get_visible(w) && GTK_IS_BIN(w) && gtk_bin_get_child(GTK_BIN(w)) &&
        GTK_IS_FIXED(gtk_bin_get_child(GTK_BIN(w))))
      found = w;
  }
  g_list_free(all);
  return found;
}

class PlaylistPicture : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Server.Start(1920, 1080, {}));
    if (GetParam().managed) {
      ASSERT_TRUE(m_Server.StartWindowManager());
      ASSERT_TRUE(m_Server.StartCompositor());
    }
    setenv("HALVENOR_REGISTRY_ROOT", (m_Home / "registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_Home / "config").c_str(), 1);
    setenv("HALVENOR_MESSAGEBOX_LOG", (m_Home / "boxes.log").c_str(), 1);
    std::wstring list;
    for (const char* name : {"Erster Titel.ogg", "Вторая песня.mp3", "third.flac"}) {
      const std::string path = m_Home / name;
      std::ofstream(path) << "x";
      list += plat::Utf8ToWideString(path) + L"\n";
    }
    const std::wstring language = L"3: " + plat::Utf8ToWideString(GetParam().language);
    for (const auto& [name, value] :
         {std::pair{L"Language", language}, std::pair{L"DisableMusic", std::wstring(L"2: 0")},
          std::pair{L"UsePlaylist", std::wstring(L"2: 1")}, std::pair{L"PlayList", list}}) {
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value, true), 0);
    }
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"DisableAnalytics", L"", true), 0);
  }

  PrivateXServer m_Server;
  TempDir m_Home;
};

// A user's click: the pointer moves onto the widget's middle, and the
// button goes down and up through the X server.
void ClickOnScreen(GtkWidget* widget) {
  const Box b = ScreenBox(widget);
  Display* d = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
  XTestFakeMotionEvent(d, -1, b.x + b.width / 2, b.y + b.height / 2, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, 40);
  XTestFakeButtonEvent(d, 1, False, 80);
  XFlush(d);
}

TEST_P(PlaylistPicture, ItsListButtonsAndTextsAreOnTheScreenFromTheStart) {
  ASSERT_TRUE(EnsureGtk());
  const guint mapSignal = g_signal_lookup("map", GTK_TYPE_WIDGET);
  const gulong hook = g_signal_add_emission_hook(mapSignal, 0, KeepDrawnFrames, nullptr, nullptr);
  // The settings run as the module runs them; everything else happens from
  // the toolkit's loop, step by step.
  struct Run {
    CSettingsDlg settings;
    int step = 0;
    std::chrono::steady_clock::time_point deadline;
    GtkWidget* playlist = nullptr;
    std::vector<std::string> unseen;  // the controls the screen does not show
    bool opened = false;
    bool finished = false;
  } run;
  run.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kDeadlineMs);

  const guint watcher = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        const bool late = std::chrono::steady_clock::now() > r->deadline;
        GtkWidget* settings = r->settings.Window();
        if (r->step == 0) {
          // The settings are on the screen as they draw themselves: click
          // "Edit Playlist..." there.
          if (!settings || !gtk_widget_get_mapped(settings)) return G_SOURCE_CONTINUE;
          GtkWidget* edit = r->settings.Control(kEditPlaylist);
          cairo_surface_t* drawn = LastDrawn(settings);
          const bool shown = drawn && ScreenDiffers(edit, drawn) < 0.1;
          if (!shown && !late) return G_SOURCE_CONTINUE;
          ClickOnScreen(edit);
          r->step = 1;
          return G_SOURCE_CONTINUE;
        }
        if (r->step == 1) {
          r->playlist = OtherWindowShown(settings);
          if (!r->playlist) {
            if (late) {
              r->settings.EndDialog(0);
              r->finished = true;
              return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
          }
          r->opened = true;
          // Every control of the playlist, and the list with its entries,
          // shows on the screen as the dialog draws it.
          cairo_surface_t* drawn = LastDrawn(r->playlist);
          std::vector<std::string> unseen;
          if (!drawn) unseen.push_back("any frame: the dialog has painted none");
          GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(r->playlist));
          GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
          for (GList* l = children; l; l = l->next) {
            GtkWidget* w = GTK_WIDGET(l->data);
            if (GTK_IS_FRAME(w)) continue;  // the group box holds the others
            if (drawn && ScreenDiffers(w, drawn) >= 0.1) {
              unseen.push_back(GTK_IS_SCROLLED_WINDOW(w) ? std::string("the list")
                               : GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))
                                   ? gtk_button_get_label(GTK_BUTTON(w))
                                   : G_OBJECT_TYPE_NAME(w));
            }
          }
          g_list_free(children);
          r->unseen = unseen;
          if (!unseen.empty() && !late) return G_SOURCE_CONTINUE;
          gtk_window_close(GTK_WINDOW(r->playlist));
          r->step = 2;
          return G_SOURCE_CONTINUE;
        }
        // The playlist has closed (it is gone): so do the settings.
        if (OtherWindowShown(settings) && !late) return G_SOURCE_CONTINUE;
        r->settings.EndDialog(0);
        r->finished = true;
        return G_SOURCE_REMOVE;
      },
      &run);
  run.settings.DoModal(0);
  g_signal_remove_emission_hook(mapSignal, hook);
  if (!run.finished) g_source_remove(watcher);

  EXPECT_TRUE(run.opened) << "no playlist window";
  std::string all;
  for (const std::string& u : run.unseen) all += "\n  " + u;
  EXPECT_TRUE(run.unseen.empty()) << "not on the screen as drawn:" << all;
}

INSTANTIATE_TEST_SUITE_P(Languages, PlaylistPicture,
                         testing::Values(Case{"de", false}, Case{"ru", false}, Case{"de", true},
                                         Case{"ru", true}),
                         Describe);

}  // namespace
