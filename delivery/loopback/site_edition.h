// One presentation as the web server serves it, and the file it comes from.
//
// An author compiles again over the served file, or copies a new one over
// it, while people read it. The server then serves the new file from the
// next request on: each answer takes the edition that is current when it
// starts, and an edition holds its own open handle, so an answer comes
// whole from one file or the other. A file written over in place is caught
// by its handle (ArchiveFile::Unchanged) at once; a file renamed over the
// served one, or gone, by a look at the path at most once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "archive/access.h"
#include "archive/archive_file.h"
#include "archive/site_layout.h"
#include "delivery/scheme_handler.h"

namespace quillora {

// What one reading of the presentation file gives; never changes.
struct SiteEdition {
    std::string title;  // the home page's title, else the file name
    std::uint64_t fileSize = 0;
    std::time_t modified = 0;
    std::string lastModified;  // modified as an HTTP date
    std::unique_ptr<ArchiveAccess> access;
    std::unique_ptr<SchemeHandlerCore> core;
    std::unique_ptr<SiteLayout> layout;

    // Reads the file at `path`; throws std::runtime_error saying why it
    // cannot be served (never with more of the path than its file name).
    static std::shared_ptr<const SiteEdition> Open(const std::string& path, std::uint64_t cacheBytes);

    // The open handle's identity: the file this edition was read from.
    const ArchiveFile::Identity& identity() const { return access->File()->identity(); }
    // The entity tag of an item: a hash (64-bit FNV-1a) of its stored
    // bytes and their size, worked out when first asked for and kept. The same bytes give
    // the same tag in any edition, so a compile that leaves a page alone
    // leaves its tag alone too.
    std::string Tag(const TCompDef& entry) const;

private:
    mutable std::mutex tagsMutex_;
    mutable std::unordered_map<std::uint64_t, std::string> tags_;
};

class WatchedSite {
public:
    // Throws as SiteEdition::Open when the file cannot be served now.
    WatchedSite(std::string path, std::uint64_t cacheBytes);

    const std::string& path() const { return path_; }
    // The edition to answer from: null while the file is gone or cannot be
    // read (`problem` says why, for a 503 page), until it comes back.
    std::shared_ptr<const SiteEdition> Current(std::string* problem = nullptr) const;

private:
    const std::string path_;
    const std::uint64_t cacheBytes_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const SiteEdition> edition_;
    mutable std::string problem_;
    mutable std::chrono::steady_clock::time_point lookedAt_;
    mutable ArchiveFile::Identity seen_;  // the path's identity when last looked at
};

}  // namespace quillora
