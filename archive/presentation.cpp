#include "archive/presentation.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "archive/name_reading.h"
#include "archive/windows_names.h"

namespace quillora {

namespace {

// A directory block up to this size is read whole in one call.
constexpr std::uint64_t kLargestBlockInMemory = 64u << 20;

// Offsets and sizes are 32-bit values below 2^31 in this format.
constexpr std::uint64_t kOffsetLimit = 0x80000000u;

// The smallest stored entry: an empty key (4), offset, size and reserved
// (12), empty title and keywords (8) and the three flags (3).
constexpr std::uint64_t kMinEntryBytes = 27;
// The reserved pairs that name the stored search index.
constexpr const char* kSearchIndexOffsetName = "SearchIndex";
constexpr const char* kSearchIndexSizeName = "SearchIndexSize";
constexpr const char* kOriginalNamesOffsetName = "OriginalNames";
constexpr const char* kOriginalNamesSizeName = "OriginalNamesSize";
// The smallest reserved pair: an empty counted text and a 32-bit value.
constexpr std::uint64_t kMinReservedPairBytes = 8;

// Reads the block of one presentation. Every failure of the data becomes a
// StreamError naming the file; errors raised by the call-outs pass unchanged.
class BlockReader {
public:
    BlockReader(Stream& in, const std::string& name, NameReading names = {})
        : in_(in), name_(name), scrambler_(names.scrambler) {
        if (names.windows) gbk_.emplace();
    }

    [[noreturn]] void fail(const std::string& detail) const {
        throw StreamError("Damaged presentation " + name_ + ": " + detail + where_);
    }
    // Names the part being read in every failure from now on.
    void setWhere(std::string where) { where_ = std::move(where); }

    template <typename F>
    auto guarded(F&& read) {
        try {
            return read();
        } catch (const StreamError& e) {
            fail(e.what());
        }
    }

    std::uint32_t u32(const char* what) {
        return guarded([&] { return readU32(in_, what); });
    }
    std::uint8_t u8(const char* what) {
        return guarded([&] { return readU8(in_, what); });
    }
    // A scrambled text, in UTF-8.
    std::string text(std::uint32_t limit, const char* what) {
        std::string plain = guarded([&] { return scrambler_.scramble(readCountedText(in_, limit, what)); });
        return gbk_ ? gbk_->Text(plain) : plain;
    }
    // A scrambled path, in UTF-8 and in the form of our keys.
    std::string path(std::uint32_t limit, const char* what) {
        std::string plain = guarded([&] { return scrambler_.scramble(readCountedText(in_, limit, what)); });
        return gbk_ ? gbk_->Path(plain) : plain;
    }
    // The options record's texts, read in GBK, in UTF-8. The feedback key
    // keeps its stored bytes: the cipher takes the key's bytes as they are,
    // so only those bytes decipher what the presentation's forms enciphered.
    void convertTexts(TCompilerOptions& options) {
        if (!gbk_) return;
        options.TargetFrame = gbk_->Text(options.TargetFrame);
        options.HelpFile = gbk_->Path(options.HelpFile);
        options.EmailFrom = gbk_->Text(options.EmailFrom);
    }
    // A count of records that each take at least `minBytes`: checked against
    // the bytes left before anything is allocated for them.
    std::uint32_t count(const char* what, std::uint64_t minBytes) {
        const auto n = static_cast<std::int32_t>(u32(what));
        if (n < 0) fail(std::string("negative ") + what + " " + std::to_string(n));
        if (static_cast<std::uint64_t>(n) > in_.remaining() / minBytes) {
            fail(std::string(what) + " " + std::to_string(n) + " is more than the file can hold");
        }
        return static_cast<std::uint32_t>(n);
    }

