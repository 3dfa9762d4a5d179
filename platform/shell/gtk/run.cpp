#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "platform/runtime/fatal.hpp"
#include "platform/runtime/process.hpp"
#include "platform/shell/gtk/backend.hpp"
#include "platform/shell/report_site.hpp"
#include "platform/shell/shell.hpp"

namespace ulm::shell {

std::expected<void, RunError> shell_run(ShellBuilder builder, ApplicationContext context) {
    const WebView2Installation& installation =
        context.settings.packaging.windowsInstaller.webView2Installation;
    if (const auto* fixed = std::get_if<FixedRuntime>(&installation)) {
        setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed->path.c_str(), 1);
    }

    // Every web view of the shell is drawn on the CPU (its hardware-acceleration policy is
    // "never"), so neither GDK's OpenGL nor the engine's DMA-BUF renderer is ever used; probing
    // them at start-up loads a whole GL stack for nothing. A value the user set stays.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

    // A desktop finds a window's entry, name and icon by the window's class (WM_CLASS on X11,
    // the application id on Wayland), which GDK takes from the program name and class. Both are
    // the application's identifier, the name its desktop entry and icons are installed under.
    // The toolkit's start derives the class from the program name, so the class is set after it.
    g_set_prgname(context.settings.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(
            RunError{RunError::Kind::ToolkitInit,
                     std::string("cannot open display: ") + (display != nullptr ? display : "")});
    }
    gdk_set_program_class(context.settings.identifier.c_str());

    // One process per user: the application registers under its identifier on the session bus.
    // A later start finds the name taken, asks the running process to activate (it brings its
    // window to the front) and ends there, before it opens a window or touches the user-data
    // folder. Without a reachable bus GLib makes every start a primary one; the lock on the
    // folder then keeps a second copy out.
    gtk::GRef<GtkApplication> application;
    const std::string& identifier = context.settings.identifier;
    if (g_application_id_is_valid(identifier.c_str())) {
        application = gtk::GRef<GtkApplication>::adopt(
            gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        GApplication* app = G_APPLICATION(application.get());
        // A failed registration (a bus that refuses the name, or a running copy that does not
        // answer) leaves this start to the folder's lock.
        if (!g_application_register(app, nullptr, nullptr)) {
            application.reset();
        } else if (g_application_get_is_remote(app)) {
            // The activation also carries the launcher's start-up notification id, so that the
            // window manager lets the running copy take the focus.
            g_application_activate(app);
            if (GDBusConnection* bus = g_application_get_dbus_connection(app); bus != nullptr) {
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            }
            rt::exit_process(0);
        }
    }

    std::optional<gtk::SetupFailure> failure;
    {
        auto backend = std::make_unique<gtk::Backend>(std::move(builder), std::move(context),
                                                      application.get());
        failure = backend->run();
        // The windows, the web views, the shell's own state and the context go here, on the
        // main thread, before the process ends.
    }
    if (failure && failure->kind == gtk::SetupFailure::Kind::FolderInUse) {
        // Not a fault: the user already has the program open. One line says so.
        static_cast<void>(rt::write_stderr(failure->detail + "\n"));
        rt::exit_process(101);
    }
    if (failure) {
        rt::raise_fatal("failed to set up the application: " + gtk::debug_form(*failure),
                        report_site());
    }
    // The engine's own threads may still run; ending at once, without the exit handlers and
    // static destructors of the libraries, keeps them from racing those destructors.
    rt::exit_process(0);
}

}  // namespace ulm::shell
