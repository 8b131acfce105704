#include "delivery/scheme_handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>

#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "delivery/http_answer.h"
#include "model/page_charset.h"
#include "model/real_path.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EDeliveryError("无法打开文件 " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EDeliveryError("无法读取文件 " + path);
    return bytes;
}

bool HasDotDotSegment(const std::string& relative) {
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto end = relative.find('/', start);
        const auto segment = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "..") return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string PageContentType(const std::string& path) {
    const auto name = FileNamePart(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    const auto ext = ToLowerAscii(name.substr(dot));
    return ext == ".htm" || ext == ".html" ? "text/html" : std::string();
}

std::string SelfExecutablePath() {
    char buffer[PATH_MAX];
    const auto n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string SelfExecutableDir() { return RemoveTrailingSeparator(FolderPart(SelfExecutablePath())); }

std::vector<std::string> AuthoringFolders(const DeliverySettings& settings) {
    std::vector<std::string> folders;
    const auto pageFolder = RemoveTrailingSeparator(FolderPart(settings.homePagePath));
    if (!pageFolder.empty() && pageFolder[0] == '/') {
        folders.push_back(pageFolder);
        // A page opened through a symbolic link is the author's choice: its
        // real folder is the site.
        if (const auto real = RealPath(settings.homePagePath)) {
            const auto realFolder = RemoveTrailingSeparator(FolderPart(*real));
            if (realFolder != pageFolder) folders.push_back(realFolder);
        }
    }
    for (const auto& folder : settings.additionalFolders)
        if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    if (!settings.executableDir.empty()) folders.push_back(settings.executableDir + "/" + kHelpFolderName);
    return folders;
}

std::string AuthoringRefusal(const std::string& path, const std::vector<std::string>& folders) {
    if (RealPathInsideAny(path, folders)) return {};
    return "不提供网页文件夹、附加文件夹和帮助文件夹以外的文件: " + path;
}

SchemeHandlerCore::SchemeHandlerCore(const ArchiveAccess& access, DeliverySettings settings)
    : SchemeHandlerCore(access, std::move(settings), ItemCache::LimitFromEnvironment()) {}

SchemeHandlerCore::SchemeHandlerCore(const ArchiveAccess& access, DeliverySettings settings, std::uint64_t cacheBytes)
    : access_(access), cache_(std::make_unique<ItemCache>(cacheBytes)) {
    setSettings(std::move(settings));
}

void SchemeHandlerCore::setSettings(DeliverySettings settings) {
    std::unique_lock lock(settingsMutex_);
    settings_ = std::move(settings);
    authoringFolders_ = access_.viewerMode() ? std::vector<std::string>{} : AuthoringFolders(settings_);
}

std::string SchemeHandlerCore::ExternalCandidate(const std::string& path) const {
    const auto& root = settings_.siteRoot;
    if (root.empty() || settings_.executableDir.empty()) return {};
    // Archive paths compare without regard to ASCII case: a second instance
    // opens its page by the lower-cased path.
    if (path.size() <= root.size() + 1 || !StartsWithIgnoreAsciiCase(path, root) || path[root.size()] != '/')
        return {};
    const auto relative = path.substr(root.size() + 1);
    // The executable's folder is the limit: the path is already normalised,
    // but a leftover ".." must never climb out of it.
    if (relative.empty() || relative[0] == '/' || HasDotDotSegment(relative)) return {};
    return settings_.executableDir + "/" + relative;
}

std::optional<ServedFile> SchemeHandlerCore::Lookup(const std::string& path, std::string& refusal) const {
    if (access_.viewerMode()) {
        if (const auto* entry = access_.Find(path)) return ServedFile{ServedFile::Source::Archive, path, entry};
        if (settings_.externalAccess) {
            const auto candidate = ExternalCandidate(path);
            if (IsRegularFile(candidate)) {
                // A symbolic link beside the executable must not lead out of its folder.
                if (RealPathInsideAny(candidate, {settings_.executableDir}))
                    return ServedFile{ServedFile::Source::Disk, candidate, nullptr};
                if (refusal.empty()) refusal = "不提供程序文件夹以外的文件: " + candidate;
            }
        }
        return std::nullopt;
    }
    if (!IsRegularFile(path)) return std::nullopt;
    // A previewed page reads only the site's own files, never the user's others.
    auto why = AuthoringRefusal(path, authoringFolders_);
    if (why.empty()) return ServedFile{ServedFile::Source::Disk, path, nullptr};
    if (refusal.empty()) refusal = std::move(why);
    return std::nullopt;
}

std::optional<ServedFile> SchemeHandlerCore::Resolve(const std::string& url, std::string* refusal) const {
    std::shared_lock lock(settingsMutex_);
    // The query and fragment are the page's own ("search.html?q=x" serves search.html).
    const auto address = SplitUrlSuffix(url).address;
    auto path = madeOnWindows() ? WindowsArchiveUrlToPath(address) : ArchiveUrlToPath(address);
    if (path.empty()) return std::nullopt;
    // A folder address names the folder's default page, named like the home page.
    if (path.back() == '/' && !settings_.homePagePath.empty()) path += FileNamePart(settings_.homePagePath);
    std::optional<ServedFile> found;
    std::string why;
    ResolveLinkPath(path, settings_.homePagePath, [&](const std::string& candidate) {
        found = Lookup(candidate, why);
        return found.has_value();
    });
    if (!found && refusal) *refusal = why;
    return found;
}

SharedBytes SchemeHandlerCore::HeldItem(std::uint64_t key) const {
    std::lock_guard lock(heldMutex_);
    const auto it = held_.find(key);
    return it == held_.end() ? nullptr : it->second.lock();
}

void SchemeHandlerCore::NoteHeldItem(std::uint64_t key, const SharedBytes& bytes) const {
    std::lock_guard lock(heldMutex_);
    if (held_.size() >= heldSweepAt_) {
        std::erase_if(held_, [](const auto& entry) { return entry.second.expired(); });
        heldSweepAt_ = std::max<std::size_t>(64, 2 * held_.size());
    }
    held_[key] = bytes;
}

ServedContent SchemeHandlerCore::Load(const ServedFile& file, bool templateStep, bool streamLarge) const {
    ServedContent content;
    const bool page = !PageContentType(file.path).empty();
    if (file.source == ServedFile::Source::Disk) {
        if (page) {
            content.bytes = std::make_shared<const std::vector<std::uint8_t>>(ReadWholeFile(file.path));
        } else {
            content.rawSource = std::make_shared<const ArchiveFile>(file.path);
            content.raw = true;
            content.rawSize = content.rawSource->size();
        }
    } else {
        if (!file.entry) throw EDeliveryError("无法打开文件 " + file.path);
        // Offset and size name an item of this presentation.
        const std::uint64_t key = std::uint64_t{file.entry->offset} << 32 | file.entry->storedSize;
        if (!file.entry->storedRaw) {
            content.bytes = cache_->Get(key);
            if (!content.bytes) {
                // Still held by an earlier answer: asked for again, so worth keeping.
                content.bytes = HeldItem(key);
                if (content.bytes) cache_->Put(key, content.bytes);
            }
        }
        if (!content.bytes && streamLarge && !file.entry->storedRaw) {
            auto stream = ItemStream::Open(access_.File(), *file.entry);
            if (stream && stream->size() > kStreamAbove) content.stream = std::move(stream);
        }
        // Pages always go through the expander and the template step.
        if (content.stream) {
            // Expanded as it is sent.
        } else if (!content.bytes && (file.entry->storedRaw || (!page && access_.StoredVerbatim(*file.entry)))) {
            content.raw = true;
            content.rawSource = access_.File();
            content.rawSource->CheckInside(*file.entry);
            content.rawOffset = file.entry->offset;
            content.rawSize = file.entry->storedSize;
        } else if (!content.bytes) {
            content.bytes = std::make_shared<const std::vector<std::uint8_t>>(access_.ReadItem(*file.entry));
            cache_->Put(key, content.bytes);
            NoteHeldItem(key, content.bytes);
        }
    }
    // The step works on a copy of the page: what is cached stays as stored.
    if (page && templateStep && templateStep_ && content.bytes) {
        auto filled = *content.bytes;
        templateStep_(file.path, filled);
        content.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(filled));
    }
    // The first bytes, whichever way the content comes.
    const auto head = [&](std::size_t limit) {
        std::vector<std::uint8_t> bytes;
        if (content.raw) {
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(content.rawSize, limit)));
            content.rawSource->ReadAt(content.rawOffset, bytes.data(), bytes.size());
        } else if (content.stream) {
            // A stream of its own: the answer's starts at the first byte.
            auto look = ItemStream::Open(access_.File(), *file.entry);
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(look->size(), limit)));
            bytes.resize(look->ReadFull(bytes.data(), bytes.size()));
        } else if (content.bytes) {
            bytes.assign(content.bytes->begin(),
                         content.bytes->begin() + static_cast<std::ptrdiff_t>(std::min(content.bytes->size(), limit)));
        }
        return bytes;
    };
    // The name decides for the common types; only an unknown name costs a
    // read of the first bytes.
    content.contentType = ContentTypeForName(file.path);
    // The Windows viewer showed a page that names no charset in the
    // system's code page: GBK for these presentations.
    if (page && madeOnWindows() && file.source == ServedFile::Source::Archive) {
        const auto start = head(kCharsetLookLimit);
        if (DeclaredPageCharset(std::string_view(reinterpret_cast<const char*>(start.data()), start.size())) ==
            PageCharset::Undeclared)
            content.contentType += "; charset=GBK";
    }
    if (!content.contentType.empty()) return content;
    content.contentType = SniffContentType(head(kSniffBytes));
    return content;
}

}  // namespace quillora
