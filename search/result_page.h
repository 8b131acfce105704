// The texts and entry lists the search panel makes for a result page, kept
// apart from the window so that the rules are tested on their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/presentation.h"
#include "model/location_object.h"

namespace quillora {

inline constexpr std::size_t kTabCaptionCharacters = 10;

// The search term, or its first 10 characters followed by "..." when it is
// longer. Characters are UTF-8 characters: a caption never ends inside one.
std::string ResultTabCaption(std::string_view term);

// The search button's caption, ": " and the term; a search limited to the
// current results adds " (" + that page's status text + ")".
std::string SearchStatusText(std::string_view buttonCaption, std::string_view term, bool limitedToCurrent,
                             std::string_view currentStatus);

// The entries to search when the search is limited to the results of a page:
// for every result in order, the directory entry whose name equals its
// location without regard to ASCII case (the first of equal names);
// results that name no entry are left out. Without results the whole
// directory is searched.
Directory NarrowedEntries(const Directory& directory, const std::vector<TLocationObject>& results);

}  // namespace quillora
