// The search inside one process, without the program's start-up: reading
// the directory, expanding every page, and the whole all-text search with
// one worker and with two. Then the viewer's first search, which hands the
// pages it read to an in-memory index, against the same search alone: the
// time of each, how long the index takes to be ready after the search, and
// the peak memory of each (VmHWM), every run in a process of its own.
//
// usage: bench_search PRESENTATION TERM [RUNS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/compress.h"
#include "archive/presentation.h"
#include "search/html_text.h"
#include "search/searcher.h"

using namespace quillora;

namespace {

double bestSeconds(int runs, const std::function<void()>& body) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The process's peak resident memory so far, in KB (0 when unknown).
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

struct FirstSearch {
    double seconds = 0;       // the search, until its outcome
    double readySeconds = 0;  // after that, until the index has prepared every page
    std::size_t hits = 0;
    std::size_t indexPages = 0;
    std::size_t indexBytes = 0;
    long peakKb = 0;
};

FirstSearch firstSearch(SearchRequest request, bool withIndex) {
    if (withIndex) request.index = std::make_shared<SearchIndex>();
    FirstSearch result;
    const std::atomic<bool> stop{false};
    auto start = std::chrono::steady_clock::now();
    result.hits = RunSearch(request, nullptr, stop).hits.size();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (withIndex) {
        start = std::chrono::steady_clock::now();
        request.index->WaitUntilPrepared();
        result.readySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto snapshot = request.index->Snapshot();
        result.indexPages = snapshot->size();
        result.indexBytes = snapshot->bytes();
    }
    result.peakKb = peakKilobytes();
    return result;
}

// Runs one first search in a child process: its peak memory is then that
// search's alone, not that of an earlier run whose pages the allocator kept.
// The parent has only read the directory when it forks, as a fresh viewer has.
bool firstSearchInChild(const SearchRequest& request, bool withIndex, FirstSearch& out) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        const FirstSearch result = firstSearch(request, withIndex);
        const bool written = ::write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::size_t got = 0;
    while (got < sizeof out) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&out) + got, sizeof out - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got == sizeof out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PRESENTATION TERM [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1], term = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

    Presentation presentation;
    const double read = bestSeconds(runs, [&] { presentation = ReadDirectoryBlock(path); });

    // Before anything else grows this process: each child starts from it.
    SearchRequest first;
    first.term = term;
    first.entries = presentation.directory;
    first.presentationPath = path;
    first.optimizeSearching = presentation.values.options.OptimizeSearching;
    first.sortSearch = presentation.values.options.SortSearch;
    // As the window does: the full-text index the presentation carries, if any.
    first.storedIndex = OpenStoredIndex(path, presentation.values);
    // The two take turns, so that the machine's drift touches both alike;
    // times are the best runs, memory the largest peak seen.
    FirstSearch indexed{1e9, 1e9}, alone{1e9, 1e9};
    for (int i = 0; i < runs; ++i) {
        for (const bool withIndex : {true, false}) {
            FirstSearch run;
            if (!firstSearchInChild(first, withIndex, run)) {
                std::fprintf(stderr, "bench_search: a first search failed in its process\n");
                return 1;
            }
            FirstSearch& best = withIndex ? indexed : alone;
            best.seconds = std::min(best.seconds, run.seconds);
            best.readySeconds = std::min(best.readySeconds, run.readySeconds);
            best.hits = run.hits;
            best.indexPages = run.indexPages;
            best.indexBytes = run.indexBytes;
            best.peakKb = std::max(best.peakKb, run.peakKb);
        }
    }

    std::uint64_t expandedBytes = 0;
    std::vector<std::string> texts;
    const double expand = bestSeconds(runs, [&] {
        FileStream file(path, FileStream::Mode::Read);
        TCompress compressor;
        expandedBytes = 0;
        texts.clear();
        for (const auto& [name, entry] : presentation.directory) {
            if (!IsHtmlPage(name)) continue;
            RegionStream stored(file, entry.offset, entry.storedSize);
            MemoryStream out;
            if (entry.storedRaw) {
                copyStream(out, stored);
            } else {
                compressor.Expand(out, stored);
            }
            expandedBytes += out.size();
            texts.push_back(PageText(out.bytes()));
        }
    });
    std::size_t found = 0;
    const double match = bestSeconds(runs, [&] {
        found = 0;
        for (const auto& text : texts) found += FindInHtml(term, DecodeEntities(text), false, true) != 0;
    });
    std::printf("%zu pages, %.1f MB expanded\n", texts.size(), expandedBytes / 1e6);
    std::printf("read directory      %8.3f s\n", read);
    std::printf("expand every page   %8.3f s  (%.0f MB/s)\n", expand, expandedBytes / 1e6 / expand);
    std::printf("decode and match    %8.3f s  (%zu pages match)\n", match, found);

    for (const unsigned workers : {1u, 2u}) {
        SearchRequest request;
        request.term = term;
        request.entries = presentation.directory;
        request.presentationPath = path;
        request.workers = workers;
        std::size_t hits = 0;
        const double search = bestSeconds(runs, [&] {
            const std::atomic<bool> stop{false};
            hits = RunSearch(request, nullptr, stop).hits.size();
        });
        std::printf("search, %u worker%s   %8.3f s  (%zu hits)\n", workers, workers == 1 ? " " : "s", search, hits);
    }
    std::printf("first search, index  %8.3f s  (%zu hits); index ready %.3f s later (%zu pages, %.1f MB); "
                "peak %.1f MB\n",
                indexed.seconds, indexed.hits, indexed.readySeconds, indexed.indexPages, indexed.indexBytes / 1e6,
                indexed.peakKb / 1e3);
    std::printf("same search alone    %8.3f s  (%zu hits); peak %.1f MB\n", alone.seconds, alone.hits,
                alone.peakKb / 1e3);
    std::printf("(both first searches %s the stored full-text index)\n", first.storedIndex ? "with" : "without");
    return 0;
}
