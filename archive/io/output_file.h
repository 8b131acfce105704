// How commands write files: never over one of their own inputs, and through
// a temporary file beside the target that takes the target's name only when
// it is complete, so that a failure leaves neither a partial target nor the
// temporary file. The temporary name carries the writer's process id: a
// writer killed outright (SIGKILL, a power cut) leaves its file behind, and
// the next writer of the same target removes it once that process is gone,
// without touching the file of a writer that is still running. The
// temporary file is readable by its owner only, since a writer killed
// outright may leave deciphered data in it; the permissions of the result
// are given only when it is complete.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "archive/io/stream.h"

namespace quillora {

// Throws StreamError when `output` names the same file (device and inode)
// as one of `inputs`. Names that do not exist (yet) match nothing.
void RefuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs);

// Who may read a file that a command makes where none was: anyone the
// umask lets (kOrdinary, 0666), its owner only (kPrivate, 0600: deciphered
// and collected form data), or anyone the umask lets, and run it
// (kExecutable, 0755). A file that replaces another keeps that one's
// permission bits instead, so that a file the user has made private stays
// private; an executable replacing a file gains execute bits where that
// file had read bits.
enum class FileAccess { kOrdinary, kPrivate, kExecutable };

// The permission bits for a file of `access` written over `replaced`
// (nullptr when there is none), under the umask `umask`.
mode_t ReplacementMode(const struct stat* replaced, FileAccess access, mode_t umask);
// The process's umask, read without changing it (umask(2) cannot be read
// without setting it, a race with any other thread creating a file).
mode_t CurrentUmask();

class ReplacementFile {
public:
    // Removes stale temporary files of `target`, then creates a fresh one
    // beside it, mode 0600. A target that exists and is not a regular file
    // is refused: renaming over a device or a FIFO would replace it rather
    // than write into it. A symbolic link as target keeps pointing where it
    // did; the file it names is replaced.
    explicit ReplacementFile(const std::string& target, FileAccess access = FileAccess::kOrdinary);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    FileStream& stream() { return *stream_; }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Flushes the data to the disk, gives the file its permissions (those
    // of the file it replaces, or those of its FileAccess) and renames it
    // over the target. Until then the target is untouched.
    void commit();

private:
    std::string target_;
    FileAccess access_;
    std::string temporary_;  // empty once committed
    std::unique_ptr<FileStream> stream_;
};

// writeFileBytes (stream.h) for a file of the given access.
void writeFileBytes(const std::string& path, const void* bytes, std::size_t n, FileAccess access);

// When `fileName` is a temporary name that a ReplacementFile of `target`
// would use, its writer's process id; otherwise 0.
pid_t TemporaryFileOwner(const std::string& target, const std::string& fileName);
// The process id that `digits` spells in a temporary name: one to nine
// decimal digits and nothing else; 0 otherwise.
pid_t PidFromDigits(std::string_view digits);
// True when no process with this id runs any more: a file or folder named
// after it is left over from a program that was killed.
bool ProcessGone(pid_t pid);
// Removes the temporary files of `target` whose writers no longer run.
void RemoveStaleTemporaryFiles(const std::string& target);

}  // namespace quillora
