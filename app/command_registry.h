// Command-line operations register themselves here, each from its own file,
// so that main() stays a plain dispatcher.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quillora::app {

struct CliCommand {
    std::string name;   // "--pack-item"
    std::string usage;  // "IN OUT"
    std::string help;   // one line
    // Receives the arguments after the command name; returns the exit status.
    std::function<int(const std::vector<std::string>& args)> run;
};

void RegisterCommand(CliCommand command);
const std::vector<CliCommand>& Commands();

// The window program, when it is built in: receives all arguments.
void RegisterWindowProgram(std::function<int(int argc, char** argv)> run);
const std::function<int(int argc, char** argv)>& WindowProgram();

struct CommandRegistrar {
    explicit CommandRegistrar(CliCommand command) { RegisterCommand(std::move(command)); }
};

void PrintUsage(const char* program, std::FILE* out);

// Stored titles may hold tabs and line breaks; printed lists keep one entry
// a line and one tab between fields.
std::string OneLine(std::string text);

}  // namespace quillora::app
