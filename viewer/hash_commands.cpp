/*
 * Maps the viewer's hash commands to the text that ends a page link, in both directions, through
 * one table of nine pairs.
 */
#include "viewer/hash_commands.h"

#include <array>
#include <utility>

namespace quillora {

namespace {

constexpr std::array<std::pair<HashCommand, std::string_view>, 9> kCommands{{
    {HashCommand::Back, "#QLBACK"},
    {HashCommand::Forward, "#QLFORWARD"},
    {HashCommand::Exit, "#QLEXIT"},
    {HashCommand::Print, "#QLPRINT"},
    {HashCommand::Search, "#QLSEARCH"},
    {HashCommand::Favorites, "#QLFAVORITES"},
    {HashCommand::AddToFavorites, "#QLADDTOFAVORITES"},
    {HashCommand::History, "#QLHISTORY"},
    {HashCommand::PageSetup, "#QLPAGESETUP"},
}};

}  // namespace

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::optional<HashCommand> ParseHashCommand(std::string_view url) {
    // The first match in table order wins. No text in the table ends with another, so
    // "page.html#QLBACK" can only give Back.
    for (const auto& [command, text] : kCommands) {
        if (EndsWith(url, text)) return command;
    }
    return std::nullopt;
}

std::string_view HashCommandText(HashCommand command) {
    for (const auto& [c, text] : kCommands) {
        if (c == command) return text;
    }
    // A command not in the table gives an empty view.
    return {};
}

}  // namespace quillora
