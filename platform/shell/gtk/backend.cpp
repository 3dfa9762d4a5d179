#include "platform/shell/gtk/backend.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <variant>

#include "platform/shell/asset_origin.hpp"
#include "platform/shell/gtk/tls_trust.hpp"
#include "platform/shell/origin.hpp"
#include "platform/shell/startup_scripts.hpp"
#include "platform/url/percent.hpp"

namespace ulm::shell::gtk {

namespace {

// Unanswered bridge requests kept at most; past this count or age the oldest goes.
constexpr std::size_t held_capacity = 64;
constexpr std::chrono::seconds held_max_age{60};

// The site's cookies, inside the user-data folder.
constexpr const char* cookie_file_name = "cookies.sqlite";

void respond(WebKitURISchemeRequest* request, int status, const char* reason,
             const std::string& media_type,
             const std::vector<std::pair<std::string, std::string>>& extra_headers,
             const void* body, std::size_t size) {
    const GRef<GBytes> bytes = GRef<GBytes>::adopt(g_bytes_new(body, size));
    const GRef<GInputStream> stream =
        GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GRef<WebKitURISchemeResponse> response = GRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), media_type.c_str());
    GRef<SoupMessageHeaders> headers =
        GRef<SoupMessageHeaders>::adopt(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    for (const auto& [name, value] : extra_headers) {
        soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void release_unanswered(GRef<WebKitURISchemeRequest>&& request) {
    // The engine's own "cancelled" load: the page learns nothing from the shell.
    const GRef<GError> error = GRef<GError>::adopt(
        g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, ""));
    webkit_uri_scheme_request_finish_error(request.get(), error.get());
    request.reset();
}

std::optional<std::string_view> header_value(SoupMessageHeaders* headers, const char* name) {
    const char* value = soup_message_headers_get_one(headers, name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// A request's body, as the engine holds it (a copy in this process), or null without one.
GRef<GInputStream> body_of(WebKitURISchemeRequest* request) {
    return GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
}

void answer_page(WebKitURISchemeRequest* request, const PageAnswer& answer) {
    const std::vector<std::pair<std::string, std::string>> cors{
        {"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}};
    if (answer.kind == PageAnswer::Kind::Resolve) {
        respond(request, 200, "OK", "application/json", cors, answer.body.data(),
                answer.body.size());
    } else {
        respond(request, 400, "Bad Request", "text/plain; charset=utf-8", cors, answer.body.data(),
                answer.body.size());
    }
}

// The user's download folder, or the home folder when the user has none.
std::filesystem::path download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder != nullptr ? folder : g_get_home_dir();
}

// Events pass to the toolkit as they would without the shell's own handler.
void pass_to_toolkit(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
}

// The user's interface languages as the engine wants them ("en-US"), most wanted first.
std::vector<std::string> interface_languages() {
    std::vector<std::string> languages;
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string_view locale = *name;
        if (locale == "C" || locale == "POSIX") continue;
        if (locale.find_first_of(".@") != std::string_view::npos) continue;
        std::string language(locale);
        for (char& c : language) {
            if (c == '_') c = '-';
        }
        languages.push_back(std::move(language));
    }
    return languages;
}

std::string address_of(const ContentAddress& address) {
    if (const auto* site = std::get_if<ExternalSite>(&address))
        return std::string(site->url.href());
    if (const auto* custom = std::get_if<CustomProtocol>(&address))
        return std::string(custom->url.href());
    std::string_view path = std::get<AppPage>(address).path;
    if (path.starts_with('/')) path.remove_prefix(1);
    return std::string(asset_origin) + "/" + std::string(path);
}

void apply_window_options(GtkWindow* window, const WindowSettings& settings) {
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_focus_on_map(window, settings.focus);
    gtk_window_set_accept_focus(window, settings.focusable);
    gtk_window_set_skip_taskbar_hint(window, settings.skipTaskbar);
    gtk_window_set_keep_above(window, settings.alwaysOnTop);
    gtk_window_set_keep_below(window, settings.alwaysOnBottom);
    if (settings.visibleOnAllWorkspaces) gtk_window_stick(window);
    GdkGeometry limits{};
    int hints = 0;
    if (settings.minWidth || settings.minHeight) {
        limits.min_width = static_cast<int>(settings.minWidth.value_or(0));
        limits.min_height = static_cast<int>(settings.minHeight.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (settings.maxWidth || settings.maxHeight) {
        limits.max_width = static_cast<int>(settings.maxWidth.value_or(G_MAXSHORT));
        limits.max_height = static_cast<int>(settings.maxHeight.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(hints));
    if (settings.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (settings.x && settings.y) {
        gtk_window_move(window, static_cast<int>(*settings.x), static_cast<int>(*settings.y));
    }
    if (settings.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
            gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        }
    }
    if (settings.maximized) gtk_window_maximize(window);
    if (settings.fullscreen) gtk_window_fullscreen(window);
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // target=_blank and window.open: handled here, and no window opens.
    return nullptr;
}

gboolean keep_dropped_files_out(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer) {
    // A file dropped on the view reaches the page's listeners; the engine's own reaction, a
    // navigation to the file, is refused. The shell's pages are never file pages themselves.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !g_str_has_prefix(uri, "file:")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

std::string debug_form(const SetupFailure& failure) {
    switch (failure.kind) {
        case SetupFailure::Kind::UserDataFolder:
            return "UserDataFolder(" + failure.detail + ")";
        case SetupFailure::Kind::FolderInUse:
            return "FolderInUse(\"" + failure.detail + "\")";
        case SetupFailure::Kind::LabelInUse:
            return "LabelInUse(\"" + failure.detail + "\")";
        case SetupFailure::Kind::SetupHook:
            return "SetupHook(\"" + failure.detail + "\")";
    }
    return "SetupFailure";
}

Backend::Backend(ShellBuilder builder, ApplicationContext context, GtkApplication* application)
    : application_(application),
      context_(std::move(context)),
      setup_hook_(std::move(builder.setup)),
      bridge_(builder.invoke_key, context_.command_gate, std::move(builder.command_handler),
              std::move(builder.plugins)),
      held_(held_capacity, held_max_age, release_unanswered) {}

Backend::~Backend() {
    closing_ = true;
    if (application_ != nullptr) g_signal_handlers_disconnect_by_data(application_, this);
    if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
    // A download that is not whole goes, with all it wrote.
    for (auto& download : downloads_) {
        g_signal_handlers_disconnect_by_data(download->download.get(), download.get());
        webkit_download_cancel(download->download.get());
        download->failed = true;
        end_download(*download);
    }
    downloads_.clear();
    g_cancellable_cancel(reads_cancel_.get());
    for (auto& window : windows_) {
        if (window->window != nullptr) gtk_widget_destroy(window->window);
    }
    windows_.clear();
    if (expiry_source_ != 0) g_source_remove(expiry_source_);
    held_.release_all();
    web_context_.reset();
    data_manager_.reset();
}

std::optional<SetupFailure> Backend::run() {
    if (application_ != nullptr) {
        g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, on_first_turn, this, nullptr);
    gdk_event_handler_set(on_toolkit_event, this, nullptr);
    gtk_main();
    gdk_event_handler_set(pass_to_toolkit, nullptr, nullptr);
    return std::move(failure_);
}

void Backend::on_toolkit_event(GdkEvent* event, gpointer self) {
    const auto& backend = *static_cast<Backend*>(self);
    if (event->type == GDK_DELETE) {
        GtkWidget* widget = gtk_get_event_widget(event);
        if (widget != nullptr && backend.is_own_window(widget)) {
            // The toolkit drops a close request for a window while another window holds a grab,
            // as a modal dialog does, and a page opens the print dialog or a file chooser when it
            // likes: a window of the shell closes whatever is open.
            const GRef<GtkWidget> keep = GRef<GtkWidget>::share(widget);
            if (!gtk_widget_event(widget, event)) gtk_widget_destroy(widget);
            return;
        }
    }
    gtk_main_do_event(event);
}

bool Backend::is_own_window(GtkWidget* widget) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [widget](const auto& window) { return window->window == widget; });
}

gboolean Backend::on_first_turn(gpointer self) {
    auto& backend = *static_cast<Backend*>(self);
    backend.failure_ = backend.set_up();
    if (backend.failure_ || backend.windows_.empty()) gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void Backend::on_activate(GApplication*, gpointer self) {
    // Another start handed over to this process: instead of a second window on the same data,
    // the user gets this one, in front. A start that arrives before the first turn finds no
    // window yet; the window it would present is about to be shown anyway.
    for (const auto& window : static_cast<Backend*>(self)->windows_) {
        if (window->window != nullptr) gtk_window_present(GTK_WINDOW(window->window));
    }
}

std::optional<SetupFailure> Backend::set_up() {
    for (const WindowSettings& settings : context_.settings.appSection.windowList) {
        if (!settings.create) continue;
        if (auto failure = build_window(settings)) return failure;
    }
    context_.asset_provider.set_up(app_);
    if (setup_hook_) {
        if (auto done = setup_hook_(app_); !done) {
            return SetupFailure{SetupFailure::Kind::SetupHook, std::move(done.error())};
        }
    }
    return std::nullopt;
}

std::optional<SetupFailure> Backend::prepare_web_context() {
    if (web_context_) return std::nullopt;
    auto folder = resolve_user_data_folder(context_.settings.identifier);
    if (!folder)
        return SetupFailure{SetupFailure::Kind::UserDataFolder, debug_form(folder.error())};
    // The folder is this process's alone before the engine opens anything in it.
    auto lock = lock_user_data_folder(*folder);
    if (!lock) {
        if (lock.error().kind == UserDataError::Kind::InUse) {
            return SetupFailure{
                SetupFailure::Kind::FolderInUse,
                "another copy is already running on the user-data folder " + folder->string()};
        }
        return SetupFailure{SetupFailure::Kind::UserDataFolder, debug_form(lock.error())};
    }
    folder_lock_.emplace(std::move(*lock));
    user_data_folder_ = std::move(*folder);

    // The engine's data and caches both live in the user-data folder and nowhere else.
    const std::string base = user_data_folder_->string();
    data_manager_ = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", base.c_str(), nullptr));
    // Without a file of its own the engine keeps cookies in memory only. With it, a cookie with
    // an expiry is kept across runs, in the engine's SQLite format; session cookies are never
    // written and end with the process, as in a browser.
    const std::string cookies = (*user_data_folder_ / cookie_file_name).string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data_manager_.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    webkit_website_data_manager_set_tls_errors_policy(data_manager_.get(),
                                                      WEBKIT_TLS_ERRORS_POLICY_FAIL);
    web_context_ = GRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data_manager_.get()));
    WebKitWebContext* context = web_context_.get();

    std::vector<std::string> languages = interface_languages();
    if (!languages.empty()) {
        std::vector<const char*> names;
        names.reserve(languages.size() + 1);
        for (const auto& language : languages) names.push_back(language.c_str());
        names.push_back(nullptr);
        webkit_web_context_set_preferred_languages(context, names.data());
    }

    webkit_web_context_register_uri_scheme(context, asset_scheme, on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, bridge_scheme, on_bridge_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Both count as secure, so https pages may use them; only the bridge answers other origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, bridge_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge_scheme);

    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);

    if (extend_tls_trust != nullptr) extend_tls_trust(context);
    return std::nullopt;
}

WebKitWebView* Backend::make_web_view(const WindowSettings& settings) {
    const GRef<WebKitUserContentManager> content =
        GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const ScriptText& script :
         compose_startup_scripts(bridge_.key, context_.settings.appSection.securityPolicy)) {
        const GRef<WebKitUserScript> user_script = GRef<WebKitUserScript>::adopt(
            webkit_user_script_new(script.text().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), user_script.get());
    }

    const GRef<WebKitSettings> engine = GRef<WebKitSettings>::adopt(webkit_settings_new());
    // No GPU is assumed: pages are drawn and composited on the CPU, which starts sooner and
    // takes less memory than the engine's default of GL compositing on a software renderer.
    webkit_settings_set_hardware_acceleration_policy(engine.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_javascript(engine.get(), !settings.javascriptDisabled);
    if (settings.userAgent)
        webkit_settings_set_user_agent(engine.get(), settings.userAgent->c_str());
    if (settings.devtools)
        webkit_settings_set_enable_developer_extras(engine.get(), *settings.devtools);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              web_context_.get(), "user-content-manager",
                                              content.get(), "settings", engine.get(), nullptr));
    if (settings.backgroundColor || settings.transparent) {
        const Color color = settings.transparent ? Color{0, 0, 0, 0} : *settings.backgroundColor;
        const GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                           color.alpha / 255.0};
        webkit_web_view_set_background_color(view, &rgba);
    }
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(keep_dropped_files_out), nullptr);
    return view;
}

