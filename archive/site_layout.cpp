#include "archive/site_layout.h"

#include "archive/io/ascii.h"

namespace quillora {

namespace {

// The folder part of an absolute path ("/a/b/c.htm" gives "/a/b").
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Cuts `base` to the deepest folder that also holds `folder`; both are
// absolute folders without a trailing "/" ("" is the root).
void Narrow(std::string& base, const std::string& folder) {
    std::size_t common = 0;  // length of the shared leading folders
    std::size_t i = 0;
    while (i < base.size() && i < folder.size() && base[i] == folder[i]) {
        ++i;
        const bool baseEnds = i == base.size() || base[i] == '/';
        const bool folderEnds = i == folder.size() || folder[i] == '/';
        if (baseEnds && folderEnds) common = i;
    }
    base.resize(common);
}

}  // namespace

SiteLayout::SiteLayout(const Presentation& presentation) {
    const auto& values = presentation.values;
    std::string siteRoot = ToLowerAscii(values.siteRoot);
    while (!siteRoot.empty() && siteRoot.back() == '/') siteRoot.pop_back();
    base_ = siteRoot;
    for (const auto& [key, entry] : presentation.directory) {
        (void)entry;
        if (key.empty() || key[0] != '/') continue;  // not a path: served by nobody
        Narrow(base_, FolderOf(key));
    }
    home_ = RelativePath(siteRoot + "/" + ToLowerAscii(values.homePage)).value_or(ToLowerAscii(values.homePage));
}

std::optional<std::string> SiteLayout::RelativePath(const std::string& key) const {
    if (key.size() <= base_.size() + 1 || key.compare(0, base_.size(), base_) != 0 || key[base_.size()] != '/')
        return std::nullopt;
    return key.substr(base_.size() + 1);
}

std::string SiteLayout::ArchivePath(const std::string& relative) const { return base_ + "/" + relative; }

}  // namespace quillora
