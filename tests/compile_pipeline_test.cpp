// The compile pipeline end to end: sites compiled in-process and by the real
// program, read back with the program's own --list and --extract.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/compress.h"
#include "archive/io/ascii.h"
#include "archive/presentation.h"
#include "compiler/compile_pipeline.h"
#include "compiler/executable_copy.h"
#include "compiler/options_store.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace quillora::test;

namespace {

std::string shq(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

std::vector<std::string> listKeys(const std::string& presentation, const std::string& runner = quilloraBinary()) {
    const CommandResult r = runCommand(shq(runner) + " --list " + shq(presentation));
    EXPECT_EQ(r.status, 0) << r.output;
    return lines(r.output);
}

// Every listed key extracts, through the real program, to the bytes of the
// file it came from (the key is that file's path in lower case).
void expectExtractsEveryFile(const std::string& presentation, const std::vector<std::string>& sourcePaths,
                             const TempDir& scratch) {
    for (std::size_t i = 0; i < sourcePaths.size(); ++i) {
        const std::string out = scratch.file("extracted-" + std::to_string(i));
        const CommandResult r = runCommand(shq(quilloraBinary()) + " --extract " + shq(presentation) + " " +
                                           shq(sourcePaths[i]) + " " + shq(out));
        ASSERT_EQ(r.status, 0) << sourcePaths[i] << ": " << r.output;
        EXPECT_EQ(readFile(out), readFile(sourcePaths[i])) << sourcePaths[i];
    }
}

std::vector<std::string> lowered(std::vector<std::string> paths) {
    for (auto& p : paths) p = ToLowerAscii(p);
    return paths;
}

// Files whose names begin with "." (hidden) left in a folder beside an output.
std::vector<std::string> leftoverTemporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".out.qv.", 0) == 0) names.push_back(name);
    }
    return names;
}

// A site with hidden entries, raw and compressed types, an earlier output
// inside the root and extra folders around it.
struct GeneratedSite {
    TempDir dir;
    fs::path root = dir.path() / "site";
    std::string output = (root / "out.qv").string();
    std::vector<std::string> expectedOrder;

    GeneratedSite() {
        const auto put = [&](const fs::path& p, const std::vector<std::uint8_t>& bytes) { writeFile(p.string(), bytes); };
        const auto text = [&](const fs::path& p, const std::string& t) { writeFile(p.string(), t); };
        text(root / ".hidden.htm", "<title>hidden</title>");
        text(root / ".git" / "config", "not part of the site");
        text(root / "index.htm",
             "<html><head><TITLE>Home page</TITLE>\n<META NAME=\"Keywords\" CONTENT=\"alpha, beta\">"
             "</head><body>home</body></html>");
        text(root / "A.txt", std::string(5000, 'A'));
        put(root / "a" / "b" / "deep.txt", textBytes(40000, 1));
        put(root / "big.bin", randomBytes(300000, 2));  // does not compress: kept as it is
        put(root / "empty.txt", {});
        std::string nul = "<title>Before</title>";
        nul += '\0';
        nul += "<title>After</title><frameset>";
        text(root / "nul.htm", nul);
        put(root / "sub" / "Photo.JPG", randomBytes(20000, 3));
        put(root / "sub" / "clip.MPEG", randomBytes(7000, 4));
        put(root / "sub" / "doc.pdf", textBytes(9000, 5));
        put(root / "sub" / "image.png", textBytes(8000, 6));
        text(root / "sub" / "page.shtml", "<title>not a page</title>");
        put(root / "sub" / "photo.jpeg", textBytes(6000, 7));
        // Links back to a folder on the way down are not entered: the walk ends.
        fs::create_directory_symlink(".", root / "self");
        fs::create_directory_symlink("..", root / "sub" / "up");
        text(dir.path() / "extra" / "z.txt", "extra folder");
        text(dir.path() / "top.txt", "beside the site root");
        for (const char* p : {"A.txt", "a/b/deep.txt", "big.bin", "empty.txt", "index.htm", "nul.htm",
                              "sub/Photo.JPG", "sub/clip.MPEG", "sub/doc.pdf", "sub/image.png", "sub/page.shtml",
                              "sub/photo.jpeg"}) {
            expectedOrder.push_back((root / p).string());
        }
        expectedOrder.push_back((dir.path() / "extra" / "z.txt").string());
        expectedOrder.push_back((dir.path() / "top.txt").string());
    }

    CompileJob job() const {
        CompileJob j;
        j.pagePath = (root / "index.htm").string();
        j.outputPath = output;
        j.executablePath = quilloraBinary();
        // The root itself and a folder inside it add nothing; the folder that
        // holds the root adds only what lies outside it.
        j.additionalDirectories = {root.string(), (root / "sub").string() + "/", (dir.path() / "extra").string(),
                                   dir.path().string(), (dir.path() / "missing").string()};
        j.splashFile = (root / "sub" / "image.png").string();
        j.splashTimeMs = 3000;
        j.identifier[0] = 0x42;
        return j;
    }
};

class CancelAfter : public CompileProgress {
public:
    CancelAfter(CompilePipeline& pipeline, int files) : pipeline_(pipeline), left_(files) {}
    void FileStored(const std::string&, std::uint64_t) override {
        if (--left_ == 0) pipeline_.RequestCancel();
    }

private:
    CompilePipeline& pipeline_;
    int left_;
};

// Takes a site file away just before it is stored, as another program might.
class RemoveBeforeStoring : public CompileProgress {
public:
    explicit RemoveBeforeStoring(std::string path) : path_(std::move(path)) {}
    void FileStarting(const std::string& path, std::int32_t, std::int32_t, int) override {
        if (path == path_) fs::remove(path);
    }

private:
    std::string path_;
};

}  // namespace

