/*
 * Reads an interface translation file into sections of key/value pairs, found without regard to
 * ASCII case, and turns it, with the window's control names, into a TranslationPlan. Parse decides
 * once whether the whole text is UTF-8; if not, each line goes through Gb18030Lines on its own.
 * Load and FromItem both refuse anything over kMaxTranslationFile before handing bytes to Parse.
 * PlanTranslation only reads the parsed file, and the two caption helpers rewrite "&" mnemonics
 * for the toolkit and for screen readers.
 */
#include "viewer/translation.h"

#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include "archive/compress.h"
#include "archive/io/ascii.h"
#include "archive/io/utf8.h"

namespace quillora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Strips spaces and tabs at both ends but a carriage return only at the end, so CRLF lines lose
// their "\r".
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A text a control can show: no control characters but the tab.
bool IsShowableText(std::string_view s) {
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // DEL counts as a control character too; bytes from 0x80 up pass, so multibyte UTF-8 text
        // is accepted.
        if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
    }
    return true;
}

// Lines from GB18030 to UTF-8, one by one, so that a damaged line costs
// only itself ("\n" is never part of a GB18030 character).
class Gb18030Lines {
public:
    // iconv_open reports failure as (iconv_t)-1; then Convert refuses every line, and a file that
    // is not UTF-8 yields no entries at all.
    Gb18030Lines() : cd_(::iconv_open("UTF-8", "GB18030")) {}
    ~Gb18030Lines() {
        if (ok()) ::iconv_close(cd_);
    }
    Gb18030Lines(const Gb18030Lines&) = delete;
    Gb18030Lines& operator=(const Gb18030Lines&) = delete;

    // Nothing when the line does not convert.
    std::optional<std::string> Convert(std::string_view line) {
        if (!ok()) return std::nullopt;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start after a damaged line
        // Room for four output bytes per input byte plus a little, so one iconv call converts the
        // whole line.
        std::string out(line.size() * 4 + 4, '\0');
        char* in = const_cast<char*>(line.data());
        std::size_t inLeft = line.size();
        char* dst = out.data();
        std::size_t outLeft = out.size();
        const std::size_t r = ::iconv(cd_, &in, &inLeft, &dst, &outLeft);
        // An invalid or truncated sequence fails the call; input still left over would mean a
        // partly converted line, and that is refused too.
        if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

}  // namespace

TranslationFile TranslationFile::Parse(std::string_view bytes) {
    TranslationFile file;
    if (bytes.size() > kMaxTranslationFile) return file;
    const bool utf8 = IsValidUtf8(bytes);
    // The mark is stripped only when the whole text is valid UTF-8; one invalid byte anywhere
    // makes the entire file read as GB18030.
    if (utf8 && bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());

    std::optional<Gb18030Lines> gb18030;
    if (!utf8) gb18030.emplace();
    Section* current = nullptr;
    std::size_t start = 0;
    // Using <= walks a final line that has no newline; a trailing newline yields one last empty
    // line, which is skipped.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view raw = bytes.substr(start, end - start);
        start = end + 1;

        // UTF-8 lines are read where they lie; only converted ones are copied.
        std::string converted;
        std::string_view text = raw;
        if (utf8) {
        } else if (auto line = gb18030->Convert(raw)) {
            converted = std::move(*line);
            text = converted;
        } else {
            // A damaged section header leaves what follows it without a
            // section; a damaged key line costs only itself.
            if (Trim(raw).substr(0, 1) == "[") current = nullptr;
            continue;
        }
        const std::string_view line = Trim(text);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                current = nullptr;
                continue;
            }
            const std::string_view name = Trim(line.substr(1, close - 1));
            // A repeated section adds to the first of its name.
            const auto [at, added] = file.byName_.try_emplace(ToLowerAscii(name), file.sections_.size());
            if (added) file.sections_.push_back(Section{std::string(name), {}, {}});
            // current is taken again after push_back, which can move the sections and would leave
            // an older pointer dangling.
            current = &file.sections_[at->second];
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!current || equals == std::string_view::npos) continue;
        // Only the first "=" splits: "a = b=c" gives key "a" and value "b=c"; an empty value is
        // kept, an empty key is not.
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (key.empty() || !IsShowableText(key) || value.size() > kMaxTranslationValue || !IsShowableText(value)) {
            continue;
        }
        // The first line of a key wins.
        if (current->byKey.try_emplace(ToLowerAscii(key), current->values.size()).second)
            current->values.emplace_back(std::string(key), std::string(value));
    }
    return file;
}

TranslationFile TranslationFile::Load(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; any other error gives an empty file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so an oversized file is abandoned before it is read to the
        // end.
        if (bytes.size() > kMaxTranslationFile) {
            ::close(fd);
            return {};
        }
    }
    ::close(fd);
    return Parse(bytes);
}

