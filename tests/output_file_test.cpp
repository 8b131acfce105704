// What every writer of a file leaves: the permissions of a file it replaces,
// private files for deciphered and collected data, an executable for a
// compiled presentation, a temporary file that only its owner can read while
// it is being written, and no temporary file of a writer that was killed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/compress.h"
#include "archive/extract_all.h"
#include "archive/io/output_file.h"
#include "archive/presentation.h"
#include "compiler/compile_pipeline.h"
#include "feedback/files/data_file.h"
#include "search/saved_search.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;
namespace fs = std::filesystem;

namespace {

std::string shq(const std::string& text) { return "'" + text + "'"; }

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// A process id that was in use a moment ago and is free now.
pid_t deadProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The program with a known umask, its store in the test's folder.
void runQuillora(const TempDir& dir, const std::string& args) {
    const CommandResult r = runCommand("umask 022; QUILLORA_STORE=" + shq(dir.file("store.db")) + " timeout -s KILL 120 " +
                                       shq(quilloraBinary()) + " " + args + " 2>&1");
    ASSERT_EQ(r.status, 0) << args << "\n" << r.output;
}

// The temporary name a ReplacementFile of `target` uses for process `pid`.
std::string replacementTemporary(const std::string& target, pid_t pid) {
    const fs::path p(target);
    return (p.parent_path() / ("." + p.filename().string() + "." + std::to_string(pid) + ".abcdef")).string();
}

// The one an extraction uses.
std::string extractTemporary(const std::string& target, pid_t pid) {
    return (fs::path(target).parent_path() / (".quillora-extract-" + std::to_string(pid) + "-0")).string();
}

struct Writer {
    const char* what;
    std::string target;                          // below the case's folder
    std::function<void(const TempDir&)> write;   // writes `target`
    mode_t fresh;                                // a new file's mode under umask 022
    bool executable;                             // a replaced file gains execute bits where it has read bits
    std::function<std::string(const std::string&, pid_t)> temporary;
};

}  // namespace

// Every writer, three times: where no file was, over a file of mode 0600 and
// over one of 0640. Each time a stale temporary file of a dead writer is
// removed and that of a running one (init) stays.
TEST(FileWriters, KeepTheModeOfWhatTheyReplaceAndRemoveStaleTemporaries) {
    ::umask(022);
    const auto site = [](const TempDir& dir) {
        writeFile(dir.file("site/index.htm"), "<title>home</title>" + std::string(3000, 'h'));
        return dir.file("site/index.htm");
    };
    // In the process, behind a small stand-in for the program: the real one
    // is large, and the command line takes the same path.
    const auto compile = [&](const TempDir& dir) {
        writeFile(dir.file("program"), std::string("the bytes ahead of the items"));
        CompileJob job;
        job.pagePath = site(dir);
        job.outputPath = dir.file("show.run");
        job.executablePath = dir.file("program");
        ASSERT_TRUE(CompilePipeline().Compile(job).complete);
    };
    const std::vector<Writer> writers = {
        {"deciphered feedback (--decrypt-feedback)", "answers.qld",
         [](const TempDir& dir) {
             writeFile(dir.file("plain"), "name=Zhang San\r\n");
             EncryptFeedbackFile(dir.file("plain"), dir.file("answers.qle"), "secret key");
             runQuillora(dir, "--decrypt-feedback 'secret key' " + shq(dir.file("answers.qle")));
         },
         0600, false, replacementTemporary},
        {"saved form data", "form.qle",
         [](const TempDir& dir) { SaveDataFile(dir.file("form.qle"), {"a=1"}, {true, "secret key"}); }, 0600, false,
         replacementTemporary},
        {"compiled presentation", "show.run", [&](const TempDir& dir) { compile(dir); }, 0755, true,
         replacementTemporary},
        {"expanded item (--unpack-item)", "item.out",
         [](const TempDir& dir) {
             writeFile(dir.file("item"), compressBytes(textBytes(5000, 1)));
             runQuillora(dir, "--unpack-item " + shq(dir.file("item")) + " " + shq(dir.file("item.out")));
         },
         0644, false, replacementTemporary},
        {"profile holding the feedback key (--export-profile)", "keyed.qlp",
         [&](const TempDir& dir) {
             const std::string page = site(dir);
             runQuillora(dir, "--set-options " + shq(page) + " ebEncryptionKey=secret");
             runQuillora(dir, "--export-profile " + shq(page) + " " + shq(dir.file("keyed.qlp")));
         },
         0600, false, replacementTemporary},
        {"saved search", "results.qls",
         [](const TempDir& dir) { SaveSavedSearch(dir.file("results.qls"), SavedSearch{}); }, 0644, false,
         replacementTemporary},
        {"extracted site file", "copy/index.htm",
         [&](const TempDir& dir) {
             compile(dir);
             const ArchiveAccess access(ReadDirectoryBlock(dir.file("show.run")));
             const ExtractSummary summary = ExtractAll(access, dir.file("copy"), [](const ExtractProblem& p) {
                 ADD_FAILURE() << p.message;
             });
             EXPECT_TRUE(summary.complete());
         },
         0644, false, extractTemporary},
    };
    for (const Writer& w : writers) {
        for (const mode_t before : {mode_t{0}, mode_t{0600}, mode_t{0640}}) {
            SCOPED_TRACE(std::string(w.what) + (before ? " over a file of mode " + octal(before) : ", a new file"));
            TempDir dir;
            const std::string target = dir.file(w.target);
            if (before) {
                writeFile(target, std::string("an earlier file"));
                ASSERT_EQ(::chmod(target.c_str(), before), 0);
            } else {
                fs::create_directories(fs::path(target).parent_path());
            }
            const std::string stale = w.temporary(target, deadProcessId());
            const std::string running = w.temporary(target, 1);
            writeFile(stale, std::string("all the data of a killed writer"));
            writeFile(running, std::string("a writer still at work"));

            w.write(dir);
            const mode_t expected = !before ? w.fresh : w.executable ? (before | ((before & 0444) >> 2)) : before;
            EXPECT_EQ(octal(modeOf(target)), octal(expected));
            EXPECT_NE(readText(target), "an earlier file");
            EXPECT_FALSE(fs::exists(stale));
            EXPECT_TRUE(fs::exists(running));
        }
    }
}

