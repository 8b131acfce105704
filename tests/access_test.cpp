#include "archive/access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/io/ascii.h"
#include "support/stored_items.h"
#include "support/test_support.h"

using namespace quillora;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

}  // namespace

class ArchiveAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = test::textBytes(20000, 1);
        pdf = test::randomBytes(3000, 2);
        // A raw file that begins like an item header must come back unchanged.
        headerLike = {'S', 'P', 'I', 'S', 0x1A, 'L', 'H', '5', 0xFF, 0xFF, 0xFF, 0x7F};
        const std::vector<test::StoredFile> files = {
            {"/home/ann/site/index.htm", page, false},
            {"/home/ann/site/docs/manual.pdf", pdf, true},
            {"/home/ann/site/img/odd.bin", headerLike, true},
            {"/home/ann/site/index.htm", Bytes{'s', 'e', 'c', 'o', 'n', 'd'}, true},
            {"/home/ann/site/..", Bytes{'u', 'p'}, true},
        };
        access = ArchiveAccess(test::writePresentation(dir.file("show.bin"), files, ""));
    }
    void TearDown() override { access.DeleteExtractedFiles(); }

    test::TempDir dir;
    Bytes page, pdf, headerLike;
    ArchiveAccess access;
};

// One handle serves the whole run: once opened, the presentation is read
// through it even after its name has gone, and several threads read items
// through it at once.
TEST_F(ArchiveAccessTest, OneHandleServesEveryReadFromSeveralThreads) {
    const TCompDef* index = access.Find("/home/ann/site/index.htm");
    const TCompDef* manual = access.Find("/home/ann/site/docs/manual.pdf");
    ASSERT_TRUE(index && manual);
    EXPECT_EQ(access.ReadItem(*index), page);
    ASSERT_EQ(std::remove(dir.file("show.bin").c_str()), 0);
    test::writeFile(dir.file("show.bin"), Bytes(10, 0));  // another file under the name
    EXPECT_EQ(access.ReadItem(*manual), pdf);

    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (access.ReadItem(*index) != page || access.ReadItem(*manual) != pdf) ++wrong;
            }
        });
    }
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);

    // An entry that points past the end of the file is refused before it is read.
    TCompDef outside = *manual;
    outside.offset = static_cast<std::uint32_t>(access.File()->size() - 10);
    EXPECT_THAT([&] { access.ReadItem(outside); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("outside the file")));
}

TEST_F(ArchiveAccessTest, FindFoldsAsciiCaseAndTheFirstOfEqualKeysWins) {
    const TCompDef* entry = access.Find("/HOME/Ann/Site/Index.HTM");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, &access.presentation().directory[0].second);
    EXPECT_EQ(access.ReadItem(*entry), page);
    EXPECT_EQ(access.Find("/home/ann/site/index.ht"), nullptr);
    EXPECT_EQ(access.Find("/home/ann/site/INDEX.HTM/"), nullptr);
    EXPECT_EQ(ToLowerAscii("ÄBC/Ä.HTM"), "Äbc/Ä.htm");  // only A-Z fold
    EXPECT_EQ(ToUpperAscii("abc.hlp"), "ABC.HLP");
    EXPECT_EQ(ArchiveAccess().Find("/home/ann/site/index.htm"), nullptr);  // authoring mode has no archive
}

TEST_F(ArchiveAccessTest, ReadsCompressedAndRawItems) {
    const TCompDef* manual = access.Find("/home/ann/site/docs/manual.pdf");
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(access.ReadItem(*manual), pdf);
    EXPECT_EQ(access.ReadStored(*manual), pdf);
    EXPECT_EQ(access.ReadItem(*access.Find("/home/ann/site/img/odd.bin")), headerLike);
    const TCompDef* index = access.Find("/home/ann/site/index.htm");
    EXPECT_LT(access.ReadStored(*index).size(), page.size());

    EXPECT_EQ(access.LoadPictureBytes("/home/ann/site/img/ODD.bin"), std::optional<Bytes>(headerLike));
    EXPECT_EQ(access.LoadPictureBytes("/home/ann/site/img/none.bmp"), std::nullopt);

    // An entry pointing past the file's end is an error, not a huge read.
    TCompDef bad = *manual;
    bad.offset = 0x7FFFFFF0;
    EXPECT_THROW(access.ReadStored(bad), StreamError);
}

