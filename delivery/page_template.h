// Page templates: while a print or generate action runs, every HTML page
// served is filled with the collected form data. "<!--@name@-->" marks a
// place for a value; "<!--@QLREPEAT@-->" ... "<!--@QLREPEND@-->" a block
// that is repeated for each data line of its first variable.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// Unbalanced markers, or a filled page past the size limit. Fails the
// request that served the page.
class ETemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kUnbalancedVariables = "Unbalanced variable markers";
inline constexpr const char* kUnbalancedRepeats = "Unbalanced repeat markers";
// Repeat blocks multiply a page by the data; a crafted post must not make
// one request take the machine's memory.
inline constexpr std::size_t kMaxFilledPage = 8u << 20;
// Each data line is filled into the whole text (into a block's whole
// expansion), so the work grows with lines times text: bounded as well, in
// characters passed over.
inline constexpr std::size_t kMaxTemplateWork = 64u << 20;

// Every "<!--@name@-->" replaced by `value`; a value holding the marker
// itself is not expanded again.
void ReplaceVariable(std::string& text, std::string_view name, std::string_view value);
// The names of the markers in order (repeats included).
std::vector<std::string> CollectVariables(std::string_view text);
// Each repeat block replaced by one copy of its body per data line of its
// first variable.
std::string ExpandRepeats(std::string text, const std::vector<std::string>& formData);
// The whole step on a page's text.
std::string FillTemplate(std::string_view page, const std::vector<std::string>& formData);

// What the window shows for a template page that cannot be filled: a page
// naming the file (`path`, its name shown) and the step's error (escaped),
// and the status bar's note of the same.
std::string TemplateFailurePage(const std::string& path, std::string_view reason);
std::string TemplateFailureStatus(const std::string& path, std::string_view reason);

// The scheme handler's template step: HTML pages (.htm, .html) are cut at
// their first zero byte and filled when `formData` is given; anything else
// is left as it is.
void ApplyTemplateStep(const std::vector<std::string>* formData, const std::string& path,
                       std::vector<std::uint8_t>& content);

}  // namespace quillora
