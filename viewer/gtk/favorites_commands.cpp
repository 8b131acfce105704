/*
 * Carries out the favorites commands against a Favorites store that Enable creates; until Enable
 * runs, every command returns at once. After each change the side bar page is refilled if it is
 * open. The menu is rebuilt from the store each time it opens. The panel and the menu both route a
 * chosen title to Open.
 */
#include "viewer/gtk/favorites_commands.h"

#include <utility>
#include <vector>

#include "archive/io/path_parts.h"
#include "model/url_utils.h"
#include "viewer/window_reports.h"

namespace quillora {

TFavoritesCommands::TFavoritesCommands(FavoritesWindow window) : window_(std::move(window)) {
    panel_.onOpen = [this](const std::string& title) { Open(title); };
    menu_.onOpen = [this](const std::string& title) { Open(title); };
}

void TFavoritesCommands::Enable(RegistryStore& store, const PresentationKeys& keys, const std::string& siteRoot) {
    favorites_ = std::make_unique<Favorites>(store, keys);
    // The trailing separator is stripped first, so there is exactly one either way: "/site" and
    // "/site/" both give "/site/".
    siteFolder_ = RemoveTrailingSeparator(siteRoot) + "/";
}

void TFavoritesCommands::RefillPanel() {
    panel_.Fill(favorites_ ? favorites_->Titles() : std::vector<std::string>{});
}

std::string TFavoritesCommands::LocationName() const {
    return FavoriteName(window_.title(), window_.locationUrl(), siteFolder_);
}

// The open favorites page shows the change at once.
void TFavoritesCommands::Changed() {
    if (window_.panelOpen()) RefillPanel();
}

void TFavoritesCommands::Add() {
    if (!favorites_ || !window_.visible() || !window_.hasDocument()) return;
    const auto name = LocationName();
    // The failure is shown only when a notStored handler is set, and the lists are refreshed
    // whether or not the add succeeded.
    if (const auto error = favorites_->Add(name, window_.locationUrl()); error && window_.notStored)
        window_.notStored(FavoriteNotStoredText(name, *error));
    Changed();
}

void TFavoritesCommands::Remove() {
    if (!favorites_ || !window_.hasDocument()) return;
    favorites_->Remove(LocationName());
    Changed();
}

void TFavoritesCommands::DeleteAll() {
    if (!favorites_) return;
    favorites_->DeleteAll();
    Changed();
}

void TFavoritesCommands::Open(const std::string& title) {
    if (!favorites_ || !window_.visible()) return;
    auto path = favorites_->PathOf(title);
    // An unknown title or an empty stored path opens nothing.
    if (!path || path->empty()) return;
    window_.navigate(FavoritePathToOpen(*path, window_.pageExists));
}

void TFavoritesCommands::MenuOpening() {
    if (!favorites_) return;
    // Without a document an empty name is passed, so no favorite stands for the current page.
    menu_.Rebuild(favorites_->Menu(window_.hasDocument() ? LocationName() : std::string()));
}

}  // namespace quillora
