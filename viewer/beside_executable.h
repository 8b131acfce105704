// Files that a link starting with ">" names beside the executable: is it a
// program to start or a document to open in its default program?
//
// The execute bit alone cannot tell: removable media (exFAT, NTFS, vfat),
// on which presentations travel, show every file as executable. And a file
// the kernel cannot execute must never reach a shell, which would run a
// document's text as commands.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillora {

struct BesideFile {
    enum class Kind {
        Program,   // executable and begins with an ELF header or a "#!" line
        Document,  // any other regular file: opened in its default program
        Refused,   // missing, not a regular file, or really outside the folder
    };
    Kind kind = Kind::Refused;
    std::string realPath;  // after symbolic links: what is started or opened
    std::string reason;    // why it was refused
};

// True when the file is executable and begins with "\x7f" "ELF" or "#!".
bool IsProgramFile(const std::string& path);

// Classifies `path` (a file named relative to the executable's folder).
// Its real path, after symbolic links, must lie inside the real path of
// `executableDir`.
BesideFile ClassifyBesideExecutable(const std::string& path, const std::string& executableDir);

// Starts argv[0] itself with the given arguments in `workingDir` (the
// current folder when empty), with none of this process's files beyond
// standard input, output and error. A file the kernel cannot execute fails
// with ENOEXEC: nothing ever hands it to a shell. Returns 0 and the child's
// id, or the error number; the caller reaps the child.
int SpawnWithoutShell(const std::vector<std::string>& argv, const std::string& workingDir, pid_t& pid);

}  // namespace quillora