std::optional<SetupFailure> Backend::build_window(const WindowSettings& settings) {
    if (auto failure = prepare_web_context()) return failure;
    for (const auto& window : windows_) {
        if (window->label == settings.label) {
            return SetupFailure{SetupFailure::Kind::LabelInUse, settings.label};
        }
    }

    auto record = std::make_unique<Window>(Window{this, settings.label, nullptr, nullptr});
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    // Before the window is realized: GTK then marks it with the application's identifier
    // (_GTK_APPLICATION_ID), which the desktop matches with the application's entry.
    if (application_ != nullptr) gtk_window_set_application(window, application_);
    gtk_window_set_title(window, settings.title.c_str());
    // Logical pixels: GDK applies the display's scale factor itself.
    gtk_window_set_default_size(window, static_cast<int>(settings.width),
                                static_cast<int>(settings.height));
    if (const auto& icon = context_.default_window_icon) {
        // The pixbuf refers to the icon's constant pixels; nothing is copied.
        const GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
            icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
            static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr));
        gtk_window_set_icon(window, pixbuf.get());
    }
    apply_window_options(window, settings);

    WebKitWebView* view = make_web_view(settings);
    if (!settings.resizable) {
        // A window that cannot be resized takes its content's size, not its default size.
        gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(settings.width),
                                    static_cast<int>(settings.height));
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    record->window = widget;
    record->view = view;
    g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroy), record.get());
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), record.get());
    windows_.push_back(std::move(record));

    webkit_web_view_load_uri(view, address_of(settings.url).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (settings.visible) gtk_widget_show(widget);
    return std::nullopt;
}

