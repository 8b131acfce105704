// Pages and terms that show where a search that does not read every page
// could differ from the searcher that does: shared by the tests of the
// in-memory index and of the index stored in a presentation.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/presentation.h"
#include "search/searcher.h"
#include "support/compiled_site.h"

namespace quillora::test {

extern const std::map<std::string, std::string> kSearchPages;
extern const std::vector<std::string> kSearchTerms;

// The pages above, compiled with OptimizeSearching as given and, with
// `searchIndex`, the stored full-text index too.
struct SearchSite : CompiledSite {
    Presentation presentation;

    explicit SearchSite(bool optimize, bool searchIndex = false);
    SearchRequest request(const std::string& term, SearchMode mode, bool optimize, bool sort, unsigned workers) const;
};

// A search of every entry of `presentation`, the file at `path`.
SearchRequest RequestOver(const Presentation& presentation, const std::string& path, const std::string& term,
                          SearchMode mode, unsigned workers);

// A whole search on this thread, never stopped.
SearchOutcome SearchToTheEnd(const SearchRequest& request);
// What a search that does not read every page must give as the one that does.
void ExpectSameOutcome(const SearchOutcome& plain, const SearchOutcome& other, const std::string& what);

}  // namespace quillora::test
