// TForm1: the side bar's pages opened from the tool bar, the menus, links
// and outside; search results and the favorites.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include "model/url_utils.h"

namespace quillora {

bool TForm1::SideBarPageAllowed(SideBarPage page) const {
    switch (page) {
        case SideBarPage::History: return appearance_.historyVisible;
        case SideBarPage::Favorites: return appearance_.favoritesVisible;
        case SideBarPage::Search: return appearance_.searchVisible;
        case SideBarPage::None: break;
    }
    return true;
}

void TForm1::ToggleSideBar(SideBarPage page) {
    // A page the presentation leaves out opens neither from a link nor from outside.
    if (!SideBarPageAllowed(page)) {
        g_debug("side bar page %s not allowed", SideBarPageName(page));
        return;
    }
    leftHost_.Toggle(page, ToolButtonCaption(SideBarButtonName(page)));
}

void TForm1::OnSideBarChanged(SideBarPage page) {
    for (const auto& [own, name] : kSideBarButtons)
        if (auto* button = Named(name)) TSideBar::ShowPressed(*button, own == page);
    if (auto a = Glib::RefPtr<Gio::SimpleAction>::cast_dynamic(lookup_action("sidebar")))
        a->change_state(Glib::ustring(SideBarPageName(page)));
    if (page == SideBarPage::Favorites) favorites_.RefillPanel();
    if (page == SideBarPage::Search) searchPanel_.Prepare();
    // The list is what the page was opened for: it takes the focus, and a
    // screen reader names it as the side bar's caption does.
    if (page == SideBarPage::History || page == SideBarPage::Favorites) {
        TTitleList& list = page == SideBarPage::History ? static_cast<TTitleList&>(historyPanel_) : favorites_.panel();
        Glib::ustring name = ToolButtonCaption(SideBarButtonName(page));
        for (auto at = name.find('_'); at != Glib::ustring::npos; at = name.find('_', at + 1)) name.erase(at, 1);
        list.SetListName(name);
        list.FocusList();
        g_debug("side bar %s: the focus is on its list", SideBarPageName(page));
    }
}

void TForm1::SearchCommand(const std::string& term) {
    if (!SideBarPageAllowed(SideBarPage::Search)) return;
    // The results show on the search page: it opens unless it is open.
    if (leftHost_.openPage() != SideBarPage::Search) ToggleSideBar(SideBarPage::Search);
    searchPanel_.SearchFor(term);
}

void TForm1::OpenSearchResult(const TLocationObject& location, const std::string& term) {
    if (location.location.empty()) return;
    // A frameset page replaces the whole window; the browser drops a frame
    // name that the page on display does not have.
    const std::string frame = location.opensAtTopLevel() ? std::string() : options_.TargetFrame;
    highlight_.Expect(location.location, term);
    browser_->NavigateTo(location.location, frame);
}

FavoritesWindow TForm1::FavoritesHost() {
    FavoritesWindow window;
    window.hasDocument = [this] { return browser_->HasDocument(); };
    window.title = [this] { return browser_->Title(); };
    window.locationUrl = [this] { return browser_->LocationUrl(); };
    window.visible = [this] { return appearance_.favoritesVisible; };
    window.panelOpen = [this] { return leftHost_.openPage() == SideBarPage::Favorites; };
    window.pageExists = [this](const std::string& p) { return core_->Resolve(PathToUrl(p)).has_value(); };
    window.navigate = [this](const std::string& path) { browser_->NavigateTo(path); };
    window.notStored = [this](const std::string& text) { SetStatusText(text); };
    return window;
}

}  // namespace quillora
