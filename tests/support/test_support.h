// Small helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::test {

// A fresh folder under the system temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::string& path);
// The file's bytes as text; empty when it cannot be read.
std::string readText(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);

struct CommandResult {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string output;  // stdout and stderr together
};
// Runs a command line through /bin/sh (test code only).
CommandResult runCommand(const std::string& commandLine);

// Deterministic pseudo-random bytes.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);
// Text-like bytes (words from a small vocabulary), compressible.
std::vector<std::uint8_t> textBytes(std::size_t n, std::uint32_t seed);

// Sets the locale variables (LC_ALL, LC_COLLATE, LANG; nullptr unsets one)
// for the life of the object and puts the old values back at its end.
class ScopedLocaleEnv {
public:
    ScopedLocaleEnv(const char* lcAll, const char* lcCollate = nullptr, const char* lang = nullptr);
    ~ScopedLocaleEnv();
    ScopedLocaleEnv(const ScopedLocaleEnv&) = delete;
    ScopedLocaleEnv& operator=(const ScopedLocaleEnv&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

std::string testDataPath(const std::string& relative);
std::string quilloraBinary();

}  // namespace quillora::test
