#include "viewer/gtk/result_tabs.h"

#include <algorithm>

namespace quillora {

namespace {

// Tabs as tabs rather than as buttons: flat, framed, the current one raised
// to the page's colour; under the pointer a tab lights up.
void StyleTabsOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".result-tabs flowboxchild { padding: 0; }"
        ".result-tabs button { border-radius: 3px 3px 0 0; padding: 1px 4px; min-height: 0; "
        "background-image: none; box-shadow: none; }"
        ".result-tabs button:checked { background-color: @theme_base_color; border-bottom-color: transparent; }"
        ".result-tabs button:hover { background-color: alpha(@theme_selected_bg_color, 0.25); }");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

TResultTabs::TResultTabs() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    StyleTabsOnce();
    strip_.get_style_context()->add_class("result-tabs");
    strip_.set_selection_mode(Gtk::SELECTION_NONE);
    strip_.set_homogeneous(true);
    strip_.set_min_children_per_line(1);
    strip_.set_max_children_per_line(64);
    strip_.set_column_spacing(0);
    strip_.set_row_spacing(0);
    strip_.set_halign(Gtk::ALIGN_START);
    strip_.set_valign(Gtk::ALIGN_START);
    stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    pack_start(strip_, Gtk::PACK_SHRINK);
    pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);
}

void TResultTabs::Append(Gtk::Widget& page, const std::string& caption) {
    auto* button = Gtk::make_managed<Gtk::RadioButton>();
    // Joining the others' group leaves the new tab unchecked.
    if (!tabs_.empty()) button->join_group(*tabs_.front().button);
    button->set_mode(false);  // drawn as a tab, not as a round indicator
    button->set_size_request(kTabWidth, -1);
    button->set_halign(Gtk::ALIGN_START);
    button->set_tooltip_text(caption);
    auto* label = Gtk::make_managed<Gtk::Label>(caption);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(1);  // no wider than the tab, however long the caption
    label->set_xalign(0);
    button->add(*label);
    stack_.add(page);
    tabs_.push_back({button, &page});
    button->signal_toggled().connect([this, button, p = &page] {
        if (button->get_active() && current_ != p) Show(p);
    });
    button->signal_button_press_event().connect(
        [this](GdkEventButton* event) {
            if (event->type != GDK_BUTTON_PRESS || event->button != 3 || !onContextMenu) return false;
            onContextMenu(event);
            return true;
        },
        false);
    strip_.add(*button);
    // The strip's cell around the tab takes the focus too: it goes by the tab's caption.
    if (Gtk::Widget* cell = button->get_parent()) cell->get_accessible()->set_name(caption);
    strip_.show_all();
    page.show_all();
    if (!current_) Show(&page);
}

void TResultTabs::Remove(Gtk::Widget& page) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const Tab& tab) { return tab.page == &page; });
    if (it == tabs_.end()) return;
    Gtk::Widget* cell = it->button->get_parent();  // the strip's own child around the button
    tabs_.erase(it);
    if (cell) strip_.remove(*cell);
    stack_.remove(page);
    current_ = nullptr;
    if (onSwitch) onSwitch();
}

void TResultTabs::SetCurrent(int index) {
    if (index < 0 || index >= count()) return;
    tabs_[index].button->set_active(true);
    Show(tabs_[index].page);
}

Gtk::Widget* TResultTabs::CurrentPage() const { return current_; }

void TResultTabs::Show(Gtk::Widget* page) {
    if (current_ == page) return;
    current_ = page;
    stack_.set_visible_child(*page);
    if (onSwitch) onSwitch();
}

}  // namespace quillora
