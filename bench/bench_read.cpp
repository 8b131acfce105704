// Reading a presentation the way the viewer does, without the window: the
// time to open it (trailer and directory block), and random page requests
// through the scheme handler, with the item cache (pages that come back)
// and without it (every request expanded afresh).
//
// usage: bench_read PRESENTATION [REQUESTS]   (default 20000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "archive/access.h"
#include "archive/io/ascii.h"
#include "archive/presentation.h"
#include "delivery/scheme_handler.h"

using namespace quillora;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool isPage(const std::string& key) {
    const auto dot = key.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = ToLowerAscii(key.substr(dot));
    return ext == ".htm" || ext == ".html";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PRESENTATION [REQUESTS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int requests = argc > 2 ? std::atoi(argv[2]) : 20000;

    // Opening: the presentation test and the directory block, best of 20.
    double open = 1e9;
    Presentation presentation;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!IsPresentation(path)) {
            std::fprintf(stderr, "%s is not a presentation\n", path.c_str());
            return 1;
        }
        presentation = ReadDirectoryBlock(path);
        open = std::min(open, secondsSince(start));
    }
    std::vector<std::string> pages;
    for (const auto& [key, entry] : presentation.directory) {
        if (isPage(key)) pages.push_back(key);
    }
    std::printf("open: %.3f ms for %zu entries (%zu pages)\n", open * 1e3, presentation.directory.size(), pages.size());
    if (pages.empty()) return 0;

    const ArchiveAccess access(std::move(presentation));
    DeliverySettings settings;
    settings.siteRoot = access.presentation().values.siteRoot;
    settings.homePagePath = settings.siteRoot + "/" + access.presentation().values.homePage;

    const auto run = [&](const char* label, std::uint64_t cacheBytes) {
        SchemeHandlerCore core(access, settings, cacheBytes);
        std::mt19937 random(1998);
        std::uniform_int_distribution<std::size_t> pick(0, pages.size() - 1);
        std::uint64_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < requests; ++i) {
            const auto file = core.Resolve("qv32pp:" + pages[pick(random)]);
            if (!file) continue;
            bytes += core.Load(*file).size();
        }
        const double s = secondsSince(start);
        std::printf("%-34s %9.0f pages/s  %7.1f MB/s served  (%d requests, %.2f s)\n", label, requests / s,
                    bytes / s / 1e6, requests, s);
    };
    run("random pages, cache 64 MB:", ItemCache::LimitFromEnvironment());
    run("random pages, no cache:", 0);
    return 0;
}
