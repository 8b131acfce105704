// Wraps a WebKitWebView for the viewer. The constructor builds settings and a user content manager
// whose scripts and styles are injected into every frame, creates the view on the embed's context,
// and connects static handlers. Each handler receives this as user data and forwards engine events
// to the std::function callbacks. NavigateTo either loads the whole view or runs a script that
// opens the page in a named frame and reports back asynchronously. The destructor cancels pending
// script calls and disconnects the handlers from the view and its history list before destroying
// the view, so no handler reaches a freed object.
#define G_LOG_DOMAIN "quillora"
#include "delivery/webkit/web_browser.h"

#include <string>

#include "delivery/webkit/page_cookies.h"

namespace quillora {

TMyWebBrowser::TMyWebBrowser(WebEmbed& embed, bool noScrollBars) {
    WebKitSettings* settings = webkit_settings_new();
    // Pages without a declaration read as UTF-8; a page's own charset still wins.
    webkit_settings_set_default_charset(settings, "utf-8");
    // SetZoom then scales text only, not images or layout sizes.
    webkit_settings_set_zoom_text_only(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Holds every injected script and style sheet; BlockCopying and KeepCookiesIn add to this same
    // manager later through the view.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Pages written for the host reach its object through window.external,
    // which the host gives as the page's document; the engine has no such
    // object. In every frame, before the page's own scripts run.
    WebKitUserScript* external = webkit_user_script_new(
        "Object.defineProperty(window,'external',{get:function(){return document;},configurable:true});",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, external);
    webkit_user_script_unref(external);
    // Each non-empty source from the embed becomes one more document-start script for all frames;
    // empty ones are skipped so that no blank script is added.
    for (const auto& source : {embed.addressScript(), embed.mediaScript()}) {
        if (source.empty()) continue;
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    if (noScrollBars) {
        // Hides the bars in every frame; the wheel still scrolls.
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            "::-webkit-scrollbar{display:none}", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    // The view is built on the embed's context with these settings and this manager and holds them
    // from here on, so the local references are dropped right after.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", embed.context(), "settings", settings,
                                         "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    // The new widget is floating; sinking gives this object a full reference, which the last unref
    // in the destructor releases after gtk_widget_destroy.
    g_object_ref_sink(view_);
    widget_ = Glib::wrap(GTK_WIDGET(view_));
    // Passed to every frame-page script call so the destructor can stop their reports.
    cancellable_ = g_cancellable_new();

    // Every handler gets this as data; the destructor disconnects them by that same pointer.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&TMyWebBrowser::OnDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&TMyWebBrowser::OnCreate), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&TMyWebBrowser::OnContextMenu), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(&TMyWebBrowser::OnMouseTarget), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&TMyWebBrowser::OnLoadChanged), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(&TMyWebBrowser::OnNotify), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(&TMyWebBrowser::OnNotify), this);
    g_signal_connect(view_, "notify::is-loading", G_CALLBACK(&TMyWebBrowser::OnNotify), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(&TMyWebBrowser::OnNotify), this);
    // History changes reach onStateChanged, so Back and Forward can be enabled or disabled.
    g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed",
                     G_CALLBACK(&TMyWebBrowser::OnHistoryChanged), this);
}

TMyWebBrowser::~TMyWebBrowser() {
    // Cancelling first makes a pending frame-page call finish with G_IO_ERROR_CANCELLED, and
    // OnFramePageLoaded then returns before it uses its data pointer.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    if (cookies_) webkit_user_script_unref(cookies_);
    // Taken out of its container before being destroyed.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_)))
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
}

void TMyWebBrowser::NavigateTo(const std::string& path, const std::string& frame) {
    const auto uri = PathToUrl(path);
    g_debug("NavigateTo %s frame '%s'", path.c_str(), frame.c_str());
    // With no frame name, or when the view shows nothing or about:blank (so there is no frame tree
    // to search), the address loads in the whole view.
    if (frame.empty() || !HasDocument()) {
        webkit_web_view_load_uri(view_, uri.c_str());
        return;
    }
    // The named frame anywhere in the page's frame tree; without one the
    // page opens in the whole window. A page opened in a frame is reported
    // when it has loaded: the view's own load signals are the top page's only.
    static const char kOpenInFrame[] =
        "function f(w){for(var i=0;i<w.frames.length;i++){var c=w.frames[i];"
        "try{if(c.name===n)return c;var d=f(c);if(d)return d;}catch(e){}}return null;}"
        "var t=f(window);if(!t){window.location.href=u;return null;}"
        "var e=t.frameElement;var p=new Promise(function(r){if(!e){r(null);return;}"
        "e.addEventListener('load',function(){try{r(t.location.href);}catch(x){r(null);}},{once:true});});"
        "window.open(u,n);return p;";
    // The script runs as a function body with u (the address) and n (the frame name) as arguments.
    // It searches the frame tree depth first and skips frames whose access throws. With no match
    // it sets the top location and yields null. Otherwise it opens u in the frame by name and
    // returns a promise that resolves on the frame element's next load, to the frame's address or
    // to null when that cannot be read.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "u", "s", uri.c_str());
    // The frame's name comes from the presentation's options: mended, it
    // names no frame rather than failing.
    gchar* name = g_utf8_make_valid(frame.data(), static_cast<gssize>(frame.size()));
    g_variant_dict_insert(&arguments, "n", "s", name);
    g_free(name);
    // A length of -1 means the body is read up to its terminating NUL; the result goes to
    // OnFramePageLoaded with this as data.
    webkit_web_view_call_async_javascript_function(view_, kOpenInFrame, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, cancellable_, &TMyWebBrowser::OnFramePageLoaded, this);
}

// Only a string result with a callback set is reported. A null result (no frame found, or an
// unreadable location), any other result and any error are dropped, and the returned value is
// unreferenced on every path.
void TMyWebBrowser::OnFramePageLoaded(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error) {
        // Cancelled: the browser is gone.
        const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!gone) g_debug("page in a frame: %s", error->message);
        g_error_free(error);
        return;
    }
    auto* self = static_cast<TMyWebBrowser*>(data);
    if (value && jsc_value_is_string(value) && self->onFramePageLoaded) {
        gchar* uri = jsc_value_to_string(value);
        const std::string loaded = uri;
        g_free(uri);
        g_object_unref(value);
        self->onFramePageLoaded(loaded);
        return;
    }
    if (value) g_object_unref(value);
}

// Loads an address exactly as given, whereas NavigateTo first turns an archive path into an
// address through PathToUrl.
void TMyWebBrowser::LoadUri(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

bool TMyWebBrowser::GoBack() {
    if (!webkit_web_view_can_go_back(view_)) return false;
    webkit_web_view_go_back(view_);
    return true;
}

void TMyWebBrowser::GoForward() {
    // Does nothing when there is no later page.
    if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
}

void TMyWebBrowser::Refresh() { webkit_web_view_reload(view_); }
void TMyWebBrowser::Stop() { webkit_web_view_stop_loading(view_); }
bool TMyWebBrowser::Busy() const { return webkit_web_view_is_loading(view_); }
bool TMyWebBrowser::CanGoBack() const { return webkit_web_view_can_go_back(view_); }
bool TMyWebBrowser::CanGoForward() const { return webkit_web_view_can_go_forward(view_); }

void TMyWebBrowser::BlockCopying() {
    // The flag keeps repeated calls from adding the sheet again; OnContextMenu also reads it to
    // strip the copying items.
    if (copyingBlocked_) return;
    copyingBlocked_ = true;
    // At the user level, so that no style of the page can turn selection
    // back on; form fields stay selectable so that they can be filled in.
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        "*,*::before,*::after{-webkit-user-select:none!important;user-select:none!important;"
        "-webkit-user-drag:none!important}"
        "input,textarea,[contenteditable],[contenteditable] *{-webkit-user-select:text!important;"
        "user-select:text!important}",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view_), sheet);
    webkit_user_style_sheet_unref(sheet);
}

