// Writing a presentation's stored files back out as a plain folder, laid out
// as the web server serves them (archive/site_layout.h), so that any web
// server or object store can serve the site and an author who lost the
// source folder gets it back.
//
// The keys come from the presentation, which may have been made by anyone:
// nothing is ever written outside the target folder. A key whose path below
// the layout's base is not a plain relative path (".." or "." segments,
// empty segments, control bytes) is refused; every folder on the way is
// opened relative to the one above it without following symbolic links, so
// a link already in the target cannot send a write elsewhere; a file that
// is a link is replaced, not followed. Each file is written to a hidden
// temporary file in its folder and renamed over its name when complete.
// Other files already in the target stay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/access.h"

namespace quillora {

struct ExtractProblem {
    enum class Kind {
        Refused,      // the key does not name a path inside the target
        StoredTwice,  // a later entry under a key met before; the first is kept
        Failed,       // could not be read or written
    };
    Kind kind;
    std::string key;
    std::string message;  // one line, naming the key
};

struct ExtractSummary {
    std::uint64_t files = 0;    // files written
    std::uint64_t bytes = 0;    // their content
    std::uint64_t folders = 0;  // folders below the target that hold them
    std::uint64_t refused = 0;
    std::uint64_t storedTwice = 0;
    std::uint64_t failed = 0;
    bool complete() const { return refused == 0 && storedTwice == 0 && failed == 0; }
};

// Writes every stored file of the presentation that `access` reads below
// `targetDir`, which is made when missing. A stored file that cannot be
// written is reported to `report` and the others still are. Throws
// StreamError only when the target itself cannot be made or opened.
ExtractSummary ExtractAll(const ArchiveAccess& access, const std::string& targetDir,
                          const std::function<void(const ExtractProblem&)>& report);

}  // namespace quillora
