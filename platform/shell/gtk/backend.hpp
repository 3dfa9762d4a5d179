// The GTK 3 + WebKitGTK backend of the shell: the windows, their web views, the two schemes the
// shell serves (the local asset origin and the bridge) and the event loop.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/application_context.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/downloads.hpp"
#include "platform/shell/gtk/gobject.hpp"
#include "platform/shell/gtk/payload_reader.hpp"
#include "platform/shell/held_requests.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/user_data.hpp"

namespace ulm::shell::gtk {

// Why the set-up on the loop's first turn failed.
struct SetupFailure {
    // FolderInUse: another process holds the user-data folder; the detail is the one line that
    // says so.
    enum class Kind { UserDataFolder, FolderInUse, LabelInUse, SetupHook } kind;
    std::string detail;
};
std::string debug_form(const SetupFailure& failure);

class Backend {
  public:
    // `application`, when there is one, is the registered primary instance; the windows are
    // its windows, and another start's activation brings them to the front.
    Backend(ShellBuilder builder, ApplicationContext context, GtkApplication* application);
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    ~Backend();

    // Runs the event loop until no window is left, or until the first turn's set-up failed;
    // gives that failure.
    std::optional<SetupFailure> run();

  private:
    struct Window {
        Backend* backend;
        std::string label;
        GtkWidget* window;    // owned by GTK until it is destroyed
        WebKitWebView* view;  // the window's child; null once the page has closed itself
    };

    // A download under way. The engine writes into a work folder of its own beside the file
    // claimed for the user, which stays empty until the download is whole.
    struct Download {
        Backend* backend;
        GRef<WebKitDownload> download;
        std::optional<ClaimedFile> file;
        std::filesystem::path work_folder;  // empty until a destination was chosen
        bool failed = false;
    };

    std::optional<SetupFailure> set_up();
    std::optional<SetupFailure> build_window(const WindowSettings& settings);
    std::optional<SetupFailure> prepare_web_context();
    WebKitWebView* make_web_view(const WindowSettings& settings);
    const Window* find_window(WebKitWebView* view) const;
    void answer_bridge(WebKitURISchemeRequest* request);
    void answer_with_payload(WebKitURISchemeRequest* request, const PageCommand& command,
                             std::optional<ReadPayload> payload);
    void answer_asset(WebKitURISchemeRequest* request);
    void hold_unanswered(WebKitURISchemeRequest* request);
    void schedule_expiry();
    void window_destroyed(Window* window);
    bool is_own_window(GtkWidget* widget) const;
    void choose_destination(Download* download, const char* suggested);
    void download_ended(Download* download);
    static void end_download(Download& download);

    static gboolean on_first_turn(gpointer self);
    static void on_activate(GApplication* application, gpointer self);
    static gboolean on_expiry(gpointer self);
    static void on_bridge_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_window_destroy(GtkWidget* widget, gpointer window);
    static void on_view_close(WebKitWebView* view, gpointer window);
    static void on_toolkit_event(GdkEvent* event, gpointer self);
    static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                    gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested,
                                          gpointer record);
    static void on_download_failed(WebKitDownload* download, GError* error, gpointer record);
    static void on_download_finished(WebKitDownload* download, gpointer record);

    // First member, so the hold on the folder goes last, after the engine's objects.
    std::optional<UserDataLock> folder_lock_;
    GtkApplication* application_;
    ApplicationContext context_;
    ShellApplication app_{context_};
    SetupHook setup_hook_;
    BridgeState bridge_;
    std::optional<std::filesystem::path> user_data_folder_;
    GRef<WebKitWebsiteDataManager> data_manager_;
    GRef<WebKitWebContext> web_context_;
    HeldRequests<GRef<WebKitURISchemeRequest>> held_;
    guint expiry_source_ = 0;
    std::vector<std::unique_ptr<Window>> windows_;
    // Cancelled when the backend goes, so that no body read under way calls back into it.
    GRef<GCancellable> reads_cancel_ = GRef<GCancellable>::adopt(g_cancellable_new());
    std::vector<std::unique_ptr<Download>> downloads_;
    std::optional<SetupFailure> failure_;
    bool closing_ = false;
};

}  // namespace ulm::shell::gtk
