// Names of presentations made on Windows: GBK to UTF-8, and Windows paths
// to the form of our keys. The GBK bytes are written out here, so that a
// decoder that split a character at its second byte ("\" in 淺, "D" in 圖)
// shows.
#include "archive/windows_names.h"

#include <gtest/gtest.h>

using namespace quillora;

TEST(WindowsNames, GbkTextsAndPathsBecomeUtf8) {
    const struct {
        const char* gbk;
        const char* text;  // GbkDecoder::Text
        const char* path;  // GbkDecoder::Path
    } cases[] = {
        {"index.htm", "index.htm", "index.htm"},
        {"", "", ""},
        // 产品 guide: two characters, a space, capitals kept.
        {"\xB2\xFA\xC6\xB7 Guide", "产品 Guide", "产品 Guide"},
        // 淺 is 9C 5C: its second byte is "\" and stays part of the character.
        {"c:\\\x9C\x5C\xC9\xAB\\a.htm", "c:\\淺色\\a.htm", "/c:/淺色/a.htm"},
        // 圖 is 88 44: its second byte is "D".
        {"c:\\my site\\\x88\x44\xB1\xED chart.htm", "c:\\my site\\圖表 chart.htm", "/c:/my site/圖表 chart.htm"},
        {"C:\\My Site", "C:\\My Site", "/C:/My Site"},
        {"c:", "c:", "/c:"},
        {"docs\\page2.htm", "docs\\page2.htm", "docs/page2.htm"},
        {"\\\\server\\share\\a.htm", "\\\\server\\share\\a.htm", "//server/share/a.htm"},
        // Bytes that start no character, alone or cut off at the end, each
        // become U+FFFD; what follows still decodes.
        {"a\x80" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
        {"c:\\\xFF\\\xB2\xFA", "c:\\\xEF\xBF\xBD\\产", "/c:/\xEF\xBF\xBD/产"},
        {"x\xB2", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD"},
        // A name that decodes to ".." or holds a control byte keeps it, for
        // the readers of names to refuse as they refuse ours.
        {"c:\\..\\\x01.htm", "c:\\..\\\x01.htm", "/c:/../\x01.htm"},
    };
    GbkDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk);
        EXPECT_EQ(decoder.Text(c.gbk), c.text);
        EXPECT_EQ(decoder.Path(c.gbk), c.path);
    }
    // A long text converts whole, past any buffer of the converter.
    std::string longGbk, longUtf8;
    for (int i = 0; i < 3000; ++i) longGbk += "\xB2\xFA", longUtf8 += "产";
    EXPECT_EQ(decoder.Text(longGbk), longUtf8);
}

TEST(WindowsNames, DrivePathsAreTold) {
    const struct {
        const char* text;
        bool drive;
    } cases[] = {
        {"c:\\site", true}, {"C:\\", true},  {"z:", true},          {"c:/site", false},
        {"/c:/site", false}, {"1:\\x", false}, {"\\\\server", false}, {"c", false},
        {"", false},        {"cd:\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWindowsDrivePath(c.text), c.drive) << c.text;
}