TEST_F(ArchiveAccessTest, ExtractsIntoThePrivateFolderAndDeletes) {
    const std::string first = access.ExtractToTemporaryFile("/home/ann/site/DOCS/manual.pdf");
    EXPECT_EQ(first, PrivateTempDir() + "/manual.pdf");
    EXPECT_EQ(test::readFile(first), pdf);
    struct stat st {};
    ASSERT_EQ(::stat(PrivateTempDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Again: overwritten in place and listed twice.
    EXPECT_EQ(access.ExtractToTemporaryFile("/home/ann/site/docs/manual.pdf"), first);
    EXPECT_EQ(access.extractedFiles(), (std::vector<std::string>{first, first}));

    // Not archived: nothing made.
    EXPECT_EQ(access.ExtractToTemporaryFile("/home/ann/site/docs/missing.pdf"), "");
    EXPECT_EQ(access.extractedFiles().size(), 2u);

    // A stored name that is no plain file name never writes outside the folder.
    EXPECT_THROW(access.ExtractToTemporaryFile("/home/ann/site/.."), StreamError);
    EXPECT_FALSE(fs::exists(fs::path(PrivateTempDir()).parent_path() / "site"));

    access.DeleteExtractedFiles();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(access.extractedFiles().empty());
}

TEST_F(ArchiveAccessTest, ARootRelativeLinkExtractsTheFileBelowTheHomeFolder) {
    // "/docs/manual.pdf" written in a page: found where the scheme handler
    // would find a page of that form.
    const auto found = access.FindLink("/docs/manual.pdf", "/home/ann/site/index.htm");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, "/home/ann/site/docs/manual.pdf");
    EXPECT_EQ(test::readFile(access.ExtractToTemporaryFile(*found)), pdf);
    EXPECT_FALSE(access.FindLink("/docs/missing.pdf", "/home/ann/site/index.htm").has_value());
}

TEST(LinkPath, ALeadingSeparatorIsRelativeToTheHomePagesFolder) {
    const std::set<std::string> there = {"/site/docs/x.pdf", "/docs/y.pdf", "/site/index.htm"};
    const auto isThere = [&](const std::string& p) { return there.count(ToLowerAscii(p)) > 0; };
    struct Case {
        const char* path;
        const char* home;
        const char* found;  // nullptr: nothing
    };
    const Case cases[] = {
        {"/docs/x.pdf", "/site/index.htm", "/site/docs/x.pdf"},   // retried below the home folder
        {"/site/docs/x.pdf", "/site/index.htm", "/site/docs/x.pdf"},
        {"/docs/y.pdf", "/site/index.htm", "/docs/y.pdf"},        // the path itself comes first
        {"/site/missing.pdf", "/site/index.htm", nullptr},        // already below: no second try
        {"/docs/x.pdf", "", nullptr},
        {"/docs/x.pdf", "/index.htm", nullptr},                   // the home folder is "/"
        {"docs/x.pdf", "/site/index.htm", nullptr},
        {"", "/site/index.htm", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " home " + c.home);
        const auto found = ResolveLinkPath(c.path, c.home, isThere);
        if (!c.found) {
            EXPECT_FALSE(found.has_value());
        } else {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, c.found);
        }
    }
}

