// The yardstick of the start-up benchmark: the least a GTK 3 + WebKitGTK program needs to show
// a page in a 420 by 780 window, with every setting of the engine at its default. It trusts the
// benchmark site's test certificate, as the program's benchmark variant does.
#include <webkit2/webkit2.h>

#include "platform/shell/gtk/tls_trust.hpp"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    ulm::shell::gtk::extend_tls_trust(webkit_web_context_get_default());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 780);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
