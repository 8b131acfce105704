// The core of the "qv32pp:" scheme handler: turns a request's URL into the
// file to serve (an archive entry, or a file on disk) and loads its bytes.
// The WebKit layer (delivery/webkit) only moves these bytes to the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/access.h"
#include "archive/archive_file.h"
#include "archive/item_stream.h"
#include "delivery/item_cache.h"

namespace quillora {

// A request that cannot be served: the file is missing or cannot be read.
class EDeliveryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeliverySettings {
    bool externalAccess = false;  // ExternalAccess of the options
    std::string executableDir;    // folder of the running executable, no trailing "/"
    std::string siteRoot;         // folder of the home page at compile time, no trailing "/"
    std::string homePagePath;     // the home page's full path, no scheme prefix
    // Authoring mode: the opened page's additional folders (absolute paths).
    std::vector<std::string> additionalFolders;
};

// Items larger than this are expanded as they are sent to a web client: a
// client that does not read then holds the decoder's state, not the page.
inline constexpr std::uint64_t kStreamAbove = 1u << 20;

// The folder beside the executable that holds the authoring help pages.
inline constexpr const char* kHelpFolderName = "Vuzedad";

// The folders whose files a page previewed in authoring mode may read: the
// opened page's folder (and its real folder, when the page was opened
// through a symbolic link), the page's additional folders and the help
// folder beside the executable. Nothing else of the user's files is served.
std::vector<std::string> AuthoringFolders(const DeliverySettings& settings);
// Why a file on disk is not served in authoring mode; empty when it may be.
// Decided on real paths, after symbolic links.
std::string AuthoringRefusal(const std::string& path, const std::vector<std::string>& folders);

// Gives a served file's bytes to the page template engine before delivery.
// It may change them, or throw to fail the request.
using TemplateStep = std::function<void(const std::string& path, std::vector<std::uint8_t>& content)>;

struct ServedFile {
    enum class Source { Archive, Disk };
    Source source = Source::Archive;
    std::string path;                // archive path or disk path that is served
    const TCompDef* entry = nullptr; // archive entry (Source::Archive)
};

struct ServedContent {
    // Pages, and items stored compressed, held in memory whole; an expanded
    // item is shared with the cache, never copied for a request (a media
    // player asks for one file again and again, a range at a time).
    SharedBytes bytes;
    // Items stored raw, and files on disk other than pages, are streamed
    // from their region of the file: for the presentation, through the
    // handle it keeps open for the run.
    bool raw = false;
    std::shared_ptr<const ArchiveFile> rawSource;
    std::uint64_t rawOffset = 0;
    std::uint64_t rawSize = 0;
    // A large compressed item for a web server's client: expanded as it is
    // sent (`bytes` then stays empty), never held whole for the answer.
    std::shared_ptr<ItemStream> stream;
    // From the name, else from the first bytes (delivery/http_answer); empty
    // when neither says.
    std::string contentType;

    std::uint64_t size() const { return raw ? rawSize : stream ? stream->size() : (bytes ? bytes->size() : 0); }
};

class SchemeHandlerCore {
public:
    // The cache of expanded items holds at most `cacheBytes`
    // (ItemCache::LimitFromEnvironment() unless given).
    SchemeHandlerCore(const ArchiveAccess& access, DeliverySettings settings);
    SchemeHandlerCore(const ArchiveAccess& access, DeliverySettings settings, std::uint64_t cacheBytes);

    void setSettings(DeliverySettings settings);
    const DeliverySettings& settings() const { return settings_; }
    void setTemplateStep(TemplateStep step) { templateStep_ = std::move(step); }

    // `url` is "qv32pp:" followed by the (percent-encoded) path of the
    // request; a query or fragment after it names no part of the file. Empty when nothing is there; when a
    // file is there but may not be served, `refusal` (if given) says why.
    // A presentation made on Windows takes the links its pages write as
    // the Windows viewer took them: "\" as "/", %-encoded GBK names.
    std::optional<ServedFile> Resolve(const std::string& url, std::string* refusal = nullptr) const;
    // Throws EDeliveryError (or the archive's errors) when it cannot load.
    // A page of a presentation made on Windows that names no charset is
    // typed "text/html; charset=GBK". Pages go through the template step unless `templateStep` is false (the
    // step reads the window's form data: only its thread may run it).
    // With `streamLarge`, an -lh5- item of more than kStreamAbove bytes that
    // the cache does not hold comes as a stream (ServedContent::stream).
    ServedContent Load(const ServedFile& file, bool templateStep = true, bool streamLarge = false) const;

    // The path of a file beside the executable for an archive path below
    // the site root; empty when the path is not below the site root.
    std::string ExternalCandidate(const std::string& path) const;

    const ItemCache& cache() const { return *cache_; }

    // Viewing a presentation made on Windows.
    bool madeOnWindows() const { return access_.viewerMode() && access_.presentation().madeOnWindows; }

private:
    std::optional<ServedFile> Lookup(const std::string& path, std::string& refusal) const;

    const ArchiveAccess& access_;
    // Resolve also runs on the loopback server's thread; the window's thread
    // changes the settings.
    mutable std::shared_mutex settingsMutex_;
    DeliverySettings settings_;
    // What authoring mode may serve, worked out (real paths) once per settings.
    std::vector<std::string> authoringFolders_;
    TemplateStep templateStep_;
    std::unique_ptr<ItemCache> cache_;
    // Expanded items that answers still hold, the cache's bound aside: a
    // media player asks for a range while it still reads the last answer,
    // and a large item must not be expanded (and held) a second time.
    SharedBytes HeldItem(std::uint64_t key) const;
    void NoteHeldItem(std::uint64_t key, const SharedBytes& bytes) const;
    mutable std::mutex heldMutex_;
    mutable std::unordered_map<std::uint64_t, std::weak_ptr<const std::vector<std::uint8_t>>> held_;
    // Gone answers are swept out when the map has grown to this size, so a
    // load costs the same however many items the cache keeps alive.
    mutable std::size_t heldSweepAt_ = 64;
};

// "text/html" for .htm and .html (letter case ignored), else empty.
std::string PageContentType(const std::string& path);

// /proc/self/exe resolved, and its folder.
std::string SelfExecutablePath();
std::string SelfExecutableDir();

}  // namespace quillora