    Stream& in() { return in_; }
    NameScrambler& scrambler() { return scrambler_; }

private:
    Stream& in_;
    const std::string& name_;
    std::string where_;
    NameScrambler scrambler_;  // starts at the start value, as every reading must
    std::optional<GbkDecoder> gbk_;  // for a presentation made on Windows
};

void checkShortText(const std::string& text, const std::string& what) {
    if (text.size() > kShortTextLimit) {
        throw StreamError(what + " is longer than " + std::to_string(kShortTextLimit) + " bytes (" +
                          std::to_string(text.size()) + " bytes)");
    }
}

// Everything the writer would refuse, checked before a byte is written.
void checkWritable(const Directory& entries, const PresentationValues& values) {
    if (entries.size() > static_cast<std::size_t>(INT32_MAX)) throw StreamError("Too many files for one presentation");
    for (const auto& [key, entry] : entries) {
        checkShortText(key, "The stored name \"" + key + "\"");
        if (entry.offset >= kOffsetLimit || entry.storedSize >= kOffsetLimit ||
            std::uint64_t{entry.offset} + entry.storedSize >= kOffsetLimit) {
            throw StreamError("The item of \"" + key + "\" lies beyond 2 GB");
        }
    }
    checkShortText(values.homePage, "The home page name \"" + values.homePage + "\"");
    checkShortText(values.siteRoot, "The site root \"" + values.siteRoot + "\"");
    checkShortText(values.smtpServer, "The SMTP server \"" + values.smtpServer + "\"");
    checkShortText(values.splashFile, "The splash screen path \"" + values.splashFile + "\"");
    checkShortText(values.logoFile, "The logo path \"" + values.logoFile + "\"");
    checkShortText(values.options.EncryptionKey, "The feedback encryption key");
    checkShortText(values.options.HelpFile, "The help file name \"" + values.options.HelpFile + "\"");
    checkShortText(values.options.EmailFrom, "The sender address \"" + values.options.EmailFrom + "\"");
    if (values.translationItem.size() >= kOffsetLimit) throw StreamError("The translation file is too large");
}

}  // namespace

bool IsPresentation(const std::string& executablePath) {
    FileStream file(executablePath, FileStream::Mode::Read);
    const std::uint64_t size = file.size();
    if (size < 4) return false;
    file.seek(size - 4);
    return readU32(file, "presentation signature") == kPresentationSignature;
}

Presentation ReadDirectoryBlock(const std::string& executablePath, const DirectoryReaderCallouts& callouts) {
    FileStream file(executablePath, FileStream::Mode::Read);
    Presentation p = ReadDirectoryBlock(file, executablePath, callouts);
    p.executablePath = executablePath;
    return p;
}

Presentation ReadDirectoryBlock(Stream& file, const std::string& nameForErrors, const DirectoryReaderCallouts& callouts) {
    Presentation p;
    const std::uint64_t fileSize = file.size();
    BlockReader trailer(file, nameForErrors);
    if (fileSize < 8) trailer.fail("too short to be a presentation");
    file.seek(fileSize - 8);
    const std::uint32_t directoryOffset = trailer.u32("directory offset");
    if (trailer.u32("presentation signature") != kPresentationSignature) {
        throw StreamError(nameForErrors + " is not a presentation");
    }
    // The block lies between the directory offset and the trailer; reading
    // through a window that ends at the trailer keeps every length inside it.
    const std::uint64_t blockEnd = fileSize - 8;
    if (directoryOffset >= kOffsetLimit || directoryOffset > blockEnd) {
        trailer.fail("directory offset " + std::to_string(directoryOffset) + " lies outside the file");
    }
    // The block is read in one call and parsed in memory (it is made of
    // thousands of small fields); only a block too large to hold at once is
    // parsed from the file.
    const std::uint64_t blockSize = blockEnd - directoryOffset;
    std::unique_ptr<Stream> blockStream;
    if (blockSize <= kLargestBlockInMemory) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(blockSize));
        file.seek(directoryOffset);
        trailer.guarded([&] { file.readExact(bytes.data(), bytes.size(), "directory block"); });
        // Positions in the memory copy are those of the file less the offset;
        // the reader below needs only what is left, never absolute positions.
        blockStream = std::make_unique<MemoryStream>(std::move(bytes));
    } else {
        auto region = std::make_unique<RegionStream>(file, 0, blockEnd);
        region->seek(directoryOffset);
        blockStream = std::move(region);
    }
    Stream& block = *blockStream;
    const std::optional<NameReading> names = ChooseNameReading(block);
    if (!names) {
        throw StreamError(nameForErrors +
                          ": its stored names cannot be read: no scrambler values turn them into paths (made by "
                          "a program unknown to this one, or damaged)");
    }
    p.madeOnWindows = names->windows;
    p.scrambler = names->scrambler;
    BlockReader r(block, nameForErrors, *names);

    const std::uint32_t n = r.count("entry count", kMinEntryBytes);
    p.directory.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string number = " (entry " + std::to_string(i + 1) + " of " + std::to_string(n);
        r.setWhere(i == 0 ? number + ")" : number + ", after \"" + p.directory.back().first + "\")");
        std::string key = r.path(kShortTextLimit, "stored name");
        r.setWhere(number + ", \"" + key + "\")");
        TCompDef entry;
        entry.offset = r.u32("item offset");
        entry.storedSize = r.u32("item size");
        r.u32("reserved value");
        entry.title = r.text(UINT32_MAX, "title");
        entry.keywords = r.text(UINT32_MAX, "keywords");
        entry.frameset = r.u8("frameset flag") != 0;
        entry.noIndex = r.u8("no-index flag") != 0;
        entry.storedRaw = r.u8("stored-raw flag") != 0;
        // Items lie before the directory block.
        if (std::uint64_t{entry.offset} + entry.storedSize > directoryOffset) {
            r.fail("the item of \"" + key + "\" (offset " + std::to_string(entry.offset) + ", size " +
                   std::to_string(entry.storedSize) + ") lies outside the file");
        }
        p.directory.emplace_back(std::move(key), std::move(entry));
    }
    r.setWhere({});
    if (callouts.directoryRead) callouts.directoryRead(p.directory);

    PresentationValues& v = p.values;
    r.u32("reserved value");
    v.homePage = r.path(kShortTextLimit, "home page name");
    v.siteRoot = r.path(kShortTextLimit, "site root");
    v.smtpServer = r.text(kShortTextLimit, "SMTP server");
    v.splashFile = r.path(kShortTextLimit, "splash file name");
    v.logoFile = r.path(kShortTextLimit, "logo file name");
    v.splashTimeMs = r.u32("splash time");
    if (!v.splashFile.empty() && callouts.showSplash) callouts.showSplash(v.splashFile);

    const std::uint32_t translationSize = r.u32("translation block size");
    if (translationSize != 0) {
        if (translationSize > block.remaining()) {
            r.fail("translation block size " + std::to_string(translationSize) + " runs past the end of the file");
        }
        v.translationItem.resize(translationSize);
        r.guarded([&] { block.readExact(v.translationItem.data(), translationSize, "translation block"); });
        if (callouts.translation) callouts.translation(v.translationItem);
    }

    v.options = r.guarded([&] { return TCompilerOptions::Read(block, r.scrambler()); });
    r.convertTexts(v.options);
    if (callouts.optionsRead) callouts.optionsRead(v.options);
    if (!v.logoFile.empty() && callouts.loadLogo) callouts.loadLogo(v.logoFile);

    r.u32("reserved value");
    r.u8("reserved byte");
    r.guarded([&] { block.readExact(v.identifier.data(), v.identifier.size(), "presentation identifier"); });
    if (callouts.identifierRead) callouts.identifierRead(v.identifier);

    const std::uint32_t reservedPairs = r.count("reserved list count", kMinReservedPairBytes);
    bool indexNamed = false, namesNamed = false;
    for (std::uint32_t i = 0; i < reservedPairs; ++i) {
        const std::string name = r.text(UINT32_MAX, "reserved text");
        const std::uint32_t value = r.u32("reserved value");
        if (name == kSearchIndexOffsetName) {
            v.searchIndexOffset = value;
            indexNamed = true;
        } else if (name == kSearchIndexSizeName) {
            v.searchIndexSize = value;
        } else if (name == kOriginalNamesOffsetName) {
            v.originalNamesOffset = value;
            namesNamed = true;
        } else if (name == kOriginalNamesSizeName) {
            v.originalNamesSize = value;
        }
    }
    if (!indexNamed) v.searchIndexSize = 0;
    // Only a help: names that lie outside the file are not read, and the
    // keys stand for them.
    if (!namesNamed || std::uint64_t{v.originalNamesOffset} + v.originalNamesSize > directoryOffset) {
        v.originalNamesOffset = 0;
        v.originalNamesSize = 0;
    }
    if (v.searchIndexSize != 0 && std::uint64_t{v.searchIndexOffset} + v.searchIndexSize > directoryOffset) {
        r.fail("the search index (offset " + std::to_string(v.searchIndexOffset) + ", size " +
               std::to_string(v.searchIndexSize) + ") lies outside the file");
    }
    r.guarded([&] { return readCountedText(block, UINT32_MAX, "reserved text"); });
    r.u8("reserved byte");
    return p;
}

