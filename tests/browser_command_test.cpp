#include "model/browser_command.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

using Args = std::vector<std::string>;

TEST(BrowserCommand, FirstCommandOfTheListOpensTheAddress) {
    const std::string url = "http://127.0.0.1:4711/abc/index.htm";
    const struct {
        const char* variable;
        Args expected;
    } cases[] = {
        {"firefox", {"firefox", url}},
        {"firefox:chromium:lynx", {"firefox", url}},
        {"::w3m", {"w3m", url}},
        {"  firefox   --new-window ", {"firefox", "--new-window", url}},
        {"\"/opt/My Browser/run\" -x", {"/opt/My Browser/run", "-x", url}},
        {"mybrowser --url=%s --quiet", {"mybrowser", "--url=" + url, "--quiet"}},
        {"wrap %s %s", {"wrap", url, url}},
        {"show 100%% %s", {"show", "100%", url}},
        {"odd 50% x", {"odd", "50%", "x", url}},
        {"trailing%", {"trailing%", url}},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserCommand(c.variable, url), c.expected) << c.variable;
}

TEST(BrowserCommand, NamesNoneWhenEmpty) {
    for (const char* variable : {"", ":", " : ", "  "}) {
        EXPECT_TRUE(BrowserCommand(variable, "http://x/").empty()) << '"' << variable << '"';
    }
}

}  // namespace
}  // namespace quillora