// While it is written, the temporary file is readable by its owner only,
// whatever the umask; the file takes its final mode as it takes its name.
TEST(FileWriters, TemporaryFileIsPrivateUntilItIsComplete) {
    TempDir dir;
    const mode_t old = ::umask(0);
    for (const FileAccess access : {FileAccess::kOrdinary, FileAccess::kPrivate, FileAccess::kExecutable}) {
        ReplacementFile file(dir.file("out"), access);
        file.stream().write("data", 4);
        EXPECT_EQ(octal(modeOf(file.temporaryPath())), "0600");
        file.commit();
    }
    ::umask(old);
}

TEST(FileWriters, ModeOfAReplacementFollowsTheReplacedFileOrTheKindOfFile) {
    struct stat replaced {};
    struct Case {
        mode_t replacedMode;  // 0: nothing replaced
        FileAccess access;
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {0, FileAccess::kOrdinary, 022, 0644},     {0, FileAccess::kOrdinary, 077, 0600},
        {0, FileAccess::kPrivate, 0, 0600},        {0, FileAccess::kExecutable, 022, 0755},
        {0, FileAccess::kExecutable, 027, 0750},   {0, FileAccess::kExecutable, 002, 0755},
        {0640, FileAccess::kPrivate, 022, 0640},
        {0604, FileAccess::kOrdinary, 0, 0604},    {0640, FileAccess::kExecutable, 022, 0750},
        {04755, FileAccess::kOrdinary, 022, 0755},  // set-id bits are not carried over
    };
    for (const Case& c : cases) {
        replaced.st_mode = S_IFREG | c.replacedMode;
        EXPECT_EQ(octal(ReplacementMode(c.replacedMode ? &replaced : nullptr, c.access, c.umask)), octal(c.expected))
            << octal(c.replacedMode) << " " << static_cast<int>(c.access) << " " << octal(c.umask);
    }
    const mode_t old = ::umask(027);
    EXPECT_EQ(octal(CurrentUmask()), "0027");
    ::umask(old);
}
