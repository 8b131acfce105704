// Commands that a page gives the viewer with a link whose address ends in
// "#QL...". They run after the navigation event has returned.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

enum class HashCommand {
    Back,
    Forward,
    Exit,
    Print,
    Search,
    Favorites,
    AddToFavorites,
    History,
    PageSetup,
};

// True when `text` ends with `tail`, letter case counting.
bool EndsWith(std::string_view text, std::string_view tail);

// The command the URL ends with, compared exactly: "#qlback" is an anchor.
std::optional<HashCommand> ParseHashCommand(std::string_view url);

// The command's text as pages write it ("#QLBACK").
std::string_view HashCommandText(HashCommand command);

}  // namespace quillora
