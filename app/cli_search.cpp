// --search: the viewer's full-text search over a presentation file, one hit
// a line, for scripted checks and diagnosis. Several terms are searched one
// after the other in one process: the later ones test the pages the first
// one read in memory.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "archive/presentation.h"
#include "search/searcher.h"

namespace quillora::app {
namespace {

// The usage text, printed after every argument error that exits with status 2 and alone when the
// presentation or terms are missing.
constexpr const char* kUsage =
    "usage: quillora --search PRESENTATION TERM... [--titles | --keywords | --all-text] [--timings]\n";

// Uses the steady clock, so a change to the wall clock during a search cannot distort the measured
// time.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Options may stand anywhere among the operands: "deck a b --titles" gives the path deck, the
// terms a and b, and TitlesOnly. Argument errors return 2; a file that is not a presentation, or a
// failed search, returns 1.
int search(const std::vector<std::string>& args) {
    std::vector<std::string> operands;
    std::optional<SearchMode> mode;
    bool timings = false;
    for (const auto& arg : args) {
        // Stays empty for --timings and for operands; both continue before the check below, so
        // *chosen is read only after a mode flag.
        std::optional<SearchMode> chosen;
        if (arg == "--timings") {
            timings = true;
            continue;
        } else if (arg == "--titles") {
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
        // Repeating the same mode passes; "--titles --keywords" exits with 2.
        if (mode && *mode != *chosen) {
            std::fprintf(stderr, "quillora --search: choose one of --titles, --keywords and --all-text\n%s", kUsage);
            return 2;
        }
        mode = chosen;
    }
    if (operands.size() < 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const std::vector<std::string> terms(operands.begin() + 1, operands.end());
    for (const std::string& term : terms) {
        if (term.empty()) {
            std::fprintf(stderr, "quillora --search: the search term is empty\n");
            return 2;
        }
    }
    const std::string& path = operands[0];
    if (!IsPresentation(path)) {
        std::fprintf(stderr, "quillora --search: %s is not a presentation\n", path.c_str());
        return 1;
    }
    Presentation presentation = ReadDirectoryBlock(path);

    SearchRequest request;
    // Without a mode flag every text is searched.
    request.mode = mode.value_or(SearchMode::AllText);
    request.entries = std::move(presentation.directory);
    request.presentationPath = path;
    request.madeOnWindows = presentation.madeOnWindows;
    request.optimizeSearching = presentation.values.options.OptimizeSearching;
    request.sortSearch = presentation.values.options.SortSearch;
    std::string indexProblem;
    // A non-empty problem text is only a warning: the search still runs.
    request.storedIndex = OpenStoredIndex(path, presentation.values, &indexProblem);
    if (!indexProblem.empty()) std::fprintf(stderr, "quillora --search: every page is read: %s\n", indexProblem.c_str());
    // One term reads every page once and keeps nothing.
    if (terms.size() > 1) request.index = std::make_shared<SearchIndex>();
    // Nothing here sets it, so each search runs until it finishes or fails.
    const std::atomic<bool> stop{false};

    for (std::size_t t = 0; t < terms.size(); ++t) {
        if (t > 0) {
            // The pages the first term read are prepared while it prints.
            const auto start = std::chrono::steady_clock::now();
            // The index exists exactly when there are several terms, which is the only case where
            // t > 0 is reached.
            request.index->WaitUntilPrepared();
            if (timings && t == 1) std::fprintf(stderr, "index ready after %.3f ms\n", MillisecondsSince(start));
        }
        request.term = terms[t];
        const auto start = std::chrono::steady_clock::now();
        const SearchOutcome outcome = RunSearch(request, nullptr, stop);
        const double ms = MillisecondsSince(start);

        // A single term prints only hit lines; the header separates the terms' hits when there are
        // several.
        if (terms.size() > 1) std::printf("# %s\n", OneLine(terms[t]).c_str());
        for (const SearchHit& hit : outcome.hits) {
            std::printf("%s\t%s\n", OneLine(hit.title).c_str(), OneLine(hit.location.location).c_str());
        }
        // Flushed so that each term's hits are out before its timing line on standard error and
        // before the wait for the next term.
        std::fflush(stdout);
        // Pages actually read are the processed ones minus those answered from the index and those
        // ruled out; 120 processed, 80 from the index and 15 ruled out show 25 read.
        if (timings)
            std::fprintf(stderr, "%s\t%.3f ms\t%zu hits\t%d of %d pages read\n", OneLine(terms[t]).c_str(), ms,
                         outcome.hits.size(), outcome.processedCount - outcome.fromIndex - outcome.ruledOut,
                         outcome.pageCount);
        // The hits found so far are already printed; the remaining terms are not searched.
        if (!outcome.error.empty()) {
            std::fprintf(stderr, "quillora --search: the search ended early after %d of %d pages: %s\n",
                         outcome.processedCount, outcome.pageCount, outcome.error.c_str());
            return 1;
        }
    }
    return 0;
}

// Registered during static initialisation, before main runs.
const CommandRegistrar searchCommand(
    {"--search", "PRESENTATION TERM... [--titles | --keywords | --all-text] [--timings]",
     "print the pages the viewer's search finds (all text by default): TITLE<TAB>ARCHIVE-PATH, one a line, "
     "in result order. Several terms are searched one after the other; each term's hits then follow a line "
     "\"# TERM\" (which holds no tab). --timings prints each term's milliseconds on standard error",
     search});

}  // namespace
}  // namespace quillora::app
