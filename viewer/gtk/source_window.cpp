/*
 * Fetches the bytes of a web view's main resource asynchronously and shows them in a read-only
 * monospace window over the parent. ShowPageSource allocates a request that carries the parent and
 * the page title through the callback. OnData takes that request back, makes the bytes valid UTF-8
 * and hands them to OpenWindow.
 */
#include "viewer/gtk/source_window.h"

#include <string>

namespace quillora {

namespace {

struct SourceRequest {
    Gtk::Window* parent;
    std::string title;
};

void OpenWindow(const std::string& text, const SourceRequest& request) {
    auto* window = new Gtk::Window();
    window->set_title("源文件 - " + request.title);
    window->set_default_size(760, 560);
    window->set_transient_for(*request.parent);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* view = Gtk::make_managed<Gtk::TextView>();
    view->set_editable(false);
    view->set_monospace(true);
    view->get_buffer()->set_text(text);
    scroller->add(*view);
    window->add(*scroller);
    // Nothing else owns this window: it deletes itself once hidden.
    window->signal_hide().connect([window] { delete window; });
    window->show_all();
}

void OnData(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership of the request ShowPageSource allocated, so it is freed on every return,
    // including when no data arrives.
    std::unique_ptr<SourceRequest> request(static_cast<SourceRequest*>(data));
    gsize length = 0;
    guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
    if (!bytes) return;
    // A text view takes UTF-8 only; other bytes are shown replaced.
    gchar* valid = g_utf8_make_valid(reinterpret_cast<const gchar*>(bytes), static_cast<gssize>(length));
    OpenWindow(valid, *request);
    g_free(valid);
    g_free(bytes);
}

}  // namespace

void ShowPageSource(WebKitWebView* view, Gtk::Window& parent) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    if (!resource) return;
    const char* title = webkit_web_view_get_title(view);
    // A page without a title gives an empty title rather than a null pointer.
    auto* request = new SourceRequest{&parent, title ? title : ""};
    webkit_web_resource_get_data(resource, nullptr, &OnData, request);
}

}  // namespace quillora
