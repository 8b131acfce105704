// How commands write files: never over one of their own inputs, and through
// a temporary file beside the target that takes the target's name only when
// it is complete, so that a failure leaves neither a partial target nor the
// temporary file. The temporary name carries the writer's process id: a
// writer killed outright (SIGKILL, a power cut) leaves its file behind, and
// the next writer of the same target removes it once that process is gone,
// without touching the file of a writer that is still running.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "archive/io/stream.h"

namespace quillora {

// Throws StreamError when `output` names the same file (device and inode)
// as one of `inputs`. Names that do not exist (yet) match nothing.
void RefuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs);

class ReplacementFile {
public:
    // Removes stale temporary files of `target`, then creates a fresh one
    // beside it (mode 0644 less the umask). A target that exists and is not
    // a regular file is refused: renaming over a device or a FIFO would
    // replace it rather than write into it. A symbolic link as target keeps
    // pointing where it did; the file it names is replaced.
    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    FileStream& stream() { return *stream_; }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Flushes the data to the disk, gives the file `mode` when one is named,
    // and renames it over the target. Until then the target is untouched.
    void commit(std::optional<mode_t> mode = std::nullopt);

private:
    std::string target_;
    std::string temporary_;  // empty once committed
    std::unique_ptr<FileStream> stream_;
};

// When `fileName` is a temporary name that a ReplacementFile of `target`
// would use, its writer's process id; otherwise 0.
pid_t TemporaryFileOwner(const std::string& target, const std::string& fileName);
// Removes the temporary files of `target` whose writers no longer run.
void RemoveStaleTemporaryFiles(const std::string& target);

}  // namespace quillora
