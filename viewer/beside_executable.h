// Files that a link starting with ">" names beside the executable: is it a
// program to start or a document to open in its default program?
//
// The execute bit alone cannot tell: removable media (exFAT, NTFS, vfat),
// on which presentations travel, show every file as executable. And a file
// the kernel cannot execute must never reach a shell, which would run a
// document's text as commands.
#pragma once

#include <string>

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

}  // namespace quillora
