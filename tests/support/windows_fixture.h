// A presentation as the Windows program writes one, made from the format's
// description by tests/tools/windows_presentation.py (a fake PE image in
// front, GBK keys that are Windows paths, scrambler values of the test's
// choice), never by this program's writer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "archive/io/stored_text.h"
#include "support/test_support.h"

namespace quillora::test {

struct WindowsPresentation {
    TempDir dir;
    std::string path = dir.file("产品指南.exe");
    // Every stored file as it should come back out: its path below
    // c:\my site in UTF-8 and lower case, and its bytes.
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::string expectedFolder = dir.file("expected");

    // Throws when the generator fails.
    explicit WindowsPresentation(ScramblerValues values = {0x3C, 0x80});

    // The key a file of `files` is read under: "/c:/my site/" + its path.
    static std::string key(const std::string& relative) { return "/c:/my site/" + relative; }
};

}  // namespace quillora::test
