/*
 * Maps each lower-cased directory name to its position once, so that a lookup folds the path it is
 * given the same way and needs one hash probe instead of a scan.
 */
#include "archive/directory_index.h"

#include "archive/io/ascii.h"

namespace quillora {

DirectoryIndex::DirectoryIndex(const Directory& directory) {
    positions_.reserve(directory.size());
    // emplace keeps the first of equal names.
    for (std::size_t i = 0; i < directory.size(); ++i) positions_.emplace(ToLowerAscii(directory[i].first), i);
}

std::optional<std::size_t> DirectoryIndex::Position(std::string_view path) const {
    // For example, "Index.HTML" and "index.html" both fold to "index.html" and find the same
    // entry.
    const auto it = positions_.find(ToLowerAscii(path));
    if (it == positions_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillora
