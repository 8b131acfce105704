/*
 * Splits path text at its last slash and a file name at its last dot, without touching the disk.
 * For x/archive.tar.gz, the folder part is x/, the file name is archive.tar.gz and the extension
 * is .gz.
 */
#include "archive/io/path_parts.h"

namespace quillora {

std::string RemoveTrailingSeparator(std::string_view path) {
    // Only one slash is removed: a// becomes a/.
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FileExtension(std::string_view path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace quillora
