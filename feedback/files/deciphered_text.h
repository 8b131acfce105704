// What a deciphered feedback file must be: the collected lines, text in
// UTF-8 (this program's) or in the Chinese Windows code page (GBK, read as
// its superset GB18030). A wrong key gives random bytes, which are neither,
// so a key that does not fit is told rather than written out as data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// The key text as the user typed it (UTF-8) in GB18030, for files
// enciphered on a Chinese Windows system; nothing when it does not convert
// or is the same bytes (plain ASCII).
std::optional<std::string> KeyInGb18030(std::string_view keyText);

// The data as UTF-8 text: as it is when it is UTF-8 already, converted when
// it is GB18030; nothing when it is not text (control characters other than
// tab, carriage return and line feed, or bytes of neither encoding).
std::optional<std::string> DecipheredTextAsUtf8(const std::vector<std::uint8_t>& data);

}  // namespace quillora
