#include "archive/access.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/compress.h"
#include "archive/io/ascii.h"
#include "archive/io/output_file.h"
#include "archive/io/path_parts.h"

namespace quillora {

namespace {

std::mutex tempDirMutex;
std::string tempDir;       // empty until first use and after removal
pid_t tempDirOwner = 0;    // the process that made it

// The file-name part of a path, refused when it is not a plain name, so an
// extraction can never write outside the private folder.
std::string plainFileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        throw StreamError("Cannot extract \"" + path + "\": it does not name a file");
    }
    return name;
}

constexpr char kTempDirLead[] = "quillora-";
constexpr std::size_t kTempDirSuffix = 6;  // mkdtemp's XXXXXX

// The process id in a private folder's name ("quillora-PID-XXXXXX"), or 0.
pid_t TempDirOwner(const std::string& name) {
    const std::size_t lead = sizeof kTempDirLead - 1;
    if (name.compare(0, lead, kTempDirLead) != 0 || name.size() < lead + 2 + kTempDirSuffix) return 0;
    const std::size_t dash = name.size() - kTempDirSuffix - 1;
    if (name[dash] != '-') return 0;
    return PidFromDigits(std::string_view(name).substr(lead, dash - lead));
}

// A program killed outright (SIGKILL, a power cut) leaves its folder, with
// the documents it opened and the form data it mailed. The next one of the
// same user removes it once that program is gone.
void RemoveStaleTempDirs(const std::string& base) {
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TempDirOwner(entry->d_name);
        if (owner > 0 && ProcessGone(owner)) stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        const std::string path = base + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

}  // namespace

const std::string& PrivateTempDir() {
    std::lock_guard lock(tempDirMutex);
    if (tempDir.empty()) {
        const char* env = std::getenv("TMPDIR");
        const std::string base = env && *env ? env : "/tmp";
        RemoveStaleTempDirs(base);
        std::string pattern = base + "/" + kTempDirLead + std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp makes the folder with mode 0700: only this user can look in.
        if (!::mkdtemp(pattern.data())) {
            throw StreamError("Cannot create a temporary folder in " + pattern + ": " + std::strerror(errno));
        }
        tempDir = pattern;
        tempDirOwner = ::getpid();
        static const bool registered = [] { return std::atexit(RemovePrivateTempDir) == 0; }();
        (void)registered;
    }
    return tempDir;
}

void RemovePrivateTempDir() {
    std::lock_guard lock(tempDirMutex);
    // A forked child that exits must not take its parent's folder with it.
    if (tempDir.empty() || tempDirOwner != ::getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(tempDir, ec);
    tempDir.clear();
}

ArchiveAccess::ArchiveAccess(Presentation presentation)
    : viewer_(true), presentation_(std::move(presentation)), index_(presentation_.directory) {}

const TCompDef* ArchiveAccess::Find(const std::string& path) const {
    if (!viewer_) return nullptr;
    const auto position = index_.Position(path);
    return position ? &presentation_.directory[*position].second : nullptr;
}

std::optional<std::string> ResolveLinkPath(const std::string& path, const std::string& homePagePath,
                                           const std::function<bool(const std::string&)>& isThere) {
    if (path.empty()) return std::nullopt;
    if (isThere(path)) return path;
    if (path[0] != '/' || homePagePath.empty()) return std::nullopt;
    const std::string homeFolder = RemoveTrailingSeparator(FolderPart(homePagePath));
    if (homeFolder.size() <= 1) return std::nullopt;  // no folder, or "/" itself
    // Archive keys ignore ASCII case, so "already in the folder" does too.
    if (StartsWithIgnoreAsciiCase(path, homeFolder + "/")) return std::nullopt;
    const std::string below = homeFolder + path;
    if (isThere(below)) return below;
    return std::nullopt;
}

std::optional<std::string> ArchiveAccess::FindLink(const std::string& path, const std::string& homePagePath) const {
    return ResolveLinkPath(path, homePagePath, [this](const std::string& p) { return Find(p) != nullptr; });
}

std::shared_ptr<const ArchiveFile> ArchiveAccess::File() const {
    std::lock_guard lock(open_->mutex);
    if (!open_->file) open_->file = std::make_shared<ArchiveFile>(presentation_.executablePath);
    return open_->file;
}

std::vector<std::uint8_t> ArchiveAccess::ReadStored(const TCompDef& entry) const { return File()->ReadStored(entry); }

bool ArchiveAccess::StoredVerbatim(const TCompDef& entry) const {
    if (entry.storedRaw || entry.storedSize <= kItemHeaderSize) return true;
    const auto file = File();
    file->CheckInside(entry);
    std::uint8_t head[kItemHeaderSize];
    file->ReadAt(entry.offset, head, sizeof head);
    ItemHeader header;
    return !ItemHeader::decode(head, header);
}

std::vector<std::uint8_t> ArchiveAccess::ReadItem(const TCompDef& entry) const {
    std::vector<std::uint8_t> stored = ReadStored(entry);
    // A raw item has no header; handing it to the expander could mistake a
    // file that happens to begin like a header for an item.
    if (entry.storedRaw) return stored;
    MemoryStream source(std::move(stored));
    MemoryStream expanded;
    TCompress compressor;  // one per call: callers may be on different threads
    compressor.Expand(expanded, source);
    return expanded.take();
}

std::optional<std::vector<std::uint8_t>> ArchiveAccess::LoadPictureBytes(const std::string& path) const {
    const TCompDef* entry = Find(path);
    if (!entry) return std::nullopt;
    return ReadItem(*entry);
}

std::string ArchiveAccess::ExtractToTemporaryFile(const std::string& path) {
    std::vector<std::uint8_t> content;
    if (viewer_) {
        if (const TCompDef* entry = Find(path)) content = ReadItem(*entry);
    } else {
        try {
            content = readFileBytes(path);
        } catch (const StreamError&) {
            throw StreamError("无法打开文件 " + path);
        }
    }
    if (content.empty()) return {};

    const std::string target = PrivateTempDir() + "/" + plainFileName(path);
    try {
        writeFileBytes(target, content.data(), content.size());
    } catch (const StreamError&) {
        throw StreamError("无法创建文件 " + target);
    }
    extracted_.push_back(target);
    return target;
}

void ArchiveAccess::DeleteExtractedFiles() {
    for (auto it = extracted_.rbegin(); it != extracted_.rend(); ++it) ::unlink(it->c_str());
    extracted_.clear();
}

}  // namespace quillora
