// The executable copy and the icon patch, on the real program file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "compiler/executable_copy.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

namespace {

std::vector<std::uint8_t> copyWithIcon(const std::string& iconPath, std::string* warning = nullptr) {
    MemoryStream out;
    const ExecutableCopyResult result = WriteExecutableCopy(out, iconPath, quilloraBinary());
    if (warning) *warning = result.warning;
    EXPECT_EQ(result.length, out.size());
    return out.take();
}

std::vector<std::size_t> matches(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& pattern) {
    std::vector<std::size_t> at;
    for (auto it = bytes.begin();
         (it = std::search(it, bytes.end(), pattern.begin(), pattern.end())) != bytes.end(); ++it) {
        at.push_back(static_cast<std::size_t>(it - bytes.begin()));
    }
    return at;
}

}  // namespace

TEST(ExecutableCopy, ProgramCarriesItsIconImageOnceAtAnEvenOffset) {
    const std::vector<std::uint8_t> program = readFile(quilloraBinary());
    const std::vector<std::uint8_t> signature = IconImageSignature();
    ASSERT_EQ(signature, std::vector<std::uint8_t>(kDefaultIcon + 22, kDefaultIcon + 38));

    const auto found = matches(program, signature);
    ASSERT_EQ(found.size(), 1u) << "the signature must not lie among the program's constants";
    EXPECT_EQ(found[0] % 2, 0u);
    EXPECT_TRUE(std::equal(kDefaultIcon + kIconImageOffset, kDefaultIcon + kIconFileSize, program.begin() + found[0]));

    FileStream file(quilloraBinary(), FileStream::Mode::Read);
    EXPECT_EQ(ProgramImageLength(file), program.size());
    EXPECT_EQ(FindIconImage(file, program.size()), found[0]);
    EXPECT_EQ(IconOfExecutable(quilloraBinary()), std::vector<std::uint8_t>(kDefaultIcon, kDefaultIcon + kIconFileSize));
}

TEST(ExecutableCopy, AuthorsIconReplacesExactly744Bytes) {
    TempDir dir;
    const std::vector<std::uint8_t> program = readFile(quilloraBinary());
    EXPECT_EQ(copyWithIcon(""), program);

    // Any 766-byte file is taken, whatever it holds. This one differs from
    // the program's icon in every image byte, so each replaced byte shows.
    std::vector<std::uint8_t> icon(kDefaultIcon, kDefaultIcon + kIconFileSize);
    for (std::size_t i = kIconImageOffset; i < kIconFileSize; ++i) icon[i] ^= 0xFF;
    writeFile(dir.file("author.ico"), icon);
    std::string warning;
    const std::vector<std::uint8_t> copy = copyWithIcon(dir.file("author.ico"), &warning);
    EXPECT_TRUE(warning.empty()) << warning;
    ASSERT_EQ(copy.size(), program.size());
    std::size_t changed = 0, first = 0;
    for (std::size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] == program[i]) continue;
        if (changed++ == 0) first = i;
    }
    EXPECT_EQ(changed, kIconImageSize);
    EXPECT_TRUE(std::equal(icon.begin() + kIconImageOffset, icon.end(), copy.begin() + first));
    EXPECT_EQ(copyWithIcon(dir.file("author.ico")), copy);  // the same icon gives the same copy

    // A real icon of the kind: the copy's own icon is then the author's,
    // which is what the presentation's window shows.
    const std::string demoIcon = std::string(QUILLORA_SOURCE_DIR) + "/examples/demo-site/images/harbour.ico";
    writeFile(dir.file("copy"), copyWithIcon(demoIcon));
    EXPECT_EQ(IconOfExecutable(dir.file("copy")), readFile(demoIcon));
}

