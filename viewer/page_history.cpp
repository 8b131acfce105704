#include "viewer/page_history.h"

#include <algorithm>

#include "model/title_order.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

// The path a kept location opens: the text after the prefix, already
// decoded (NavigateTo encodes it), and not cut to the short-text limit,
// which is meant for encoded text. Nothing for a page outside the archive.
std::optional<std::string> PathToOpen(const std::string& location) {
    if (!HasSchemePrefix(location)) return std::nullopt;
    return location.substr(kSchemePrefix.size());
}

}  // namespace

bool PageHistory::TitleChanged(const std::string& title, const std::string& currentUrl) {
    if (title.empty() || HasSchemePrefix(title)) return false;
    if (!address_.empty() && address_.front().title == title) return false;
    auto location = std::make_shared<const TLocationObject>(TLocationObject{PageLocation(currentUrl), 0});
    address_.insert(address_.begin(), HistoryEntry{title, location});
    const bool known = std::any_of(tree_.begin(), tree_.end(), [&](const HistoryEntry& e) { return e.title == title; });
    if (!known) {
        const HistoryEntry node{title, location};
        const auto collator = UserTitleCollator();
        tree_.insert(std::upper_bound(tree_.begin(), tree_.end(), node,
                                      [&](const HistoryEntry& a, const HistoryEntry& b) {
                                          return collator->Less(a.title, b.title);
                                      }),
                     node);
    }
    return true;
}

std::optional<std::string> PageHistory::AddressChoice(std::size_t index, const std::string& currentUrl) const {
    if (index >= address_.size()) return std::nullopt;
    const std::string& location = address_[index].location->location;
    if (location == PageLocation(currentUrl)) return std::nullopt;
    return PathToOpen(location);
}

std::optional<std::string> PageHistory::TreeChoice(std::size_t index) const {
    if (index >= tree_.size()) return std::nullopt;
    return PathToOpen(tree_[index].location->location);
}

}  // namespace quillora
