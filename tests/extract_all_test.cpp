// Writing a presentation back out as a folder: a real compiled site comes
// back byte for byte, and keys or a target folder prepared by someone else
// never lead a write outside the target.
#include "archive/extract_all.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/original_names.h"
#include "compiler/compile_pipeline.h"
#include "support/stored_items.h"
#include "support/test_support.h"
#include "support/windows_fixture.h"

using namespace quillora;
using namespace quillora::test;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Outcome {
    ExtractSummary summary;
    std::vector<ExtractProblem> problems;
    std::string messages;  // every problem's message, one a line
};

Outcome Extract(const ArchiveAccess& access, const std::string& target) {
    Outcome run;
    run.summary = ExtractAll(access, target, [&](const ExtractProblem& p) {
        run.problems.push_back(p);
        run.messages += p.message + "\n";
    });
    return run;
}

// Every file below `root` (links too, not followed), by path below it.
std::map<std::string, Bytes> Tree(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) {
            files[fs::relative(it->path(), root).string()] = B("-> " + fs::read_symlink(it->path()).string());
        } else if (it->is_regular_file()) {
            files[fs::relative(it->path(), root).string()] = readFile(it->path().string());
        }
    }
    return files;
}

}  // namespace

// A site compiled with an additional folder beside it comes out as the two
// folders under their parent, each file byte for byte and named as the
// author wrote it (Page.htm, not page.htm); a file already there is replaced, others stay, and no temporary
// file is left behind (nor one that a killed run left).
TEST(ExtractAll, CompiledSiteWithAdditionalFolderComesBackByteForByte) {
    TempDir dir;
    const std::map<std::string, Bytes> source = {
        {"site/index.htm", B("<a href=\"sub/Page.htm\">p</a><link href=\"../shared/x.css\">")},
        {"site/sub/Page.htm", textBytes(70000, 1)},                 // several coded blocks
        {"site/img/photo.gif", randomBytes(3 * 1024 * 1024 + 7, 2)},  // stored as it is, copied in pieces
        {"site/empty.txt", {}},
        {"shared/x.css", B("body { color: red }")},
        {"shared/deep/er/f.js", textBytes(500, 3)},
    };
    for (const auto& [name, bytes] : source) writeFile(dir.file("src/" + name), bytes);
    writeFile(dir.file("program"), std::string("the bytes ahead of the items"));
    CompileJob job;
    job.pagePath = dir.file("src/site/index.htm");
    job.outputPath = dir.file("show.qv");
    job.executablePath = dir.file("program");
    job.additionalDirectories = {dir.file("src/shared")};
    ASSERT_TRUE(CompilePipeline().Compile(job).complete);
    const ArchiveAccess access(ReadDirectoryBlock(job.outputPath));

    const std::string out = dir.file("out/site-copy");  // made, with its parent
    writeFile(out + "/site/index.htm", std::string("an older copy"));
    writeFile(out + "/notes.txt", std::string("the user's own"));
    // What a run killed outright left, and what a run still going is writing.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = "site/.quillora-extract-" + std::to_string(gone) + "-0";
    writeFile(out + "/" + stale, std::string("partial"));
    writeFile(out + "/site/.quillora-extract-1-0", std::string("in progress"));

    const Outcome run = Extract(access, out);
    EXPECT_EQ(run.messages, "");
    EXPECT_TRUE(run.summary.complete());
    EXPECT_EQ(run.summary.files, source.size());
    std::uint64_t bytes = 0;
    std::map<std::string, Bytes> expected = {{"notes.txt", B("the user's own")},
                                             {"site/.quillora-extract-1-0", B("in progress")}};
    for (const auto& [name, content] : source) {
        bytes += content.size();
        expected[name] = content;
    }
    EXPECT_EQ(run.summary.bytes, bytes);
    // site, site/sub, site/img, shared, shared/deep, shared/deep/er
    EXPECT_EQ(run.summary.folders, 6u);
    const auto tree = Tree(out);
    EXPECT_EQ(tree.size(), expected.size());
    for (const auto& [name, content] : expected) {
        const auto found = tree.find(name);
        ASSERT_NE(found, tree.end()) << name;
        EXPECT_TRUE(found->second == content) << name;
    }

    // A second run over its own output writes the same again.
    const Outcome again = Extract(access, out);
    EXPECT_TRUE(again.summary.complete()) << again.messages;
    EXPECT_EQ(Tree(out), tree);

    // Names that do not match the keys one for one are not trusted: the
    // keys stand, in lower case.
    Presentation shifted = access.presentation();
    std::swap(shifted.directory.front(), shifted.directory.back());
    EXPECT_TRUE(ReadOriginalNames(job.outputPath, shifted).empty());
    EXPECT_EQ(ReadOriginalNames(job.outputPath, access.presentation()).size(), source.size());
}