void TMyWebBrowser::KeepCookiesIn(const std::string& jar) {
    // An empty jar, or the jar already installed, changes nothing. Otherwise the previous script
    // is removed and released before the new one is built from the jar and this run's token.
    if (jar.empty() || (jar == cookieJar_ && cookies_)) return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (cookies_) {
        webkit_user_content_manager_remove_script(content, cookies_);
        webkit_user_script_unref(cookies_);
    }
    cookieJar_ = jar;
    const auto script = CookieJarScript(jar, CookieRunToken());
    // cookies_ keeps its own reference so that the script can be removed on the next jar change;
    // the destructor drops it. Only documents loaded afterwards run it.
    cookies_ = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, cookies_);
    g_debug("cookies kept in jar %s", jar.c_str());
}

bool TMyWebBrowser::HasDocument() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // A missing or empty address and about:blank all count as no document.
    return uri && *uri && g_strcmp0(uri, "about:blank") != 0;
}

std::string TMyWebBrowser::LocationUrl() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

std::string TMyWebBrowser::Title() const {
    const char* title = webkit_web_view_get_title(view_);
    return title ? title : "";
}

void TMyWebBrowser::SetZoom(double zoom) { webkit_web_view_set_zoom_level(view_, zoom); }

gboolean TMyWebBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
    auto* self = static_cast<TMyWebBrowser*>(data);
    // Response decisions are left to WebKit's default by returning FALSE; every other type is
    // decided here, and TRUE tells WebKit so.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationEvent event;
    event.uri = webkit_uri_request_get_uri(request);
    event.formSubmission =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
    // New-window actions are always ignored, then reported to onNewWindow.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        g_debug("new window refused: %s", event.uri.c_str());
        webkit_policy_decision_ignore(decision);
        if (self->onNewWindow) self->onNewWindow(event.uri);
        return TRUE;
    }
    // Other navigations proceed when no onNavigate is set or when it returns true.
    const bool proceed = !self->onNavigate || self->onNavigate(event);
    if (proceed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* TMyWebBrowser::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<TMyWebBrowser*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    g_debug("window.open refused: %s", uri ? uri : "");
    if (uri && *uri && self->onNewWindow) self->onNewWindow(uri);
    // Returning null means no view was created, so window.open gets no window; a non-empty address
    // goes to onNewWindow.
    return nullptr;
}

