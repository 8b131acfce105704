// The command line through the real program: --pack-item and --unpack-item,
// --list, --test and --extract on a presentation made on Windows, what
// every writing command does with its output, unknown options, and inputs
// that are not regular files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/compress.h"
#include "archive/presentation.h"
#include "support/test_support.h"
#include "support/windows_fixture.h"

using namespace quillora;
using namespace quillora::test;
namespace fs = std::filesystem;

namespace {

std::string shq(const std::string& text) { return "'" + text + "'"; }

// The program under a time limit: a command that waits for ever (a window,
// a FIFO) is killed and fails its test instead of hanging the test run.
std::string timedProgram(int seconds = 120) {
    return "timeout -s KILL " + std::to_string(seconds) + " " + shq(quilloraBinary());
}

CommandResult runQuillora(const std::string& args, int seconds = 120) {
    return runCommand(timedProgram(seconds) + " " + args);
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// A presentation of three files (two pages compressed, a PDF stored raw),
// with where each item and the directory block begin.
struct TestedPresentation {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> offsets;
    std::uint32_t directoryOffset = 0;

    TestedPresentation() {
        MemoryStream out(std::vector<std::uint8_t>{0x7F, 'E', 'L', 'F'});
        out.seek(out.size());
        Directory directory;
        const auto add = [&](const std::string& key, const std::vector<std::uint8_t>& content, bool raw) {
            const auto item = raw ? content : compressBytes(content);
            TCompDef entry;
            entry.offset = static_cast<std::uint32_t>(out.position());
            entry.storedSize = static_cast<std::uint32_t>(item.size());
            entry.storedRaw = raw;
            offsets.push_back(entry.offset);
            out.write(item.data(), item.size());
            directory.emplace_back(key, entry);
        };
        add("/site/a.htm", textBytes(30000, 1), false);
        add("/site/b.htm", textBytes(20000, 2), false);
        add("/site/c.pdf", randomBytes(5000, 3), true);
        directoryOffset = static_cast<std::uint32_t>(out.position());
        PresentationValues values;
        values.homePage = "a.htm";
        values.translationItem = compressBytes(textBytes(2000, 4));
        WriteDirectoryBlock(out, directory, values);
        bytes = out.bytes();
    }
};

}  // namespace

// --test expands every item and checks it: a good presentation passes with a
// summary; a damaged item or a cut directory fails, naming the entry.
TEST(TestCommand, NamesEveryDamagedEntryAndFails) {
    TempDir dir;
    const TestedPresentation good;
    const std::string path = dir.file("show.qv");
    writeFile(path, good.bytes);
    CommandResult r = runQuillora("--test " + shq(path));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("3 entries, "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("bytes expanded, "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" MB/s, 0 damaged"), std::string::npos) << r.output;

    // A flipped byte inside the second page's coded data.
    std::vector<std::uint8_t> flipped = good.bytes;
    flipped[good.offsets[1] + 200] ^= 0x10;
    writeFile(path, flipped);
    r = runQuillora("--test " + shq(path));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("/site/b.htm: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("/site/a.htm"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", 1 damaged"), std::string::npos) << r.output;

    // The directory cut inside its third entry's name (the count, then two
    // entries of 38 bytes), the trailer put back.
    std::vector<std::uint8_t> cut(good.bytes.begin(), good.bytes.begin() + good.directoryOffset + 4 + 38 + 38 + 7);
    for (std::uint32_t v : {good.directoryOffset, kPresentationSignature}) {
        for (int i = 0; i < 4; ++i) cut.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    writeFile(path, cut);
    r = runQuillora("--test " + shq(path));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("entry 3 of 3, after \"/site/b.htm\""), std::string::npos) << r.output;

    // Not a presentation at all.
    writeFile(path, std::string("plain text"));
    EXPECT_EQ(runQuillora("--test " + shq(path)).status, 1);
}

// A presentation made on Windows (GBK names, other scrambler values) is
// listed, tested and extracted under UTF-8 names; a name may also be typed
// as Windows wrote it. Names that cannot be read are refused, not listed.
TEST(WindowsPresentationCommands, ListTestAndExtractInUtf8) {
    const WindowsPresentation w;
    CommandResult r = runQuillora("--list " + shq(w.path));
    ASSERT_EQ(r.status, 0) << r.output;
    std::set<std::string> listed;
    for (std::size_t at = 0, end; (end = r.output.find('\n', at)) != std::string::npos; at = end + 1)
        listed.insert(r.output.substr(at, end - at));
    std::set<std::string> keys;
    for (const auto& [relative, content] : w.files) keys.insert(WindowsPresentation::key(relative));
    EXPECT_EQ(listed, keys);
    r = runQuillora("--list " + shq(w.path) + " --verbose");
    EXPECT_NE(r.output.find("/c:/my site/产品 guide/淺色/圖表 chart.htm\t"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\t圖表 Chart\n"), std::string::npos) << r.output;

    r = runQuillora("--test " + shq(w.path));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("9 entries, "), std::string::npos) << r.output;

    const std::string chart = "产品 guide/淺色/圖表 chart.htm";
    for (const std::string& name : {WindowsPresentation::key(chart), std::string("/C:/My Site/") + chart,
                                    std::string("C:\\My Site\\产品 Guide\\淺色\\圖表 Chart.htm")}) {
        SCOPED_TRACE(name);
        const std::string out = w.dir.file("chart.htm");
        std::filesystem::remove(out);
        r = runQuillora("--extract " + shq(w.path) + " " + shq(name) + " " + shq(out));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readFile(out), w.files.at(chart));
    }

    // One name a control byte, the site root another: no values make paths of them.
    MemoryStream out(std::vector<std::uint8_t>{'M', 'Z'});
    out.seek(out.size());
    PresentationValues values;
    values.siteRoot = "\x02";
    WriteDirectoryBlock(out, {{"\x01", TCompDef{0, 2, "", "", false, false, true}}}, values);
    const std::string unreadable = w.dir.file("unreadable.exe");
    writeFile(unreadable, out.bytes());
    for (const char* command : {"--list", "--test"}) {
        r = runQuillora(std::string(command) + " " + shq(unreadable));
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.output.find("stored names cannot be read"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x01'), std::string::npos) << r.output;
    }
}

TEST(ItemCommands, PackAndUnpackRoundTripAnyFile) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
        {"empty", {}},
        {"small", textBytes(20, 1)},
        {"text", textBytes(50000, 2)},
        {"random", randomBytes(30000, 3)},
        {"gpl3", readFile(testDataPath("lh5/input/gpl3.txt"))},
    };
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        writeFile(dir.file(name), data);
        auto r = runQuillora("--pack-item " + dir.file(name) + " " + dir.file(name + ".item"));
        ASSERT_EQ(r.status, 0) << r.output;
        r = runQuillora("--unpack-item " + dir.file(name + ".item") + " " + dir.file(name + ".out"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readFile(dir.file(name + ".out")), data);
    }
    // Text shrinks into an LH5 item; random bytes stay as they are.
    const auto text = readFile(dir.file("text.item"));
    EXPECT_EQ(std::string(text.begin() + 5, text.begin() + 8), "LH5");
    EXPECT_EQ(readFile(dir.file("random.item")), files[3].second);
}

TEST(ItemCommands, PackedCodedDataPassesAnIndependentLhaTest) {
    if (runCommand("command -v lha").status != 0) GTEST_SKIP() << "lha (package lhasa) is not installed";
    TempDir dir;
    const std::string original = testDataPath("lh5/input/words100k.txt");
    ASSERT_EQ(runQuillora("--pack-item " + original + " " + dir.file("item")).status, 0);
    const auto item = readFile(dir.file("item"));
    ASSERT_GT(item.size(), kItemHeaderSize);
    writeFile(dir.file("coded"), std::vector<std::uint8_t>(item.begin() + kItemHeaderSize, item.end()));
    const auto r = runCommand("python3 " + std::string(QUILLORA_SOURCE_DIR) + "/tests/tools/lzh_wrap.py " +
                              dir.file("coded") + " " + original + " " + dir.file("a.lzh") + " && lha -t " +
                              dir.file("a.lzh"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Tested"), std::string::npos) << r.output;
}

TEST(ItemCommands, ErrorsPrintTheMessageAndExitNonZero) {
    TempDir dir;
    std::vector<std::uint8_t> bad = {'S', 'P', 'I', 'S', 0x1A, 'L', 'H', '5'};
    bad.resize(40, 0);
    bad[13] = 1;  // a checksum that the content cannot match
    writeFile(dir.file("bad.item"), bad);
    auto r = runQuillora("--unpack-item " + dir.file("bad.item") + " " + dir.file("out"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Bad checksum during expansion -- data may be invalid"), std::string::npos) << r.output;

    bad[5] = 'l';
    writeFile(dir.file("bad.item"), bad);
    r = runQuillora("--unpack-item " + dir.file("bad.item") + " " + dir.file("out"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Unrecognized compression method: \"lH5\" in header"), std::string::npos) << r.output;

    r = runQuillora("--pack-item " + dir.file("missing") + " " + dir.file("out"));
    EXPECT_NE(r.status, 0);
}

TEST(CommandLine, AnUnknownOptionPrintsTheUsageAndExitsWithTwo) {
    TempDir dir;
    writeFile(dir.file("page.htm"), "<title>page</title>");
    const std::string page = shq(dir.file("page.htm"));
    for (const std::string& args : {"--serach " + page + " term", std::string("--Compile"), std::string("--"),
                                   "--list-all " + page, page + " --bogus"}) {
        SCOPED_TRACE(args);
        const CommandResult errors = runCommand("(" + timedProgram() + " " + args + " 2>&1 >/dev/null)");
        EXPECT_EQ(errors.status, 2) << errors.output;
        EXPECT_NE(errors.output.find("Usage:"), std::string::npos) << errors.output;
        EXPECT_NE(errors.output.find("--extract"), std::string::npos) << errors.output;
        const CommandResult output = runCommand("(" + timedProgram() + " " + args + " 2>/dev/null)");
        EXPECT_EQ(output.output, "");
    }
    CommandResult r = runCommand("(" + timedProgram() + " --help 2>/dev/null)");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Usage:"), std::string::npos) << r.output;
    for (const char* variable : {"QUILLORA_COMPILE_WORKERS", "QUILLORA_ITEM_CACHE_MB", "QUILLORA_SEARCH_CACHE_MB"}) {
        EXPECT_NE(r.output.find(variable), std::string::npos) << variable << " is not in --help";
    }
    r = runCommand("(" + timedProgram() + " --version 2>/dev/null)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("quillora ", 0), 0u) << r.output;
}

// No command writes over one of its own inputs, under its own name or
// another (a hard link, a symbolic link): the input stays as it was.
TEST(CommandLine, AnOutputThatIsAnInputIsRefused) {
    TempDir dir;
    const std::string env = "QUILLORA_STORE=" + shq(dir.file("store.db")) + " ";
    writeFile(dir.file("site/index.htm"), "<title>home</title>" + std::string(3000, 'h'));
    writeFile(dir.file("plain.txt"), textBytes(20000, 4));
    ASSERT_EQ(::link(dir.file("plain.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    fs::create_symlink(dir.file("plain.txt"), dir.file("soft.txt"));
    ASSERT_EQ(runQuillora("--pack-item " + shq(dir.file("plain.txt")) + " " + shq(dir.file("item"))).status, 0);
    const std::string page = dir.file("site/index.htm");
    const std::string presentation = dir.file("p.qv");
    CommandResult r = runCommand(env + shq(quilloraBinary()) + " --compile " + shq(page) + " --output " +
                                 shq(presentation));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(fs::exists(dir.file("store.db")));

    struct Case {
        std::string args;
        std::string input;  // the file that must stay as it was
    };
    const std::vector<Case> cases = {
        {"--extract " + shq(presentation) + " " + shq(page) + " " + shq(presentation), presentation},
        {"--pack-item " + shq(dir.file("plain.txt")) + " " + shq(dir.file("plain.txt")), dir.file("plain.txt")},
        {"--pack-item " + shq(dir.file("plain.txt")) + " " + shq(dir.file("hard.txt")), dir.file("plain.txt")},
        {"--pack-item " + shq(dir.file("soft.txt")) + " " + shq(dir.file("plain.txt")), dir.file("plain.txt")},
        {"--unpack-item " + shq(dir.file("item")) + " " + shq(dir.file("item")), dir.file("item")},
        {"--export-profile " + shq(page) + " " + shq(dir.file("store.db")), dir.file("store.db")},
        {"--export-profile " + shq(page) + " " + shq(page), page},
        {"--compile " + shq(page) + " --output " + shq(page), page},
        {"--compile " + shq(page) + " --output " + shq(dir.file("store.db")), dir.file("store.db")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto before = readFile(c.input);
        const std::set<std::string> names = namesIn(dir.path().string());
        r = runCommand(env + timedProgram() + " " + c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("same file as the input"), std::string::npos) << r.output;
        EXPECT_EQ(readFile(c.input), before);
        EXPECT_EQ(namesIn(dir.path().string()), names);
    }
    // The plain case still works, through the same paths.
    r = runQuillora("--extract " + shq(presentation) + " " + shq(page) + " " + shq(dir.file("copy.htm")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFile(dir.file("copy.htm")), readFile(page));
}

// A command that fails leaves neither a partial output nor its temporary
// file, and an earlier output stays as it was.
TEST(CommandLine, AFailedCommandLeavesNoFileBehind) {
    TempDir dir;
    // A real item whose header promises more than its coded data holds: the
    // expansion gets far before it fails.
    auto item = compressBytes(textBytes(200000, 5));
    ASSERT_GT(item.size(), kItemHeaderSize);
    ItemHeader header;
    ASSERT_TRUE(ItemHeader::decode(item.data(), header));
    header.uncompressedSize += 1000;
    header.encode(item.data());
    writeFile(dir.file("long.item"), item);
    writeFile(dir.file("earlier"), "an earlier output");

    for (const char* out : {"fresh", "earlier"}) {
        SCOPED_TRACE(out);
        const bool existed = fs::exists(dir.file(out));
        const auto names = namesIn(dir.path().string());
        const auto r = runQuillora("--unpack-item " + shq(dir.file("long.item")) + " " + shq(dir.file(out)));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("Bad checksum during expansion"), std::string::npos) << r.output;
        EXPECT_EQ(namesIn(dir.path().string()), names);
        if (existed) {
            const auto kept = readFile(dir.file(out));
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier output");
        }
    }
}

// A FIFO, a folder or a device is refused at once with a clear error, as
// input and as output, instead of being waited on for ever.
TEST(CommandLine, AnythingButARegularFileIsRefused) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder"));
    writeFile(dir.file("plain.txt"), textBytes(5000, 6));
    ASSERT_EQ(runQuillora("--pack-item " + shq(dir.file("plain.txt")) + " " + shq(dir.file("item"))).status, 0);
    for (const std::string& odd : {dir.file("fifo"), dir.file("folder")}) {
        const std::vector<std::string> commands = {
            "--list " + shq(odd),
            "--list " + shq(odd) + " --verbose",
            "--extract " + shq(odd) + " /x/index.htm " + shq(dir.file("out")),
            "--pack-item " + shq(odd) + " " + shq(dir.file("out")),
            "--unpack-item " + shq(odd) + " " + shq(dir.file("out")),
            "--unpack-item " + shq(dir.file("item")) + " " + shq(odd),
        };
        for (const std::string& args : commands) {
            SCOPED_TRACE(args);
            const auto r = runQuillora(args, 30);  // refused at once, or waiting for a writer
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_TRUE(r.output.find("not a regular file") != std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(dir.file("out")));
        }
    }
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string>{"fifo", "folder", "item", "plain.txt"}));
}
