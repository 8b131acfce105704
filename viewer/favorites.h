// The visitor's favorites: pages kept under the presentation's key in the
// per-user store, one text value per page title holding the page's archive
// path. A favorite that cannot be written says why; a store that cannot be
// read shows none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/registry_store.h"

namespace quillora {

// The fixed items that open the Favorites menu (add, remove, delete all and
// the divider); one item per favorite follows them.
inline constexpr int kFixedFavoritesMenuItems = 4;

struct FavoritesMenu {
    std::vector<std::string> titles;  // one item per favorite, in the store's order
    bool removeEnabled = false;       // the current page's title is a favorite
    bool deleteAllEnabled = false;    // at least one favorite
};

// The name a page is kept under (the browser's location name): its title;
// an untitled page goes by where it is, its decoded path below the site's
// folder `siteFolder` (ending in "/"), as "sub/page.htm", or its whole
// decoded path when it lies elsewhere.
std::string FavoriteName(const std::string& title, const std::string& locationUrl, const std::string& siteFolder);

// The path a kept favorite opens. Favorites kept by earlier versions hold
// the browser's encoded URL ("/My%20Site/a.htm"): when the path as kept
// names no file (`exists`) and its decoded form does, the decoded one.
using PathExists = std::function<bool(const std::string& path)>;
std::string FavoritePathToOpen(const std::string& kept, const PathExists& exists);

class Favorites {
public:
    Favorites(RegistryStore& store, const PresentationKeys& keys) : store_(store), key_(keys.favorites) {}

    // Keeps the page under its title: `url` is the page's URL, stored as the
    // path of its PageLocation (decoded, without the scheme prefix); a title
    // already there gets the new path. A page outside the archive or
    // without a name is not kept. The read
    // of the key and the write happen in one write transaction, so favorites
    // that other viewers add meanwhile are kept. Gives the store's error
    // when the favorite could not be written (the store locked by another
    // program, say), nothing otherwise.
    std::optional<std::string> Add(const std::string& title, const std::string& url);
    // Forgets the favorite of that title; true when there was one.
    bool Remove(const std::string& title);
    // Forgets every favorite (the key goes).
    void DeleteAll();

    // Titles in the order the store lists them.
    std::vector<std::string> Titles();
    // The archive path kept under the title.
    std::optional<std::string> PathOf(const std::string& title);
    // The menu as it is rebuilt on opening, for the page of that title.
    FavoritesMenu Menu(const std::string& currentTitle);

private:
    RegistryStore& store_;
    std::string key_;
};

}  // namespace quillora
