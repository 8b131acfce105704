// The program's entry: a command-line operation when the first argument
// names one, otherwise the window program (viewer or authoring tool).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/command_registry.h"

using namespace quillora::app;

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(argv[0]);
        return 0;
    }
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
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
        // Unknown options are left to the window program (GTK has its own).
    }
    if (const auto& window = WindowProgram()) return window(argc, argv);
    PrintUsage(argv[0]);
    return 2;
}
