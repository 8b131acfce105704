// A small site compiled by the real compile pipeline, for the tests that
// list, read or search a presentation.
#pragma once

#include <map>
#include <string>

#include "archive/stored_options.h"
#include "support/test_support.h"

namespace quillora::test {

struct CompiledSite {
    TempDir dir;
    std::string output = dir.file("site.qv");

    // Writes `pages` (names below site/) and compiles site/index.htm into
    // `output` behind a stand-in program; throws when the compile fails.
    // With `searchIndex` the compile stores the full-text index too.
    explicit CompiledSite(const std::map<std::string, std::string>& pages, const TCompilerOptions& options = {},
                          bool searchIndex = false);

    // The key that a file below site/ is stored under.
    std::string key(const std::string& name) const;
};

}  // namespace quillora::test
