// A desktop-notification service for tests: it owns
// org.freedesktop.Notifications on the session bus named by
// DBUS_SESSION_BUS_ADDRESS and appends each notification to a file as
// "summary<TAB>body<TAB>timeout". It writes "<file>.ready" once it owns the
// name, and ends by itself after the given number of seconds (or on SIGTERM).
//
// Usage: notification_recorder <file> <seconds>
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Describes the interface registered in OnBus: Notify with eight input arguments that returns an
// id, GetCapabilities, GetServerInformation and CloseNotification.
const char kIntrospection[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "</interface></node>";

std::string g_File;
GMainLoop* g_Loop = nullptr;
// Notify hands out ids counting up from 1, and no id is reused.
guint g_NextId = 1;

// Dispatches on the method name; every branch sends exactly one reply.
void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  std::string m = method;
  if (m == "Notify") {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    gint32 timeout;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The &s conversions borrow strings from parameters. The @ conversions return new references,
    // which is why actions and hints are unreffed below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    // The file is opened and closed for each notification, so the line is on disk before the reply
    // goes out. If fopen fails the line is dropped, but the reply is still sent.
    if (FILE* f = fopen(g_File.c_str(), "a")) {
      fprintf(f, "%s\t%s\t%d\n", summary, body, timeout);
      fclose(f);
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_NextId++));
  } else if (m == "GetCapabilities") {
    // The array is null-terminated, as the ^as format needs.
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "recorder", "tests", "1.0", "1.2"));
  } else {
    // CloseNotification, and any other method, get an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Runs once the bus connection exists, before the name is owned. The object is therefore
// registered by the time callers can reach the name.
void OnBus(GDBusConnection* connection, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                    info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

// Tests wait for this empty marker file, which appears only once the name is owned, before they
// send notifications.
void OnName(GDBusConnection*, const gchar*, gpointer) {
  if (FILE* f = fopen((g_File + ".ready").c_str(), "w")) fclose(f);
}

// Losing the name, or failing to get it or the bus, ends the loop, and the process exits with 0.
void OnLost(GDBusConnection*, const gchar*, gpointer) { g_main_loop_quit(g_Loop); }

}  // namespace

int main(int argc, char** argv) {
  // Exits with code 2 when the file or the seconds argument is missing.
  if (argc < 3) return 2;
  g_File = argv[1];
  // A non-numeric or non-positive value falls back to 60, because atoi("x") gives 0.
  const int seconds = atoi(argv[2]) > 0 ? atoi(argv[2]) : 60;
  g_Loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                 OnBus, OnName, OnLost, nullptr, nullptr);
  // Returning FALSE removes the timer after its first firing.
  g_timeout_add_seconds(static_cast<guint>(seconds), [](gpointer) -> gboolean {
    g_main_loop_quit(g_Loop);
    return FALSE;
  }, nullptr);
  // GLib delivers SIGTERM as a main-loop event, so the quit runs outside a signal handler.
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    g_main_loop_quit(g_Loop);
    return FALSE;
  }, nullptr);
  g_main_loop_run(g_Loop);
  return 0;
}
