/*
 * Builds the mail texts the SMTP sender needs: base64 for attachments and encoded words, RFC 2047
 * subjects, the Date header and bare file names. EncodeHeaderText relies on StripLineBreaks,
 * Base64 and SequenceLength, and Base64Lines wraps Base64's flat output.
 */
#include "feedback/mail_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quillora {

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each full group of three bytes becomes four characters. A last group of one or two bytes is
// zero-filled and padded with "=", so "M" gives "TQ==".
std::string Base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Length of the UTF-8 sequence that starts with this byte; a stray byte
// counts as one so that damaged text is still split somewhere.
std::size_t SequenceLength(unsigned char lead) {
    // Lead bytes F8 to FF, and the continuation bytes 80 to BF, fall through to a length of one.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}
}  // namespace

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string StripLineBreaks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string EncodeHeaderText(std::string_view raw) {
    const std::string text = StripLineBreaks(raw);
    bool plain = true;
    // Tabs and other control bytes that survive the stripping also force encoding, as does any
    // byte above 0x7E.
    for (const unsigned char c : text)
        if (c < 0x20 || c > 0x7E) plain = false;
    if (plain) return text;
    // "=?UTF-8?B?" + "?=" take 12 of the 75 bytes: 63 encoded bytes carry 45 raw ones.
    constexpr std::size_t kRawPerWord = 45;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        // Whole sequences are added while the word's raw bytes stay within 45. Fifteen three-byte
        // characters (45 bytes) fill a word, and the sixteenth starts the next one.
        while (end < text.size()) {
            const std::size_t len = SequenceLength(static_cast<unsigned char>(text[end]));
            if (end + len - pos > kRawPerWord) break;
            // A sequence cut short at the text's end stops at its last byte rather than past it.
            end = std::min(end + len, text.size());
        }
        if (end == pos) end = pos + 1;
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?" + Base64(std::string_view(text).substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string SmtpSubjectFromCaption(std::string_view caption) {
    // A caption "C:\talks\intro" yields "intro 来自 Quillora"; a caption ending in a separator gives
    // only the suffix.
    const auto cut = caption.find_last_of("\\:");
    const std::string_view tail = cut == std::string_view::npos ? caption : caption.substr(cut + 1);
    return std::string(tail) + " 来自 Quillora";
}

std::string MailDate(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    // The modulo keeps the table indexes in range even for an unexpected tm_wday or tm_mon.
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday % 7], utc.tm_mday,
                  kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

std::string Base64Lines(std::string_view bytes, std::string_view lineEnd) {
    const std::string flat = Base64(bytes);
    std::string out;
    // Empty input gives an empty result with no line end, and the last line may be shorter than
    // 76.
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        out += flat.substr(i, 76);
        out += lineEnd;
    }
    return out;
}

std::string FileNameOf(std::string_view path) {
    // Only "/" counts as a separator, and a path ending in "/" gives an empty name.
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace quillora
