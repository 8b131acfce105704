// The compile on its own thread: what reaches the receiver, in which order,
// how Cancel ends it, and how failures come back; and the job the window and
// the command line both make from a page's options.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

#include "compiler/compile_job.h"
#include "compiler/compile_worker.h"
#include "model/registry_store.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

namespace {

// Records each progress call as a string in arrival order, so the tests can compare the sequence;
// ordered drops to false for good once a FileStarting count fails to rise strictly, a percent
// falls outside 0..100, or a FileStored size is smaller than the one before.
struct Recorder : CompileProgress {
    std::vector<std::string> calls;
    std::int32_t lastDone = 0;
    std::uint64_t lastSize = 0;
    bool ordered = true;
    void CountingStarted() override { calls.push_back("counting"); }
    void StoringStarted(const std::string&, std::int32_t total) override {
        calls.push_back("storing " + std::to_string(total));
    }
    void FileStarting(const std::string&, std::int32_t done, std::int32_t, int percent) override {
        // The check is strict, so a repeated done count (say 5 then 5) counts as out of order,
        // just as a falling one does.
        if (done <= lastDone || percent < 0 || percent > 100) ordered = false;
        lastDone = done;
        calls.push_back("file");
    }
    void FileStored(const std::string&, std::uint64_t size) override {
        if (size < lastSize) ordered = false;
        lastSize = size;
    }
    void Warning(const std::string& text) override { calls.push_back("warning " + text); }
    void Finished(const CompileResult&) override { calls.push_back("finished"); }
};

// Builds a page under site/, `files` text files of 3000 bytes each under site/sub, and a 4096-byte
// random file used as the executable; with files = 20 a compile stores 21 files, the page plus the
// 20.
struct Site {
    TempDir dir;
    std::string page;
    std::string executable;
    Site(int files) {
        std::filesystem::create_directories(dir.path() / "site" / "sub");
        page = dir.file("site/index.htm");
        writeFile(page, std::string("<title>Home</title>home page"));
        for (int i = 0; i < files; ++i)
            writeFile(dir.file("site/sub/f" + std::to_string(i) + ".txt"), textBytes(3000, i));
        executable = dir.file("program");
        writeFile(executable, randomBytes(4096, 7));
    }
    // Fills only the page, output and executable paths; every other job field keeps its default.
    CompileJob job(const std::string& output) const {
        CompileJob job;
        job.pagePath = page;
        job.outputPath = output;
        job.executablePath = executable;
        return job;
    }
};

// Runs Deliver until the compile has been handed over to its end.
CompileOutcome RunToEnd(CompileWorker& worker, const CompileJob& job, CompileProgress* receiver) {
    CompileOutcome outcome;
    bool ended = false;
    // ended is set only by the end callback, so the loop below keeps calling Deliver until that
    // callback has run; a Start that is refused would leave the loop spinning.
    EXPECT_TRUE(worker.Start(job, receiver, [&](const CompileOutcome& o) {
        outcome = o;
        ended = true;
    }));
    while (!ended) worker.Deliver();
    EXPECT_FALSE(worker.Running());
    return outcome;
}

TEST(CompileWorker, DeliversTheCompileInOrderAndWritesWhatThePipelineWrites) {
    Site site(20);
    // The hook passed to the constructor does nothing here; the cancel test gives it a body that
    // blocks the compile thread.
    CompileWorker worker([] {});
    Recorder recorder;
    const auto outcome = RunToEnd(worker, site.job(site.dir.file("threaded")), &recorder);
    ASSERT_TRUE(outcome.complete) << outcome.error;
    EXPECT_TRUE(recorder.ordered);
    ASSERT_GE(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls.front(), "counting");
    // 21 is the page plus the 20 files from Site(20).
    EXPECT_EQ(recorder.calls[1], "storing 21");
    EXPECT_EQ(recorder.calls.back(), "finished");
    // The last FileStarting reports done = 21, the same count that StoringStarted gave as the
    // total.
    EXPECT_EQ(recorder.lastDone, 21);
    // The last file's end, before the directory block.
    EXPECT_GT(recorder.lastSize, 4096u);
    EXPECT_LT(recorder.lastSize, outcome.result.outputSize);

    // A CompilePipeline run on the same thread must write exactly the same bytes as the worker, so
    // the thread adds nothing to the output.
    CompilePipeline direct;
    ASSERT_TRUE(direct.Compile(site.job(site.dir.file("direct"))).complete);
    EXPECT_EQ(readFile(site.dir.file("threaded")), readFile(site.dir.file("direct")));

    // The worker takes the next compile once the first has been delivered.
    EXPECT_TRUE(RunToEnd(worker, site.job(site.dir.file("again")), nullptr).complete);
}

TEST(CompileWorker, StartIsRefusedWhileACompileRuns) {
    Site site(2);
    CompileWorker worker([] {});
    bool ended = false;
    ASSERT_TRUE(worker.Start(site.job(site.dir.file("one")), nullptr, [&](const CompileOutcome&) { ended = true; }));
    // A second Start while the first compile still runs returns false, and its end callback is
    // never used.
    EXPECT_FALSE(worker.Start(site.job(site.dir.file("two")), nullptr, nullptr));
    while (!ended) worker.Deliver();
    struct stat st {};
    // A nonzero result from stat means "two" was never created, so the refused job wrote nothing.
    EXPECT_NE(::stat(site.dir.file("two").c_str(), &st), 0);
}

// The compile's thread is held at its first report until Cancel has been
// asked, so the cancel always comes while the compile runs.
TEST(CompileWorker, CancelLeavesTheEarlierOutputAndNoPartialFile) {
    Site site(30);
    const std::string output = site.dir.file("out");
    writeFile(output, std::string("earlier output"));
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    // Cancel is called through this pointer, set once the worker exists; the hook captures the
    // locals by reference, so they must outlive the compile thread.
    CompileWorker* self = nullptr;
    // The hook waits on the condition variable until released is true, which keeps the compile
    // thread from going past this point.
    CompileWorker worker([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return released; });
    });
    self = &worker;
    Recorder recorder;
    CompileOutcome outcome;
    bool ended = false;
    ASSERT_TRUE(worker.Start(site.job(output), &recorder, [&](const CompileOutcome& o) {
        outcome = o;
        ended = true;
    }));
    // Cancel is asked while the compile thread is still held in the hook; only after that is the
    // hook released, so the compile sees the flag while it runs.
    self->Cancel();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    while (!ended) worker.Deliver();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.complete);
    // A cancelled compile never reaches Finished.
    EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "finished"), 0);
    // The file keeps its earlier 14 bytes, so the cancelled compile neither replaced nor truncated
    // it.
    EXPECT_EQ(readFile(output), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'o', 'u', 't', 'p',
                                                           'u', 't'}));
    // No leftover file whose name starts with ".out." may remain anywhere in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(site.dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".out.", 0), std::string::npos) << entry.path();

    // The next compile starts with the flag cleared and runs through.
    CompileWorker plain([] {});
    EXPECT_TRUE(RunToEnd(plain, site.job(output), nullptr).complete);
}

