// Where a presentation's stored files lie relative to one another, for
// serving them over HTTP and for writing them out as a plain folder. Stored
// keys are the lower-cased absolute paths the files had when the site was
// compiled; a site's pages link to one another with relative addresses,
// also into the additional folders beside the site ("../shared/x.css"). The
// files are therefore laid out below the deepest folder that holds every
// one of them, so that every relative link keeps working.
#pragma once

#include <optional>
#include <string>

#include "archive/presentation.h"

namespace quillora {

class SiteLayout {
public:
    explicit SiteLayout(const Presentation& presentation);

    // The deepest folder (no trailing "/", "" for the file system's root)
    // that holds every stored file and the site's own folder, lower case.
    const std::string& base() const { return base_; }
    // A stored key's path below the base, without a leading "/"; nothing
    // for a key that is not an absolute path below it.
    std::optional<std::string> RelativePath(const std::string& key) const;
    // The archive path that a path below the base names ("a/b.htm" gives
    // base + "/a/b.htm"). The path is taken as it stands: normalise it first.
    std::string ArchivePath(const std::string& relative) const;
    // The home page's path below the base ("index.htm", "site/index.htm").
    const std::string& homePage() const { return home_; }

private:
    std::string base_;
    std::string home_;
};

}  // namespace quillora
