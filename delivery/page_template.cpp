/*
 * Fills HTML pages with form data. ApplyTemplateStep picks pages by extension and hands them to
 * FillTemplate, which cuts the text at its first zero byte and expands the repeat blocks through
 * ExpandRepeats. It then replaces each marker named in the data with the first value of that name.
 * Each call keeps its own size and work counters, and ETemplateError ends the fill as soon as one
 * passes its limit.
 */
#include "delivery/page_template.h"

#include <map>

#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "delivery/http_answer.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

constexpr std::string_view kOpen = "<!--@";
constexpr std::string_view kClose = "@-->";
constexpr std::string_view kRepeat = "<!--@QLREPEAT@-->";
constexpr std::string_view kRepeatEnd = "<!--@QLREPEND@-->";

// Splits at the first "=", so "a=b=c" gives the name "a" and the value "b=c".
std::pair<std::string, std::string> NameAndValue(std::string_view line) {
    const auto eq = line.find('=');
    // A line without "=" has the empty name (and no value of its own).
    if (eq == std::string_view::npos) return {std::string(), std::string()};
    return {std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

void CheckSize(std::size_t size) {
    if (size > kMaxFilledPage) throw ETemplateError("The filled template page is too large");
}

// The counter belongs to the caller, so one limit covers the whole fill rather than each step.
void AddWork(std::size_t& work, std::size_t size) {
    work += size;
    if (work > kMaxTemplateWork) throw ETemplateError("The template page takes too much data to fill");
}

}  // namespace

// The result is built in a new string while only the original text is searched, which is why a
// value holding the marker is not expanded again. Text without the marker is left uncopied.
void ReplaceVariable(std::string& text, std::string_view name, std::string_view value) {
    std::string marker;
    marker.reserve(name.size() + kOpen.size() + kClose.size());
    marker.append(kOpen).append(name).append(kClose);
    std::size_t at = text.find(marker);
    if (at == std::string::npos) return;
    std::string out;
    std::size_t from = 0;
    while (at != std::string::npos) {
        out.append(text, from, at - from).append(value);
        // Checked after each piece so that the output stops at the limit instead of growing past
        // it first.
        CheckSize(out.size());
        from = at + marker.size();
        at = text.find(marker, from);
    }
    out.append(text, from, std::string::npos);
    CheckSize(out.size());
    text = std::move(out);
}

std::vector<std::string> CollectVariables(std::string_view text) {
    std::vector<std::string> names;
    while (true) {
        const auto p = text.find(kOpen);
        if (p == std::string_view::npos) break;
        // The close marker is searched from the start, so a stray "@-->" before the first "<!--@"
        // throws rather than being skipped.
        const auto q = text.find(kClose);
        if (q == std::string_view::npos || q < p) throw ETemplateError(kUnbalancedVariables);
        // A marker's "@-->" may begin inside its own "<!--@" ("<!--@-->"):
        // it then has no name and ends there.
        const auto start = p + kOpen.size();
        names.emplace_back(q > start ? text.substr(start, q - start) : std::string_view());
        text.remove_prefix(q + kClose.size());
    }
    return names;
}

std::string ExpandRepeats(std::string text, const std::vector<std::string>& formData) {
    std::size_t work = 0;
    while (true) {
        const auto p = text.find(kRepeat);
        if (p == std::string::npos) break;
        const auto q = text.find(kRepeatEnd);
        if (q == std::string::npos || q < p) throw ETemplateError(kUnbalancedRepeats);
        const auto bodyStart = p + kRepeat.size();
        // "<!--@QLREPEAT@-->" and "<!--@QLREPEND@-->" share no text that
        // could let the closing marker start inside the opening one.
        const std::string body = text.substr(bodyStart, q - bodyStart);
        const auto vars = CollectVariables(body);
        std::string expansion;
        // A block without markers expands to nothing and is simply removed.
        if (!vars.empty()) {
            // A line matches when "name=" occurs anywhere in it. That line then fills the markers
            // of its own name in its copy of the body.
            const std::string wanted = vars.front() + "=";
            for (const auto& line : formData) {
                if (line.find(wanted) == std::string::npos) continue;
                expansion += body;
                CheckSize(expansion.size());
                // The whole expansion so far is counted each time, because ReplaceVariable passes
                // over all of it for every line.
                AddWork(work, expansion.size());
                const auto [name, value] = NameAndValue(line);
                ReplaceVariable(expansion, name, value);
            }
        }
        // Each block rebuilds the whole text, so the whole text is counted once per block.
        AddWork(work, text.size());
        std::string next = text.substr(0, p);
        next += expansion;
        next.append(text, q + kRepeatEnd.size(), std::string::npos);
        CheckSize(next.size());
        text = std::move(next);
    }
    return text;
}

std::string FillTemplate(std::string_view page, const std::vector<std::string>& formData) {
    // With no zero byte, find returns npos and the whole page is kept.
    std::string text = ExpandRepeats(std::string(page.substr(0, page.find('\0'))), formData);
    // Every marker of a name takes the first value of that name (letter
    // case ignored in the data, not in the markers).
    std::map<std::string, std::string> firstValue;
    for (const auto& line : formData) {
        if (line.find('=') == std::string::npos) continue;
        auto [name, value] = NameAndValue(line);
        // try_emplace keeps the earliest value. With "Name=a" before "NAME=b", both keys map to
        // "a".
        firstValue.try_emplace(ToUpperAscii(name), std::move(value));
    }
    std::size_t work = 0;
    for (const auto& line : formData) {
        AddWork(work, text.size());
        const auto name = NameAndValue(line).first;
        // The marker is matched with the line's exact case. "Name=b" still replaces only
        // "<!--@Name@-->", but with "a". A line without "=" replaces "<!--@@-->" with an empty
        // value.
        ReplaceVariable(text, name, firstValue[ToUpperAscii(name)]);
    }
    return text;
}

std::string TemplateFailurePage(const std::string& path, std::string_view reason) {
    const std::string title = "模板页无法填写";
    // The name and reason are escaped for HTML here; the status text below stays plain.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body><h1>" +
           title + "</h1>\n<p>" + EscapeHtml(FileNamePart(path)) + ": " + EscapeHtml(reason) + "</p></body></html>\n";
}

std::string TemplateFailureStatus(const std::string& path, std::string_view reason) {
    return "模板页 " + FileNamePart(path) + " 无法填写: " + std::string(reason);
}

void ApplyTemplateStep(const std::vector<std::string>* formData, const std::string& path,
                       std::vector<std::uint8_t>& content) {
    // Without form data even the zero-byte cut is skipped, and the bytes stay as they are.
    if (!formData) return;
    const auto extension = ToUpperAscii(FileExtension(path));
    if (extension != ".HTM" && extension != ".HTML") return;
    const std::string_view page(reinterpret_cast<const char*>(content.data()), content.size());
    const auto filled = FillTemplate(page, *formData);
    content.assign(filled.begin(), filled.end());
}

}  // namespace quillora
