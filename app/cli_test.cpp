// --test PRESENTATION: reads the directory, expands every item and checks
// every checksum, as an archiver's test command does. One line per damaged
// entry, then a summary; the exit status is 1 when anything is damaged.
// Expanding everything once makes it the plainest measure of expansion speed;
// the items are expanded on every core.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_registry.h"
#include "archive/access.h"
#include "archive/compress.h"
#include "search/stored_index.h"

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
    const auto report = [&](const std::string& name, const std::string& message) {
        ++damaged;
        std::printf("%s: %s\n", OneLine(name).c_str(), OneLine(message).c_str());
    };

    // Items are expanded on every core; what each one found is reported in
    // directory order afterwards, so the output does not depend on the timing.
    struct Outcome {
        const std::string* key = nullptr;
        const TCompDef* entry = nullptr;
        std::uint64_t expanded = 0;
        std::optional<std::string> error;
    };
    std::vector<Outcome> outcomes;
    outcomes.reserve(directory.size());
    for (const auto& [key, entry] : directory) outcomes.push_back({&key, &entry, 0, std::nullopt});
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < outcomes.size();) {
            Outcome& o = outcomes[i];
            try {
                o.expanded = access.ReadItem(*o.entry).size();  // a raw item is only read: it carries no checksum
            } catch (const std::exception& e) {
                o.error = e.what();
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < std::min<std::size_t>(cores, outcomes.size()); ++i) helpers.emplace_back(work);
    work();
    for (auto& t : helpers) t.join();
    for (const Outcome& o : outcomes) {
        if (o.error) {
            report(*o.key, *o.error);
        } else {
            expanded += o.expanded;
            stored += o.entry->storedSize;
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
    const PresentationValues& values = access.presentation().values;
    if (values.searchIndexSize != 0) {
        try {
            StoredSearchIndex::Open(path, values.searchIndexOffset, values.searchIndexSize)->Verify();
        } catch (const EEarlierStoredIndex& e) {
            std::printf("%s\n", e.what());  // whole, only not used
        } catch (const std::exception& e) {
            report("(search index)", e.what());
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
