// --test PRESENTATION: reads the directory, expands every item and checks
// every checksum, as an archiver's test command does. One line per damaged
// entry, then a summary; the exit status is 1 when anything is damaged.
// Expanding everything once makes it the plainest measure of expansion speed.
#include <chrono>
#include <cstdio>
#include <exception>

#include "app/command_registry.h"
#include "archive/access.h"
#include "archive/compress.h"

namespace quillora::app {
namespace {

int testPresentation(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: quillora --test PRESENTATION\n");
        return 2;
    }
    const std::string& path = args[0];
    if (!IsPresentation(path)) {
        std::printf("%s: not a presentation\n", path.c_str());
        return 1;
    }
    Presentation presentation;
    try {
        presentation = ReadDirectoryBlock(path);
    } catch (const std::exception& e) {
        std::printf("%s: directory: %s\n", path.c_str(), OneLine(e.what()).c_str());
        std::printf("%s: the directory is damaged; no item was tested\n", path.c_str());
        return 1;
    }
    presentation.executablePath = path;
    const ArchiveAccess access(std::move(presentation));
    const Directory& directory = access.presentation().directory;

    const auto start = std::chrono::steady_clock::now();
    std::uint64_t stored = 0, expanded = 0;
    std::size_t damaged = 0;
    const auto report = [&](const std::string& name, const char* message) {
        ++damaged;
        std::printf("%s: %s\n", OneLine(name).c_str(), OneLine(message).c_str());
    };
    for (const auto& [key, entry] : directory) {
        try {
            expanded += access.ReadItem(entry).size();  // a raw item is only read: it carries no checksum
            stored += entry.storedSize;
        } catch (const std::exception& e) {
            report(key, e.what());
        }
    }
    const std::vector<std::uint8_t>& translation = access.presentation().values.translationItem;
    if (!translation.empty()) {
        try {
            expanded += expandBytes(translation).size();
            stored += translation.size();
        } catch (const std::exception& e) {
            report("(interface translation)", e.what());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu entries, %llu bytes stored, %llu bytes expanded, %.1f MB/s, %zu damaged\n", directory.size(),
                static_cast<unsigned long long>(stored), static_cast<unsigned long long>(expanded),
                seconds > 0 ? static_cast<double>(expanded) / seconds / 1e6 : 0.0, damaged);
    return damaged == 0 ? 0 : 1;
}

const CommandRegistrar testCommand({"--test", "PRESENTATION",
                                    "expand every stored item and check its checksum; exit 1 when any is damaged",
                                    testPresentation});

}  // namespace
}  // namespace quillora::app
