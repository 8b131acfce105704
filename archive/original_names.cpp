/*
 * Writes and reads back the item that keeps each entry's path as it was spelled. OriginalNamesItem
 * joins the paths with newlines and compresses them. ReadOriginalNames locates the item through
 * the presentation's values, expands it, splits it and checks it against the directory keys.
 * NameAsWritten then picks, per key, the spelling to show.
 */
#include "archive/original_names.h"

#include <exception>

#include "archive/archive_file.h"
#include "archive/compress.h"
#include "archive/io/ascii.h"

namespace quillora {

namespace {

// Far more than any site's paths; a claim beyond it is damage.
constexpr std::uint32_t kMaxNamesItem = 64u << 20;

}  // namespace

std::vector<std::uint8_t> OriginalNamesItem(const std::vector<std::string>& paths) {
    std::vector<std::uint8_t> text;
    for (const auto& path : paths) {
        text.insert(text.end(), path.begin(), path.end());
        // The last path ends in "\n" too, which the reader requires.
        text.push_back('\n');
    }
    return compressBytes(text);
}

std::vector<std::string> ReadOriginalNames(const std::string& path, const Presentation& presentation) {
    const auto& values = presentation.values;
    // Zero means no item; a larger claim is damage.
    if (values.originalNamesSize == 0 || values.originalNamesSize > kMaxNamesItem) return {};
    std::vector<std::uint8_t> text;
    try {
        const ArchiveFile file(path);
        TCompDef entry;
        entry.offset = values.originalNamesOffset;
        entry.storedSize = values.originalNamesSize;
        text = expandBytes(file.ReadStored(entry));
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::string> names;
    names.reserve(presentation.directory.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        names.emplace_back(reinterpret_cast<const char*>(text.data()) + start, i - start);
        start = i + 1;
    }
    // "a\nb" yields one name and start 2, not 3, so it is refused.
    if (start != text.size() || names.size() != presentation.directory.size()) return {};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (ToLowerAscii(names[i]) != ToLowerAscii(presentation.directory[i].first)) return {};
    return names;
}

const std::string& NameAsWritten(const std::string& key, const std::string& written) {
    // Returns a reference to an argument, so both must outlive the result.
    return !written.empty() && ToLowerAscii(written) == ToLowerAscii(key) ? written : key;
}

}  // namespace quillora
