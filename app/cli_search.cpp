// --search: the viewer's full-text search over a presentation file, one hit
// a line, for scripted checks and diagnosis.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "archive/presentation.h"
#include "search/searcher.h"

namespace quillora::app {
namespace {

constexpr const char* kUsage = "usage: quillora --search PRESENTATION TERM [--titles | --keywords | --all-text]\n";

int search(const std::vector<std::string>& args) {
    std::vector<std::string> operands;
    std::optional<SearchMode> mode;
    for (const auto& arg : args) {
        std::optional<SearchMode> chosen;
        if (arg == "--titles") {
            chosen = SearchMode::TitlesOnly;
        } else if (arg == "--keywords") {
            chosen = SearchMode::KeywordsOnly;
        } else if (arg == "--all-text") {
            chosen = SearchMode::AllText;
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "quillora --search: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            operands.push_back(arg);
            continue;
        }
        if (mode && *mode != *chosen) {
            std::fprintf(stderr, "quillora --search: choose one of --titles, --keywords and --all-text\n%s", kUsage);
            return 2;
        }
        mode = chosen;
    }
    if (operands.size() != 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    if (operands[1].empty()) {
        std::fprintf(stderr, "quillora --search: the search term is empty\n");
        return 2;
    }
    const std::string& path = operands[0];
    if (!IsPresentation(path)) {
        std::fprintf(stderr, "quillora --search: %s is not a presentation\n", path.c_str());
        return 1;
    }
    Presentation presentation = ReadDirectoryBlock(path);

    SearchRequest request;
    request.term = operands[1];
    request.mode = mode.value_or(SearchMode::AllText);
    request.entries = std::move(presentation.directory);
    request.presentationPath = path;
    request.optimizeSearching = presentation.values.options.OptimizeSearching;
    request.sortSearch = presentation.values.options.SortSearch;
    const std::atomic<bool> stop{false};
    const SearchOutcome outcome = RunSearch(request, nullptr, stop);

    for (const SearchHit& hit : outcome.hits) {
        std::printf("%s\t%s\n", OneLine(hit.title).c_str(), OneLine(hit.location.location).c_str());
    }
    if (!outcome.error.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "quillora --search: the search ended early after %d of %d pages: %s\n",
                     outcome.processedCount, outcome.pageCount, outcome.error.c_str());
        return 1;
    }
    return 0;
}

const CommandRegistrar searchCommand({"--search", "PRESENTATION TERM [--titles | --keywords | --all-text]",
                                      "print the pages the viewer's search finds (all text by default): "
                                      "TITLE<TAB>ARCHIVE-PATH, one a line, in result order",
                                      search});

}  // namespace
}  // namespace quillora::app
