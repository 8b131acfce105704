#include "feedback/texts/message_texts.h"

namespace quillora {

// Splices the value in place of the first "%s". A text without one comes back unchanged, and the
// value is dropped.
std::string FormatMessageText(std::string_view text, std::string_view value) {
    const std::size_t at = text.find("%s");
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, at));
    out += value;
    out += text.substr(at + 2);
    return out;
}

}  // namespace quillora
