/*
 * Decides whether deciphered bytes are text and brings them to UTF-8, and gives the key text's
 * GB18030 bytes. Both go through Convert, a single iconv call that gives nothing on any failure.
 * DecipheredTextAsUtf8 first refuses control bytes, then keeps UTF-8 as it is and only then tries
 * GB18030.
 */
#include "feedback/files/deciphered_text.h"

#include <iconv.h>

namespace quillora {

namespace {

std::optional<std::string> Convert(std::string_view text, const char* to, const char* from) {
    const iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // One call converts everything: an error, a buffer that runs short, or input left over (inLeft
    // not 0) gives nothing, never a partial result.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = ::iconv(cd, &in, &inLeft, &dst, &outLeft);
    ::iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

bool HasOnlyTextControls(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> KeyInGb18030(std::string_view keyText) {
    auto key = Convert(keyText, "GB18030", "UTF-8");
    // Equal bytes mean a plain ASCII key, whose GB18030 try would only repeat the UTF-8 one.
    if (!key || *key == keyText) return std::nullopt;
    return key;
}

std::optional<std::string> DecipheredTextAsUtf8(const std::vector<std::uint8_t>& data) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (!HasOnlyTextControls(bytes)) return std::nullopt;
    // The C library's converter refuses what is not UTF-8.
    if (Convert(bytes, "UTF-8", "UTF-8")) return std::string(bytes);
    return Convert(bytes, "UTF-8", "GB18030");
}

}  // namespace quillora
