/*
 * Builds a presentation fixture by running the Python generator script through the shell, with
 * each path quoted. It throws with the script's output when the script fails. It then loads every
 * regular file that the script wrote under the expected folder into `files`, keyed by its path
 * relative to that folder.
 */
#include "support/windows_fixture.h"

#include <filesystem>
#include <stdexcept>

namespace quillora::test {

namespace {

// Makes text one shell word in single quotes; each embedded quote becomes '\'' so that, for
// example, it's turns into 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

WindowsPresentation::WindowsPresentation(ScramblerValues values) {
    const CommandResult r = runCommand(
        "python3 " + Quoted(std::string(QUILLORA_SOURCE_DIR) + "/tests/tools/windows_presentation.py") + " " +
        Quoted(path) + " --packer " + Quoted(quilloraBinary()) + " --start " + std::to_string(values.start) +
        " --restart " + std::to_string(values.restart) + " --expect " + Quoted(expectedFolder));
    if (r.status != 0) throw std::runtime_error("windows_presentation.py failed: " + r.output);
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(expectedFolder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), expectedFolder).string()] = readFile(entry.path().string());
    }
}

}  // namespace quillora::test
