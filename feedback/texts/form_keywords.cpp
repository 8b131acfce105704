/*
 * Finds a form action keyword in a URL, letter case ignored, and gives its position from 0, or
 * from 1 for the form actions.
 */
#include "feedback/texts/form_keywords.h"

#include <array>

#include "archive/io/ascii.h"

namespace quillora {

std::optional<std::size_t> FindFormAction(const std::string& url) {
    static constexpr std::array<std::string_view, 13> kKeywords{
        "PRINT?", "PRINTC?", "STACK?", "STACKF?", "FILE?", "FILEC?", "SMTP?",
        "SMTPC?", "SMAPI?", "SMAPIC?", "MAPI?", "MAPIC?", "GENERATE"};
    const auto upper = ToUpperAscii(url);
    // The first keyword in table order that occurs anywhere wins, not the earliest in the URL.
    for (const auto keyword : kKeywords) {
        const auto at = upper.find(keyword);
        if (at != std::string::npos) return at;
    }
    return std::nullopt;
}

std::optional<std::size_t> IsFormActionUrl(std::string_view url) {
    const auto at = FindFormAction(std::string(url));
    if (!at) return std::nullopt;
    return *at + 1;
}

}  // namespace quillora
