// Posted form data: the action syntax of a form's address, decoding of the
// url-encoded body into name=value lines, and the checks made before the
// data is kept. A posted body is untrusted: every limit here fails with a
// clear message before anything is kept or done.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// A posted body that cannot be taken: a bad escape, binary bytes, too many
// or too long fields. Its text is shown to the visitor.
class EFormDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kHexError = "Illegal character in hex string";
// Limits of what one post may bring. A real form stays far below them; a
// crafted body above them is refused rather than kept on the stack.
inline constexpr std::size_t kMaxPostedBytes = 4u << 20;
inline constexpr std::size_t kMaxFormFields = 2000;
inline constexpr std::size_t kMaxFieldBytes = 1u << 20;
// Parameter, response and each cut of an action text keep at most this many.
inline constexpr std::size_t kMaxActionPart = 255;

// Hexadecimal digits (either case) to their value; empty gives 0. Throws
// EFormDataError(kHexError) for any other character.
unsigned HexToInt(std::string_view digits);
// application/x-www-form-urlencoded: "+" is a space, "%XX" the byte XX (a
// "%" with fewer than two characters after it takes those that are there).
// A "%" made by decoding is never the start of another escape.
std::string DecodeFormText(std::string_view text);
// The posted text split at every "&", each piece decoded as one line. An
// empty text gives one empty line. Throws EFormDataError for bad escapes,
// binary bytes in the raw body (a terminating zero byte excepted), and
// bodies or fields past the limits above.
std::vector<std::string> ParseFormData(std::string_view posted);
// Deletes lines whose value is empty (or only the body's terminating zero
// byte), and empty lines.
void DropEmptyFields(std::vector<std::string>& lines);

// Luhn check over the digits of the text, padded in front to 16 digits;
// fewer than 13 digits are refused, digits after the sixteenth ignored.
bool CheckCardNumber(std::string_view value);

struct SplitAction {
    std::string actionText;  // keyword and parameter
    std::string response;    // the text after the first "+", or empty
};
// Cuts the action path to its last component, then splits off the response.
SplitAction SplitActionUrl(std::string_view actionPath);

enum class FormActionKind { Print, Generate, SaveFile, SystemMail, Smtp, Stack, StackMessage };

struct FormKeyword {
    const char* text;        // "PRINT?"
    FormActionKind kind;
    bool clearsStack;        // the "C" keywords
    bool showComposeWindow;  // system mail: MAPI? shows it, SMAPI? does not
};
// The fourteen keywords in the order they are tried.
const std::vector<FormKeyword>& FormKeywords();

struct MatchedAction {
    const FormKeyword* keyword = nullptr;
    std::string parameter;  // at most kMaxActionPart characters
};
// The keyword the action text begins with (letter case ignored).
std::optional<MatchedAction> MatchFormKeyword(std::string_view actionText);

// The name of a line (before its first "=") and its value (after it); a
// line without "=" has the empty name and value.
std::pair<std::string, std::string> SplitNameValue(std::string_view line);

}  // namespace quillora
