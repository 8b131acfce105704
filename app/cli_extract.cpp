// --extract-all PRESENTATION DIR: the site back out as a plain folder, for
// any web server or object store, or for an author who lost the source.
// Problems go to standard error as they are met, the summary to standard
// output; the exit status is 0 only when every stored file was written.
#include <cstdio>
#include <exception>

#include "app/command_registry.h"
#include "archive/access.h"
#include "archive/extract_all.h"

namespace quillora::app {
namespace {

constexpr const char* kUsage = "usage: quillora --extract-all PRESENTATION DIR\n";

int extractAll(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0].empty() || args[1].empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const std::string& path = args[0];
    const std::string& target = args[1];
    if (!IsPresentation(path)) {
        std::fprintf(stderr, "quillora --extract-all: %s is not a presentation\n", path.c_str());
        return 1;
    }
    Presentation presentation;
    try {
        presentation = ReadDirectoryBlock(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillora --extract-all: %s: the directory is damaged: %s\n", path.c_str(),
                     OneLine(e.what()).c_str());
        return 1;
    }
    presentation.executablePath = path;
    const ArchiveAccess access(std::move(presentation));

    ExtractSummary summary;
    try {
        summary = ExtractAll(access, target, [](const ExtractProblem& problem) {
            std::fprintf(stderr, "quillora --extract-all: %s\n", OneLine(problem.message).c_str());
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillora --extract-all: %s\n", OneLine(e.what()).c_str());
        return 1;
    }
    std::printf("%llu files written (%llu bytes) in %llu folders to %s; %llu refused, %llu stored twice, "
                "%llu failed\n",
                static_cast<unsigned long long>(summary.files), static_cast<unsigned long long>(summary.bytes),
                static_cast<unsigned long long>(summary.folders), OneLine(target).c_str(),
                static_cast<unsigned long long>(summary.refused),
                static_cast<unsigned long long>(summary.storedTwice),
                static_cast<unsigned long long>(summary.failed));
    return summary.complete() ? 0 : 1;
}

const CommandRegistrar extractCommand(
    {"--extract-all", "PRESENTATION DIR",
     "write every stored file below DIR as the site's folder holds it (names in lower case), for any web "
     "server; names that would lead outside DIR are refused, a name stored twice keeps its first file. "
     "Prints a summary; the exit status is 1 when any file was not written",
     extractAll});

}  // namespace
}  // namespace quillora::app
