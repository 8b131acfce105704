// The favorites of a presentation's window: the commands that add, remove,
// delete all and open them, with the side bar page and the Favorites menu
// kept in step with the store. Without a presentation and a usable store
// there are no favorites and every command does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/registry_store.h"
#include "viewer/favorites.h"
#include "viewer/gtk/favorites_panel.h"

namespace quillora {

// What the favorites need of the window.
struct FavoritesWindow {
    std::function<bool()> hasDocument;
    std::function<std::string()> title;
    std::function<std::string()> locationUrl;
    // The presentation shows its favorites (the options may hide them).
    std::function<bool()> visible;
    // The favorites page of the side bar is open.
    std::function<bool()> panelOpen;
    // The archive path or file names a page the browser can show.
    std::function<bool(const std::string& path)> pageExists;
    std::function<void(const std::string& path)> navigate;
    // A favorite could not be stored; the text says which and why.
    std::function<void(const std::string& text)> notStored;
};

class TFavoritesCommands {
public:
    explicit TFavoritesCommands(FavoritesWindow window);

    // A presentation with a usable store: favorites are kept under its keys.
    // `siteRoot` is the folder its page names are relative to.
    void Enable(RegistryStore& store, const PresentationKeys& keys, const std::string& siteRoot);

    TFavoritesPanel& panel() { return panel_; }
    TFavoritesMenu& menu() { return menu_; }

    void Add();
    void Remove();
    void DeleteAll();
    void Open(const std::string& title);
    // The Favorites menu is rebuilt each time it opens.
    void MenuOpening();
    void RefillPanel();

private:
    // The name the page on display is kept under: its title, or for an
    // untitled page its location (FavoriteName).
    std::string LocationName() const;
    void Changed();

    FavoritesWindow window_;
    TFavoritesPanel panel_;
    TFavoritesMenu menu_;
    std::unique_ptr<Favorites> favorites_;
    std::string siteFolder_;
};

}  // namespace quillora
