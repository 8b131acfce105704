/*
 * Exercises the directory block that follows a program image and its item bytes: writing it,
 * reading it back, its byte layout, the callouts the reader fires, rejection of damaged or cut
 * files, the writer's length limits, the saved key list, and files made by the Windows program.
 * build assembles a whole file in memory from a Sample, and readBytes parses it under the name
 * sample.bin, which error messages must contain. Damage is made by patching little-endian words at
 * known offsets with putU32.
 */
#include "archive/presentation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "archive/access.h"
#include "archive/site_layout.h"
#include "model/options_record.h"
#include "support/test_support.h"
#include "support/windows_fixture.h"

using namespace quillora;
using ::testing::HasSubstr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Twelve bytes of image, so the first item starts at offset 12.
const Bytes kImage = {0x7F, 'E', 'L', 'F', 1, 2, 3, 4, 5, 6, 7, 8};

struct Sample {
    Directory directory;
    PresentationValues values;
};

// Items are placed right after the program image, in directory order.
Sample richSample() {
    Sample s;
    // With the sizes below the items lie at 12, 22, 42 and 45, and the item bytes end at 45.
    std::uint32_t offset = static_cast<std::uint32_t>(kImage.size());
    auto add = [&](std::string key, std::uint32_t size, std::string title, std::string keywords, bool frameset,
                   bool noIndex, bool raw) {
        s.directory.emplace_back(std::move(key), TCompDef{offset, size, std::move(title), std::move(keywords),
                                                          frameset, noIndex, raw});
        offset += size;
    };
    add("/home/ann/site/index.htm", 10, "Welcome", "start, home", true, false, false);
    add("/home/ann/site/img/logo.bmp", 20, "", "", false, false, true);
    // A title with an embedded zero byte and 300-character keywords, both of which the round trip
    // must keep.
    add("/home/ann/site/zeros.htm", 3, std::string("t\0z", 3), std::string(300, 'k'), false, true, false);
    // The key is 15 + 240 = 255 characters, the longest the writer accepts; 256 is refused further
    // down.
    add("/home/ann/site/" + std::string(255 - 15, 'x'), 0, "", "", false, false, true);
    s.values.homePage = "index.htm";
    s.values.siteRoot = "/home/ann/site";
    s.values.smtpServer = "mail.example.org:2525";
    s.values.splashFile = "/home/ann/site/img/splash.bmp";
    s.values.logoFile = "/home/ann/site/img/logo.bmp";
    s.values.splashTimeMs = 5000;
    for (std::size_t i = 0; i < 16; ++i) s.values.identifier[i] = static_cast<std::uint8_t>(0xA0 + i);
    // Options come from dialog control names and values; the target frame main is what the callout
    // test prints.
    s.values.options = FillFromDialog({{"rbClean", "True"}, {"ebTargetFrame", "main"}, {"ebHelpFile", "h.htm"}});
    s.values.translationItem = {'S', 'P', 'I', 'S', 0x1A, 1, 2, 3};
    // A search index among the bytes before the block (the reader checks only where it lies).
    s.values.searchIndexOffset = static_cast<std::uint32_t>(kImage.size()) + 30;
    s.values.searchIndexSize = 3;
    return s;
}

// The whole file: image, item bytes, block, trailer.
Bytes build(const Sample& s, std::uint64_t* directoryOffset = nullptr) {
    MemoryStream out(kImage);
    // The stream starts out holding the image; seeking to its end makes the writes append.
    out.seek(out.size());
    std::uint32_t itemBytes = 0;
    for (const auto& [key, entry] : s.directory) itemBytes += entry.storedSize;
    // Item contents are 0xCC filler, since these tests look only at offsets and sizes.
    const Bytes items(itemBytes, 0xCC);
    out.write(items.data(), items.size());
    // Recorded before the block is written, so it is where the block begins: 45 for richSample, 12
    // for a sample with no entries.
    if (directoryOffset) *directoryOffset = out.position();
    WriteDirectoryBlock(out, s.directory, s.values);
    return out.bytes();
}

Presentation readBytes(const Bytes& file, const DirectoryReaderCallouts& callouts = {}) {
    MemoryStream in(file);
    return ReadDirectoryBlock(in, "sample.bin", callouts);
}