TEST(CompileWorker, AFailureComesBackAsTheErrorNamingTheCause) {
    Site site(1);
    CompileWorker worker([] {});
    // The output lies in a directory that does not exist, so the compile fails; the outcome is
    // neither complete nor cancelled, and its error text must contain that path.
    const auto outcome = RunToEnd(worker, site.job(site.dir.file("missing/out")), nullptr);
    EXPECT_FALSE(outcome.complete);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_NE(outcome.error.find(site.dir.file("missing/out")), std::string::npos) << outcome.error;
}

// A site file that goes away while the compile runs ends it with the file's
// name; an earlier output stays as it was.
TEST(CompileWorker, AFileVanishingDuringTheCompileIsNamedAndTheEarlierOutputStays) {
    Site site(3);
    const std::string output = site.dir.file("out");
    writeFile(output, std::string("earlier"));
    const std::string doomed = site.dir.file("site/sub/f2.txt");
    // Removes f2.txt at the moment f0.txt starts, so the compile finds a file gone that it had
    // already counted.
    struct Deleter : CompileProgress {
        std::string first, doomed;
        void FileStarting(const std::string& path, std::int32_t, std::int32_t, int) override {
            if (path == first) std::filesystem::remove(doomed);
        }
    } deleter;
    deleter.first = site.dir.file("site/sub/f0.txt");
    deleter.doomed = doomed;
    // The pipeline is called directly here: it reports the failure by throwing CompileError,
    // whereas the worker hands it back in the outcome.
    CompilePipeline pipeline;
    try {
        pipeline.Compile(site.job(output), &deleter);
        FAIL() << "the compile went through";
    } catch (const CompileError& e) {
        EXPECT_NE(std::string(e.what()).find(doomed), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(output), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

TEST(CompileJob, TakesEveryCompiledValueFromTheSettings) {
    CompileSettings s;
    s.outputFile = "out.run";
    s.iconFile = "/i.ico";
    s.embedFonts = true;
    s.additionalDirectories = {"/a", "/b"};
    s.smtpServer = "mail";
    s.splashFile = "/s/splash.bmp";
    s.logoFile = "/s/logo.bmp";
    s.splashTimeMs = 3000;
    s.translationFile = "/t.qlx";
    s.options.KioskMode = true;
    s.identifier = PresentationId{};
    (*s.identifier)[0] = 9;
    // The store path does not exist; the job must still be built from the settings.
    const auto job = MakeCompileJob("/site/index.htm", s, "/nonexistent/store.db");
    EXPECT_EQ(job.outputPath, "/site/out.run");  // a bare name lies beside the page
    EXPECT_EQ(job.iconPath, "/i.ico");
    EXPECT_TRUE(job.embeddedFonts);
    EXPECT_EQ(job.additionalDirectories, s.additionalDirectories);
    EXPECT_EQ(job.smtpServer, "mail");
    EXPECT_EQ(job.splashFile, s.splashFile);
    EXPECT_EQ(job.logoFile, s.logoFile);
    EXPECT_EQ(job.splashTimeMs, 3000u);
    EXPECT_EQ(job.translationFile, "/t.qlx");
    EXPECT_TRUE(job.options.KioskMode);
    EXPECT_EQ(job.identifier[0], 9);
    // A fourth argument, when given, replaces the output path taken from the settings.
    EXPECT_EQ(MakeCompileJob("/site/index.htm", s, "/x", "/elsewhere/o").outputPath, "/elsewhere/o");
}

}  // namespace