// Keys that name no plain path below the site's folder are refused, each
// reported by name; the rest is still written, and nothing lands outside
// the target.
TEST(ExtractAll, HostileKeysAreRefusedAndNothingLeavesTheTarget) {
    TempDir dir;
    const std::vector<StoredFile> files = {
        {"/s/index.htm", B("home")},
        {"/s/../../etc/x", B("up")},
        {"/s/a/./b", B("dot")},
        {"/s/a/../../../c", B("up from below")},
        {"relative", B("no root")},
        {std::string("/s/nul\0.htm", 11), B("nul")},
        {"/s/line\nbreak.htm", B("control")},
        {"/s//double.htm", B("empty segment")},
        {"/s/folder/", B("no name")},
        {"/s/ok/page.htm", B("fine")},
    };
    const ArchiveAccess access(writePresentation(dir.file("show.qv"), files, "/s"));
    const std::string out = dir.file("a/b/out");

    const Outcome run = Extract(access, out);
    EXPECT_EQ(run.summary.files, 2u);
    EXPECT_EQ(run.summary.refused, files.size() - 2);
    EXPECT_EQ(run.summary.failed, 0u);
    EXPECT_FALSE(run.summary.complete());
    for (std::size_t i = 1; i + 1 < files.size(); ++i) {
        ASSERT_LT(i - 1, run.problems.size());
        const ExtractProblem& p = run.problems[i - 1];
        EXPECT_EQ(p.kind, ExtractProblem::Kind::Refused) << p.message;
        EXPECT_EQ(p.key, files[i].key);
        EXPECT_EQ(p.message.find('\n'), std::string::npos) << p.message;
        EXPECT_EQ(p.message.find('\0'), std::string::npos) << p.message;
    }
    EXPECT_THAT(run.messages, HasSubstr("refused /s/../../etc/x: it has a \"..\" segment"));
    EXPECT_THAT(run.messages, HasSubstr("refused /s/nul\\x00.htm: it holds a control byte"));
    EXPECT_THAT(run.messages, HasSubstr("refused relative: it is not a path below /s"));

    const std::map<std::string, Bytes> written = {{"index.htm", B("home")}, {"ok/page.htm", B("fine")}};
    EXPECT_EQ(Tree(out), written);
    // Outside the target there is only what the test itself made.
    std::set<std::string> outside;
    for (const auto& [name, content] : Tree(dir.path())) {
        if (name.rfind("a/b/out/", 0) != 0) outside.insert(name);
    }
    EXPECT_EQ(outside, std::set<std::string>{"show.qv"});
}

// A presentation made on Windows names its files in GBK, as Windows paths.
// Its names are read as UTF-8 paths first, so a name's GBK bytes can never
// make a separator or a "..", and the same checks as for ours keep every
// write inside the target; a key on another drive lands inside it too.
TEST(ExtractAll, WindowsKeysAreCheckedAsUtf8Paths) {
    TempDir dir;
    const std::vector<StoredFile> files = {
        {"c:\\s\\index.htm", B("home")},
        {"c:\\s\\..\\..\\evil.htm", B("up")},
        {"c:\\s\\sub/../../../evil.htm", B("up by a slash")},
        {"c:\\s\\a\x01.htm", B("control")},
        {"c:\\s\\\x9C\x5C..\\x.htm", B("淺.. is a name")},  // 淺's second byte is "\"
        {"c:\\s\\\xFF.htm", B("no character")},
        {"d:\\other\\x.htm", B("another drive")},
    };
    const ArchiveAccess access(writePresentation(dir.file("show.exe"), files, "C:\\S"));
    ASSERT_TRUE(access.presentation().madeOnWindows);
    const std::string out = dir.file("out");
    const Outcome run = Extract(access, out);
    EXPECT_EQ(run.summary.files, 4u);
    EXPECT_EQ(run.summary.refused, 3u);
    EXPECT_THAT(run.messages, HasSubstr("refused /c:/s/../../evil.htm: it has a \"..\" segment"));
    EXPECT_THAT(run.messages, HasSubstr("refused /c:/s/a\\x01.htm: it holds a control byte"));
    const std::map<std::string, Bytes> written = {
        {"c:/s/index.htm", B("home")},
        {"c:/s/淺../x.htm", B("淺.. is a name")},
        {"c:/s/\xEF\xBF\xBD.htm", B("no character")},
        {"d:/other/x.htm", B("another drive")},
    };
    EXPECT_EQ(Tree(out), written);
    std::set<std::string> outside;
    for (const auto& [name, content] : Tree(dir.path())) {
        if (name.rfind("out/", 0) != 0) outside.insert(name);
    }
    EXPECT_EQ(outside, std::set<std::string>{"show.exe"});
}

