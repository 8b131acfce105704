/*
 * Writes a file by creating a uniquely named temporary beside the target with mode 0600, then on
 * commit giving it its final permission bits, flushing it with fsync and renaming it over the
 * target. The temporary name is the dot-prefixed target name, the writer's pid and six random
 * letters. TemporaryFileOwner parses that same shape back, so that RemoveStaleTemporaryFiles, run
 * by each new ReplacementFile, deletes the files of writers that no longer exist. A symbolic link
 * as target is resolved first, so later checks and the rename act on the file it names.
 */
#include "archive/io/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

constexpr char kSuffixLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;

struct SplitPath {
    std::string folder;  // never empty: "." for a bare file name
    std::string name;
};

SplitPath splitPath(const std::string& path) {
    const std::filesystem::path p(path);
    std::string folder = p.parent_path().string();
    return {folder.empty() ? std::string(".") : folder, p.filename().string()};
}

// ".NAME.PID." — the part of a temporary name that is fixed for one writer.
std::string temporaryPrefix(const std::string& name, pid_t pid) {
    return "." + name + "." + std::to_string(pid) + ".";
}

std::string randomSuffix() {
    thread_local std::mt19937 engine{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    // sizeof also counts the terminating zero, so indices run from 0 to 61 over the 62 letters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kSuffixLetters - 2);
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) suffix += kSuffixLetters[pick(engine)];
    return suffix;
}

// Writing through a symbolic link replaces the file it names, as writing
// into it in place would have changed that file.
std::string resolveTarget(const std::string& target) {
    struct stat st {};
    // Anything that cannot be examined or is not a link is returned unchanged. A dangling link,
    // which canonical cannot resolve, is also kept as given, so the rename then replaces the link
    // itself.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code ec;
    const auto real = std::filesystem::canonical(target, ec);
    return ec ? target : real.string();
}

}  // namespace

mode_t ReplacementMode(const struct stat* replaced, FileAccess access, mode_t umask) {
    if (replaced) {
        // Set-id bits are not carried over: the new file has a new owner.
        mode_t mode = replaced->st_mode & 0777;
        // Execute bits follow read bits: 0644 gives 0444 >> 2 = 0111, so 0755; 0600 gives 0700.
        if (access == FileAccess::kExecutable) mode |= (mode & 0444) >> 2;
        return mode;
    }
    switch (access) {
        case FileAccess::kPrivate: return 0600;
        // Others may run a presentation but never change it, whatever the umask.
        case FileAccess::kExecutable: return 0755 & ~umask;
        case FileAccess::kOrdinary: break;
    }
    return 0666 & ~umask;
}

mode_t CurrentUmask() {
    // A line such as "Umask:" followed by a tab and 0022 parses its octal digits up to the first
    // non-digit after them, giving 022.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") != 0) continue;
        mode_t mask = 0;
        bool digits = false;
        for (std::size_t i = 6; i < line.size(); ++i) {
            if (line[i] >= '0' && line[i] <= '7') {
                mask = mask * 8 + static_cast<mode_t>(line[i] - '0');
                digits = true;
            } else if (digits) {
                break;
            }
        }
        if (digits) return mask & 0777;
    }
    return 077;  // unknown: the safe side
}

pid_t PidFromDigits(std::string_view digits) {
    // At most nine digits keep the value below 1,000,000,000, within a 32-bit pid_t. An all-zero
    // pid gives 0, which callers treat as no owner.
    if (digits.empty() || digits.size() > 9) return 0;
    pid_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Signal 0 only checks for the process. EPERM means it exists under another user, so only ESRCH
// counts as gone.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

void RefuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return;
    for (const std::string& input : inputs) {
        struct stat in {};
        if (input.empty() || ::stat(input.c_str(), &in) != 0) continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            throw StreamError("Refusing to write " + output + ": it is the same file as the input " + input);
        }
    }
}

pid_t TemporaryFileOwner(const std::string& target, const std::string& fileName) {
    const std::string lead = "." + splitPath(target).name + ".";
    // The name must hold at least one pid digit, a dot and the six letters. For target out.pdf,
    // .out.pdf.1234.aB3xYz leaves rest 1234.aB3xYz, with a dot at 4 followed by exactly six
    // letters, so the owner is 1234.
    if (fileName.size() <= lead.size() + kSuffixLength + 1 || fileName.compare(0, lead.size(), lead) != 0) return 0;
    const std::string rest = fileName.substr(lead.size());  // PID.SUFFIX
    const auto dot = rest.find('.');
    if (dot == std::string::npos || rest.size() - dot - 1 != kSuffixLength) return 0;
    const pid_t pid = PidFromDigits(std::string_view(rest).substr(0, dot));
    if (pid == 0) return 0;
    for (std::size_t i = dot + 1; i < rest.size(); ++i) {
        // strchr also finds the terminating zero of the letters, so a zero byte is refused
        // separately.
        if (!std::strchr(kSuffixLetters, rest[i]) || rest[i] == 0) return 0;
    }
    return pid;
}

void RemoveStaleTemporaryFiles(const std::string& target) {
    const SplitPath where = splitPath(target);
    DIR* dir = ::opendir(where.folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = TemporaryFileOwner(target, name);
        if (owner <= 0 || !ProcessGone(owner)) continue;
        const std::string path = where.folder + "/" + name;
        struct stat st {};
        // lstat keeps a link or folder with a matching name from being followed or removed; only
        // regular files are deleted.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

ReplacementFile::ReplacementFile(const std::string& target, FileAccess access)
    : target_(resolveTarget(target)), access_(access) {
    struct stat st {};
    // This is checked on the resolved path. If stat fails, as for a target that does not exist
    // yet, creation goes ahead.
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw StreamError("Cannot create file " + target + ": it exists and is not a regular file");
    }
    RemoveStaleTemporaryFiles(target_);
    const SplitPath where = splitPath(target_);
    const std::string prefix = where.folder + "/" + temporaryPrefix(where.name, ::getpid());
    // O_EXCL makes a taken name fail with EEXIST instead of reusing it. After 101 collisions, or
    // on any other error, the constructor throws.
    for (int attempt = 0;; ++attempt) {
        std::string candidate = prefix + randomSuffix();
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temporary_ = std::move(candidate);
            stream_ = std::make_unique<FileStream>(temporary_, fd);
            return;
        }
        if (errno != EEXIST || attempt == 100) {
            throw StreamError("Cannot create file " + target + ": " + std::strerror(errno));
        }
    }
}

ReplacementFile::~ReplacementFile() {
    // The descriptor is closed before the unlink. After a successful commit temporary_ is empty
    // and nothing is removed; after a failed commit or an earlier exception, the temporary goes.
    stream_.reset();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::commit() {
    if (temporary_.empty()) throw StreamError("Cannot write " + target_ + " twice");
    struct stat replaced {};
    // The target is examined now, not at construction, so the permissions follow whatever file is
    // being replaced at this moment.
    const bool replacing = ::stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    const mode_t mode = ReplacementMode(replacing ? &replaced : nullptr, access_, CurrentUmask());
    // Permissions are set on the open descriptor before the rename, so the file never appears
    // under the target's name with the temporary's 0600.
    if (::fchmod(stream_->descriptor(), mode) != 0) {
        throw StreamError("Cannot create file " + target_ + ": " + std::strerror(errno));
    }
    stream_->sync();
    stream_.reset();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw StreamError("Cannot create file " + target_ + ": " + std::strerror(errno));
    }
    // This is cleared only after a successful rename. So when the rename fails, the destructor
    // still removes the temporary, and a second commit is refused.
    temporary_.clear();
}

}  // namespace quillora
