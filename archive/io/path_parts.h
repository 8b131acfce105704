// The parts of a POSIX path as text: its folder, its file name, its
// extension. The archive's keys and the disk paths of a site are split the
// same way everywhere, from reading an archive to the window.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

// The path without a last "/" (the root "/" stays as it is).
std::string RemoveTrailingSeparator(std::string_view path);
// The text after the last "/" (the whole text without one).
std::string FileNamePart(std::string_view path);
// The text up to and including the last "/" (empty without one).
std::string FolderPart(std::string_view path);
// The file name's extension from its last "." on, as written; empty when the
// file name has no dot.
std::string FileExtension(std::string_view path);

}  // namespace quillora
