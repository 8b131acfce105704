/*
 * Builds the search panel's tab caption, status line and narrowed entry list from plain values,
 * with no window state involved.
 */
#include "search/result_page.h"

#include "archive/directory_index.h"
#include "search/html_text.h"

namespace quillora {

std::string ResultTabCaption(std::string_view term) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < term.size(); ++i) {
        // Continuation bytes are skipped, so only the lead byte of each UTF-8 character is
        // counted.
        if (IsContinuationByte(term[i])) continue;
        // The 11th lead byte ends the caption just before it: 12 ASCII letters give the first 10
        // and "...", while exactly 10 give the term unchanged.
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
    const DirectoryIndex index(directory);
    Directory subset;
    for (const TLocationObject& result : results) {
        // Results with no matching entry are dropped, and a result listed twice adds its entry
        // twice.
        if (const auto position = index.Position(result.location)) subset.push_back(directory[*position]);
    }
    return subset;
}

}  // namespace quillora
