#include "app/command_registry.h"

#include <cstdio>

namespace quillora::app {

namespace {
std::vector<CliCommand>& registry() {
    static std::vector<CliCommand> commands;
    return commands;
}
std::function<int(int, char**)>& windowProgram() {
    static std::function<int(int, char**)> run;
    return run;
}
}  // namespace

void RegisterCommand(CliCommand command) { registry().push_back(std::move(command)); }
const std::vector<CliCommand>& Commands() { return registry(); }
void RegisterWindowProgram(std::function<int(int, char**)> run) { windowProgram() = std::move(run); }
const std::function<int(int, char**)>& WindowProgram() { return windowProgram(); }

void PrintUsage(const char* program, std::FILE* out) {
    std::fprintf(out, "Usage: %s [PAGE-OR-URL]\n", program);
    std::fprintf(out, "       %s COMMAND ARGUMENTS...\n\nCommands:\n", program);
    for (const auto& c : Commands()) {
        std::fprintf(out, "  %s %s\n      %s\n", c.name.c_str(), c.usage.c_str(), c.help.c_str());
    }
    std::fprintf(out, "  --help\n      print this text\n  --version\n      print the program's version\n");
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return text;
}

}  // namespace quillora::app
