// The names of a presentation's files as they were written. Keys are
// lower-cased, so a file compiled as fonts/Lato-Hairline.ttf is stored
// under fonts/lato-hairline.ttf; a site written out again, or served to a
// web server that tells capitals apart, needs the name as its pages spell
// it. The compiler stores one more item that holds every entry's path as
// it was, and the directory block names it with a reserved pair, as it
// names the search index, so viewers that know nothing of it skip it.
//
// The item is an LH5 item of UTF-8 text: the paths in directory order, one
// per line ("\n"). Each differs from its key only in ASCII letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/presentation.h"

namespace quillora {

// The item for these paths (the directory's, in its order).
std::vector<std::uint8_t> OriginalNamesItem(const std::vector<std::string>& paths);

// Every entry's path as written, in directory order; empty when the
// presentation at `path` holds none, or holds names that do not match its
// keys one for one (damaged, or from another compile): the keys then stand.
std::vector<std::string> ReadOriginalNames(const std::string& path, const Presentation& presentation);

// The path as written when `written` is `key` in other capitals, else the key.
const std::string& NameAsWritten(const std::string& key, const std::string& written);

}  // namespace quillora
