/*
 * Holds the process-wide list of command-line commands and the optional window program, and prints
 * the usage text from that list. Registrars in other files add commands during static
 * initialisation; main reads them afterwards. Commands are listed in the order they were
 * registered.
 */
#include "app/command_registry.h"

#include <cstdio>

namespace quillora::app {

namespace {
// A function-local static is built on first use, so a registrar in another file may call this
// before this file's own globals are initialised.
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
    std::fprintf(out,
                 "\nEnvironment:\n"
                 "  QUILLORA_COMPILE_WORKERS=N\n"
                 "      threads that compress while compiling (default: one per core, at most 64)\n"
                 "  QUILLORA_ITEM_CACHE_MB=N\n"
                 "      memory for expanded pages and pictures kept for the next read (default 64; 0 keeps none)\n"
                 "  QUILLORA_SEARCH_CACHE_MB=N\n"
                 "      memory for page texts kept for the next search (default 256; 0 keeps none)\n"
                 "  QUILLORA_STORE=FILE\n"
                 "      the settings store to use instead of the one in $XDG_CONFIG_HOME\n"
                 "  QUILLORA_FALLBACK_IDLE_SECONDS=N\n"
                 "      how long a presentation served to a web browser waits for a request (default 1800)\n");
}

// Bytes below 0x20, tab and line breaks among them, become spaces, and bytes from 0x80 up stay as
// they are, so UTF-8 text survives: "A\tB\n" gives "A B ".
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return text;
}

}  // namespace quillora::app
