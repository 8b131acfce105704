// LeftHost: the side bar left of the browser. A caption panel with a close
// button over a notebook without tabs whose pages are history, favorites
// and search; one page at a time is open, or none.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace quillora {

enum class SideBarPage : int { None = -1, History = 0, Favorites = 1, Search = 2 };

// The tool bar button that opens each page.
struct SideBarButton {
    SideBarPage page;
    const char* name;
};
inline constexpr SideBarButton kSideBarButtons[] = {
    {SideBarPage::History, "bHistory"}, {SideBarPage::Favorites, "bFavorites"}, {SideBarPage::Search, "bSearch"}};
// The name of the button of `page`; empty for None.
const char* SideBarButtonName(SideBarPage page);

// The page's name as the `sidebar` action takes it ("history", ...; "none").
const char* SideBarPageName(SideBarPage page);
// The page of that name; None for "none" and for anything unknown.
SideBarPage SideBarPageFromName(const std::string& name);

class TSideBar : public Gtk::Box {
public:
    TSideBar();

    // Puts the panel of `page` into the notebook (once, before use).
    void SetPageContent(SideBarPage page, Gtk::Widget& content);

    // Opens the bar on `page` with `caption` in its caption panel, or closes
    // it when that page is the one open.
    void Toggle(SideBarPage page, const std::string& caption);
    void Close();
    SideBarPage openPage() const { return open_; }
    // The close button, which an interface translation names.
    Gtk::Button& closeButton() { return bCloseLeft_; }

    // The open page changed (None: the bar closed).
    std::function<void(SideBarPage)> onChanged;

    // Shows a tool bar button pressed (its page is open) or released.
    static void ShowPressed(Gtk::Widget& button, bool pressed);

private:
    void SetOpen(SideBarPage page);

    SideBarPage open_ = SideBarPage::None;
    Gtk::Box lPanel_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label caption_;
    Gtk::Button bCloseLeft_{"×"};
    Gtk::Notebook lNotebook_;
};

}  // namespace quillora
