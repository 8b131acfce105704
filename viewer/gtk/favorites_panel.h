// The favorites in the window: the favorites page of the side bar and the
// Favorites menu, both over the favorites kept in the per-user store.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "viewer/favorites.h"
#include "viewer/gtk/title_list.h"

namespace quillora {

// The favorites page: one row per favorite, sorted by title.
class TFavoritesPanel : public TTitleList {
public:
    TFavoritesPanel();
    void Fill(std::vector<std::string> titles);
    // A row was clicked: the favorite of that title is to open.
    std::function<void(const std::string& title)> onOpen;

private:
    std::vector<std::string> titles_;
};

// The Favorites menu: add, remove, delete all and a divider, then one item
// per favorite, rebuilt every time the menu opens.
class TFavoritesMenu {
public:
    // `menu` holds the fixed items; `remove` and `deleteAll` are two of them.
    void Attach(Gtk::Menu& menu, Gtk::MenuItem& remove, Gtk::MenuItem& deleteAll);
    void Rebuild(const FavoritesMenu& state);

    std::function<void(const std::string& title)> onOpen;

private:
    Gtk::Menu* menu_ = nullptr;
    Gtk::MenuItem* remove_ = nullptr;
    Gtk::MenuItem* deleteAll_ = nullptr;
};

}  // namespace quillora
