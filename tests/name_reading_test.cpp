// How a directory block's names are read: our values for our presentations
// (whatever their keys), the values a Windows presentation was scrambled
// with found from its keys and site root, and a refusal when nothing turns
// the names into paths.
#include "archive/name_reading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quillora;

namespace {

const ScramblerValues kOurs{};

// The front of a directory block, as far as the names go: the entries (no
// items), the reserved value, home page, site root, SMTP server, splash and
// logo, scrambled with `values`.
std::vector<std::uint8_t> BlockFront(const std::vector<std::string>& keys, const std::string& siteRoot,
                                     ScramblerValues values, const std::string& title = "Title") {
    MemoryStream out;
    NameScrambler s(values);
    writeU32(out, static_cast<std::uint32_t>(keys.size()));
    for (const std::string& key : keys) {
        writeCountedText(out, s.scramble(key));
        for (int i = 0; i < 3; ++i) writeU32(out, 0);
        writeCountedText(out, s.scramble(title));
        writeCountedText(out, s.scramble("k"));
        for (int i = 0; i < 3; ++i) writeU8(out, 0);
    }
    writeU32(out, 0);
    for (const std::string& text : {std::string("index.htm"), siteRoot, std::string("mail.example.cn"),
                                    std::string(), std::string()}) {
        writeCountedText(out, s.scramble(text));
    }
    return out.bytes();
}

// Keys of a Windows site in GBK below c:\my site\产品 guide.
std::vector<std::string> WindowsKeys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back("c:\\my site\\\xB2\xFA\xC6\xB7 guide\\docs\\page" + std::to_string(i) + ".htm");
    return keys;
}
const std::string kWindowsRoot = "C:\\My Site\\\xB2\xFA\xC6\xB7 Guide";

}  // namespace

TEST(NameReading, FindsTheValuesAWindowsPresentationWasScrambledWith) {
    const struct {
        const char* what;
        std::vector<std::string> keys;
        std::string siteRoot;
        ScramblerValues written;
        ScramblerValues found;
    } cases[] = {
        {"our values", WindowsKeys(12), kWindowsRoot, kOurs, kOurs},
        {"others", WindowsKeys(12), kWindowsRoot, {0x3C, 0x80}, {0x3C, 0x80}},
        {"our start, another restart", WindowsKeys(12), kWindowsRoot, {0x5A, 0x90}, {0x5A, 0x90}},
        {"start 0: the first run is 256 bytes", WindowsKeys(12), kWindowsRoot, {0x00, 0x00}, {0x00, 0x00}},
        {"first key's third byte past the run", WindowsKeys(12), kWindowsRoot, {0xFE, 0x10}, {0xFE, 0x10}},
        {"first key's second byte past the run", WindowsKeys(12), kWindowsRoot, {0xFF, 0x40}, {0xFF, 0x40}},
        {"restart 0xFF: the mask stays 0xFF", WindowsKeys(12), kWindowsRoot, {0x80, 0xFF}, {0x80, 0xFF}},
        {"only the site root lies past the first run", WindowsKeys(1), kWindowsRoot, {0xD8, 0x33}, {0xD8, 0x33}},
        // Nothing lies past the first run: every restart value reads the
        // names alike, and ours is taken.
        {"everything in the first run", {"c:\\s\\a.htm"}, "c:\\s", {0x10, 0x99}, {0x10, kOurs.restart}},
        {"no files: the site root tells", {}, "c:\\site", {0x3C, 0x80}, {0x3C, kOurs.restart}},
        {"a site at a drive's root", {"d:\\index.htm"}, "d:", {0x77, 0x01}, {0x77, kOurs.restart}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream block(BlockFront(c.keys, c.siteRoot, c.written));
        block.seek(0);
        const auto reading = ChooseNameReading(block);
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->scrambler, c.found);
        EXPECT_TRUE(reading->windows);
        EXPECT_EQ(block.position(), 0u);
    }
}

// Ours are read as they always were, also with keys that are no paths or
// hold control bytes (which the readers of names then refuse one by one).
// Names that nothing turns into paths are refused as a whole.
TEST(NameReading, OursAsBeforeAndGarbageRefused) {
    const struct {
        const char* what;
        std::vector<std::string> keys;
        std::string siteRoot;
        ScramblerValues written;
        std::optional<NameReading> expected;
    } cases[] = {
        {"our site", {"/home/ann/site/index.htm", "/home/ann/site/a.htm"}, "/home/ann/site", kOurs,
         NameReading{kOurs, false}},
        {"a key with a control byte", {"/s/line\nbreak.htm", "/s/a.htm"}, "/s", kOurs, NameReading{kOurs, false}},
        {"a relative key", {"a.htm", "b/c.htm"}, "", kOurs, NameReading{kOurs, false}},
        {"no files, no root", {}, "", kOurs, NameReading{kOurs, false}},
        {"one control byte as key and root", {"\x01"}, "\x02", kOurs, std::nullopt},
        {"Windows names without a drive, other values", {"docs\\page1.htm", "docs\\page2.htm", "a.htm"},
         "site", {0x3C, 0x80}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream block(BlockFront(c.keys, c.siteRoot, c.written));
        block.seek(0);
        EXPECT_EQ(ChooseNameReading(block), c.expected);
    }
    // A block cut short is left to the reader, which names the damage.
    auto front = BlockFront(WindowsKeys(3), kWindowsRoot, {0x3C, 0x80});
    for (const std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
        MemoryStream cut(std::vector<std::uint8_t>(front.begin(), front.begin() + static_cast<long>(keep)));
        cut.seek(0);
        EXPECT_EQ(ChooseNameReading(cut), (NameReading{kOurs, false})) << keep;
    }
}
