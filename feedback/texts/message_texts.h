// The run-time message texts that a presentation's translation file may
// replace: entry 0 is reserved, 1 a failed MAPI mail, 2 an invalid card
// number, 3 a saved search of another presentation, 4 the status bar's note
// that a file the page asked for is not there.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillora {

struct MessageTexts {
    std::array<std::string, 5> entries = {
        "",
        "EMail via MAPI failed with MAPI code %s",
        "Credit Card number %s is invalid",
        "Saved Search File not saved by this presentation",
        "未找到: %s",
    };
    bool operator==(const MessageTexts&) const = default;
};

// The text with its first "%s" replaced by `value`. Nothing else in the text
// is a directive: a translated text is data and never a format.
std::string FormatMessageText(std::string_view text, std::string_view value);

}  // namespace quillora
