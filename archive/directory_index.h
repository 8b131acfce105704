// Finds directory entries by name without regard to ASCII case, the first of
// equal names winning, as a front-to-back search of the directory would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/presentation.h"

namespace quillora {

class DirectoryIndex {
public:
    DirectoryIndex() = default;
    explicit DirectoryIndex(const Directory& directory);

    // The position in the directory of the entry named `path`.
    std::optional<std::size_t> Position(std::string_view path) const;

private:
    std::unordered_map<std::string, std::size_t> positions_;  // lower-cased name -> first position
};

}  // namespace quillora