void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Writes v little-endian, the byte order the block and trailer use here.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(DirectoryBlock, WrittenAndReadBackGivesTheSameContent) {
    Sample empty;
    empty.values.homePage = "index.htm";
    // A full sample and one holding only a home page must both round-trip.
    for (const Sample& s : {richSample(), empty}) {
        std::uint64_t directoryOffset = 0;
        const Bytes file = build(s, &directoryOffset);
        const Presentation p = readBytes(file);
        EXPECT_EQ(p.directory, s.directory);
        EXPECT_EQ(p.values, s.values);
        EXPECT_FALSE(p.madeOnWindows);
        // Trailer: the directory offset and the signature EF 51 2A 01.
        EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0xEF, 0x51, 0x2A, 0x01}));
        // Only the lowest byte of the stored offset is compared, which is enough since the offsets
        // here are 45 and 12.
        EXPECT_EQ(file[file.size() - 8], directoryOffset);
    }
}

// The block is made of thousands of small fields; it is read from the file
// in one call (after the trailer) and parsed in memory.
TEST(DirectoryBlock, BlockIsReadInOneCall) {
    // Counts read calls to show the block is not read field by field.
    struct CountingStream : MemoryStream {
        using MemoryStream::MemoryStream;
        std::size_t read(void* buffer, std::size_t n) override {
            ++reads;
            return MemoryStream::read(buffer, n);
        }
        int reads = 0;
    };
    Sample s = richSample();
    // 500 more entries make the block thousands of fields long.
    for (int i = 0; i < 500; ++i) {
        s.directory.emplace_back("/home/ann/site/p" + std::to_string(i) + ".htm",
                                 TCompDef{static_cast<std::uint32_t>(kImage.size()), 0, "Page", "k", false, false, false});
    }
    CountingStream in(build(s));
    const Presentation p = ReadDirectoryBlock(in, "sample.bin");
    EXPECT_EQ(p.directory, s.directory);
    EXPECT_EQ(p.values, s.values);
    EXPECT_LE(in.reads, 3);  // directory offset, signature, the block
}

TEST(DirectoryBlock, EmptySiteBlockStartsWithCountThenReserved) {
    Sample s;
    s.values.homePage = "a";
    std::uint64_t at = 0;
    const Bytes file = build(s, &at);
    // With no entries the first four bytes, the entry count, are zero.
    EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 12), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    // Texts are stored scrambled: the plain names are nowhere in the file.
    const Bytes rich = build(richSample());
    const std::string all(rich.begin(), rich.end());
    EXPECT_EQ(all.find("index.htm"), std::string::npos);
    EXPECT_EQ(all.find("/home/ann"), std::string::npos);
}

TEST(DirectoryBlock, CalloutsRunAtTheirPointsAndOnlyWhenNeeded) {
    std::vector<std::string> events;
    DirectoryReaderCallouts c;
    c.directoryRead = [&](const Directory& d) { events.push_back("directory " + std::to_string(d.size())); };
    c.showSplash = [&](const std::string& f) { events.push_back("splash " + f); };
    c.translation = [&](const Bytes& item) { events.push_back("translation " + std::to_string(item.size())); };
    c.optionsRead = [&](const TCompilerOptions& o) { events.push_back("options " + o.TargetFrame); };
    c.loadLogo = [&](const std::string& f) { events.push_back("logo " + f); };
    c.identifierRead = [&](const PresentationId& id) { events.push_back("id " + std::to_string(id[0])); };

    // Each callout fires once, in the order directory, splash, translation, options, logo,
    // identifier; 160 is the first identifier byte 0xA0.
    readBytes(build(richSample()), c);
    EXPECT_EQ(events, (std::vector<std::string>{"directory 4", "splash /home/ann/site/img/splash.bmp", "translation 8",
                                                "options main", "logo /home/ann/site/img/logo.bmp", "id 160"}));

    events.clear();
    Sample bare = richSample();
    bare.values.splashFile.clear();
    bare.values.logoFile.clear();
    bare.values.translationItem.clear();
    // With no splash file, logo or translation item, those three callouts are skipped and the
    // others keep their order.
    readBytes(build(bare), c);
    EXPECT_EQ(events, (std::vector<std::string>{"directory 4", "options main", "id 160"}));
}