const Backend::Window* Backend::find_window(WebKitWebView* view) const {
    if (view == nullptr) return nullptr;
    for (const auto& window : windows_) {
        if (window->view == view) return window.get();
    }
    return nullptr;
}

void Backend::on_bridge_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<Backend*>(self)->answer_bridge(request);
}

void Backend::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<Backend*>(self)->answer_asset(request);
}

void Backend::answer_bridge(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const Window* window = find_window(webkit_uri_scheme_request_get_web_view(request));
    const std::optional<std::string_view> key = header_value(headers, invoke_key_header);
    const std::optional<std::string_view> encoded_command = header_value(headers, command_header);
    const std::string command =
        encoded_command ? url::percent_decode(*encoded_command) : std::string();
    const std::string_view label = window != nullptr ? std::string_view(window->label) : "";
    PageCommand page{
        command,
        key,
        label,
        label,  // a window's own web view bears the window's label
        classify_origin(header_value(headers, "Origin"), shell_schemes),
        header_value(headers, channel_id_header),
        {},
        PayloadState::Unread,
    };

    // The key and the gate decide first; only a command on its way to a handler has its body
    // read, and that without blocking the loop.
    if (takes_payload(bridge_, page)) {
        GRef<GInputStream> body = body_of(request);
        if (body) {
            // The request's headers are the engine's, and the labels the window's: the read
            // keeps its own copies for when it ends.
            // (takes_payload holds only for the right key, so the key header is there.)
            read_payload_async(
                std::move(body), reads_cancel_.get(),
                [this, request = GRef<WebKitURISchemeRequest>::share(request), command,
                 key = std::string(key.value_or(std::string_view())), label = std::string(label),
                 origin = page.origin,
                 channel = page.channel_id ? std::optional<std::string>(*page.channel_id)
                                           : std::nullopt](std::optional<ReadPayload> payload) {
                    answer_with_payload(
                        request.get(),
                        PageCommand{command, key, label, label, origin, channel, {}, {}},
                        std::move(payload));
                });
            return;
        }
        page.payload_state = PayloadState::Whole;  // no body: an empty payload
    }

    const PageAnswer answer = dispatch_page_command(bridge_, page);
    if (answer.kind != PageAnswer::Kind::None) {
        answer_page(request, answer);
        return;
    }
    // A request held unanswered keeps the whole body that the engine copied into this process,
    // for as long as it is held; one that carries a body is let go at once, unread.
    if (body_of(request)) {
        release_unanswered(GRef<WebKitURISchemeRequest>::share(request));
    } else {
        hold_unanswered(request);
    }
}

