// TForm1: the side bar's pages opened from the tool bar, the menus, links
// and outside; search results and the favorites.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/main_window.h"

#include "model/url_utils.h"
#include "viewer/window_caption.h"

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
    if (page == SideBarPage::Favorites) RefillFavoritesPanel();
    if (page == SideBarPage::Search) searchPanel_.Prepare();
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

void TForm1::RefillFavoritesPanel() { favoritesPanel_.Fill(favorites_ ? favorites_->Titles() : std::vector<std::string>{}); }

std::string TForm1::LocationName() const {
    const std::string site =
        viewer_ && access_ ? RemoveTrailingSeparator(access_->presentation().values.siteRoot) + "/" : "";
    return FavoriteName(browser_->Title(), browser_->LocationUrl(), site);
}

void TForm1::AddToFavorites() {
    if (!favorites_ || !appearance_.favoritesVisible || !browser_->HasDocument()) return;
    favorites_->Add(LocationName(), browser_->LocationUrl());
    if (leftHost_.openPage() == SideBarPage::Favorites) RefillFavoritesPanel();
}

void TForm1::RemoveFromFavorites() {
    if (!favorites_ || !browser_->HasDocument()) return;
    favorites_->Remove(LocationName());
    if (leftHost_.openPage() == SideBarPage::Favorites) RefillFavoritesPanel();
}

void TForm1::DeleteAllFavorites() {
    if (!favorites_) return;
    favorites_->DeleteAll();
    if (leftHost_.openPage() == SideBarPage::Favorites) RefillFavoritesPanel();
}

void TForm1::OpenFavorite(const std::string& title) {
    if (!favorites_ || !appearance_.favoritesVisible) return;
    auto path = favorites_->PathOf(title);
    if (!path || path->empty()) return;
    browser_->NavigateTo(FavoritePathToOpen(
        *path, [this](const std::string& p) { return core_->Resolve(PathToUrl(p)).has_value(); }));
}

void TForm1::OnFavoritesMenuOpen() {
    if (!favorites_) return;
    favoritesMenu_.Rebuild(favorites_->Menu(browser_->HasDocument() ? LocationName() : std::string()));
}

}  // namespace quillora
