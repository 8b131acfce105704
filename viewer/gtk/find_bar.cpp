/*
 * Builds a search bar whose field and Previous and Next buttons drive the WebKit find controller
 * of the view last passed to setView. Typing searches again at once. Enter and Next step forward
 * and Previous steps back. Emptying the field or leaving search mode ends the search and clears
 * its marks. Every action goes through controller(), so nothing happens before a view is set. The
 * close button GTK adds to the bar is found by a walk of its children, then named for screen
 * readers and offered to translations.
 */
#include "viewer/gtk/find_bar.h"

namespace quillora {

namespace {
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// The close button the search bar makes itself: the one button inside it
// that is not among `own`.
GtkWidget* CloseButtonOf(GtkWidget* widget, GtkWidget* own) {
    // The bar's own box is skipped, so the Previous and Next buttons inside it are never taken for
    // the close button.
    if (widget == own) return nullptr;
    if (GTK_IS_BUTTON(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    struct Search {
        GtkWidget* own;
        GtkWidget* found = nullptr;
    } search{own};
    // forall also visits internal children, and the close button is one of them. Once a button is
    // found, later siblings are not searched.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            auto* s = static_cast<Search*>(data);
            if (!s->found) s->found = CloseButtonOf(child, s->own);
        },
        &search);
    return search.found;
}
}  // namespace

TFindBar::TFindBar() {
    entry_.set_width_chars(30);
    box_.pack_start(entry_, Gtk::PACK_SHRINK);
    box_.pack_start(previous_, Gtk::PACK_SHRINK);
    box_.pack_start(next_, Gtk::PACK_SHRINK);
    add(box_);
    connect_entry(entry_);
    set_show_close_button(true);
    // Named for screen readers, which otherwise read a field and a button
    // without a word.
    entry_.set_placeholder_text("在本页查找");
    entry_.get_accessible()->set_name("在本页查找");
    // When no button is found, close_ stays null and Controls() leaves out "bCloseFind".
    if (GtkWidget* close = CloseButtonOf(GTK_WIDGET(gobj()), GTK_WIDGET(box_.gobj()))) {
        close_ = Glib::wrap(close);
        close_->get_accessible()->set_name("关闭查找栏");
    }
    entry_.signal_search_changed().connect([this] { Search(); });
    entry_.signal_activate().connect([this] {
        if (auto* c = controller()) webkit_find_controller_search_next(c);
    });
    next_.signal_clicked().connect([this] {
        if (auto* c = controller()) webkit_find_controller_search_next(c);
    });
    previous_.signal_clicked().connect([this] {
        if (auto* c = controller()) webkit_find_controller_search_previous(c);
    });
    // Closing by the close button or Escape also changes this property, so marks are cleared
    // however the bar is hidden.
    property_search_mode_enabled().signal_changed().connect([this] {
        if (!get_search_mode())
            if (auto* c = controller()) webkit_find_controller_search_finish(c);
    });
    show_all_children();
}

std::map<std::string, Gtk::Widget*> TFindBar::Controls() {
    std::map<std::string, Gtk::Widget*> controls = {
        {"ebFind", &entry_}, {"bFindPrevious", &previous_}, {"bFindNext", &next_}};
    if (close_) controls["bCloseFind"] = close_;
    return controls;
}

WebKitFindController* TFindBar::controller() const {
    return view_ ? webkit_web_view_get_find_controller(view_) : nullptr;
}

void TFindBar::Open() {
    set_search_mode(true);
    entry_.grab_focus();
    // Text left from an earlier search is searched again in the page now shown.
    Search();
}

void TFindBar::Close() { set_search_mode(false); }

void TFindBar::Search() {
    auto* c = controller();
    if (!c) return;
    const auto text = entry_.get_text();
    if (text.empty()) {
        webkit_find_controller_search_finish(c);
        return;
    }
    // G_MAXUINT puts no cap on how many matches are counted and marked.
    webkit_find_controller_search(c, text.c_str(), kFindOptions, G_MAXUINT);
}

}  // namespace quillora
