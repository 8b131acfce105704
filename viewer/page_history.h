// The pages seen in this run: the address box (newest first) and the history
// tree (one node per title, in alphabetical order). Both refer to the same
// location objects. Nothing is kept after the run.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/location_object.h"

namespace quillora {

struct HistoryEntry {
    std::string title;
    std::shared_ptr<const TLocationObject> location;
};

class PageHistory {
public:
    // The browser reports a new title for the page at `currentUrl`. A title
    // that equals the newest address box item, an empty title and a title
    // that is the page's URL (an untitled page) add nothing. Otherwise the
    // page becomes item 0 of the address box and, when no node has exactly
    // this title, a node of the tree. The location kept is PageLocation of
    // the URL: decoded, so that its path opens the page again. Returns
    // whether an item was added.
    bool TitleChanged(const std::string& title, const std::string& currentUrl);

    // Newest first; a title may repeat, though never directly in a row.
    const std::vector<HistoryEntry>& addressItems() const { return address_; }
    // Sorted by title in the user's order (TitleLess).
    const std::vector<HistoryEntry>& treeNodes() const { return tree_; }

    // Choosing address box item `index`: the path to open (the location
    // without its scheme prefix), or nothing when it is the page on show
    // (compared in the kept form) or not a page of the archive.
    std::optional<std::string> AddressChoice(std::size_t index, const std::string& currentUrl) const;
    // A click on tree node `index`: the path to open.
    std::optional<std::string> TreeChoice(std::size_t index) const;

private:
    std::vector<HistoryEntry> address_;
    std::vector<HistoryEntry> tree_;
};

}  // namespace quillora
