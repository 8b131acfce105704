#include "archive/extract_all.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/compress.h"
#include "archive/io/ascii.h"
#include "archive/io/output_file.h"
#include "archive/original_names.h"
#include "archive/site_layout.h"

namespace quillora {

namespace {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A failure of one stored file; the extraction goes on with the next.
struct FileFailure {
    ExtractProblem::Kind kind;
    std::string message;
};

// Key text as it may be printed on one line: control bytes escaped.
std::string Printable(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Why a path below the base is not one to write, or nothing when it is a
// plain relative path of named folders and a file name.
std::optional<std::string> WhyRefused(const std::string& relative) {
    for (const char c : relative) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return "it holds a control byte";
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        const std::string segment = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty()) return "it has an empty path segment";
        if (segment == "." || segment == "..") return "it has a \"" + segment + "\" segment";
        if (slash == std::string::npos) return std::nullopt;
        start = slash + 1;
    }
}

std::vector<std::string> Segments(const std::string& relative) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos) {
            segments.push_back(relative.substr(start));
            return segments;
        }
        segments.push_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
}

constexpr const char* kTemporaryLead = ".quillora-extract-";

// The process id in a temporary name of ours (".quillora-extract-PID-N"),
// or 0 for any other name.
pid_t TemporaryOwner(const std::string& name) {
    const std::string lead = kTemporaryLead;
    if (name.compare(0, lead.size(), lead) != 0) return 0;
    const std::size_t dash = name.find('-', lead.size());
    if (dash == std::string::npos || dash + 1 == name.size()) return 0;
    // PID-COUNTER, both in decimal digits.
    if (!std::all_of(name.begin() + dash + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return PidFromDigits(std::string_view(name).substr(lead.size(), dash - lead.size()));
}

// Removes the temporary files that an extraction killed outright left in
// the folder; those of a run still going stay.
void RemoveStaleTemporaries(int folderFd) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(e->d_name);
        if (owner > 0 && ProcessGone(owner)) stale.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const auto& name : stale) {
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folderFd, name.c_str(), 0);
    }
}

class Extractor {
public:
    Extractor(const ArchiveAccess& access, const std::string& targetDir) : access_(access), target_(targetDir) {
        std::error_code ec;
        std::filesystem::create_directories(targetDir, ec);
        // The target is the user's own choice: a link naming it is followed.
        root_ = UniqueFd(::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root_.get() < 0) {
            const int error = errno;
            throw StreamError((error == ENOENT && ec ? "Cannot make the folder " : "Cannot open the folder ") +
                              targetDir + ": " + (error == ENOENT && ec ? ec.message() : std::strerror(error)));
        }
        struct stat st {};
        if (::stat(access.presentation().executablePath.c_str(), &st) == 0) presentationFile_ = st;
    }

