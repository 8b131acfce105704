/*
 * Turns a posted form body into decoded name=value lines, and holds the checks and splits the form
 * actions run on them. ParseFormData checks size and raw bytes, splits on "&" and decodes each
 * piece. DropEmptyFields, CheckCardNumber and SplitNameValue then work on those lines, while
 * SplitActionUrl and MatchFormKeyword take the action address apart against one static keyword
 * table.
 */
#include "feedback/form_data.h"

#include "archive/io/ascii.h"

namespace quillora {

// Takes digits of either case, so "4a" and "4A" both give 74. Any other character throws
// EFormDataError, and no digits give 0.
unsigned HexToInt(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else throw EFormDataError(kHexError);
        value = value * 16 + digit;
    }
    return value;
}

std::string DecodeFormText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
            ++i;
        } else if (c == '%') {
            // Decoded left to right in one pass: a "%" that decoding made is
            // already behind the reading position and never starts an escape.
            const auto digits = text.substr(i + 1, 2);
            // Near the end only the remaining digits are read: "%4" gives byte 4 and a final "%"
            // gives a zero byte. "%zz" throws.
            out += static_cast<char>(HexToInt(digits) & 0xFF);
            i += 1 + digits.size();
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::vector<std::string> ParseFormData(std::string_view posted) {
    if (posted.size() > kMaxPostedBytes) throw EFormDataError("Posted form data is too large");
    // Browsers encode every byte that is not plain text; one terminating
    // zero byte is all that may come raw.
    const std::size_t checked = !posted.empty() && posted.back() == '\0' ? posted.size() - 1 : posted.size();
    for (std::size_t i = 0; i < checked; ++i) {
        const auto byte = static_cast<unsigned char>(posted[i]);
        if (byte < 0x20 || byte == 0x7F) throw EFormDataError("Posted form data holds binary bytes");
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        // Tested before each piece, so at most kMaxFormFields lines come back. An empty body gives
        // one empty line, and "a&" gives "a" and "".
        if (lines.size() == kMaxFormFields) throw EFormDataError("Posted form data has too many fields");
        const auto amp = posted.find('&', start);
        const auto piece = posted.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (piece.size() > kMaxFieldBytes) throw EFormDataError("A posted form field is too long");
        lines.push_back(DecodeFormText(piece));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return lines;
}

void DropEmptyFields(std::vector<std::string>& lines) {
    for (std::size_t i = lines.size(); i-- > 0;) {
        const auto& line = lines[i];
        // `after` is where the value starts: just behind the first "=", or
        // 0 for a line without one (as a 1-based position of "=" reads).
        const auto eq = line.find('=');
        const std::size_t after = eq == std::string::npos ? 0 : eq + 1;
        // "name=" and "name=\0" are dropped and "name=x" stays. A line without "=" goes only when
        // it is "" or a lone zero byte. Walking backwards keeps the remaining indices valid while
        // erasing.
        const bool empty = line.size() == after || (line.size() == after + 1 && line[after] == '\0');
        if (empty) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool CheckCardNumber(std::string_view value) {
    std::string digits;
    for (const char c : value)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() < 13) return false;
    // Padding to 16 puts the doubled digits on the even positions from the left. For
    // "4111111111111111": 4 doubles to 8, seven 1s double to 14, eight 1s add 8, giving 30, which
    // passes.
    if (digits.size() < 16) digits.insert(0, 16 - digits.size(), '0');
    int sum = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        int product = (digits[i] - '0') * (i % 2 == 0 ? 2 : 1);
        if (product > 9) product -= 9;
        sum += product;
    }
    return sum % 10 == 0;
}

SplitAction SplitActionUrl(std::string_view actionPath) {
    std::string text(actionPath);
    while (true) {
        // A backslash is cut before a slash, and each pass keeps at most kMaxActionPart characters
        // after it, so only the last segment is left: "dir/PRINT?t.htm+r.htm" becomes
        // "PRINT?t.htm+r.htm".
        auto cut = text.find('\\');
        if (cut == std::string::npos) cut = text.find('/');
        if (cut == std::string::npos) break;
        text = text.substr(cut + 1, kMaxActionPart);
    }
    SplitAction split;
    // The first "+" splits it: "STACK?step1+next.htm" gives action "STACK?step1" and response
    // "next.htm".
    const auto plus = text.find('+');
    if (plus == std::string::npos) {
        split.actionText = text;
    } else {
        split.actionText = text.substr(0, plus);
        split.response = text.substr(plus + 1, kMaxActionPart);
    }
    return split;
}

const std::vector<FormKeyword>& FormKeywords() {
    using K = FormActionKind;
    // The third column is what the form actions read as clearsStack (the "C" keywords), and the
    // fourth is showComposeWindow (set only for MAPI).
    static const std::vector<FormKeyword> table{
        {"PRINT?", K::Print, false, false},        {"PRINTC?", K::Print, true, false},
        {"GENERATE?", K::Generate, false, false},  {"GENERATEC?", K::Generate, true, false},
        {"FILE?", K::SaveFile, false, false},      {"FILEC?", K::SaveFile, true, false},
        {"MAPI?", K::SystemMail, false, true},     {"MAPIC?", K::SystemMail, true, true},
        {"SMAPI?", K::SystemMail, false, false},   {"SMAPIC?", K::SystemMail, true, false},
        {"STACK?", K::Stack, false, false},        {"STACKF?", K::StackMessage, false, false},
        {"SMTP?", K::Smtp, false, false},          {"SMTPC?", K::Smtp, true, false},
    };
    return table;
}

std::optional<MatchedAction> MatchFormKeyword(std::string_view actionText) {
    for (const auto& keyword : FormKeywords()) {
        const std::string_view text = keyword.text;
        // Only the prefix is compared, upper-cased, so "print?T.htm" matches "PRINT?" with
        // parameter "T.htm". The parameter is cut to kMaxActionPart.
        if (actionText.size() >= text.size() && ToUpperAscii(actionText.substr(0, text.size())) == text) {
            return MatchedAction{&keyword, std::string(actionText.substr(text.size(), kMaxActionPart))};
        }
    }
    return std::nullopt;
}

std::pair<std::string, std::string> SplitNameValue(std::string_view line) {
    const auto eq = line.find('=');
    // A line without "=" gives two empty strings. The split is at the first "=", so a value may
    // itself hold "=".
    if (eq == std::string_view::npos) return {std::string(), std::string()};
    return {std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

}  // namespace quillora