TranslationFile TranslationFile::FromItem(const std::vector<std::uint8_t>& item) {
    // An item without a header is the file's bytes unchanged.
    ItemHeader header;
    // The header is decoded only when the item is longer than kItemHeaderSize; the size it
    // promises is checked before expandBytes runs.
    const bool coded = item.size() > kItemHeaderSize && ItemHeader::decode(item.data(), header);
    const std::uint64_t size = coded ? header.uncompressedSize : item.size();
    if (size > kMaxTranslationFile) return {};
    const std::vector<std::uint8_t> bytes = expandBytes(item);
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

const TranslationFile::Section* TranslationFile::find(std::string_view section) const {
    const auto it = byName_.find(ToLowerAscii(section));
    return it == byName_.end() ? nullptr : &sections_[it->second];
}

std::vector<std::string> TranslationFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = find(section)) {
        for (const auto& [key, value] : s->values) keys.push_back(key);
    }
    return keys;
}

const std::vector<std::pair<std::string, std::string>>& TranslationFile::Entries(std::string_view section) const {
    // A static empty list, so the returned reference stays valid when the section is missing.
    static const std::vector<std::pair<std::string, std::string>> kNone;
    const Section* s = find(section);
    return s ? s->values : kNone;
}

std::optional<std::string> TranslationFile::Value(std::string_view section, std::string_view key) const {
    if (const Section* s = find(section)) {
        if (const auto it = s->byKey.find(ToLowerAscii(key)); it != s->byKey.end()) return s->values[it->second].second;
    }
    return std::nullopt;
}

TranslationPlan PlanTranslation(const TranslationFile& file, const std::vector<std::string>& controls,
                                const MessageTexts& current) {
    // Every key of a large file is looked up: the controls are found by
    // their folded names, the first of equal names as before.
    std::unordered_map<std::string, const std::string*> byName;
    // try_emplace keeps the first control of each folded name; a later name differing only in case
    // is never returned.
    for (const auto& control : controls) byName.try_emplace(ToLowerAscii(control), &control);
    const auto findControl = [&](const std::string& name) -> const std::string* {
        const auto it = byName.find(ToLowerAscii(name));
        return it == byName.end() ? nullptr : it->second;
    };
    TranslationPlan plan;
    const auto texts = [&](const char* section, const char* prefix, std::vector<TranslationPlan::Text>& out) {
        for (const auto& [key, value] : file.Entries(section)) {
            // Example: key "Back" in "ToolBar" looks up "bBack" in any case, and the plan records
            // the control's spelling from controls.
            if (const std::string* control = findControl(prefix + key)) out.push_back({*control, value});
        }
    };
    texts("ToolBar", "b", plan.toolBar);
    texts("Menu", "m", plan.menu);

    static constexpr const char* kSearchWhereKeys[] = {"TitlesOnly", "KeywordsOnly", "AllText"};
    // A Searching key that names a "b" control is a control text; otherwise it is compared
    // exactly, case included, with the three where-keys.
    for (const auto& [key, value] : file.Entries("Searching")) {
        if (const std::string* control = findControl("b" + key)) {
            plan.searching.push_back({*control, value});
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            if (key == kSearchWhereKeys[i]) plan.searchWhere[i] = value;
        }
    }

    // Texts with keys of their own: found by their keys, never by a
    // control's name, so that a key of the older rules keeps its meaning.
    for (const auto& entry : kWindowTextKeys) {
        const std::string* control = findControl(entry.control);
        // A table entry whose control is not in controls is passed over even when the file gives
        // its text.
        if (!control) continue;
        if (auto text = file.Value(entry.section, entry.key)) plan.window.push_back({*control, entry.use, *text});
    }

    plan.messages = current;
    // Only Message0 up to one less than the count of current entries are read; other keys of the
    // section change nothing, and the lookup ignores case.
    for (std::size_t i = 0; i < plan.messages.entries.size(); ++i) {
        if (auto text = file.Value("Messages", "Message" + std::to_string(i))) plan.messages.entries[i] = *text;
    }
    return plan;
}

std::string ToolkitMnemonic(std::string_view caption) {
    std::string out;
    out.reserve(caption.size() + 2);
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        // Example: "&File_X" becomes "_File__X" and "A&&B" becomes "A&B"; a "&" at the very end
        // stays as it is.
        if (c == '_') {
            out += "__";
        } else if (c == '&' && i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&' && i + 1 < caption.size()) {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

std::string CaptionWithoutMnemonic(std::string_view caption) {
    std::string out;
    out.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        // Example: "&Save" gives "Save"; a lone "&" at the end is dropped.
        if (c != '&') {
            out += c;
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (i >= 1 && caption[i - 1] == '(' && i + 2 < caption.size() && caption[i + 2] == ')') {
            // "(&X)": the letter alone in brackets is no word of the caption.
            out.pop_back();
            i += 2;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace quillora
