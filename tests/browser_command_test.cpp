/*
 * Checks how BrowserCommands splits a colon-separated browser list into one argument list per
 * command, each carrying the address, and that a list naming no command gives none.
 */
#include "model/browser_command.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

using Args = std::vector<std::string>;
using Commands = std::vector<Args>;

// Each %s takes the address in place and then none is added at the end, as in "wrap %s %s"; %%
// gives one %, a % before anything else stays, and a command without %s gets the address appended.
TEST(BrowserCommands, EveryCommandOfTheListOpensTheAddressInOrder) {
    const std::string url = "file:///tmp/quillora-1-abc/open.html";
    const struct {
        const char* variable;
        Commands expected;
    } cases[] = {
        {"firefox", {{"firefox", url}}},
        {"firefox:chromium:lynx", {{"firefox", url}, {"chromium", url}, {"lynx", url}}},
        {"::w3m:", {{"w3m", url}}},
        {"  firefox   --new-window : lynx -dump", {{"firefox", "--new-window", url}, {"lynx", "-dump", url}}},
        {"\"/opt/My Browser/run\" -x", {{"/opt/My Browser/run", "-x", url}}},
        {"mybrowser --url=%s --quiet:other", {{"mybrowser", "--url=" + url, "--quiet"}, {"other", url}}},
        {"wrap %s %s", {{"wrap", url, url}}},
        {"show 100%% %s", {{"show", "100%", url}}},
        {"odd 50% x", {{"odd", "50%", "x", url}}},
        {"trailing%", {{"trailing%", url}}},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserCommands(c.variable, url), c.expected) << c.variable;
}

TEST(BrowserCommands, NamesNoneWhenEmpty) {
    for (const char* variable : {"", ":", " : ", "  "}) {
        EXPECT_TRUE(BrowserCommands(variable, "http://x/").empty()) << '"' << variable << '"';
    }
}

}  // namespace
}  // namespace quillora