    // Writes one file at `relative` below the target; its byte count.
    std::uint64_t Write(const TCompDef& entry, const std::string& relative) {
        const auto segments = Segments(relative);
        const std::string folder = relative.substr(0, relative.size() - segments.back().size());
        const int folderFd = OpenFolder(folder, segments);
        const std::string& name = segments.back();

        struct stat existing {};
        if (presentationFile_ && ::fstatat(folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            existing.st_dev == presentationFile_->st_dev && existing.st_ino == presentationFile_->st_ino) {
            throw FileFailure{ExtractProblem::Kind::Failed,
                              "it would replace the presentation being read: " + target_ + "/" + relative};
        }

        std::string temporary;
        UniqueFd out = CreateTemporary(folderFd, folder, temporary);
        std::uint64_t written = 0;
        try {
            FileStream stream(target_ + "/" + folder + temporary, out.release());
            CopyContent(entry, stream);
            written = stream.position();
            // Made private while incomplete; a file it replaces keeps its permissions.
            struct stat replaced {};
            const bool replacing = ::fstatat(folderFd, name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   S_ISREG(replaced.st_mode);
            if (::fchmod(stream.descriptor(), ReplacementMode(replacing ? &replaced : nullptr, FileAccess::kOrdinary,
                                                              umask_)) != 0) {
                throw StreamError("cannot set the permissions of " + target_ + "/" + relative + ": " +
                                  std::strerror(errno));
            }
        } catch (const std::exception& e) {
            ::unlinkat(folderFd, temporary.c_str(), 0);
            throw FileFailure{ExtractProblem::Kind::Failed, e.what()};
        }
        // rename replaces a link of that name rather than writing where it points.
        if (::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(folderFd, temporary.c_str(), 0);
            throw FileFailure{ExtractProblem::Kind::Failed,
                              "cannot write " + target_ + "/" + relative + ": " + std::strerror(error)};
        }
        for (std::size_t i = 0, end = 0; i + 1 < segments.size(); ++i) {
            end += segments[i].size() + 1;
            folders_.insert(relative.substr(0, end));
        }
        return written;
    }

    std::uint64_t folderCount() const { return folders_.size(); }

    // Once, at the end: a sync for each file would make a large site take
    // minutes, and a run cut short is simply run again.
    void Sync() { ::syncfs(root_.get()); }

private:
    // The folder's descriptor, made and opened one segment at a time below
    // the target; a symbolic link on the way is refused, never followed.
    int OpenFolder(const std::string& folder, const std::vector<std::string>& segments) {
        if (folder.empty()) return root_.get();
        if (folder == openFolder_ && folderFd_.get() >= 0) return folderFd_.get();
        folderFd_.reset();
        openFolder_.clear();
        UniqueFd current;
        int parent = root_.get();
        std::string sofar;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            const std::string& segment = segments[i];
            sofar += segment + "/";
            if (::mkdirat(parent, segment.c_str(), 0755) != 0 && errno != EEXIST) {
                const int error = errno;
                throw FileFailure{ExtractProblem::Kind::Failed,
                                  "cannot make the folder " + target_ + "/" + sofar + ": " + std::strerror(error)};
            }
            UniqueFd next(::openat(parent, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) {
                const int error = errno;
                struct stat st {};
                const bool link = ::fstatat(parent, segment.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                throw FileFailure{ExtractProblem::Kind::Failed,
                                  link ? target_ + "/" + sofar + " is a symbolic link, not followed"
                                       : "cannot open the folder " + target_ + "/" + sofar + ": " + std::strerror(error)};
            }
            current = std::move(next);
            parent = current.get();
        }
        folderFd_ = std::move(current);
        openFolder_ = folder;
        return folderFd_.get();
    }

    // A fresh hidden file in the folder, made exclusively, so that neither a
    // link nor a file already there is ever written through.
    UniqueFd CreateTemporary(int folderFd, const std::string& folder, std::string& name) {
        if (cleaned_.insert(folder).second) RemoveStaleTemporaries(folderFd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = kTemporaryLead + std::to_string(::getpid()) + "-" + std::to_string(counter_++);
            UniqueFd fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd.get() >= 0) return fd;
            if (errno != EEXIST) break;
        }
        throw FileFailure{ExtractProblem::Kind::Failed,
                          "cannot create a temporary file in " + target_ + ": " + std::strerror(errno)};
    }

    void CopyContent(const TCompDef& entry, FileStream& out) {
        if (!access_.StoredVerbatim(entry)) {
            // Coded items are at most a few megabytes as stored; the expander
            // writes the content straight into the file.
            MemoryStream source(access_.ReadStored(entry));
            TCompress().Expand(out, source);
            return;
        }
        // Verbatim items (most media) can be large: copied in pieces.
        const auto file = access_.File();
        file->CheckInside(entry);
        std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(entry.storedSize, 1 << 20));
        std::uint64_t done = 0;
        while (done < entry.storedSize) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), entry.storedSize - done));
            file->ReadAt(entry.offset + done, buffer.data(), n);
            out.write(buffer.data(), n);
            done += n;
        }
    }

    const ArchiveAccess& access_;
    std::string target_;
    UniqueFd root_;
    std::optional<struct stat> presentationFile_;
    std::string openFolder_;  // the folder whose descriptor is kept ("a/b/")
    UniqueFd folderFd_;
    std::set<std::string> folders_;
    std::set<std::string> cleaned_;  // folders whose stale temporary files are gone
    std::uint64_t counter_ = 0;
    mode_t umask_ = CurrentUmask();
};

}  // namespace

ExtractSummary ExtractAll(const ArchiveAccess& access, const std::string& targetDir,
                          const std::function<void(const ExtractProblem&)>& report) {
    const Presentation& presentation = access.presentation();
    const SiteLayout layout(presentation);
    // Written out under the names as the author wrote them, where stored.
    const std::vector<std::string> written = ReadOriginalNames(access.File()->path(), presentation);
    Extractor extractor(access, targetDir);
    ExtractSummary summary;
    // Keys compare as the viewer finds them, without regard to ASCII case;
    // the first entry is the one it serves.
    std::unordered_map<std::string, const std::string*> seen;

    const auto problem = [&](ExtractProblem::Kind kind, const std::string& key, const std::string& message) {
        switch (kind) {
            case ExtractProblem::Kind::Refused: ++summary.refused; break;
            case ExtractProblem::Kind::StoredTwice: ++summary.storedTwice; break;
            case ExtractProblem::Kind::Failed: ++summary.failed; break;
        }
        if (report) report({kind, key, message});
    };

    for (std::size_t index = 0; index < presentation.directory.size(); ++index) {
        const auto& [key, entry] = presentation.directory[index];
        const auto [first, isNew] = seen.emplace(ToLowerAscii(key), &key);
        if (!isNew) {
            const std::string& kept = *first->second;
            problem(ExtractProblem::Kind::StoredTwice, key,
                    "stored twice: " + Printable(key) +
                        (kept == key ? "" : " (differs only in letter case from " + Printable(kept) + ")") +
                        "; the first is kept, as the viewer shows it");
            continue;
        }
        auto relative = layout.RelativePath(key);
        if (relative && !written.empty()) {
            // The same path in the author's capitals: the key's tail of the same length.
            const std::string& name = NameAsWritten(key, written[index]);
            *relative = name.substr(name.size() - relative->size());
        }
        std::optional<std::string> why;
        if (!relative) {
            why = "it is not a path below " + (layout.base().empty() ? std::string("/") : layout.base());
        } else {
            why = WhyRefused(*relative);
        }
        if (why) {
            problem(ExtractProblem::Kind::Refused, key, "refused " + Printable(key) + ": " + *why);
            continue;
        }
        try {
            summary.bytes += extractor.Write(entry, *relative);
            ++summary.files;
        } catch (const FileFailure& failure) {
            problem(failure.kind, key, "not written: " + Printable(key) + ": " + failure.message);
        } catch (const std::exception& e) {
            problem(ExtractProblem::Kind::Failed, key, "not written: " + Printable(key) + ": " + e.what());
        }
    }
    extractor.Sync();
    summary.folders = extractor.folderCount();
    return summary;
}

}  // namespace quillora
