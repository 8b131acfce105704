// The program's entry: a command-line operation when the first argument
// names one, otherwise the window program (viewer or authoring tool).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/command_registry.h"

#ifndef QUILLORA_VERSION
#define QUILLORA_VERSION "unknown"
#endif

using namespace quillora::app;

namespace {

bool isOption(const char* arg) { return std::strncmp(arg, "--", 2) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(argv[0], stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quillora %s\n", QUILLORA_VERSION);
        return 0;
    }
    if (argc >= 2 && isOption(argv[1])) {
        for (const auto& command : Commands()) {
            if (command.name != argv[1]) continue;
            std::vector<std::string> args(argv + 2, argv + argc);
            try {
                return command.run(args);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 1;
            }
        }
    }
    // The window program takes no options: a misspelt command must not open
    // a window (on a page named after it) that a script would wait on for ever.
    for (int i = 1; i < argc; ++i) {
        if (!isOption(argv[i])) continue;
        std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
        PrintUsage(argv[0], stderr);
        return 2;
    }
    if (const auto& window = WindowProgram()) return window(argc, argv);
    PrintUsage(argv[0], stderr);
    return 2;
}