void Backend::answer_with_payload(WebKitURISchemeRequest* request, const PageCommand& command,
                                  std::optional<ReadPayload> payload) {
    if (!payload) {
        // The engine could not give the body: the page's load fails, as for an unanswered one.
        release_unanswered(GRef<WebKitURISchemeRequest>::share(request));
        return;
    }
    PageCommand whole = command;
    whole.payload = payload->text;
    whole.payload_state = payload->state;
    const PageAnswer answer = dispatch_page_command(bridge_, whole);
    if (answer.kind == PageAnswer::Kind::None) {
        release_unanswered(GRef<WebKitURISchemeRequest>::share(request));
    } else {
        answer_page(request, answer);
    }
}

void Backend::answer_asset(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const AssetResponse response = serve_asset(
        context_.asset_provider, context_.settings.appSection.securityPolicy, path ? path : "");
    respond(request, response.status, response.status == 200 ? "OK" : "Not Found",
            response.media_type, response.headers, response.body.data(), response.body.size());
}

void Backend::hold_unanswered(WebKitURISchemeRequest* request) {
    held_.hold(GRef<WebKitURISchemeRequest>::share(request), std::chrono::steady_clock::now());
    schedule_expiry();
}

void Backend::schedule_expiry() {
    if (expiry_source_ != 0) return;
    const auto due = held_.next_expiry();
    if (!due) return;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    expiry_source_ =
        g_timeout_add(static_cast<guint>(std::max<long>(wait.count(), 0)), on_expiry, this);
}