TEST(DirectoryBlock, FileFormsAndPresentationTest) {
    test::TempDir dir;
    const std::string path = dir.file("show.bin");
    test::writeFile(path, build(richSample()));
    EXPECT_TRUE(IsPresentation(path));
    // Read from a path, the result records that path as executablePath.
    const Presentation p = ReadDirectoryBlock(path);
    EXPECT_EQ(p.executablePath, path);
    EXPECT_EQ(p.directory.size(), 4u);

    const std::string plain = dir.file("plain.bin");
    test::writeFile(plain, kImage);
    EXPECT_FALSE(IsPresentation(plain));
    // Only the trailing signature decides here: the four signature bytes alone pass, three of them
    // do not.
    test::writeFile(plain, Bytes{0xEF, 0x51, 0x2A});
    EXPECT_FALSE(IsPresentation(plain));
    test::writeFile(plain, Bytes{0xEF, 0x51, 0x2A, 0x01});
    EXPECT_TRUE(IsPresentation(plain));
    // Errors name the file.
    EXPECT_THAT([&] { ReadDirectoryBlock(plain); }, ::testing::ThrowsMessage<StreamError>(HasSubstr(plain)));
}

TEST(DirectoryBlock, DamagedFieldsGiveErrorsNamingTheFile) {
    std::uint64_t at = 0;
    const Bytes good = build(richSample(), &at);
    const std::size_t firstKeyLength = at + 4;
    // The key length follows the 4-byte count and the key is 24 bytes long, so the first item
    // offset is at at + 32.
    const std::size_t firstOffset = firstKeyLength + 4 + 24;  // after "/home/ann/site/index.htm"
    struct Case {
        const char* name;
        std::size_t position;
        std::uint32_t value;
        const char* message;
    };
    // Counts and lengths with the top bit set are read as negative, 0x7FFFFFFF entries cannot fit
    // in the file, and an item offset equal to the block start already counts as outside the file.
    const Case cases[] = {
        {"directory offset past end", good.size() - 8, static_cast<std::uint32_t>(good.size()), "outside the file"},
        {"directory offset huge", good.size() - 8, 0xFFFFFFF0u, "outside the file"},
        {"huge count", at, 0x7FFFFFFF, "more than the file can hold"},
        {"negative count", at, 0xFFFFFFFF, "negative entry count"},
        {"negative key length", firstKeyLength, 0x80000000u, "Negative length"},
        {"over-limit key", firstKeyLength, 256, "over its limit"},
        {"item offset past directory", firstOffset, static_cast<std::uint32_t>(at), "outside the file"},
        {"item size past directory", firstOffset + 4, 0xFFFFFFFF, "outside the file"},
    };
    for (const auto& c : cases) {
        // Each case damages one word of a fresh copy, so every message comes from that field
        // alone.
        Bytes bad = good;
        putU32(bad, c.position, c.value);
        EXPECT_THAT([&] { readBytes(bad); },
                    ::testing::ThrowsMessage<StreamError>(::testing::AllOf(HasSubstr("sample.bin"), HasSubstr(c.message))))
            << c.name;
    }
}

TEST(DirectoryBlock, LateFieldsWithBadLengthsFail) {
    // One entry-less block whose lengths are found by searching from the end:
    // trailer (8), reserved byte (1), reserved text (4), list count (4).
    Sample s;
    s.values.splashTimeMs = 1;
    const Bytes good = build(s);
    Bytes pairs = good;
    // good.size() - 17 is the list count, four bytes before the reserved text's length at
    // good.size() - 13.
    putU32(pairs, good.size() - 17, 0x10000000);
    EXPECT_THAT([&] { readBytes(pairs); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("reserved list count")));
    Bytes text = good;
    putU32(text, good.size() - 13, 0x7FFFFFFF);
    EXPECT_THAT([&] { readBytes(text); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("reserved text")));
    // Translation size sits after count, reserved, five empty texts and the splash time.
    Bytes translation = good;
    // That is offset 44, counting the 12 image bytes before the block.
    putU32(translation, 12 + 4 + 4 + 20 + 4, 0x7FFFFFF0);
    EXPECT_THAT([&] { readBytes(translation); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("translation block")));
    // The search index's size is the last reserved pair's value.
    Bytes index = build(richSample());
    // In the rich sample the list holds pairs, so the same place, 17 bytes from the end, holds the
    // last pair's value.
    putU32(index, index.size() - 17, 0x7FFFFFF0);
    EXPECT_THAT([&] { readBytes(index); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("search index")));
}

