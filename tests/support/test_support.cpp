/*
 * Helpers shared by the tests. TempDir makes a unique folder with mkdtemp and removes it
 * recursively when destroyed. The file helpers read and write whole files in binary, and
 * runCommand collects a shell command's combined output and exit status. The byte generators are
 * seeded mt19937 streams, so a given seed always gives the same bytes. ScopedLocaleEnv saves three
 * environment variables and restores them in its destructor.
 */
#include "support/test_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>
#include <sys/wait.h>

namespace quillora::test {

TempDir::TempDir() {
    // mkdtemp overwrites the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillora-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code form keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Unlike readText, an unreadable file is an error here.
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Creates missing parent folders, so nested names such as site/sub/z.htm can be written
    // directly.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked once, after the write, so a failed open is caught as well.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

CommandResult runCommand(const std::string& commandLine) {
    CommandResult result;
    // Merging stderr into the pipe puts both streams in output.
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A command ended by a signal reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    // Keeps only the low byte of each 32-bit draw.
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

std::vector<std::uint8_t> textBytes(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the ", "archive ", "window ", "page ", "of ", "and ", "viewer ",
                                  "compile ", "search ", "<p>", "</p>\n", "presentation ", "link ", "frame "};
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(n + 16);
    while (out.size() < n) {
        // The word count comes from the array size, so words can be added without another change.
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        while (*w && out.size() < n) out.push_back(static_cast<std::uint8_t>(*w++));
    }
    return out;
}

ScopedLocaleEnv::ScopedLocaleEnv(const char* lcAll, const char* lcCollate, const char* lang) {
    const std::pair<const char*, const char*> wanted[] = {{"LC_ALL", lcAll}, {"LC_COLLATE", lcCollate}, {"LANG", lang}};
    for (const auto& [name, value] : wanted) {
        const char* old = std::getenv(name);
        // Records whether the variable was set at all, because an empty value and an unset
        // variable are not the same.
        saved_.push_back({name, old != nullptr, old ? old : ""});
        // A nullptr value unsets the variable instead of setting it to empty.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
}

ScopedLocaleEnv::~ScopedLocaleEnv() {
    // s.name points at the string literals above, so it is still valid here.
    for (const Saved& s : saved_) s.set ? ::setenv(s.name, s.value.c_str(), 1) : ::unsetenv(s.name);
}

// Both paths come from the macros QUILLORA_TEST_DATA and QUILLORA_BINARY.
std::string testDataPath(const std::string& relative) { return std::string(QUILLORA_TEST_DATA) + "/" + relative; }
std::string quilloraBinary() { return QUILLORA_BINARY; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // There is no open check: a stream that failed to open yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quillora::test
