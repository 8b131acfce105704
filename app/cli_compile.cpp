// --compile, --list and --extract: the compiler without its window, and a
// look into a compiled presentation.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/command_registry.h"
#include "archive/compress.h"
#include "archive/io/ascii.h"
#include "archive/io/output_file.h"
#include "archive/presentation.h"
#include "archive/windows_names.h"
#include "compiler/compile_job.h"
#include "compiler/compile_pipeline.h"
#include "compiler/options_store.h"
#include "model/registry_store.h"

namespace quillora::app {
namespace {

CompilePipeline* runningPipeline = nullptr;

extern "C" void cancelOnSignal(int) {
    if (runningPipeline) runningPipeline->RequestCancel();
}

// Files done of total, the output size, the speed and the current file: on
// one line rewritten in place when standard error is a terminal, otherwise
// one plain line per file. Warnings go on lines of their own.
class TerminalProgress : public CompileProgress {
public:
    explicit TerminalProgress(bool quiet) : live_(::isatty(STDERR_FILENO) == 1), quiet_(quiet) {}

    void StoringStarted(const std::string& outputPath, std::int32_t total) override {
        total_ = total;
        started_ = std::chrono::steady_clock::now();
        if (!quiet_) std::fprintf(stderr, "Compiling %d files into %s\n", total, outputPath.c_str());
    }
    // Files are read and packed ahead of the one being written, so the
    // count and the bytes follow the files written, not the files started.
    void FileStored(const std::string& path, std::uint64_t outputSize) override {
        ++stored_;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) read_ += static_cast<std::uint64_t>(st.st_size);
        if (quiet_) return;
        // The speed at which the site's files are packed, read bytes per second.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        const double rate = seconds > 0 ? static_cast<double>(read_) / 1048576.0 / seconds : 0.0;
        if (live_) {
            // The file name is cut from the front so that the line fits.
            std::string shown = path;
            if (shown.size() > 40) shown = "..." + shown.substr(shown.size() - 37);
            std::fprintf(stderr, "\r\033[K  %d of %d files, %lluKb, %.1f MB/s  %s", stored_, total_,
                         static_cast<unsigned long long>(outputSize / 1024), rate, shown.c_str());
            dirty_ = true;
        } else {
            std::fprintf(stderr, "  %d of %d files, %lluKb, %.1f MB/s  %s\n", stored_, total_,
                         static_cast<unsigned long long>(outputSize / 1024), rate, path.c_str());
        }
    }
    void Warning(const std::string& text) override {
        endLine();
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    }
    void endLine() {
        if (dirty_) std::fputc('\n', stderr);
        dirty_ = false;
    }
private:
    bool live_;
    bool quiet_;
    bool dirty_ = false;
    std::int32_t stored_ = 0, total_ = 0;
    std::uint64_t read_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

std::string absolutePath(const std::string& path) {
    return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

int compile(const std::vector<std::string>& args) {
    std::string page, output;
    bool quiet = false, strict = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--quiet") {
            quiet = true;
        } else if (args[i] == "--strict") {
            strict = true;
        } else if (args[i] == "--output" && i + 1 < args.size()) {
            output = args[++i];
        } else if (page.empty() && args[i].rfind("--", 0) != 0) {
            page = args[i];
        } else {
            page.clear();
            break;
        }
    }
    if (page.empty()) {
        std::fprintf(stderr, "usage: quillora --compile PAGE [--output FILE] [--quiet] [--strict]\n");
        return 2;
    }
    page = absolutePath(page);
    struct stat st {};
    if (::stat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "无法打开文件 %s\n", page.c_str());
        return 1;
    }

    RegistryStore store(DefaultStorePath());
    CompileSettings settings = LoadCompileSettings(store, page);
    // A page compiled before its options were ever saved gets its identifier
    // now, as the first OK would give it: its presentations then have an
    // identity of their own (favorites and settings are kept per identity),
    // and the next compile finds and keeps it.
    if (!settings.identifier) settings.identifier = EnsureIdentifier(store, page);
    store.close();

    CompileJob job = MakeCompileJob(page, settings, DefaultStorePath(), output.empty() ? "" : absolutePath(output));
    if (job.outputPath.empty()) {
        std::fprintf(stderr, "%s\n", kNoOutputFileMessage);
        return 1;
    }
    // The store is read again when the directory block is written.
    RefuseOutputOverInput(job.outputPath, {DefaultStorePath()});