gboolean Backend::on_expiry(gpointer self) {
    auto& backend = *static_cast<Backend*>(self);
    backend.expiry_source_ = 0;
    backend.held_.expire(std::chrono::steady_clock::now());
    backend.schedule_expiry();
    return G_SOURCE_REMOVE;
}

void Backend::on_window_destroy(GtkWidget*, gpointer window) {
    auto* record = static_cast<Window*>(window);
    record->backend->window_destroyed(record);
}

void Backend::window_destroyed(Window* window) {
    window->window = nullptr;
    window->view = nullptr;
    if (closing_) return;
    std::erase_if(windows_, [window](const auto& record) { return record.get() == window; });
    if (!windows_.empty()) return;
    // The last window is gone: the loop ends and shell_run ends the process. A dialog that runs
    // a loop of its own (the print dialog does) holds the stack, and with it that end, until it
    // closes; so every window still open is closed, as its own close button would close it.
    gtk_main_quit();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWindow* other = GTK_WINDOW(item->data);
        if (gtk_widget_get_visible(GTK_WIDGET(other)) &&
            gtk_window_get_window_type(other) == GTK_WINDOW_TOPLEVEL) {
            gtk_window_close(other);
        }
    }
    g_list_free(toplevels);
}

void Backend::on_view_close(WebKitWebView* view, gpointer window) {
    // A page that closes itself takes only its web view; the window stays until the user
    // closes it.
    auto* record = static_cast<Window*>(window);
    record->view = nullptr;
    gtk_widget_destroy(GTK_WIDGET(view));
}

