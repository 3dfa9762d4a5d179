// The yardstick of the start-up benchmark: the least a GTK 3 + WebKitGTK program needs to show
// a page in a 420 by 780 window. It trusts the benchmark site's test certificate, as the
// program's benchmark variant does.
//
//     startup-bare-webkit [--tuned] URL
//
// Without --tuned every setting of the engine is at its default. With it the program is tuned
// as the shell tunes itself: drawing on the CPU (hardware acceleration "never"), with GDK's
// OpenGL and the engine's DMA-BUF renderer turned off before the toolkit starts.
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

#include "platform/shell/gtk/tls_trust.hpp"

int main(int argc, char** argv) {
    const bool tuned = argc > 1 && std::strcmp(argv[1], "--tuned") == 0;
    if (tuned) {
        setenv("GDK_GL", "disable", 0);
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
    gtk_init(&argc, &argv);
    const char* url = argv[argc - 1];
    if (argc < (tuned ? 3 : 2)) return 2;
    ulm::shell::gtk::extend_tls_trust(webkit_web_context_get_default());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 780);
    GtkWidget* view = webkit_web_view_new();
    if (tuned) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