TEST(DirectoryBlock, TruncatedAtEveryPositionFailsCleanly) {
    Sample s = richSample();
    // Two entries and a 3-byte translation keep the file, and so the number of cuts, small.
    s.directory.resize(2);
    s.values.translationItem = {1, 2, 3};
    std::uint64_t at = 0;
    const Bytes good = build(s, &at);
    const std::size_t blockEnd = good.size() - 8;
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        // Cut anywhere: the trailer is gone or wrong.
        EXPECT_THROW(readBytes(Bytes(good.begin(), good.begin() + cut)), StreamError) << cut;
        // Block cut short behind an intact trailer.
        if (cut >= at && cut < blockEnd) {
            Bytes shortBlock(good.begin(), good.begin() + cut);
            // Re-attaching the original trailer keeps the directory offset pointing at the block,
            // so the reader gets past the trailer and must fail inside the block.
            shortBlock.insert(shortBlock.end(), good.end() - 8, good.end());
            EXPECT_THROW(readBytes(shortBlock), StreamError) << cut;
        }
    }
}

TEST(DirectoryBlock, WriterRefusesOverLongShortTexts) {
    const std::string long256(256, 'a');
    using Setter = void (*)(Sample&, const std::string&);
    // Each setter puts a text into one field the writer limits to 255 bytes; the label is also
    // what the error must name.
    const std::pair<const char*, Setter> cases[] = {
        {"stored name", [](Sample& s, const std::string& t) { s.directory[0].first = t; }},
        {"home page", [](Sample& s, const std::string& t) { s.values.homePage = t; }},
        {"site root", [](Sample& s, const std::string& t) { s.values.siteRoot = t; }},
        {"SMTP server", [](Sample& s, const std::string& t) { s.values.smtpServer = t; }},
        {"splash screen", [](Sample& s, const std::string& t) { s.values.splashFile = t; }},
        {"logo", [](Sample& s, const std::string& t) { s.values.logoFile = t; }},
        {"encryption key", [](Sample& s, const std::string& t) { s.values.options.EncryptionKey = t; }},
        {"sender address", [](Sample& s, const std::string& t) { s.values.options.EmailFrom = t; }},
    };
    for (const auto& [what, set] : cases) {
        Sample s = richSample();
        set(s, std::string(255, 'a'));
        EXPECT_NO_THROW(build(s)) << what;
        set(s, long256);
        MemoryStream out;
        EXPECT_THAT([&] { WriteDirectoryBlock(out, s.directory, s.values); },
                    ::testing::ThrowsMessage<StreamError>(HasSubstr(what)));
        EXPECT_EQ(out.size(), 0u) << what;  // nothing half-written
    }
}

TEST(KeyList, OneKeyPerLineWithCrLf) {
    test::TempDir dir;
    const std::string path = dir.file("Quillora File List.txt");
    test::writeFile(path, std::string("old content that is longer than the list"));
    const Sample s = richSample();
    // The file already holds longer text; the equality below shows it is replaced whole, not
    // overwritten in part.
    SaveKeyList(s.directory, path);
    std::string expected;
    for (const auto& [key, entry] : s.directory) expected += key + "\r\n";
    const Bytes got = test::readFile(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), expected);

    // A path in a folder that does not exist fails with a StreamError whose text contains 无法创建文件.
    EXPECT_THAT([&] { SaveKeyList(s.directory, dir.file("missing/list.txt")); },
                ::testing::ThrowsMessage<StreamError>(HasSubstr("无法创建文件")));
}