void Backend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto& backend = *static_cast<Backend*>(self);
    auto record = std::make_unique<Download>(
        Download{&backend, GRef<WebKitDownload>::share(download), std::nullopt, {}, false});
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination),
                     record.get());
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), record.get());
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), record.get());
    backend.downloads_.push_back(std::move(record));
}

gboolean Backend::on_decide_destination(WebKitDownload*, gchar* suggested, gpointer record) {
    auto* download = static_cast<Download*>(record);
    download->backend->choose_destination(download, suggested);
    return TRUE;  // the shell's choice, never the engine's own
}

void Backend::choose_destination(Download* download, const char* suggested) {
    // The engine's own choice would be the suggested name in the download folder, and when a
    // file of that name is there, it fails the download and then deletes that file. It gets a
    // new, empty folder instead; the user's file is claimed beside it.
    const std::filesystem::path folder = download_folder();
    auto work = make_download_work_folder(folder);
    if (!work) {
        webkit_download_cancel(download->download.get());
        return;
    }
    auto file =
        claim_download_file(folder, plain_download_name(suggested != nullptr ? suggested : ""));
    if (!file) {
        std::error_code ignored;
        std::filesystem::remove_all(*work, ignored);
        webkit_download_cancel(download->download.get());
        return;
    }
    download->work_folder = std::move(*work);
    download->file = std::move(*file);
    const std::string destination =
        (download->work_folder / download->file->path.filename()).string();
    webkit_download_set_allow_overwrite(download->download.get(), FALSE);
    webkit_download_set_destination(download->download.get(), destination.c_str());
}

void Backend::on_download_failed(WebKitDownload*, GError*, gpointer record) {
    // "finished" follows, and ends the download.
    static_cast<Download*>(record)->failed = true;
}

void Backend::on_download_finished(WebKitDownload*, gpointer record) {
    auto* download = static_cast<Download*>(record);
    download->backend->download_ended(download);
}

void Backend::download_ended(Download* download) {
    // The engine calls a download finished also when the connection broke off before the length
    // the response gave; such a download is not whole, whatever the engine says.
    WebKitURIResponse* response = webkit_download_get_response(download->download.get());
    if (response != nullptr) {
        const guint64 announced = webkit_uri_response_get_content_length(response);
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* coding = headers != nullptr  // none for a blob: or data: download
                                 ? soup_message_headers_get_one(headers, "Content-Encoding")
                                 : nullptr;
        const bool identity = coding == nullptr || g_ascii_strcasecmp(coding, "identity") == 0;
        if (identity && announced > 0 &&
            webkit_download_get_received_data_length(download->download.get()) < announced) {
            download->failed = true;
        }
    }
    end_download(*download);
    std::erase_if(downloads_, [download](const auto& record) { return record.get() == download; });
}

void Backend::end_download(Download& download) {
    g_signal_handlers_disconnect_by_data(download.download.get(), &download);
    if (download.work_folder.empty()) return;
    std::error_code error;
    if (!download.failed && download.file) {
        // The whole download takes the place of the empty file claimed for it.
        std::filesystem::rename(download.work_folder / download.file->path.filename(),
                                download.file->path, error);
        if (!error) {
            std::filesystem::remove_all(download.work_folder, error);
            return;
        }
    }
    // A failed or cancelled download leaves nothing: its work folder, which only the engine
    // wrote into for it, and its claimed file go; nothing else is touched.
    std::filesystem::remove_all(download.work_folder, error);
    if (download.file) remove_claimed_file(*download.file);
}

}  // namespace ulm::shell::gtk
