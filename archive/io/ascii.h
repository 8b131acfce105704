// ASCII-only case folding. Paths, keys, extensions and keywords fold only
// the letters A to Z, so that a UTF-8 name never changes its bytes (and its
// length) when it is compared or made into a key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillora {

constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

inline std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ToLowerAscii(c);
    return out;
}

inline std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ToUpperAscii(c);
    return out;
}

constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
    return true;
}

constexpr bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && EqualsIgnoreAsciiCase(text.substr(0, head.size()), head);
}

constexpr bool EndsWithIgnoreAsciiCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && EqualsIgnoreAsciiCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace quillora