namespace {

// Items of the engine's context menu that put something of the page on the
// clipboard or on disk.
bool CopiesOut(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return true;
        default: return false;
    }
}

// The stock actions a menu offers, by their short names, for the debug log.
std::string DescribeMenu(WebKitContextMenu* menu) {
    // The enum class is referenced so that g_enum_get_value can find the nicks, and released at
    // the end; an action with no enum value shows as "?".
    auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    std::string text;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        const GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
        if (!text.empty()) text += " ";
        text += value ? value->value_nick : "?";
    }
    g_type_class_unref(actions);
    return text;
}

}  // namespace

gboolean TMyWebBrowser::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                      gpointer data) {
    auto* self = static_cast<TMyWebBrowser*>(data);
    // Returning TRUE suppresses the menu entirely.
    if (self->ContextMenuDisabled) return TRUE;
    if (self->copyingBlocked_) {
        // The item list is copied before any removal, because removing items changes the menu's
        // own list while it is being walked.
        GList* items = g_list_copy(webkit_context_menu_get_items(menu));
        for (GList* l = items; l; l = l->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
            if (CopiesOut(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
        }
        g_list_free(items);
    }
    g_debug("context menu offers actions %s", DescribeMenu(menu).c_str());
    // FALSE lets WebKit show the menu, trimmed when copying is blocked.
    return FALSE;
}

void TMyWebBrowser::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* self = static_cast<TMyWebBrowser*>(data);
    std::string link;
    if (webkit_hit_test_result_context_is_link(hit)) {
        if (const char* uri = webkit_hit_test_result_get_link_uri(hit)) link = uri;
    }
    // Reports only changes. Hovering the same link twice in a row calls onStatusText once, and
    // leaving it sends an empty string once.
    if (link == self->lastLink_) return;
    self->lastLink_ = link;
    if (self->onStatusText) self->onStatusText(link);
}

void TMyWebBrowser::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<TMyWebBrowser*>(data);
    if (event == WEBKIT_LOAD_STARTED && self->onLoadStarted) self->onLoadStarted();
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The page gets the keyboard, so that keys scroll it at once.
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }
    if (event == WEBKIT_LOAD_FINISHED && self->onLoadFinished) self->onLoadFinished();
}

// A title change fires both onTitle and onStateChanged; is-loading and uri changes fire
// onStateChanged only.
void TMyWebBrowser::OnNotify(GObject*, GParamSpec* spec, gpointer data) {
    auto* self = static_cast<TMyWebBrowser*>(data);
    const std::string name = g_param_spec_get_name(spec);
    if (name == "title" && self->onTitle) self->onTitle(self->Title());
    if (name == "estimated-load-progress" && self->onProgress)
        self->onProgress(webkit_web_view_get_estimated_load_progress(self->view_));
    if ((name == "is-loading" || name == "uri" || name == "title") && self->onStateChanged) self->onStateChanged();
}

void TMyWebBrowser::OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
    auto* self = static_cast<TMyWebBrowser*>(data);
    if (self->onStateChanged) self->onStateChanged();
}

}  // namespace quillora
