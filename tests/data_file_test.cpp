/*
 * Tests for saving feedback data files, plain or enciphered with a Blowfish key, and for
 * deciphering them back into ".qld" files. SaveDataFile and WriteTempDataFile turn a list of lines
 * into file bytes, plain text matching DataFileText and enciphered bytes of the same length.
 * DecryptFeedbackFile and DecryptFeedbackFiles read them back under the typed key, trying its
 * GB18030 form and converting GBK text to UTF-8. Each test works inside its own TempDir, so the
 * file counts it checks see only its own files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/io/stream.h"
#include "feedback/files/blowfish.h"
#include "feedback/files/data_file.h"
#include "support/test_support.h"

using namespace quillora;
using Lines = std::vector<std::string>;

namespace {

// Copies file bytes into a string so they compare with expected text byte for byte.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

TEST(DataFile, PlainFileHasCrLfLines) {
    test::TempDir dir;
    const Lines lines{"a=1", "b=x y", "note=two\nlines", "PresentationFileName=demo.run"};
    SaveDataFile(dir.file("d.qld"), lines, {});
    // Each line gets "\r\n" appended, while a "\n" inside a value stays as it is, so
    // "note=two\nlines" still counts as one line.
    EXPECT_EQ(Text(test::readFile(dir.file("d.qld"))),
              "a=1\r\nb=x y\r\nnote=two\nlines\r\nPresentationFileName=demo.run\r\n");
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DataFile, EncipheredFileRoundTrips) {
    test::TempDir dir;
    const Lines lines{"a=1", "PresentationFileName=demo.run"};
    // The first field turns enciphering on and the second is the key; 56 bytes is accepted, while
    // UnusableKeysWriteNothing shows that 57 bytes is refused.
    const DataFileSettings settings{true, std::string(56, 'k')};
    SaveDataFile(dir.file("one.qle"), lines, settings);
    SaveDataFile(dir.file("two.qle"), lines, settings);
    const auto one = test::readFile(dir.file("one.qle"));
    EXPECT_EQ(one, test::readFile(dir.file("two.qle")));  // the vector depends only on the key
    // The enciphered file is exactly as long as the plain text, so there is no header and no
    // padding.
    EXPECT_EQ(one.size(), DataFileText(lines).size());
    EXPECT_NE(Text(one), DataFileText(lines));

    EXPECT_EQ(DecryptFeedbackFile(dir.file("one.qle"), settings.key).output, dir.file("one.qld"));
    EXPECT_EQ(Text(test::readFile(dir.file("one.qld"))), DataFileText(lines));
    // A wrong key deciphers into bytes that are no text: told, and nothing written.
    test::writeFile(dir.file("three"), one);
    EXPECT_THROW(DecryptFeedbackFile(dir.file("three"), "other"), EWrongFeedbackKey);
    EXPECT_FALSE(std::filesystem::exists(dir.file("three.qld")));
}

// Files enciphered on a Chinese Windows system: the key was its GBK bytes,
// the data GBK text. The key is typed as usual (UTF-8); the tool finds the
// encoding that fits and writes UTF-8.
TEST(DataFile, DecipheringTriesTheKeyInGbkAndWritesUtf8) {
    const std::string utf8Text = "name=\xE5\xBC\xA0\xE4\xB8\x89\r\nPresentationFileName=demo.exe\r\n";  // 张三
    const std::string gbkText = "name=\xD5\xC5\xC8\xFD\r\nPresentationFileName=demo.exe\r\n";
    const std::string utf8Key = "\xE5\xAF\x86\xE9\x92\xA5";  // 密钥
    const std::string gbkKey = "\xC3\xDC\xD4\xBF";
    struct Case {
        const char* what;
        std::string encipherKey, text;
        bool keyInGb18030, textConverted;
    };
    const Case cases[] = {
        {"made here", utf8Key, utf8Text, false, false},
        {"made on Windows", gbkKey, gbkText, true, true},
        {"UTF-8 key, GBK text", utf8Key, gbkText, false, true},
        {"ASCII key, GBK text", "secret", gbkText, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::writeFile(dir.file("plain"), c.text);
        EncryptFeedbackFile(dir.file("plain"), dir.file("data.qle"), c.encipherKey);
        // Apart from the ASCII case, the typed key is always the UTF-8 form, including for files
        // enciphered with the GBK key, so only the GB18030 retry can match those.
        const auto typed = c.encipherKey == "secret" ? c.encipherKey : utf8Key;
        const auto file = DecryptFeedbackFile(dir.file("data.qle"), typed);
        EXPECT_EQ(file.keyInGb18030, c.keyInGb18030);
        EXPECT_EQ(file.textConverted, c.textConverted);
        // Every case must end as the same UTF-8 text, whatever encoding was enciphered.
        EXPECT_EQ(Text(test::readFile(dir.file("data.qld"))), utf8Text);
        const auto summary = DecryptFeedbackFiles({dir.file("data.qle")}, typed);
        EXPECT_EQ(summary.find("GBK (GB18030)") != std::string::npos, c.keyInGb18030) << summary;
        EXPECT_EQ(summary.find("UTF-8") != std::string::npos, c.textConverted) << summary;
    }
}

TEST(DataFile, UnusableKeysWriteNothing) {
    test::TempDir dir;
    for (const auto& key : {std::string(), std::string(57, 'k')}) {
        // An empty key and a 57-byte key both fail before anything is written, through either
        // entry point.
        EXPECT_THROW(SaveDataFile(dir.file("x.qle"), {"a=1"}, {true, key}), EBlowfishKeyError);
        EXPECT_THROW(WriteTempDataFile(dir.path().string(), {"a=1"}, {true, key}), EBlowfishKeyError);
    }
    test::writeFile(dir.file("y.qle"), std::string("abc"));
    EXPECT_THROW(DecryptFeedbackFile(dir.file("y.qle"), ""), EBlowfishKeyError);
    // The only entry allowed is y.qle itself, so no x.qle and no temporary file remain.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()) ||
                std::distance(std::filesystem::directory_iterator(dir.path()), {}) == 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("y.qld")));
}

TEST(DataFile, DecryptToolStopsAtTheFirstFailure) {
    test::TempDir dir;
    const Lines lines{"a=1"};
    for (const char* name : {"1.qle", "2.qle", "3.qle"}) SaveDataFile(dir.file(name), lines, {true, "key"});
    EXPECT_EQ(DecryptFeedbackFiles({dir.file("1.qle"), dir.file("2.qle"), dir.file("3.qle")}, "key"),
              "3 文件解密 - 解密版本的文件有扩展名 .qld");
    for (const char* name : {"1.qld", "2.qld", "3.qld"}) EXPECT_EQ(Text(test::readFile(dir.file(name))), "a=1\r\n");
    std::filesystem::remove(dir.file("2.qld"));
    std::filesystem::remove(dir.file("3.qld"));
    // The missing second file throws, so 3.qle is never reached and 3.qld stays absent, while
    // 1.qld from this run exists.
    EXPECT_THROW(DecryptFeedbackFiles({dir.file("1.qle"), dir.file("missing.qle"), dir.file("3.qle")}, "key"),
                 StreamError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("3.qld")));
}

TEST(DataFile, DecryptedNames) {
    EXPECT_EQ(DecryptedName("/a/b.qle"), "/a/b.qld");
    // With no extension, ".qld" is appended; a dot in a folder name, as in "/a.d/b", is not taken
    // for one.
    EXPECT_EQ(DecryptedName("/a/b"), "/a/b.qld");
    EXPECT_EQ(DecryptedName("/a.d/b"), "/a.d/b.qld");
    // Only the last extension is replaced, and ".QLE" matches regardless of case.
    EXPECT_EQ(DecryptedName("/a/b.x.QLE"), "/a/b.x.qld");
    EXPECT_EQ(DecryptSummary(3), "3 文件解密 - 解密版本的文件有扩展名 .qld");
    // A ".qld" file would be replaced by its own deciphered bytes: refused.
    test::TempDir dir;
    test::writeFile(dir.file("c.qld"), std::string("abc"));
    EXPECT_THROW(DecryptFeedbackFile(dir.file("c.qld"), "key"), StreamError);
    EXPECT_EQ(Text(test::readFile(dir.file("c.qld"))), "abc");
}

TEST(DataFile, TemporaryFilesArePrivateAndFresh) {
    test::TempDir dir;
    const auto a = WriteTempDataFile(dir.path().string(), {"a=1"}, {});
    const auto b = WriteTempDataFile(dir.path().string(), {"b=1"}, {true, "key"});
    EXPECT_NE(a, b);
    EXPECT_EQ(std::filesystem::path(a).extension(), ".qld");
    EXPECT_EQ(std::filesystem::path(b).extension(), ".qle");
    // The generated name's stem has at most 8 characters.
    EXPECT_LE(std::filesystem::path(a).stem().string().size(), 8u);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // The file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Text(test::readFile(a)), "a=1\r\n");
    // Every call makes a file of its own: none is written over.
    std::set<std::string> made{a, b};
    // With a and b, 50 more calls must give 52 distinct paths and 52 files on disk.
    for (int i = 0; i < 50; ++i) made.insert(WriteTempDataFile(dir.path().string(), {"x=" + std::to_string(i)}, {}));
    EXPECT_EQ(made.size(), 52u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 52);
}
