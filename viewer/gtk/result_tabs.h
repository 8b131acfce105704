// The tab control of the search results: a strip of tabs of one fixed
// width that wraps to further rows when the side bar is too narrow for
// them all (a GTK notebook keeps one row and scrolls), over the pages, of
// which one shows at a time. A tab lights up under the pointer.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace quillora {

class TResultTabs : public Gtk::Box {
public:
    static constexpr int kTabWidth = 80;

    TResultTabs();

    // Adds `page` (managed by the caller's container rules) behind the last
    // tab, with `caption` on its tab; the current page does not change.
    void Append(Gtk::Widget& page, const std::string& caption);
    // Takes `page` and its tab out; no page is current afterwards.
    void Remove(Gtk::Widget& page);
    void SetCurrent(int index);
    int count() const { return static_cast<int>(tabs_.size()); }
    Gtk::Widget* CurrentPage() const;
    // The strip of tabs, for screenshots and for naming.
    Gtk::FlowBox& strip() { return strip_; }

    // Another page became current (or none).
    std::function<void()> onSwitch;
    // A right click on a tab.
    std::function<void(GdkEventButton*)> onContextMenu;

private:
    struct Tab {
        Gtk::RadioButton* button;
        Gtk::Widget* page;
    };
    void Show(Gtk::Widget* page);

    Gtk::FlowBox strip_;
    Gtk::Stack stack_;
    std::vector<Tab> tabs_;
    Gtk::Widget* current_ = nullptr;
};

}  // namespace quillora