TEST(CompilePipeline, GeneratedSiteStoresEveryFileOnceInWalkOrder) {
    GeneratedSite site;
    CompilePipeline pipeline;
    const CompileResult first = pipeline.Compile(site.job());
    ASSERT_TRUE(first.complete);
    EXPECT_EQ(first.totalCount, 14);  // the extra folders' files included, the hidden ones not

    // Again, now with the earlier output lying inside the site root: it is
    // counted and met but never stored.
    const CompileResult result = pipeline.Compile(site.job());
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(result.totalCount, 15);
    EXPECT_EQ(result.doneCount, 15);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.homePage, "index.htm");
    EXPECT_EQ(result.siteRoot, site.root.string());

    const std::vector<std::string> keys = listKeys(site.output);
    EXPECT_EQ(keys, lowered(site.expectedOrder));
    TempDir scratch;
    expectExtractsEveryFile(site.output, site.expectedOrder, scratch);

    struct stat st {};
    ASSERT_EQ(::stat(site.output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(leftoverTemporaries(site.root).empty());

    // Entries as the directory block gives them back.
    const Presentation p = ReadDirectoryBlock(site.output);
    ASSERT_EQ(p.directory.size(), site.expectedOrder.size());
    std::map<std::string, TCompDef> byName;
    for (const auto& [key, entry] : p.directory) byName[fs::path(key).filename().string()] = entry;
    for (const char* raw : {"photo.jpg", "clip.mpeg", "doc.pdf"}) EXPECT_TRUE(byName[raw].storedRaw) << raw;
    for (const char* packed : {"photo.jpeg", "image.png", "index.htm", "big.bin", "empty.txt"}) {
        EXPECT_FALSE(byName[packed].storedRaw) << packed;
    }
    EXPECT_EQ(byName["index.htm"].title, "Home page");
    EXPECT_EQ(byName["index.htm"].keywords, "alpha, beta");
    EXPECT_EQ(byName["nul.htm"].title, "Before");  // the text ends at the zero byte
    EXPECT_FALSE(byName["nul.htm"].frameset);
    EXPECT_EQ(byName["page.shtml"].title, "");
    EXPECT_LT(byName["deep.txt"].storedSize, 40000u);
    EXPECT_EQ(byName["big.bin"].storedSize, 300000u);
    EXPECT_EQ(p.values.homePage, "index.htm");
    EXPECT_EQ(p.values.siteRoot, site.root.string());
    EXPECT_EQ(p.values.splashFile, site.job().splashFile);
    EXPECT_EQ(p.values.splashTimeMs, 3000u);
    EXPECT_EQ(p.values.identifier[0], 0x42);

    // The presentation is a program that reads itself.
    EXPECT_EQ(listKeys(site.output, site.output), keys);
}

// Items compressed on several threads are written in walk order: the output
// is byte for byte the one-thread output, whatever the number of workers,
// with pages, raw files, incompressible data, a file too large to wait in
// memory and a failing file among them.
TEST(CompilePipeline, OutputIsTheSameWithOneAndSeveralWorkers) {
    GeneratedSite site;
    for (int i = 0; i < 40; ++i) {
        writeFile((site.root / "many" / ("p" + std::to_string(100 + i) + ".htm")).string(),
                  "<title>page " + std::to_string(i) + "</title>" +
                      std::string(reinterpret_cast<const char*>(textBytes(3000 + 997 * i, 10 + i).data()),
                                  3000 + 997 * i));
    }
    // Larger than what one pending item may be: stored straight into the output.
    writeFile((site.root / "many" / "p120.big").string(), std::vector<std::uint8_t>((16u << 20) + 1, 'q'));
    TempDir outputs;  // apart from the site's extra folders, which would store the first output
    const auto compileWith = [&](int workers, bool searchIndex, const std::string& name) {
        CompileJob job = site.job();
        job.workers = workers;
        job.searchIndex = searchIndex;
        job.outputPath = outputs.file(name);
        const CompileResult result = CompilePipeline().Compile(job);
        EXPECT_TRUE(result.complete) << workers;
        return std::make_pair(readFile(job.outputPath), result.entries);
    };
    for (const bool searchIndex : {false, true}) {
        const auto one = compileWith(1, searchIndex, "one.qv");
        for (int workers : {2, 3}) {
            const auto several = compileWith(workers, searchIndex, "several.qv");
            EXPECT_TRUE(several.first == one.first) << workers << " workers wrote other bytes, index " << searchIndex;
            EXPECT_EQ(several.second, one.second) << workers;
        }
        EXPECT_EQ(ReadDirectoryBlock(outputs.file("one.qv")).values.searchIndexSize != 0, searchIndex);
    }

    // A file that cannot be read stops the compile with its own error after
    // the files before it, however many workers there are.
    writeFile((site.root / "many" / "p110.htm").string(), "unreadable");
    ASSERT_EQ(::chmod((site.root / "many" / "p110.htm").c_str(), 0), 0);
    if (::access((site.root / "many" / "p110.htm").c_str(), R_OK) != 0) {  // not when run as root
        for (int workers : {1, 2}) {
            CompileJob job = site.job();
            job.workers = workers;
            job.outputPath = outputs.file("failed.qv");
            try {
                CompilePipeline().Compile(job);
                ADD_FAILURE() << workers << " workers: the unreadable file went unnoticed";
            } catch (const CompileError& e) {
                EXPECT_NE(std::string(e.what()).find("无法打开文件 " + (site.root / "many" / "p110.htm").string()),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}

TEST(CompilePipeline, CancelledOrFailedCompileKeepsTheEarlierOutput) {
    GeneratedSite site;
    CompilePipeline pipeline;
    ASSERT_TRUE(pipeline.Compile(site.job()).complete);
    const std::vector<std::uint8_t> earlier = readFile(site.output);

    CancelAfter cancel(pipeline, 3);
    const CompileResult cancelled = pipeline.Compile(site.job(), &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.complete);
    EXPECT_EQ(readFile(site.output), earlier);
    EXPECT_TRUE(leftoverTemporaries(site.root).empty());

    // The next compile starts with the flag cleared.
    EXPECT_TRUE(pipeline.Compile(site.job()).complete);

    RemoveBeforeStoring vanish((site.root / "sub" / "doc.pdf").string());
    try {
        pipeline.Compile(site.job(), &vanish);
        FAIL() << "a file that cannot be opened must stop the compile";
    } catch (const CompileError& e) {
        EXPECT_NE(std::string(e.what()).find("无法打开文件 " + (site.root / "sub" / "doc.pdf").string()),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readFile(site.output), earlier);
    EXPECT_TRUE(leftoverTemporaries(site.root).empty());

    CompileJob nowhere = site.job();
    nowhere.outputPath = (site.dir.path() / "no-such-folder" / "out.qv").string();
    EXPECT_THROW(pipeline.Compile(nowhere), CompileError);
    nowhere.outputPath.clear();
    try {
        pipeline.Compile(nowhere);
        FAIL();
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), kNoOutputFileMessage);
    }
}

namespace {

// Bytes this process has read so far, from every thread (the kernel's count
// of read and pread): how far a compile got into a file.
std::uint64_t bytesReadByProcess() {
    const std::string io = readText("/proc/self/io");
    const auto at = io.find("rchar:");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

bool fileIsOpenHere(const fs::path& file) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        if (fs::read_symlink(fd.path(), ec) == file) return true;
    }
    return false;
}

// Cancels while one large file is being stored and notes how much the
// process read from then on, and whether the file was stored after all.
// On the compile's own thread the file is packed right after it is
// announced, so the cancel comes with its announcement; a worker takes it
// up later, so the cancel waits, at the next file, until the worker has
// the file open.
class CancelInsideFile : public CompileProgress {
public:
    CancelInsideFile(CompilePipeline& pipeline, fs::path file, bool onWorker)
        : pipeline_(pipeline), file_(std::move(file)), onWorker_(onWorker) {}
    void FileStarting(const std::string& path, std::int32_t, std::int32_t, int) override {
        if (path == file_.string()) {
            announced_ = true;
            readBefore = bytesReadByProcess();
            if (!onWorker_) pipeline_.RequestCancel();
        } else if (onWorker_ && announced_ && !pipeline_.CancelRequested()) {
            // (A worker that read the whole file before it was seen open
            // has failed the test already.)
            const std::uint64_t size = fs::file_size(file_);
            while (!fileIsOpenHere(file_) && bytesReadByProcess() - readBefore < size) std::this_thread::yield();
            pipeline_.RequestCancel();
        }
    }
    void FileStored(const std::string& path, std::uint64_t) override {
        if (path == file_.string()) fileStored = true;
    }
    std::uint64_t readBefore = 0;
    bool fileStored = false;

private:
    CompilePipeline& pipeline_;
    fs::path file_;
    bool onWorker_;
    bool announced_ = false;
};

}  // namespace

// Cancel stops a compile inside a large file, wherever that file is being
// packed or copied: the rest of it is never read, and the earlier output
// stays as it was, with no temporary file beside it.
TEST(CompilePipeline, CancelStopsInsideALargeFile) {
    struct Case {
        const char* name;
        std::uint64_t size;
        int workers;
        bool onWorker;
    } const cases[] = {
        {"big.txt", 40u << 20, 1, false},  // streamed into the output, compressed
        {"big.pdf", 40u << 20, 1, false},  // streamed, copied as it is
        {"big.txt", 40u << 20, 3, false},  // streamed while workers stand by
        {"mid.txt", 12u << 20, 1, false},  // packed in memory on the compile's thread
        {"mid.txt", 12u << 20, 3, true},   // packed in memory on a worker
        {"mid.htm", 12u << 20, 3, true},   // a page, read whole on a worker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.workers) + " workers");
        TempDir dir;
        const fs::path root = dir.path() / "site";
        writeFile((root / "index.htm").string(), "<title>Home</title>");
        const fs::path large = root / c.name;
        writeFile(large.string(), std::string());
        fs::resize_file(large, c.size);  // zeros, without the time to write them
        writeFile((root / "z.txt").string(), "after the large file");
        const std::string output = (dir.path() / "out.qv").string();
        writeFile(output, "the earlier presentation");

        CompileJob job;
        job.pagePath = (root / "index.htm").string();
        job.outputPath = output;
        job.executablePath = quilloraBinary();
        job.workers = c.workers;
        CompilePipeline pipeline;
        CancelInsideFile cancel(pipeline, large, c.onWorker);
        const CompileResult result = pipeline.Compile(job, &cancel);
        const std::uint64_t readSince = bytesReadByProcess() - cancel.readBefore;

        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.complete);
        EXPECT_FALSE(cancel.fileStored);
        EXPECT_LT(readSince, c.size / 4) << "the compile went on reading the file after Cancel";
        EXPECT_EQ(readText(output), "the earlier presentation");
        EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
    }
}

// A process id that was in use a moment ago and is free now.
pid_t deadProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A compile killed outright leaves its temporary output behind; the next
// compile to the same output removes it, but not the temporary file of a
// compile that is still running, nor other files that merely look alike.
TEST(CompilePipeline, TemporaryOutputsOfDeadCompilesAreRemoved) {
    GeneratedSite site;
    const fs::path folder = site.root;
    const std::string dead = ".out.qv." + std::to_string(deadProcessId()) + ".k1LLed";
    const std::string running = ".out.qv." + std::to_string(::getppid()) + ".aLive0";
    const std::vector<std::string> unrelated = {".out.qv.notes", ".out.qv.123.toolongsuffix", ".other.qv.1.abcdef"};
    for (const std::string& name : std::vector<std::string>{dead, running}) {
        writeFile((folder / name).string(), std::string(1000, 'x'));
    }
    for (const std::string& name : unrelated) writeFile((folder / name).string(), "keep");

    CompilePipeline pipeline;
    ASSERT_TRUE(pipeline.Compile(site.job()).complete);
    EXPECT_FALSE(fs::exists(folder / dead));
    EXPECT_TRUE(fs::exists(folder / running));
    for (const std::string& name : unrelated) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// An identifier made for the page (its first OK, an import) while the files
// are being stored is the one the presentation carries.
TEST(CompilePipeline, IdentifierIsReadJustBeforeTheBlockIsWritten) {
    TempDir dir;
    writeFile(dir.file("site/index.htm"), "<title>one</title>");
    writeFile(dir.file("site/two.htm"), "<title>two</title>");
    CompileJob job;
    job.pagePath = dir.file("site/index.htm");
    job.outputPath = dir.file("out.qv");
    job.executablePath = quilloraBinary();
    job.identifier.fill(0x11);  // what the store held when the compile began

    std::optional<PresentationId> stored;
    job.readIdentifier = [&] { return stored; };
    struct SaveDuringStoring : CompileProgress {
        std::optional<PresentationId>& stored;
        explicit SaveDuringStoring(std::optional<PresentationId>& s) : stored(s) {}
        void FileStored(const std::string&, std::uint64_t) override { stored = PresentationId{0x22, 0x33}; }
    } saving(stored);

    ASSERT_TRUE(CompilePipeline().Compile(job).complete);
    EXPECT_EQ(ReadDirectoryBlock(job.outputPath).values.identifier, job.identifier);  // nothing stored: kept
    ASSERT_TRUE(CompilePipeline().Compile(job, &saving).complete);
    EXPECT_EQ(ReadDirectoryBlock(job.outputPath).values.identifier, (PresentationId{0x22, 0x33}));
}

TEST(CompilePipeline, PathsDifferingOnlyInCaseAreReportedAsOnePair) {
    TempDir dir;
    writeFile(dir.file("site/index.htm"), "<title>lower</title>");
    writeFile(dir.file("site/Index.htm"), "<title>upper</title>");
    CompileJob job;
    job.pagePath = dir.file("site/index.htm");
    job.outputPath = dir.file("out.qv");
    job.executablePath = quilloraBinary();
    const CompileResult result = CompilePipeline().Compile(job);
    ASSERT_TRUE(result.complete);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find(dir.file("site/Index.htm")), std::string::npos) << result.warnings[0];
    EXPECT_NE(result.warnings[0].find(dir.file("site/index.htm")), std::string::npos) << result.warnings[0];
    // Both are stored in walk order; the viewer finds the first.
    EXPECT_EQ(listKeys(job.outputPath), std::vector<std::string>(2, ToLowerAscii(dir.file("site/index.htm"))));
}

namespace {

// A site whose pages load their style sheet and pictures from a sibling
// folder, as generated manuals do, and link to a page that was never written.
struct SiblingFolderSite {
    TempDir dir;
    fs::path root = dir.path() / "site";
    fs::path common = dir.path() / "common";

    SiblingFolderSite() {
        writeFile((root / "index.htm").string(),
                  "<html><head><link rel=stylesheet href=\"../common/site.css\"><style>@import \"local.css\";</style>"
                  "</head><body><img src=\"../common/img/logo.png\"><img src=pic.png>"
                  "<a href=\"missing.htm#part\">x</a><a href=\"http://example.org/\">web</a>"
                  "<a href=\"#QLPRINT\">print</a><a href=\"sub/page2.htm?q=1\">2</a></body></html>");
        writeFile((root / "pic.png").string(), "png");
        writeFile((root / "sub" / "page2.htm").string(),
                  "<link href='../../common/site.css' rel=stylesheet><img srcset=\"gone.png 2x\">");
        writeFile((root / "local.css").string(), "@import '../common/more.css'; body { background: url(nothere.gif) }");
        // Read only once the folder is compiled: its picture is then stored beside it.
        writeFile((common / "site.css").string(), "body { background: url(img/bg.png) } p { x: url(bad.png) }");
        writeFile((common / "more.css").string(), "p { color: red }");
        writeFile((common / "img" / "logo.png").string(), "logo");
        writeFile((common / "img" / "bg.png").string(), "bg");
    }
    CompileJob job() const {
        CompileJob j;
        j.pagePath = (root / "index.htm").string();
        j.outputPath = dir.file("out.qv");
        j.executablePath = quilloraBinary();
        return j;
    }
};

std::vector<std::string> targetsOf(const std::vector<ReferenceUse>& uses) {
    std::vector<std::string> targets;
    for (const auto& use : uses) targets.push_back(use.target);
    return targets;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace

// The compile reads the references of what it stores and tells which files
// it leaves out (by the folder that brings them in) and which exist nowhere.
TEST(CompilePipeline, ReportsFilesThePagesReferToAndItDoesNotStore) {
    SiblingFolderSite site;
    const std::string common = site.common.string(), root = site.root.string();
    CompileResult result = CompilePipeline().Compile(site.job());
    ASSERT_TRUE(result.complete);
    ASSERT_EQ(result.references.outside.size(), 1u);
    EXPECT_EQ(result.references.outside[0].folder, common);
    EXPECT_EQ(targetsOf(result.references.outside[0].files),
              (std::vector<std::string>{common + "/img/logo.png", common + "/more.css", common + "/site.css"}));
    const ReferenceUse& css = result.references.outside[0].files[2];
    EXPECT_EQ(css.users, 2u);
    EXPECT_EQ(css.firstUsers, (std::vector<std::string>{root + "/index.htm", root + "/sub/page2.htm"}));
    // Style sheets are read for their references too, relative to their own folder.
    EXPECT_EQ(targetsOf(result.references.broken),
              (std::vector<std::string>{root + "/missing.htm", root + "/nothere.gif", root + "/sub/gone.png"}));
    const auto& lines = result.referenceLines;
    EXPECT_TRUE(anyLineHas(lines, "Pages refer to 3 files outside what is stored, in 1 folder")) << lines[0];
    EXPECT_TRUE(anyLineHas(lines, "DirList+=FOLDER"));
    EXPECT_TRUE(anyLineHas(lines, "  " + common + " (3 files)"));
    EXPECT_TRUE(anyLineHas(lines, "    site.css, referred to by 2 files: index.htm, sub/page2.htm"));
    EXPECT_TRUE(anyLineHas(lines, "  missing.htm, referred to by 1 file: index.htm"));
    EXPECT_TRUE(anyLineHas(lines, "  nothere.gif, referred to by 1 file: local.css"));

    // With the folder among the additional folders nothing is outside; its
    // style sheet's own references are read now, against its own folder.
    CompileJob withCommon = site.job();
    withCommon.additionalDirectories = {common};
    result = CompilePipeline().Compile(withCommon);
    ASSERT_TRUE(result.complete);
    EXPECT_TRUE(result.references.outside.empty());
    EXPECT_EQ(targetsOf(result.references.broken),
              (std::vector<std::string>{common + "/bad.png", root + "/missing.htm", root + "/nothere.gif",
                                        root + "/sub/gone.png"}));
    EXPECT_FALSE(anyLineHas(result.referenceLines, "outside what is stored"));
    // A style sheet read for its references is stored as it is.
    const CommandResult r = runCommand(shq(quilloraBinary()) + " --extract " + shq(withCommon.outputPath) + " " +
                                       shq(common + "/site.css") + " " + shq(site.dir.file("site.css")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFile(site.dir.file("site.css")), readFile(common + "/site.css"));

    // A site whose references all name stored files has nothing to report.
    TempDir clean;
    writeFile(clean.file("site/index.htm"), "<img src=a.png><a href=\"mailto:x@example.org\">m</a>");
    writeFile(clean.file("site/a.png"), "a");
    CompileJob job;
    job.pagePath = clean.file("site/index.htm");
    job.outputPath = clean.file("out.qv");
    job.executablePath = quilloraBinary();
    result = CompilePipeline().Compile(job);
    ASSERT_TRUE(result.complete);
    EXPECT_TRUE(result.references.empty());
    EXPECT_TRUE(result.referenceLines.empty());
}

// --compile prints the report whether or not it is quiet; --strict makes
// anything missing a failure, after the presentation has been written.
TEST(CompileCommand, StrictFailsWhenPagesReferToFilesItDoesNotStore) {
    SiblingFolderSite site;
    const std::string page = (site.root / "index.htm").string();
    const std::string bin = "QUILLORA_STORE=" + shq(site.dir.file("store.db")) + " " + shq(quilloraBinary());
    const std::string output = site.dir.file("out.qv");
    struct Case {
        std::string arguments;
        int status;
    } cases[] = {{"", 0}, {" --quiet", 0}, {" --strict", 3}, {" --quiet --strict", 3}};
    for (const auto& c : cases) {
        fs::remove(output);
        const CommandResult r = runCommand(bin + " --compile " + shq(page) + " --output " + shq(output) + c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_TRUE(fs::exists(output)) << c.arguments;
        EXPECT_NE(r.output.find("  " + site.common.string() + " (3 files)"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("missing.htm, referred to by 1 file: index.htm"), std::string::npos) << r.output;
    }

    // Nothing missing: --strict succeeds and prints no report.
    TempDir clean;
    writeFile(clean.file("site/index.htm"), "<img src=a.png>");
    writeFile(clean.file("site/a.png"), "a");
    const CommandResult r = runCommand(bin + " --compile " + shq(clean.file("site/index.htm")) + " --output " +
                                       shq(clean.file("out.qv")) + " --quiet --strict");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

// The font tool names the font by the path it had on the author's machine;
// the page must name the font's own stored file.
TEST(CompilePipeline, FontReferencesResolveToTheStoredFontFile) {
    const std::map<std::string, std::string> files = {
        {"/home/ann/site/fonts/face.eot", "/home/ann/site/fonts/Face.EOT"},
        {"/home/ann/site/face.eot", "/home/ann/site/face.eot"},
        {"/home/ann/site/sub/fonts/x.eot", "/home/ann/site/sub/fonts/x.eot"},
        {"/home/ann/extra/fonts/other.eot", "/home/ann/extra/fonts/other.eot"},
        {"/home/ann/site/my fonts/\xe5\xad\x97.eot", "/home/ann/site/my fonts/\xe5\xad\x97.eot"},
    };
    const std::vector<std::string> folders = {"/home/ann/site", "/home/ann/extra"};
    const auto realPath = [&](const std::string& key) -> const std::string* {
        const auto it = files.find(key);
        return it == files.end() ? nullptr : &it->second;
    };
    struct Case {
        const char* reference;
        std::optional<std::string> url;
    } cases[] = {
        // A Windows path: the longest tail below a compiled folder, any capitals.
        {"C|/site/fonts/face.eot", "qv32pp:/home/ann/site/fonts/Face.EOT"},
        {"c:/Projects/Site/FONTS/FACE.EOT", "qv32pp:/home/ann/site/fonts/Face.EOT"},
        {"D|\\web\\sub\\fonts\\x.eot", "qv32pp:/home/ann/site/sub/fonts/x.eot"},
        {"C|/face.eot", "qv32pp:/home/ann/site/face.eot"},
        {"C|/fonts/other.eot", "qv32pp:/home/ann/extra/fonts/other.eot"},  // an additional folder
        {"C|/my%20fonts/%E5%AD%97.eot", "qv32pp:/home/ann/site/my%20fonts/%E5%AD%97.eot"},
        // A path of this machine names its file directly.
        {"home/ann/site/fonts/face.eot", "qv32pp:/home/ann/site/fonts/Face.EOT"},
        // Nothing compiled is that font.
        {"C|/fonts/missing.eot", std::nullopt},
        {"C|/", std::nullopt},
        {"C|/../../etc/passwd", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveFontReference(c.reference, folders, realPath), c.url) << c.reference;
}

TEST(CompilePipeline, EmbeddedFontsRewriteOnlyFontBlocksAndCutAtNul) {
    const auto block = [](const std::string& src) {
        return "<!-- $WEFT -- Font embedding\n@font-face { font-family: Face; src: url(" + src + "); }\n-->";
    };
    const std::string windows = block("file:///C|/fonts/face.eot");
    const auto resolve = [](const std::string& reference) -> std::optional<std::string> {
        if (reference == "C|/fonts/face.eot") return std::string("qv32pp:/site/fonts/face.eot");
        return std::nullopt;
    };
    const std::string rewritten = block("qv32pp:/site/fonts/face.eot");
    const std::string outside = "<p>src: url(file:///C|/fonts/face.eot)</p>";
    struct Case {
        std::string in, out;
        std::vector<std::string> unresolved;
    } cases[] = {
        {outside, outside, {}},
        {outside + windows + outside, outside + rewritten + outside, {}},
        {windows + windows, rewritten + rewritten, {}},
        {block("file:///C|/fonts/face.eot); src: url(file:///C|/fonts/face.eot"),
         block("qv32pp:/site/fonts/face.eot); src: url(qv32pp:/site/fonts/face.eot"), {}},
        // A font that is not compiled keeps its reference, and is told about.
        {block("file:///C|/gone.eot"), block("file:///C|/gone.eot"), {"C|/gone.eot"}},
        {"<!-- $WEFT src: url(file:///C|/fonts/face.eot) no end", "<!-- $WEFT src: url(file:///C|/fonts/face.eot) no end", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> unresolved;
        EXPECT_EQ(RewriteEmbeddedFonts(c.in, resolve, &unresolved), c.out) << c.in;
        EXPECT_EQ(unresolved, c.unresolved) << c.in;
    }

    // A compile: the page names the site's own font file, whatever the
    // machine the font tool ran on called it.
    TempDir dir;
    const std::string page = "<title>fonts</title>" + block("file:///C|/Work/Site/Fonts/Face.eot") + '\0' +
                             "after the zero byte";
    writeFile(dir.file("site/index.htm"), page);
    writeFile(dir.file("site/fonts/Face.eot"), "font bytes");
    writeFile(dir.file("site/notes.txt"), windows);  // not a page: never rewritten
    writeFile(dir.file("site/lost.htm"), block("file:///C|/elsewhere/lost.eot"));
    CompileJob job;
    job.pagePath = dir.file("site/index.htm");
    job.outputPath = dir.file("out.qv");
    job.executablePath = quilloraBinary();
    job.embeddedFonts = true;
    const CompileResult result = CompilePipeline().Compile(job);
    ASSERT_TRUE(result.complete);
    const auto extract = [&](const std::string& name) {
        const std::string out = dir.file("x");
        EXPECT_EQ(runCommand(shq(quilloraBinary()) + " --extract " + shq(job.outputPath) + " " +
                             shq(dir.file(name)) + " " + shq(out)).status, 0);
        const auto bytes = readFile(out);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string fontUrl = "qv32pp:" + dir.file("site/fonts/Face.eot");
    EXPECT_EQ(extract("site/index.htm"), "<title>fonts</title>" + block(fontUrl));
    EXPECT_EQ(extract("site/notes.txt"), windows);
    EXPECT_EQ(extract("site/fonts/face.eot"), "font bytes");  // the name the page now uses
    EXPECT_EQ(extract("site/lost.htm"), block("file:///C|/elsewhere/lost.eot"));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("C|/elsewhere/lost.eot"), std::string::npos) << result.warnings[0];
    EXPECT_NE(result.warnings[0].find(dir.file("site/lost.htm")), std::string::npos) << result.warnings[0];

    // Embedded fonts off: no page is rewritten.
    job.embeddedFonts = false;
    ASSERT_TRUE(CompilePipeline().Compile(job).complete);
    EXPECT_EQ(extract("site/index.htm"), page);
}

TEST(CompilePipeline, StorageRulesAndProgress) {
    for (const char* raw : {"Photo.JPG", "clip.MPEG", "a.gif", "b.avi", "c.wav", "d.mpg", "e.tif", "f.TIFF", "g.rm",
                            "h.ram", "i.ra", "j.pdf", "/x.y/k.jpg"}) {
        EXPECT_TRUE(IsStoredUncompressed(raw)) << raw;
    }
    for (const char* packed : {"photo.jpeg", "image.png", "page.htm", "a.zip", "jpg", "/x.jpg/readme", "a.jpg.txt"}) {
        EXPECT_FALSE(IsStoredUncompressed(packed)) << packed;
    }
    EXPECT_EQ(ProgressPercent(0, 10), 0);
    EXPECT_EQ(ProgressPercent(3, 7), 42);
    EXPECT_EQ(ProgressPercent(8, 7), 100);  // a file that appeared after counting
    EXPECT_EQ(ProgressPercent(1, 0), 100);
}

// The program itself: the demo site compiled by --compile with saved options,
// then read back by the presentation.
TEST(CompileCommand, CompilesTheDemoSiteWithItsSavedOptions) {
    TempDir dir;
    const fs::path demo = fs::path(QUILLORA_SOURCE_DIR) / "examples" / "demo-site";
    const std::string page = (demo / "index.htm").string();
    const std::string env = "QUILLORA_STORE=" + shq(dir.file("store.db")) + " ";
    const std::string bin = env + shq(quilloraBinary());
    const std::string output = dir.file("demo.qv");

    // No output file anywhere: nothing is written.
    CommandResult r = runCommand(bin + " --compile " + shq(page));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(kNoOutputFileMessage), std::string::npos) << r.output;

    // An icon of the wrong size is reported, and the compile goes on.
    writeFile(dir.file("bad.ico"), std::vector<std::uint8_t>(2238, 1));
    r = runCommand(bin + " --set-options " + shq(page) + " ebOutputFile=" + shq(output) +
                   " ebIcon=" + shq(dir.file("bad.ico")));
    ASSERT_EQ(r.status, 0) << r.output;
    r = runCommand(bin + " --compile " + shq(page));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("warning: 无效的图标"), std::string::npos) << r.output;

    std::vector<std::string> files;  // depth first, names in byte order, hidden left out
    std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
        for (const auto& e : entries) {
            if (e.filename().string()[0] == '.') continue;
            if (fs::is_directory(e)) walk(e); else files.push_back(e.string());
        }
    };
    walk(demo);
    ASSERT_GE(files.size(), 10u);
    EXPECT_EQ(listKeys(output, output), lowered(files));
    expectExtractsEveryFile(output, files, dir);

    // --output overrides the saved name.
    r = runCommand(bin + " --compile " + shq(page) + " --output " + shq(dir.file("other.qv")));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(listKeys(dir.file("other.qv")), lowered(files));

    r = runCommand(shq(quilloraBinary()) + " --extract " + shq(output) + " /no/such/file " + shq(dir.file("x")));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.file("x")));
    r = runCommand(shq(quilloraBinary()) + " --list " + shq(page));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("not a presentation"), std::string::npos) << r.output;
}

// What --compile puts into the directory block comes from the page's saved
// options: the values the compile reads itself, the record, the identifier,
// and the translation file as one LH5 item.
TEST(CompileCommand, SavedOptionsFillTheDirectoryBlock) {
    TempDir dir;
    writeFile(dir.file("site/index.htm"), "<title>home</title>");
    writeFile(dir.file("site/logo.bmp"), "BM logo");
    std::string translation;
    for (int i = 0; i < 40; ++i) translation += "mCompile=Compile...\r\n";
    writeFile(dir.file("zh.qlx"), translation);
    const std::string page = dir.file("site/index.htm");
    const std::string output = dir.file("out.qv");
    const std::string bin = "QUILLORA_STORE=" + shq(dir.file("store.db")) + " " + shq(quilloraBinary());

    CommandResult r = runCommand(bin + " --set-options " + shq(page) + " ebOutputFile=" + shq(output) +
                                 " ebTranslationFile=" + shq(dir.file("zh.qlx")) + " ebSMTPServer=mail.example.org" +
                                 " ebLogo=" + shq(dir.file("site/logo.bmp")) + " ebSecs=abc rbFix=True Wide=1024" +
                                 " cbVscroll=cbUnchecked cbPrint=cbUnchecked ebHelpFile=help.htm");
    ASSERT_EQ(r.status, 0) << r.output;
    r = runCommand(bin + " --compile " + shq(page));
    ASSERT_EQ(r.status, 0) << r.output;

    RegistryStore store(dir.file("store.db"));
    const CompileSettings saved = LoadCompileSettings(store, page);
    ASSERT_TRUE(saved.identifier);
    const Presentation p = ReadDirectoryBlock(output);
    EXPECT_EQ(p.values.homePage, "index.htm");
    EXPECT_EQ(p.values.siteRoot, dir.file("site"));
    EXPECT_EQ(p.values.smtpServer, "mail.example.org");
    EXPECT_EQ(p.values.logoFile, dir.file("site/logo.bmp"));
    EXPECT_EQ(p.values.splashFile, "");
    EXPECT_EQ(p.values.splashTimeMs, 1000u);  // letters in the seconds field
    EXPECT_EQ(p.values.identifier, *saved.identifier);
    EXPECT_EQ(p.values.options, saved.options);
    EXPECT_TRUE(p.values.options.FixedSize && p.values.options.NoScrollBars && !p.values.options.PrintAllowed);
    EXPECT_EQ(p.values.options.WindowWidth, 1024);
    EXPECT_EQ(p.values.options.HelpFile, "help.htm");

    ASSERT_GE(p.values.translationItem.size(), kItemHeaderSize);
    ItemHeader header;
    ASSERT_TRUE(ItemHeader::decode(p.values.translationItem.data(), header));
    EXPECT_EQ(header.identifier, "LH5");
    const auto expanded = expandBytes(p.values.translationItem);
    EXPECT_EQ(std::string(expanded.begin(), expanded.end()), translation);

    // The full-text index is stored unless switched off, or when search is.
    EXPECT_GT(p.values.searchIndexSize, 0u);
    for (const char* setting : {"cbSearchIndex=cbUnchecked", "cbSearchIndex=cbChecked cbSearch=cbUnchecked"}) {
        r = runCommand(bin + " --set-options " + shq(page) + " " + setting);
        ASSERT_EQ(r.status, 0) << r.output;
        r = runCommand(bin + " --compile " + shq(page));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(ReadDirectoryBlock(output).values.searchIndexSize, 0u) << setting;
    }
}

namespace {

// A page compiled without ever having saved options gets an identifier of
// its own at its first compile, and keeps it: presentations of different
// pages never share the per-presentation settings by accident.
// Option values the compile cannot use as they stand are told about, and the
// compile goes on with them (the window's compile shows the same warnings).
TEST(CompileCommand, UnusableIconPicturesAndSizesAreToldAndCompiled) {
    TempDir dir;
    writeFile(dir.file("site/index.htm"), "<title>home</title>");
    writeFile(dir.file("site/splash.bmp"), "not a picture");
    writeFile(dir.file("site/logo.bmp"), "BM a bitmap's header");
    writeFile(dir.file("icon.ico"), std::string(2238, 'i'));  // a 256-colour icon's size
    const std::string page = dir.file("site/index.htm");
    const std::string output = dir.file("out.qv");
    const std::string bin = "QUILLORA_STORE=" + shq(dir.file("store.db")) + " " + shq(quilloraBinary());
    struct Case {
        std::string options;
        std::vector<std::string> told, untold;
    } cases[] = {
        {"ebIcon=" + shq(dir.file("icon.ico")) + " ebSplashScreen=" + shq(dir.file("site/splash.bmp")) +
             " ebLogo=" + shq(dir.file("missing.bmp")) + " rbFix=True Wide=wide High=300",
         {std::string("warning: ") + kInvalidIconMessage, "warning: 飞溅屏幕 (ebSplashScreen): " + dir.file("site/splash.bmp"),
          "warning: 徽标 (ebLogo): " + dir.file("missing.bmp"), "warning: 宽度 (Wide): \"wide\"", "takes 800"},
         {"(High)"}},
        {"ebIcon= ebSplashScreen= ebLogo=" + shq(dir.file("site/logo.bmp")) + " rbStartAt=True Wide=1024 High=0",
         {"warning: 高度 (High): \"0\""}, {"(ebLogo)", "(Wide)", "图标"}},
        // Sizes count only while a size is selected.
        {"rbMax=True Wide=wide High=", {}, {"warning:"}},
    };
    for (const auto& c : cases) {
        CommandResult r = runCommand(bin + " --set-options " + shq(page) + " ebOutputFile=" + shq(output) + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.output;
        fs::remove(output);
        r = runCommand(bin + " --compile " + shq(page) + " --quiet");
        EXPECT_EQ(r.status, 0) << c.options << "\n" << r.output;
        EXPECT_TRUE(fs::exists(output)) << c.options;
        for (const auto& text : c.told) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
        for (const auto& text : c.untold) EXPECT_EQ(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    }
}

TEST(CompileCommand, FirstCompileMakesAndKeepsTheIdentifier) {
    TempDir dir;
    const std::string bin = "QUILLORA_STORE=" + shq(dir.file("store.db")) + " " + shq(quilloraBinary());
    const std::string pages[] = {dir.file("one/index.htm"), dir.file("two/index.htm")};
    std::vector<PresentationId> ids;
    for (const auto& page : pages) {
        writeFile(page, "<title>page</title>");
        std::vector<PresentationId> compiled;
        // A second compile of the first page is enough to see it kept.
        for (const char* run : {"first", "second"}) {
            if (page == pages[1] && std::string(run) == "second") break;
            const std::string output = page + "." + run + ".qv";
            const CommandResult r = runCommand(bin + " --compile " + shq(page) + " --output " + shq(output));
            ASSERT_EQ(r.status, 0) << r.output;
            compiled.push_back(ReadDirectoryBlock(output).values.identifier);
        }
        EXPECT_NE(compiled[0], PresentationId{}) << page;
        EXPECT_EQ(compiled.front(), compiled.back()) << page;
        RegistryStore store(dir.file("store.db"));
        EXPECT_EQ(ReadIdentifier(store, page), compiled[0]) << page;
        ids.push_back(compiled[0]);
    }
    EXPECT_NE(ids[0], ids[1]);
}

// A profile can point a compile at any file; every file whose bytes go into
// the presentation from outside the site folder is named, after symbolic
// links, and files inside it are not.
TEST(CompilePipeline, NamesEveryFileItStoresFromOutsideTheSiteFolder) {
    TempDir scratch;
    const fs::path base = fs::canonical(scratch.path());
    const std::string root = (base / "site").string(), home = (base / "home").string();
    writeFile(root + "/index.htm", "<title>home</title>");
    writeFile(root + "/inside.qlx", "[Menu]\nFile=F\n");
    writeFile(home + "/.ssh/id_rsa", "PRIVATE KEY");
    writeFile(home + "/extra/a.htm", "a");
    writeFile(home + "/docs/b.htm", "b");
    writeFile(home + "/ann.ico", std::vector<std::uint8_t>(766, 1));
    fs::create_symlink(home + "/.ssh/id_rsa", root + "/key.txt");
    fs::create_symlink(home + "/docs", root + "/linked");

    CompileJob job;
    job.pagePath = root + "/index.htm";
    job.outputPath = (base / "out.qv").string();
    job.executablePath = quilloraBinary();
    job.iconPath = home + "/ann.ico";
    job.translationFile = home + "/.ssh/id_rsa";
    job.additionalDirectories = {home + "/extra"};
    const std::string prefix = "stored from outside the site folder: ";
    CompileResult result = CompilePipeline().Compile(job);
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(result.outsideLines,
              (std::vector<std::string>{prefix + home + "/.ssh/id_rsa (translation file)", prefix + home + "/ann.ico (icon)",
                                        prefix + root + "/key.txt (" + home + "/.ssh/id_rsa)",
                                        prefix + root + "/linked/b.htm (" + home + "/docs/b.htm)",
                                        prefix + home + "/extra/a.htm"}));

    // Everything from the site folder: nothing to tell.
    job.iconPath.clear();
    job.translationFile = root + "/inside.qlx";
    job.additionalDirectories.clear();
    fs::remove(root + "/key.txt");
    fs::remove(root + "/linked");
    result = CompilePipeline().Compile(job);
    ASSERT_TRUE(result.complete);
    EXPECT_TRUE(result.outsideLines.empty()) << result.outsideLines[0];
}

// A translation file larger than the viewer reads is refused, naming the
// file and the limit, and nothing is written; one it reads goes in, and
// --compile prints where it came from on standard output.
TEST(CompileCommand, TranslationFilesTheViewerWouldIgnoreAreRefused) {
    TempDir dir;
    writeFile(dir.file("site/index.htm"), "<title>home</title>");
    writeFile(dir.file("big.qlx"), std::string("[Menu]\n"));
    fs::resize_file(dir.file("big.qlx"), 5u << 20);
    writeFile(dir.file("de.qlx"), std::string("[Menu]\nFile=Datei\n"));
    const std::string page = dir.file("site/index.htm"), output = dir.file("out.qv");
    const std::string bin = "QUILLORA_STORE=" + shq(dir.file("store.db")) + " " + shq(quilloraBinary());

    CommandResult r = runCommand(bin + " --set-options " + shq(page) + " ebOutputFile=" + shq(output) +
                                 " ebTranslationFile=" + shq(dir.file("big.qlx")));
    ASSERT_EQ(r.status, 0) << r.output;
    r = runCommand(bin + " --compile " + shq(page) + " --quiet");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("(ebTranslationFile): " + dir.file("big.qlx") + " has 5242880 bytes"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("at most 4194304 bytes"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(output));

    r = runCommand(bin + " --set-options " + shq(page) + " ebTranslationFile=" + shq(dir.file("de.qlx")));
    ASSERT_EQ(r.status, 0) << r.output;
    r = runCommand("(" + bin + " --compile " + shq(page) + " --quiet 2>/dev/null)");
    EXPECT_EQ(r.status, 0) << r.output;
    // One line, on standard output (the path as given, then where it leads
    // when a link lies on the way).
    EXPECT_EQ(r.output.rfind("stored from outside the site folder: " + dir.file("de.qlx") + " ", 0), 0u) << r.output;
    EXPECT_TRUE(r.output.ends_with(" (translation file)\n")) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(ReadDirectoryBlock(output).values.translationItem.empty());
}

}  // namespace