void WriteDirectoryBlock(Stream& destination, const Directory& entries, const PresentationValues& values) {
    checkWritable(entries, values);
    const std::uint64_t directoryOffset = destination.position();
    if (directoryOffset >= kOffsetLimit) throw StreamError("The presentation would be larger than 2 GB");
    // The block is a few thousand small fields: gather them and write once,
    // not with a system call per field.
    MemoryStream out;

    NameScrambler scrambler;
    scrambler.reset();
    writeU32(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [key, entry] : entries) {
        writeCountedText(out, scrambler.scramble(key), kShortTextLimit, "stored name");
        writeU32(out, entry.offset);
        writeU32(out, entry.storedSize);
        writeU32(out, 0);
        writeCountedText(out, scrambler.scramble(entry.title), UINT32_MAX, "title");
        writeCountedText(out, scrambler.scramble(entry.keywords), UINT32_MAX, "keywords");
        writeU8(out, entry.frameset ? 1 : 0);
        writeU8(out, entry.noIndex ? 1 : 0);
        writeU8(out, entry.storedRaw ? 1 : 0);
    }
    writeU32(out, 0);
    for (const std::string* text : {&values.homePage, &values.siteRoot, &values.smtpServer, &values.splashFile,
                                     &values.logoFile}) {
        writeCountedText(out, scrambler.scramble(*text), kShortTextLimit, "text");
    }
    writeU32(out, values.splashTimeMs);
    writeU32(out, static_cast<std::uint32_t>(values.translationItem.size()));
    out.write(values.translationItem.data(), values.translationItem.size());
    values.options.Write(out, scrambler);
    writeU32(out, 0);
    writeU8(out, 0);
    out.write(values.identifier.data(), values.identifier.size());
    // Viewers that know nothing of these pairs skip them.
    std::vector<std::pair<const char*, std::uint32_t>> pairs;
    if (values.searchIndexSize != 0) {
        pairs.emplace_back(kSearchIndexOffsetName, values.searchIndexOffset);
        pairs.emplace_back(kSearchIndexSizeName, values.searchIndexSize);
    }
    if (values.originalNamesSize != 0) {
        pairs.emplace_back(kOriginalNamesOffsetName, values.originalNamesOffset);
        pairs.emplace_back(kOriginalNamesSizeName, values.originalNamesSize);
    }
    writeU32(out, static_cast<std::uint32_t>(pairs.size()));  // reserved list count
    for (const auto& [name, value] : pairs) {
        writeCountedText(out, scrambler.scramble(name), kShortTextLimit, "text");
        writeU32(out, value);
    }
    writeU32(out, 0);  // reserved empty counted text
    writeU8(out, 0);
    writeU32(out, static_cast<std::uint32_t>(directoryOffset));
    writeU32(out, kPresentationSignature);
    destination.write(out.bytes().data(), out.bytes().size());
}

void SaveKeyList(const Directory& directory, const std::string& path) {
    MemoryStream list;
    for (const auto& [key, entry] : directory) {
        list.write(key.data(), key.size());
        list.write("\r\n", 2);
    }
    try {
        writeFileBytes(path, list.bytes().data(), list.bytes().size());
    } catch (const StreamError&) {
        throw StreamError("无法创建文件 " + path);
    }
}

std::string DefaultKeyListPath() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/Quillora File List.txt";
}

}  // namespace quillora
