// The search inside one process, without the program's start-up: reading
// the directory, expanding every page, and the whole all-text search with
// one worker and with two.
//
// usage: bench_search PRESENTATION TERM [RUNS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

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
    return 0;
}
