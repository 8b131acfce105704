// --pack-item and --unpack-item through the real program.
#include <gtest/gtest.h>

#include "archive/compress.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

namespace {

CommandResult runQuillora(const std::string& args) { return runCommand("'" + quilloraBinary() + "' " + args); }

}  // namespace

TEST(ItemCommands, PackAndUnpackRoundTripAnyFile) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
        {"empty", {}},
        {"small", textBytes(20, 1)},
        {"text", textBytes(50000, 2)},
        {"random", randomBytes(30000, 3)},
        {"gpl3", readFile(testDataPath("lh5/input/gpl3.txt"))},
    };
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        writeFile(dir.file(name), data);
        auto r = runQuillora("--pack-item " + dir.file(name) + " " + dir.file(name + ".item"));
        ASSERT_EQ(r.status, 0) << r.output;
        r = runQuillora("--unpack-item " + dir.file(name + ".item") + " " + dir.file(name + ".out"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readFile(dir.file(name + ".out")), data);
    }
    // Text shrinks into an LH5 item; random bytes stay as they are.
    const auto text = readFile(dir.file("text.item"));
    EXPECT_EQ(std::string(text.begin() + 5, text.begin() + 8), "LH5");
    EXPECT_EQ(readFile(dir.file("random.item")), files[3].second);
}

TEST(ItemCommands, PackedCodedDataPassesAnIndependentLhaTest) {
    if (runCommand("command -v lha").status != 0) GTEST_SKIP() << "lha (package lhasa) is not installed";
    TempDir dir;
    const std::string original = testDataPath("lh5/input/words100k.txt");
    ASSERT_EQ(runQuillora("--pack-item " + original + " " + dir.file("item")).status, 0);
    const auto item = readFile(dir.file("item"));
    ASSERT_GT(item.size(), kItemHeaderSize);
    writeFile(dir.file("coded"), std::vector<std::uint8_t>(item.begin() + kItemHeaderSize, item.end()));
    const auto r = runCommand("python3 " + std::string(QUILLORA_SOURCE_DIR) + "/tests/tools/lzh_wrap.py " +
                              dir.file("coded") + " " + original + " " + dir.file("a.lzh") + " && lha -t " +
                              dir.file("a.lzh"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Tested"), std::string::npos) << r.output;
}

TEST(ItemCommands, ErrorsPrintTheMessageAndExitNonZero) {
    TempDir dir;
    std::vector<std::uint8_t> bad = {'S', 'P', 'I', 'S', 0x1A, 'L', 'H', '5'};
    bad.resize(40, 0);
    bad[13] = 1;  // a checksum that the content cannot match
    writeFile(dir.file("bad.item"), bad);
    auto r = runQuillora("--unpack-item " + dir.file("bad.item") + " " + dir.file("out"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Bad checksum during expansion -- data may be invalid"), std::string::npos) << r.output;

    bad[5] = 'l';
    writeFile(dir.file("bad.item"), bad);
    r = runQuillora("--unpack-item " + dir.file("bad.item") + " " + dir.file("out"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Unrecognized compression method: \"lH5\" in header"), std::string::npos) << r.output;

    r = runQuillora("--pack-item " + dir.file("missing") + " " + dir.file("out"));
    EXPECT_NE(r.status, 0);
}
