#include "search/result_page.h"

#include <unordered_map>

#include "model/ascii.h"

namespace quillora {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string ResultTabCaption(std::string_view term) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < term.size(); ++i) {
        if (IsContinuationByte(term[i])) continue;
        if (characters == kTabCaptionCharacters) return std::string(term.substr(0, i)) + "...";
        ++characters;
    }
    return std::string(term);
}

std::string SearchStatusText(std::string_view buttonCaption, std::string_view term, bool limitedToCurrent,
                             std::string_view currentStatus) {
    std::string text(buttonCaption);
    text += ": ";
    text += term;
    if (limitedToCurrent) {
        text += " (";
        text += currentStatus;
        text += ")";
    }
    return text;
}

Directory NarrowedEntries(const Directory& directory, const std::vector<TLocationObject>& results) {
    if (results.empty()) return directory;
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(directory.size());
    for (std::size_t i = 0; i < directory.size(); ++i) index.emplace(ToLowerAscii(directory[i].first), i);
    Directory subset;
    for (const TLocationObject& result : results) {
        const auto found = index.find(ToLowerAscii(result.location));
        if (found != index.end()) subset.push_back(directory[found->second]);
    }
    return subset;
}

}  // namespace quillora
