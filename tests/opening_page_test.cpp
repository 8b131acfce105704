// The page the user's browser is handed instead of the secret address.
#include "delivery/loopback/opening_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/test_support.h"

using namespace quillora;

// Checks that the page is written as open-presentation.html in the given folder and is readable by
// its owner alone (mode 0600). It must lead to the address both through an immediate refresh and
// through a link.
TEST(OpeningPage, LeadsToTheAddressFromAPrivateFile) {
    quillora::test::TempDir dir;
    // The address holds &, quotes and angle brackets, so the test covers every escape the
    // attribute values need.
    const std::string address = "http://127.9.8.7:20000/0a1b/a&b/\"x\"<y>.htm";
    const auto opened = WriteOpeningPage(dir.path().string(), address);
    const std::string path = dir.file("open-presentation.html");
    EXPECT_EQ(opened, FileAddress(path));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream in(path);
    std::stringstream page;
    page << in.rdbuf();
    const std::string escaped = "http://127.9.8.7:20000/0a1b/a&amp;b/&quot;x&quot;&lt;y&gt;.htm";
    EXPECT_NE(page.str().find("http-equiv=\"refresh\" content=\"0;url=" + escaped + "\""), std::string::npos)
        << page.str();
    EXPECT_NE(page.str().find("<a href=\"" + escaped + "\">"), std::string::npos) << page.str();
    // A raw "x" in quotes anywhere in the page means a quote went through unescaped.
    EXPECT_EQ(page.str().find("\"x\""), std::string::npos) << "an unescaped quote ends the attribute";
}

// Letters, digits, "-", "_", ".", "~" and "/" pass through unchanged. A space, %, # and ? become
// %XX in upper-case hex, and so does each byte of a multi-byte character.
TEST(FileAddress, EncodesEveryByteThatIsNoPlainPathCharacter) {
    EXPECT_EQ(FileAddress("/tmp/quillora-12-aB_c.~/open.html"), "file:///tmp/quillora-12-aB_c.~/open.html");
    EXPECT_EQ(FileAddress("/home/ann/My Temp/%#?\xe4\xb8\xad"), "file:///home/ann/My%20Temp/%25%23%3F%E4%B8%AD");
}
