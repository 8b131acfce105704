// Reading a presentation the way the viewer does, without the window: the
// time to open it (trailer and directory block), and random page requests
// through the scheme handler, with the item cache (pages that come back)
// and without it (every request expanded afresh), then every page once in a
// random order (no read repeats), again with and without the cache; and half
// of the pages once after the other half, read twice, filled the cache (the
// state of a viewer that has been read in for a while).
//
// usage: bench_read PRESENTATION [REQUESTS]   (default 20000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <vector>

#include "archive/access.h"
#include "archive/io/ascii.h"
#include "archive/presentation.h"
#include "delivery/scheme_handler.h"

using namespace quillora;

namespace {

long minorFaults() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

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

    // Each run starts with a fresh handler, so a cache fills from nothing, or
    // from the pages of `before` (not timed).
    const auto run = [&](const char* label, std::uint64_t cacheBytes, const std::vector<std::size_t>& order,
                         const std::vector<std::size_t>& before = {}) {
        SchemeHandlerCore core(access, settings, cacheBytes);
        for (const std::size_t i : before) {
            if (const auto file = core.Resolve("qv32pp:" + pages[i])) core.Load(*file);
        }
        std::uint64_t bytes = 0;
        const long faultsBefore = minorFaults();
        const auto start = std::chrono::steady_clock::now();
        for (const std::size_t i : order) {
            const auto file = core.Resolve("qv32pp:" + pages[i]);
            if (!file) continue;
            bytes += core.Load(*file).size();
        }
        const double s = secondsSince(start);
        std::printf("%-36s %9.0f pages/s  %7.1f MB/s served  (%zu requests, %.3f s, %ld page faults)\n", label,
                    order.size() / s, bytes / s / 1e6, order.size(), s, minorFaults() - faultsBefore);
    };
    std::mt19937 random(1998);
    std::vector<std::size_t> repeating(static_cast<std::size_t>(std::max(requests, 0)));
    std::uniform_int_distribution<std::size_t> pick(0, pages.size() - 1);
    for (auto& i : repeating) i = pick(random);
    // Every page once, in a random order: a cache can only lose here.
    std::vector<std::size_t> once(pages.size());
    for (std::size_t i = 0; i < once.size(); ++i) once[i] = i;
    std::shuffle(once.begin(), once.end(), random);
    if (once.size() > repeating.size()) once.resize(repeating.size());

    run("random pages, cache 64 MB:", ItemCache::LimitFromEnvironment(), repeating);
    run("random pages, no cache:", 0, repeating);
    run("every page once, cache 64 MB:", ItemCache::LimitFromEnvironment(), once);
    run("every page once, no cache:", 0, once);
    // The first half twice, so that a cache that keeps what comes back keeps it.
    const std::vector<std::size_t> later(once.begin() + static_cast<std::ptrdiff_t>(once.size() / 2), once.end());
    const std::vector<std::size_t> first(once.begin(), once.begin() + static_cast<std::ptrdiff_t>(once.size() / 2));
    std::vector<std::size_t> filling = first;
    filling.insert(filling.end(), first.begin(), first.end());
    run("half the pages once, cache filled:", ItemCache::LimitFromEnvironment(), later, filling);
    run("half the pages once, no cache:", 0, later);
    return 0;
}