TEST(ExecutableCopy, IconOfAnotherSizeLeavesTheCopyUnchanged) {
    TempDir dir;
    const std::vector<std::uint8_t> program = readFile(quilloraBinary());
    for (std::size_t size : {std::size_t{0}, std::size_t{765}, std::size_t{767}, std::size_t{2238}}) {
        const std::string path = dir.file("icon" + std::to_string(size) + ".ico");
        writeFile(path, std::vector<std::uint8_t>(size, 0x11));
        std::string warning;
        EXPECT_EQ(copyWithIcon(path, &warning), program) << size;
        EXPECT_NE(warning.find(kInvalidIconMessage), std::string::npos) << size;
    }
    MemoryStream out;
    try {
        WriteExecutableCopy(out, dir.file("missing.ico"), quilloraBinary());
        FAIL() << "a missing icon file ends the compile";
    } catch (const StreamError& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开文件 " + dir.file("missing.ico"));
    }
}

TEST(ExecutableCopy, PresentationCopiesOnlyItsProgram) {
    // A presentation used as the program copies the program part alone, not
    // the archive behind it, and its icon search ignores the archive.
    TempDir dir;
    std::vector<std::uint8_t> presentation = readFile(quilloraBinary());
    const std::size_t programSize = presentation.size();
    std::vector<std::uint8_t> tail(kDefaultIcon + kIconImageOffset, kDefaultIcon + kIconFileSize);
    tail.insert(tail.end(), 99, 0x33);
    presentation.insert(presentation.end(), tail.begin(), tail.end());
    writeFile(dir.file("presentation"), presentation);

    MemoryStream out;
    EXPECT_EQ(WriteExecutableCopy(out, "", dir.file("presentation")).length, programSize);
    EXPECT_EQ(out.bytes(), readFile(quilloraBinary()));
}

TEST(ExecutableCopy, SearchRules) {
    const std::vector<std::uint8_t> sig = IconImageSignature();
    const auto at = [&](std::size_t length, std::vector<std::size_t> offsets) {
        MemoryStream s(std::vector<std::uint8_t>(length, 0));
        for (std::size_t o : offsets) std::copy(sig.begin(), sig.end(), s.bytes().begin() + o);
        return FindIconImage(s, length);
    };
    EXPECT_EQ(at(100, {}), 0u);
    EXPECT_EQ(at(100, {0}), 0u);        // offset 0 is never tested
    EXPECT_EQ(at(100, {7}), 0u);        // nor odd offsets
    EXPECT_EQ(at(100, {10}), 10u);
    EXPECT_EQ(at(100, {10, 40}), 40u);  // the second match: the first is the pattern itself
    EXPECT_EQ(at(100, {84}), 84u);      // the last testable offset
    // Matches across the scan's chunk boundary are found.
    EXPECT_EQ(at((1 << 20) + 64, {(1 << 20) - 6}), (1u << 20) - 6);
}

// The copy of the program stops within a block once the flag goes up, with
// and without an icon to put in.
TEST(ExecutableCopy, ARaisedCancelFlagStopsTheCopy) {
    // Raises the flag once it holds `after` bytes.
    class CancellingOutput : public MemoryStream {
    public:
        CancellingOutput(std::atomic<bool>& flag, std::uint64_t after) : flag_(flag), after_(after) {}
        void write(const void* buffer, std::size_t n) override {
            MemoryStream::write(buffer, n);
            if (size() >= after_) flag_.store(true);
        }

    private:
        std::atomic<bool>& flag_;
        std::uint64_t after_;
    };
    TempDir dir;
    const std::string icon = dir.file("author.ico");
    std::vector<std::uint8_t> iconBytes(kDefaultIcon, kDefaultIcon + kIconFileSize);
    iconBytes[kIconImageOffset + 100] ^= 0xFF;
    writeFile(icon, iconBytes);
    constexpr std::uint64_t kAfter = 200000;
    for (const std::string& iconPath : {std::string(), icon}) {
        SCOPED_TRACE(iconPath);
        std::atomic<bool> flag{false};
        CancellingOutput out(flag, kAfter);
        EXPECT_THROW(WriteExecutableCopy(out, iconPath, quilloraBinary(), &flag), OperationCancelled);
        EXPECT_LE(out.size(), kAfter + 65536);
    }
}