TEST(ArchiveAccessAuthoring, ExtractsTheLocalFile) {
    test::TempDir dir;
    const std::string local = dir.file("help/guide.hlp");
    test::writeFile(local, std::string("help text"));
    ArchiveAccess authoring;
    const std::string copy = authoring.ExtractToTemporaryFile(local);
    EXPECT_EQ(copy, PrivateTempDir() + "/guide.hlp");
    EXPECT_EQ(test::readFile(copy), test::readFile(local));

    test::writeFile(dir.file("empty.txt"), std::string());
    EXPECT_EQ(authoring.ExtractToTemporaryFile(dir.file("empty.txt")), "");
    EXPECT_THAT([&] { authoring.ExtractToTemporaryFile(dir.file("missing.txt")); },
                ::testing::ThrowsMessage<StreamError>(HasSubstr("无法打开文件")));
    authoring.DeleteExtractedFiles();
    EXPECT_FALSE(fs::exists(copy));
}

TEST(PrivateTempDir, IsRemovedWithItsContentAndMadeAnewOnNextUse) {
    const std::string first = PrivateTempDir();
    test::writeFile(first + "/left.txt", std::string("x"));
    RemovePrivateTempDir();
    EXPECT_FALSE(fs::exists(first));
    const std::string second = PrivateTempDir();
    EXPECT_TRUE(fs::is_directory(second));
    RemovePrivateTempDir();
}

// A program killed outright leaves its folder: the next one removes it,
// but not the folder of a program still running, nor anything else.
TEST(PrivateTempDir, FoldersOfKilledProgramsAreRemoved) {
    test::TempDir base;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = base.file("quillora-" + std::to_string(gone) + "-aB3dEf");
    const std::vector<std::string> kept = {
        base.file("quillora-1-aB3dEf"),                           // init runs
        base.file("quillora-" + std::to_string(gone) + "-short"),  // not a name of ours
        base.file("quillora-aB3dEf"),
        base.file("other-" + std::to_string(gone) + "-aB3dEf"),
    };
    test::writeFile(stale + "/12345678.qld", std::string("name=Zhang San"));
    for (const std::string& folder : kept) test::writeFile(folder + "/file", std::string("x"));
    // A link of that name is not a folder of ours: it stays, and so does what it names.
    const std::string linked = base.file("quillora-" + std::to_string(gone) + "-L1nked");
    fs::create_symlink(base.file("quillora-1-aB3dEf"), linked);

    RemovePrivateTempDir();
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", base.path().c_str(), 1);
    const std::string made = PrivateTempDir();
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");

    EXPECT_EQ(made.rfind(base.file("quillora-" + std::to_string(::getpid()) + "-"), 0), 0u) << made;
    EXPECT_FALSE(fs::exists(stale));
    for (const std::string& folder : kept) EXPECT_TRUE(fs::exists(folder + "/file")) << folder;
    EXPECT_TRUE(fs::is_symlink(linked));
    RemovePrivateTempDir();
}

// Run only as a child by the test below: makes the folder, names it, ends.
TEST(PrivateTempDir, DISABLED_ChildMakesFolder) {
    const std::string made = PrivateTempDir();
    test::writeFile(made + "/inside.txt", std::string("x"));
    std::printf("FOLDER=%s\n", made.c_str());
}

TEST(PrivateTempDir, ProgramEndRemovesItButAForkedChildDoesNot) {
    test::TempDir base;
    const auto result = test::runCommand("TMPDIR='" + base.path().string() +
                                         "' /proc/" + std::to_string(::getpid()) +
                                         "/exe --gtest_also_run_disabled_tests"
                                         " --gtest_filter=PrivateTempDir.DISABLED_ChildMakesFolder");
    ASSERT_EQ(result.status, 0) << result.output;
    const auto at = result.output.find("FOLDER=");
    ASSERT_NE(at, std::string::npos) << result.output;
    const std::string made = result.output.substr(at + 7, result.output.find('\n', at) - at - 7);
    EXPECT_EQ(made.rfind(base.path().string() + "/quillora-", 0), 0u) << made;
    EXPECT_FALSE(fs::exists(made));

    // A forked copy that exits leaves the parent's folder alone.
    const std::string mine = PrivateTempDir();
    const pid_t child = ::fork();
    if (child == 0) std::exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(fs::is_directory(mine));
}