// Links already in the target are never followed: a file that is a link is
// replaced by the file, a folder that is a link is refused for the files
// below it, and a stored file never replaces the presentation being read.
TEST(ExtractAll, LinksPlantedInTheTargetAreNotFollowed) {
    TempDir dir;
    const std::string out = dir.file("out");
    writeFile(dir.file("elsewhere/victim.txt"), std::string("keep me"));
    fs::create_directories(out);
    fs::create_symlink(dir.file("elsewhere/victim.txt"), out + "/index.htm");
    fs::create_directory_symlink(dir.file("elsewhere"), out + "/img");
    const ArchiveAccess access(writePresentation(out + "/show.qv",
                                                 {
                                                     {"/s/index.htm", B("home")},
                                                     {"/s/img/victim.txt", B("through the link")},
                                                     {"/s/img/new.png", B("new")},
                                                     {"/s/show.qv", B("over the presentation")},
                                                     {"/s/page.htm", B("after all that")},
                                                 },
                                                 "/s"));
    const Bytes presentationBytes = readFile(out + "/show.qv");

    const Outcome run = Extract(access, out);
    EXPECT_EQ(run.summary.files, 2u);
    EXPECT_EQ(run.summary.failed, 3u);
    EXPECT_THAT(run.messages, HasSubstr("not written: /s/img/victim.txt: " + out + "/img/ is a symbolic link"));
    EXPECT_THAT(run.messages, HasSubstr("it would replace the presentation being read"));

    EXPECT_EQ(readText(dir.file("elsewhere/victim.txt")), "keep me");
    EXPECT_FALSE(fs::exists(dir.file("elsewhere/new.png")));
    EXPECT_FALSE(fs::is_symlink(out + "/index.htm"));
    EXPECT_EQ(readText(out + "/index.htm"), "home");
    EXPECT_EQ(readText(out + "/page.htm"), "after all that");
    EXPECT_TRUE(fs::is_symlink(out + "/img"));
    EXPECT_TRUE(readFile(out + "/show.qv") == presentationBytes);
}

// A key stored again, exactly or in other letter case, keeps the first
// file, which is the one the viewer shows, and each later one is reported.
// A damaged item is reported too, and the files after it are still written.
TEST(ExtractAll, KeysStoredTwiceKeepTheFirstAndDamageIsReported) {
    TempDir dir;
    std::vector<StoredFile> files = {
        {"/s/index.htm", B("first")},
        {"/s/index.htm", B("second")},
        {"/s/Index.htm", B("third")},
        {"/s/broken.htm", textBytes(5000, 1)},
        {"/s/after.htm", B("after")},
    };
    Presentation presentation = writePresentation(dir.file("show.qv"), files, "/s");
    presentation.directory[3].second.storedSize += 1u << 30;  // runs past the end of the file
    const ArchiveAccess access(std::move(presentation));
    const std::string out = dir.file("out");

    const Outcome run = Extract(access, out);
    EXPECT_EQ(run.summary.files, 2u);
    EXPECT_EQ(run.summary.storedTwice, 2u);
    EXPECT_EQ(run.summary.failed, 1u);
    ASSERT_EQ(run.problems.size(), 3u);
    EXPECT_EQ(run.problems[0].message, "stored twice: /s/index.htm; the first is kept, as the viewer shows it");
    EXPECT_EQ(run.problems[1].message,
              "stored twice: /s/Index.htm (differs only in letter case from /s/index.htm); the first is kept, "
              "as the viewer shows it");
    EXPECT_EQ(run.problems[2].key, "/s/broken.htm");
    EXPECT_EQ(run.problems[2].kind, ExtractProblem::Kind::Failed);
    const std::map<std::string, Bytes> written = {{"index.htm", B("first")}, {"after.htm", B("after")}};
    EXPECT_EQ(Tree(out), written);
}

// The command: its summary, and exit status 0 only when all was written.
TEST(ExtractAllCommand, SummaryAndExitStatus) {
    TempDir dir;
    writePresentation(dir.file("good.qv"), {{"/s/index.htm", B("home")}, {"/s/a/b.htm", B("page")}}, "/s");
    writePresentation(dir.file("bad.qv"), {{"/s/index.htm", B("home")}, {"/s/../x", B("up")}}, "/s");
    writeFile(dir.file("plain.txt"), std::string("not a presentation"));
    const std::string program = "'" + quilloraBinary() + "' --extract-all ";
    struct Case {
        std::string args;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {dir.file("good.qv") + " " + dir.file("o1"), 0,
         "2 files written (8 bytes) in 1 folders to " },
        {dir.file("bad.qv") + " " + dir.file("o2"), 1, "1 refused, 0 stored twice, 0 failed"},
        {dir.file("bad.qv") + " " + dir.file("o2"), 1, "refused /s/../x: it has a \"..\" segment"},
        {dir.file("plain.txt") + " " + dir.file("o3"), 1, "plain.txt is not a presentation"},
        {dir.file("good.qv"), 2, "usage: quillora --extract-all PRESENTATION DIR"},
    };
    for (const auto& c : cases) {
        const CommandResult r = runCommand(program + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.output)) << c.args;
    }
    EXPECT_EQ(readText(dir.file("o1/a/b.htm")), "page");
    EXPECT_FALSE(fs::exists(dir.file("o3")));
}

// A presentation made on Windows comes back out as its site's folder, every
// file under its name in UTF-8, byte for byte.
TEST(ExtractAllCommand, WindowsPresentationComesBackUnderUtf8Names) {
    const WindowsPresentation w;
    const std::string out = w.dir.file("out");
    const CommandResult r = runCommand("'" + quilloraBinary() + "' --extract-all '" + w.path + "' '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("9 files written"));
    EXPECT_EQ(Tree(out), w.files);
}
