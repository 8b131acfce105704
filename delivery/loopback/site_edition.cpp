#include "delivery/loopback/site_edition.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "archive/io/path_parts.h"
#include "archive/presentation.h"
#include "delivery/loopback/site_answer.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

constexpr auto kLookEvery = std::chrono::seconds(1);

}  // namespace

std::shared_ptr<const SiteEdition> SiteEdition::Open(const std::string& path, std::uint64_t cacheBytes) {
    // Messages go to clients on 503 pages: the file's name, never its folder.
    const std::string shown = FileNamePart(path);
    const auto id = FileIdentity(path);
    if (!id) throw std::runtime_error("cannot read " + shown + ": " + std::strerror(errno ? errno : ENOENT));
    if (!IsPresentation(path)) throw std::runtime_error(shown + " is not a presentation");
    auto edition = std::make_shared<SiteEdition>();
    Presentation presentation;
    try {
        presentation = ReadDirectoryBlock(path);
    } catch (const std::exception&) {
        throw std::runtime_error(shown + " cannot be read as a presentation");
    }
    presentation.executablePath = path;
    edition->access = std::make_unique<ArchiveAccess>(std::move(presentation));
    // The handle is opened now, so that the identity is that of the file
    // the directory was read from; a file replaced in between is caught by
    // the next look.
    const auto file = edition->access->File();
    edition->fileSize = file->size();
    edition->modified = static_cast<std::time_t>(file->identity().modified / 1000000000);
    edition->lastModified = HttpDate(edition->modified);
    const auto& values = edition->access->presentation().values;
    edition->layout = std::make_unique<SiteLayout>(edition->access->presentation());
    DeliverySettings settings;
    // Only stored files: nothing beside the presentation, nothing on disk.
    settings.externalAccess = false;
    settings.siteRoot = values.siteRoot;
    settings.homePagePath = values.siteRoot + "/" + values.homePage;
    edition->core = std::make_unique<SchemeHandlerCore>(*edition->access, settings, cacheBytes);
    const auto homeKey = ArchiveKey(edition->layout->ArchivePath(edition->layout->homePage()));
    if (const auto* entry = edition->access->Find(homeKey); entry && !entry->title.empty())
        edition->title = entry->title;
    if (edition->title.empty()) edition->title = shown;
    return edition;
}

std::string SiteEdition::Tag(const TCompDef& entry) const {
    const std::uint64_t key = std::uint64_t{entry.offset} << 32 | entry.storedSize;
    {
        std::lock_guard lock(tagsMutex_);
        if (const auto it = tags_.find(key); it != tags_.end()) return it->second;
    }
    const auto file = access->File();
    file->CheckInside(entry);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::vector<std::uint8_t> block(64 * 1024);
    for (std::uint64_t done = 0; done < entry.storedSize;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), entry.storedSize - done));
        file->ReadAt(entry.offset + done, block.data(), n);
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ block[i]) * 0x100000001b3ull;
        done += n;
    }
    char text[48];
    std::snprintf(text, sizeof text, "\"%016llx-%x\"", static_cast<unsigned long long>(hash), entry.storedSize);
    std::lock_guard lock(tagsMutex_);
    return tags_.emplace(key, text).first->second;
}

WatchedSite::WatchedSite(std::string path, std::uint64_t cacheBytes)
    : path_(std::move(path)), cacheBytes_(cacheBytes) {
    edition_ = SiteEdition::Open(path_, cacheBytes_);
    seen_ = edition_->identity();
    lookedAt_ = std::chrono::steady_clock::now();
}

std::shared_ptr<const SiteEdition> WatchedSite::Current(std::string* problem) const {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Written over in place: the edition's own handle sees it at once, and
    // nothing more may be read through it.
    const bool overwritten = edition_ && !edition_->access->File()->Unchanged();
    if (overwritten) edition_.reset();
    if (overwritten || now - lookedAt_ >= kLookEvery) {
        lookedAt_ = now;
        const auto id = FileIdentity(path_);
        if (!id) {
            edition_.reset();
            seen_ = {};
            problem_ = FileNamePart(path_) + " is not there";
        } else if (*id != seen_ || (!edition_ && problem_.empty())) {
            // Renamed over, written over or back: read again. A file still
            // being written fails and is tried again once it has changed.
            seen_ = *id;
            try {
                edition_ = SiteEdition::Open(path_, cacheBytes_);
                seen_ = edition_->identity();
                problem_.clear();
            } catch (const std::exception& e) {
                edition_.reset();
                problem_ = e.what();
            }
        }
    }
    if (!edition_ && problem) *problem = problem_.empty() ? FileNamePart(path_) + " is being replaced" : problem_;
    return edition_;
}

}  // namespace quillora
