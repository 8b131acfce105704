// --open: views a presentation file that is not the running program, in the
// same window and with the same permissions as if the file ran itself.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "archive/presentation.h"

namespace quillora::app {
namespace {

int openPresentation(const std::vector<std::string>& args) {
    if (args.size() > 2) {
        std::fprintf(stderr, "--open takes a presentation file and a page at most\n");
        return 2;
    }
    if (!args.empty()) {
        const std::string& file = args[0];
        if (::access(file.c_str(), R_OK) != 0) {
            std::perror(file.c_str());
            return 1;
        }
        if (!IsPresentation(file)) {
            std::fprintf(stderr, "%s is not a presentation: it carries no site behind a program\n", file.c_str());
            return 1;
        }
    }
    const auto& window = WindowProgram();
    if (!window) {
        std::fprintf(stderr, "this build has no window\n");
        return 1;
    }
    std::vector<std::string> words{"quillora", "--open"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return window(static_cast<int>(words.size()), argv.data());
}

const CommandRegistrar openCommand({"--open", "[PRESENTATION [PAGE-OR-URL]]",
                                    "show a presentation file in the viewer window; without one, choose it",
                                    openPresentation});

}  // namespace
}  // namespace quillora::app
