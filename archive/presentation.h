// The presentation archive: a program image, stored items, the directory
// block and an 8-byte trailer ending in the presentation signature.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/io/stored_text.h"
#include "archive/io/stream.h"
#include "archive/stored_options.h"

namespace quillora {

inline constexpr std::uint32_t kPresentationSignature = 0x012A51EF;

// One directory entry.
struct TCompDef {
    std::uint32_t offset = 0;      // where the item begins in the executable
    std::uint32_t storedSize = 0;  // bytes the item occupies
    std::string title;
    std::string keywords;
    bool frameset = false;
    bool noIndex = false;
    bool storedRaw = false;
    bool operator==(const TCompDef&) const = default;
};

// Ordered (key, entry) pairs in stored order, never sorted. Keys are the
// lower-cased full paths the files had when the site was compiled.
using Directory = std::vector<std::pair<std::string, TCompDef>>;

using PresentationId = std::array<std::uint8_t, 16>;

// The largest interface translation file the viewer reads; it ignores a
// larger one, so the compile refuses to ship it.
inline constexpr std::size_t kMaxTranslationFile = 4u << 20;

// Everything the directory block carries besides the entries.
struct PresentationValues {
    std::string homePage;      // file name of the first page
    std::string siteRoot;      // folder of the home page, no trailing "/"
    std::string smtpServer;
    std::string splashFile;    // full source path, or empty
    std::string logoFile;      // full source path, or empty
    std::uint32_t splashTimeMs = 0;
    PresentationId identifier{};
    TCompilerOptions options;
    std::vector<std::uint8_t> translationItem;  // the translation file as one item, or empty
    // Where the compile stored the full-text search index (search/stored_index.h),
    // between the last item and the directory block; size 0 for none. The
    // block names it with two pairs of its reserved list, which viewers that
    // know nothing of it read and drop.
    std::uint32_t searchIndexOffset = 0;
    std::uint32_t searchIndexSize = 0;
    // The stored names as the files were written, letter case kept (see
    // archive/original_names.h); 0 and 0 when the presentation has none.
    std::uint32_t originalNamesOffset = 0;
    std::uint32_t originalNamesSize = 0;
    bool operator==(const PresentationValues&) const = default;
};

struct Presentation {
    std::string executablePath;
    Directory directory;
    PresentationValues values;
    // Made by the Windows program: its keys were Windows paths and its names
    // and texts GBK, all converted to UTF-8 and to the form of our keys when
    // read (the feedback key excepted: the cipher works on its stored
    // bytes). Its pages are GBK as well, many without a charset.
    bool madeOnWindows = false;
    // The values its names were scrambled with.
    ScramblerValues scrambler;
};

// True when the file ends in the presentation signature.
bool IsPresentation(const std::string& executablePath);

// Fixed points at which the reader calls out to start-up while it reads.
struct DirectoryReaderCallouts {
    // Right after the entries, before anything else of the block is read
    // (the diagnostic key list is saved here).
    std::function<void(const Directory&)> directoryRead;
    std::function<void(const std::string& splashFile)> showSplash;
    std::function<void(const std::vector<std::uint8_t>& translationItem)> translation;
    std::function<void(const std::string& logoFile)> loadLogo;
    std::function<void(const PresentationId&)> identifierRead;
    std::function<void(const TCompilerOptions&)> optionsRead;
};

// Reads the whole directory block. Trusts nothing: an offset, count or
// length outside the file ends the reading with StreamError naming the file,
// as do names that no scrambler values turn into paths.
Presentation ReadDirectoryBlock(const std::string& executablePath, const DirectoryReaderCallouts& callouts = {});
// The same over any stream holding a whole presentation (its trailer at the
// stream's end); `nameForErrors` names it in the errors. executablePath is
// left empty.
Presentation ReadDirectoryBlock(Stream& file, const std::string& nameForErrors,
                                const DirectoryReaderCallouts& callouts = {});

// Appends the directory block and the trailer at `out`'s position (just
// after the last item). The scrambler is reset here.
// Refuses (StreamError) a key, home page, site root, SMTP server, splash or
// logo name, or record text longer than 255 bytes, and offsets past 2^31.
void WriteDirectoryBlock(Stream& out, const Directory& entries, const PresentationValues& values);

// The diagnostic list: every key in directory order, each followed by CR LF,
// replacing the file. Fails with "无法创建文件 <path>" when it cannot be made.
void SaveKeyList(const Directory& directory, const std::string& path);
// "Quillora File List.txt" in the user's home folder.
std::string DefaultKeyListPath();

}  // namespace quillora
