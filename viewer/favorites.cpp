/*
 * Keeps favorites as named text values in the per-user store, under one key. FavoriteName picks
 * the name a page goes by, and Add writes it inside a store transaction. The readers turn every
 * store error into an empty or absent result, so the menu still builds.
 */
#include "viewer/favorites.h"

#include <algorithm>

#include "archive/io/ascii.h"
#include "model/url_utils.h"

namespace quillora {

std::string FavoriteName(const std::string& title, const std::string& locationUrl, const std::string& siteFolder) {
    if (!title.empty()) return title;
    const std::string location = PageLocation(locationUrl);
    if (!HasSchemePrefix(location)) return location;
    const std::string path = location.substr(kSchemePrefix.size());
    // Keys ignore ASCII case: a URL may spell the site's folder in another case.
    if (!siteFolder.empty() && siteFolder.back() == '/' && path.size() > siteFolder.size() &&
        StartsWithIgnoreAsciiCase(path, siteFolder))
        return path.substr(siteFolder.size());
    return path;
}

std::string FavoritePathToOpen(const std::string& kept, const PathExists& exists) {
    // Nothing is decoded when there is no '%', no test, or the kept path exists.
    if (kept.find('%') == std::string::npos || !exists || exists(kept)) return kept;
    const std::string decoded = NormalisePath(PercentDecode(kept));
    return exists(decoded) ? decoded : kept;
}

std::optional<std::string> Favorites::Add(const std::string& title, const std::string& url) {
    // Kept decoded, as history keeps it: the path is opened with NavigateTo,
    // which encodes it.
    const std::string location = PageLocation(url);
    // Skipped quietly: the caller gets no error, just as on success.
    if (title.empty() || !HasSchemePrefix(location)) return std::nullopt;
    try {
        store_.transaction([&] {
            store_.createKey(key_);
            store_.writeText(key_, title, location.substr(kSchemePrefix.size()));
        });
    } catch (const StoreError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

bool Favorites::Remove(const std::string& title) {
    try {
        bool removed = false;
        store_.transaction([&] {
            // An absent key means there is nothing to remove, so removed stays false.
            if (store_.keyExists(key_)) removed = store_.deleteValue(key_, title);
        });
        return removed;
    } catch (const StoreError&) {
        return false;
    }
}

void Favorites::DeleteAll() {
    try {
        store_.DeleteKeyTree(key_);
    } catch (const StoreError&) {
    }
}

std::vector<std::string> Favorites::Titles() {
    try {
        return store_.valueNames(key_);
    } catch (const StoreError&) {
        return {};
    }
}

std::optional<std::string> Favorites::PathOf(const std::string& title) {
    try {
        return store_.readText(key_, title);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

FavoritesMenu Favorites::Menu(const std::string& currentTitle) {
    FavoritesMenu menu;
    menu.titles = Titles();
    menu.deleteAllEnabled = !menu.titles.empty();
    // Titles are compared ignoring ASCII case. A store that cannot be read gives no titles, so
    // both items are disabled.
    menu.removeEnabled = std::any_of(menu.titles.begin(), menu.titles.end(),
                                     [&](const std::string& t) { return EqualsIgnoreAsciiCase(t, currentTitle); });
    return menu;
}

}  // namespace quillora
