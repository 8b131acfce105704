// TMyWebBrowser: the browser control as the viewer embeds it. A WebKitWebView
// on the program's context, plus the host decisions (context menu, scroll
// bars) and `NavigateTo`, the one way the viewer opens a page itself.
#pragma once

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "delivery/webkit/embed.h"

namespace quillora {

struct NavigationEvent {
    std::string uri;
    bool formSubmission = false;
    bool newWindow = false;  // a link with a target that is not a frame of the page
};

class TMyWebBrowser {
public:
    // `noScrollBars` must be known before the first load.
    TMyWebBrowser(WebEmbed& embed, bool noScrollBars);
    ~TMyWebBrowser();
    TMyWebBrowser(const TMyWebBrowser&) = delete;
    TMyWebBrowser& operator=(const TMyWebBrowser&) = delete;

    Gtk::Widget& widget() { return *widget_; }
    WebKitWebView* view() const { return view_; }

    // Opens an archive path (no scheme prefix) in the whole window, or in the
    // frame of that name when the page on display has one.
    void NavigateTo(const std::string& path, const std::string& frame = {});
    void LoadUri(const std::string& uri);

    bool GoBack();  // false when there is no earlier page
    void GoForward();
    void Refresh();
    void Stop();
    bool Busy() const;
    bool CanGoBack() const;
    bool CanGoForward() const;
    bool HasDocument() const;
    std::string LocationUrl() const;
    std::string Title() const;
    void SetZoom(double zoom);

    bool ContextMenuDisabled = false;
    bool KioskBorder = false;  // WebKit draws no border of its own: kept for the record
    // Copying not allowed: no text of the page can be selected (form fields
    // excepted), nothing can be dragged out of it, and its context menu
    // offers no item that copies, cuts or saves. Call before the first load.
    void BlockCopying();
    bool CopyingBlocked() const { return copyingBlocked_; }
    // The jar that `document.cookie` of the pages loaded from now on reads
    // and writes (see page_cookies.h); one per presentation.
    void KeepCookiesIn(const std::string& jar);
    const std::string& CookieJar() const { return cookieJar_; }

    // Return true to let the browser proceed.
    std::function<bool(const NavigationEvent&)> onNavigate;
    // A page asked for a new window (target="_blank", window.open); refused here.
    std::function<void(const std::string& uri)> onNewWindow;
    std::function<void(const std::string& title)> onTitle;
    std::function<void(const std::string& linkUri)> onStatusText;  // empty: pointer left the link
    std::function<void(double progress)> onProgress;                // 0..1
    std::function<void()> onLoadFinished;
    // A page that NavigateTo opened in a frame has loaded there (its URL).
    std::function<void(const std::string& uri)> onFramePageLoaded;
    std::function<void()> onLoadStarted;
    // Loading began or ended, the page or its title changed, or the history
    // moved: what Back, Forward, Stop and the caption show may have changed.
    std::function<void()> onStateChanged;

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult*, guint, gpointer);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static void OnNotify(GObject*, GParamSpec*, gpointer);
    static void OnFramePageLoaded(GObject*, GAsyncResult*, gpointer);
    static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer);

    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;  // cancels the reports of pages opened in frames
    Gtk::Widget* widget_ = nullptr;
    std::string lastLink_;
    bool copyingBlocked_ = false;
    WebKitUserScript* cookies_ = nullptr;
    std::string cookieJar_;
};

}  // namespace quillora