    CompilePipeline pipeline;
    TerminalProgress progress(quiet);
    runningPipeline = &pipeline;
    struct sigaction action {}, oldInt {}, oldTerm {};
    action.sa_handler = cancelOnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);
    struct Restore {
        struct sigaction i, t;
        ~Restore() {
            ::sigaction(SIGINT, &i, nullptr);
            ::sigaction(SIGTERM, &t, nullptr);
            runningPipeline = nullptr;
        }
    } restore{oldInt, oldTerm};

    CompileResult result;
    try {
        result = pipeline.Compile(job, &progress);
    } catch (const CompileError& e) {
        progress.endLine();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    progress.endLine();
    if (!result.complete) {
        std::fprintf(stderr, "Compile cancelled; %s was left as it was\n", result.outputPath.c_str());
        return 130;
    }
    if (!quiet)
        std::printf("%s: %zu files stored (%d found), %llu bytes\n", result.outputPath.c_str(), result.entries.size(),
                result.totalCount, static_cast<unsigned long long>(result.outputSize));
    // Files from outside the site folder are named even with --quiet: a
    // received profile may have pointed the compile at any file.
    for (const std::string& line : result.outsideLines) std::printf("%s\n", line.c_str());
    // What the pages miss is told even with --quiet, as warnings are: a
    // presentation whose pages lose their style sheets is the author's to know.
    std::fflush(stdout);
    for (const std::string& line : result.referenceLines) std::fprintf(stderr, "%s\n", line.c_str());
    if (strict && result.references.Missing()) {
        std::fprintf(stderr, "--strict: the pages refer to files the presentation does not hold\n");
        return 3;
    }
    return 0;
}

Presentation openPresentation(const std::string& path) {
    if (!IsPresentation(path)) throw StreamError(path + " is not a presentation");
    return ReadDirectoryBlock(path);
}

int list(const std::vector<std::string>& args) {
    std::string path;
    bool verbose = false;
    for (const auto& arg : args) {
        if (arg == "--verbose") {
            verbose = true;
        } else if (path.empty()) {
            path = arg;
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: quillora --list PRESENTATION [--verbose]\n");
        return 2;
    }
    const Presentation presentation = openPresentation(path);
    for (const auto& [key, entry] : presentation.directory) {
        if (verbose) {
            std::printf("%s\t%u\t%u\t%s\t%s\n", OneLine(key).c_str(), entry.offset, entry.storedSize,
                        entry.storedRaw ? "raw" : "packed", OneLine(entry.title).c_str());
        } else {
            std::printf("%s\n", OneLine(key).c_str());
        }
    }
    return 0;
}

int extract(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quillora --extract PRESENTATION NAME OUT\n");
        return 2;
    }
    RefuseOutputOverInput(args[2], {args[0]});
    const Presentation presentation = openPresentation(args[0]);
    // A presentation made on Windows lists its names as "/c:/my site/..."; the
    // name may also be typed as Windows wrote it ("C:\My Site\...").
    const std::string key =
        ToLowerAscii(presentation.madeOnWindows ? WindowsPathToKeyForm(args[1]) : args[1]);
    const TCompDef* found = nullptr;
    for (const auto& [name, entry] : presentation.directory) {
        if (name == key) {
            found = &entry;  // the first of equal names, as the viewer finds it
            break;
        }
    }
    if (!found) {
        std::fprintf(stderr, "%s holds no file named %s\n", args[0].c_str(), args[1].c_str());
        return 1;
    }
    FileStream file(args[0], FileStream::Mode::Read);
    if (static_cast<std::uint64_t>(found->offset) + found->storedSize > file.size()) {
        throw StreamError(args[0] + ": the entry of " + key + " points past the end of the file");
    }
    RegionStream item(file, found->offset, found->storedSize);
    ReplacementFile out(args[2]);
    if (found->storedRaw) {
        copyStream(out.stream(), item);
    } else {
        TCompress().Expand(out.stream(), item);
    }
    out.commit();
    return 0;
}

const CommandRegistrar compileCommand({"--compile", "PAGE [--output FILE] [--quiet] [--strict]",
                                       "compile the site of the home page PAGE with its saved options; "
                                       "--strict exits with 3 when pages refer to files it does not hold",
                                       compile});
const CommandRegistrar listCommand({"--list", "PRESENTATION [--verbose]",
                                    "the stored names in directory order (with offset, size, storage, title)",
                                    list});
const CommandRegistrar extractCommand({"--extract", "PRESENTATION NAME OUT", "write one stored file's bytes to OUT",
                                       extract});

}  // namespace
}  // namespace quillora::app
