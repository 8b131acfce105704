// Compression benchmark, run by hand: for each file given, input bytes, item
// bytes, LH5 compress MB/s and expand MB/s, and a last "total" line.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/compress.h"

using namespace quillora;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    // Doubles, so that per-file figures add straight into the total.
    double inputBytes = 0, itemBytes = 0, compressSeconds = 0, expandSeconds = 0;
};

// Repeats an operation until it has run for at least a quarter second.
template <typename F>
double secondsPerRun(F&& run) {
    // At least one run is always made, even when a single run takes longer than the quarter
    // second.
    int runs = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        run();
        ++runs;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.25);
    // This is the average per run: 0.26 s over 13 runs gives 0.02 s.
    return elapsed / runs;
}

void print(const char* name, const Figures& f) {
    const double mb = f.inputBytes / 1e6;
    // Both rates divide the input megabytes by the seconds, so the expansion rate counts the
    // expanded output. A zero time prints 0 instead of dividing.
    std::printf("%-32s %12.0f %12.0f %10.2f %10.2f\n", name, f.inputBytes, f.itemBytes,
                f.compressSeconds > 0 ? mb / f.compressSeconds : 0, f.expandSeconds > 0 ? mb / f.expandSeconds : 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        // Exit code 2 means a usage error, 1 a failed round trip.
        return 2;
    }
    std::printf("%-32s %12s %12s %10s %10s\n", "file", "input", "item", "comp MB/s", "exp MB/s");
    Figures total;
    for (int i = 1; i < argc; ++i) {
        const auto data = readFileBytes(argv[i]);
        std::vector<std::uint8_t> item;
        Figures f;
        f.inputBytes = static_cast<double>(data.size());
        // item keeps the last run's output, which the size column and the expansion both use.
        f.compressSeconds = secondsPerRun([&] { item = compressBytes(data); });
        f.itemBytes = static_cast<double>(item.size());
        f.expandSeconds = secondsPerRun([&] {
            // The comparison with the input runs inside every timed expansion, so the expand
            // figure includes it.
            if (expandBytes(item) != data) {
                std::fprintf(stderr, "%s: round trip failed\n", argv[i]);
                std::exit(1);
            }
        });
        print(argv[i], f);
        total.inputBytes += f.inputBytes;
        total.itemBytes += f.itemBytes;
        // The total rates are then summed bytes over summed seconds: the rate of running every
        // file once.
        total.compressSeconds += f.compressSeconds;
        total.expandSeconds += f.expandSeconds;
    }
    print("total", total);
    return 0;
}
