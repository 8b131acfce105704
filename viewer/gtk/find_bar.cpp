#include "viewer/gtk/find_bar.h"

namespace quillora {

namespace {
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
}

TFindBar::TFindBar() {
    entry_.set_width_chars(30);
    box_.pack_start(entry_, Gtk::PACK_SHRINK);
    box_.pack_start(previous_, Gtk::PACK_SHRINK);
    box_.pack_start(next_, Gtk::PACK_SHRINK);
    add(box_);
    connect_entry(entry_);
    set_show_close_button(true);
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
    property_search_mode_enabled().signal_changed().connect([this] {
        if (!get_search_mode())
            if (auto* c = controller()) webkit_find_controller_search_finish(c);
    });
    show_all_children();
}

WebKitFindController* TFindBar::controller() const {
    return view_ ? webkit_web_view_get_find_controller(view_) : nullptr;
}

void TFindBar::Open() {
    set_search_mode(true);
    entry_.grab_focus();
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
    webkit_find_controller_search(c, text.c_str(), kFindOptions, G_MAXUINT);
}

}  // namespace quillora
