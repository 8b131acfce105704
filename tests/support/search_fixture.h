// Pages and terms that show where a search that does not read every page
// could differ from the searcher that does: shared by the tests of the
// in-memory index and of the index stored in a presentation.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillora::test {

extern const std::map<std::string, std::string> kSearchPages;
extern const std::vector<std::string> kSearchTerms;

}  // namespace quillora::test