// A presentation written as the Windows program writes one (by a generator
// of its own, from the format's description) reads with the values it was
// scrambled with, its names and texts in UTF-8 and its paths in the form of
// our keys; every item reads back as the file it holds.
TEST(WindowsPresentation, ReadsInUtf8WithTheValuesItWasScrambledWith) {
    // Start and restart values, including the default-constructed pair and the extremes 0x00 and
    // 0xFF.
    const ScramblerValues values[] = {{0x3C, 0x80}, {}, {0xFE, 0x10}, {0x00, 0xFF}};
    for (const ScramblerValues& v : values) {
        SCOPED_TRACE(std::to_string(v.start) + "/" + std::to_string(v.restart));
        const test::WindowsPresentation w(v);
        ASSERT_TRUE(IsPresentation(w.path));
        const Presentation p = ReadDirectoryBlock(w.path);
        EXPECT_TRUE(p.madeOnWindows);
        // The reader reports the values it found, which must be those the file was written with.
        EXPECT_EQ(p.scrambler, v);

        std::map<std::string, const TCompDef*> entries;
        for (const auto& [key, entry] : p.directory) entries[key] = &entry;
        ASSERT_EQ(entries.size(), w.files.size());
        const ArchiveAccess access(p);
        for (const auto& [relative, content] : w.files) {
            // key turns a relative name into the reader's key form; the keys checked below are
            // lower case, while values such as siteRoot keep their case.
            const auto key = test::WindowsPresentation::key(relative);
            ASSERT_TRUE(entries.count(key)) << key;
            EXPECT_EQ(access.ReadItem(*entries[key]), content) << key;
        }
        const TCompDef& home = *entries.at("/c:/my site/产品 guide/index.htm");
        EXPECT_EQ(home.title, "产品指南");
        EXPECT_EQ(home.keywords, "产品, 指南");
        EXPECT_TRUE(home.frameset);
        EXPECT_EQ(entries.at("/c:/my site/产品 guide/淺色/圖表 chart.htm")->title, "圖表 Chart");
        EXPECT_TRUE(entries.at("/c:/my site/产品 guide/images/logo.bmp")->storedRaw);

        const PresentationValues& pv = p.values;
        EXPECT_EQ(pv.homePage, "Index.htm");
        EXPECT_EQ(pv.siteRoot, "/C:/My Site/产品 Guide");
        EXPECT_EQ(pv.smtpServer, "mail.example.cn");
        EXPECT_EQ(pv.splashFile, "");
        EXPECT_EQ(pv.logoFile, "/C:/My Site/产品 Guide/Images/Logo.BMP");
        EXPECT_EQ(pv.options.TargetFrame, "正文");
        EXPECT_EQ(pv.options.HelpFile, "帮助.chm");
        EXPECT_EQ(pv.options.EmailFrom, "反馈 <feedback@example.cn>");
        // The cipher takes the key's stored bytes: 密钥 stays in GBK.
        EXPECT_EQ(pv.options.EncryptionKey, "\xC3\xDC\xD4\xBFKey");
        EXPECT_TRUE(pv.options.PrintAllowed);
        EXPECT_EQ(pv.options.WindowWidth, 800);
        EXPECT_EQ(pv.identifier[0], 0xB0);

        // The home page lies in a sub-folder of the files' common folder.
        const SiteLayout layout(p);
        // The base is the keys' common folder, /c:/my site, so the home page is given relative to
        // it, inside 产品 guide.
        EXPECT_EQ(layout.base(), "/c:/my site");
        EXPECT_EQ(layout.homePage(), "产品 guide/index.htm");
    }
}

// Names that no values turn into paths are refused with the reason, never
// listed as garbage.
TEST(WindowsPresentation, UnreadableNamesAreRefused) {
    Sample s;
    // Key \x01 and site root \x02 cannot be turned into paths, so reading the file fails with a
    // reason that names sample.bin.
    s.directory.emplace_back("\x01", TCompDef{static_cast<std::uint32_t>(kImage.size()), 0, "", "", false, false, true});
    s.values.siteRoot = "\x02";
    EXPECT_THAT([&] { readBytes(build(s)); },
                ::testing::ThrowsMessage<StreamError>(
                    ::testing::AllOf(HasSubstr("sample.bin"), HasSubstr("stored names cannot be read"))));
}
