#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <variant>

#include "platform/runtime/fatal.hpp"
#include "platform/runtime/process.hpp"
#include "platform/shell/gtk/backend.hpp"
#include "platform/shell/shell.hpp"

namespace ulm::shell {

std::expected<void, RunError> shell_run(ShellBuilder builder, ApplicationContext context) {
    const WebView2Installation& installation =
        context.settings.packaging.windowsInstaller.webView2Installation;
    if (const auto* fixed = std::get_if<FixedRuntime>(&installation)) {
        setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed->path.c_str(), 1);
    }

    // Every web view of the shell is drawn on the CPU (its hardware-acceleration policy is
    // "never"), so neither GDK's OpenGL nor the engine's DMA-BUF renderer is ever used. Turning
    // them off keeps GDK from probing GLX (libGLX_mesa) and the DMA-BUF renderer from loading
    // GLES and compiling its shaders in this process (the policy alone keeps GLES out of the web
    // process). It does not keep GL out: the engine still opens Mesa's EGL with its software
    // driver (swrast_dri.so, and libLLVM with it) in this process, when the first page load
    // starts the web process, and again in the web process. What that saves, measured on a bare
    // program whose policy is already "never": the first page shows some 80 ms sooner, and the
    // process tree takes a few MiB less. A value the user set stays.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(
            RunError{RunError::Kind::ToolkitInit,
                     std::string("cannot open display: ") + (display != nullptr ? display : "")});
    }

    std::optional<gtk::SetupFailure> failure;
    {
        auto backend = std::make_unique<gtk::Backend>(std::move(builder), std::move(context));
        failure = backend->run();
        // The windows, the web views, the shell's own state and the context go here, on the
        // main thread, before the process ends.
    }
    if (failure) {
        rt::raise_fatal("failed to set up the application: " + gtk::debug_form(*failure),
                        rt::here());
    }
    // The engine's own threads may still run; ending at once, without the exit handlers and
    // static destructors of the libraries, keeps them from racing those destructors.
    rt::exit_process(0);
}

}  // namespace ulm::shell
