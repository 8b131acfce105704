/*
 * BrowserCommands cuts the variable at each colon, has SplitArguments break each piece into words,
 * and passes every non-empty word list to WithAddress, which rewrites the placeholders of each
 * argument in place and appends the address only when no argument held "%s".
 */
#include "model/browser_command.h"

#include "model/url_utils.h"

namespace quillora {

namespace {

std::vector<std::string> WithAddress(std::vector<std::string> argv, const std::string& address) {
    bool placed = false;
    for (std::string& arg : argv) {
        std::string out;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            // Every "%s" in every argument is replaced, not just the first, so {"browser", "%s"}
            // becomes {"browser", address} with nothing appended.
            if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == 's') {
                out += address;
                placed = true;
                ++i;
            } else if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') {
                out += '%';
                ++i;
            } else {
                // A lone "%" at the end, or one followed by any other letter, is copied unchanged.
                out += arg[i];
            }
        }
        arg = std::move(out);
    }
    if (!placed) argv.push_back(address);
    return argv;
}

}  // namespace

std::vector<std::vector<std::string>> BrowserCommands(std::string_view browserVariable, const std::string& address) {
    std::vector<std::vector<std::string>> commands;
    while (!browserVariable.empty()) {
        const std::size_t colon = browserVariable.find(':');
        auto argv = SplitArguments(browserVariable.substr(0, colon));
        // Empty entries (a leading or doubled colon) name nothing.
        if (!argv.empty()) commands.push_back(WithAddress(std::move(argv), address));
        // With no colon left the view empties and the loop ends, so "a::b" yields pieces "a", ""
        // and "b".
        browserVariable = colon == std::string_view::npos ? std::string_view() : browserVariable.substr(colon + 1);
    }
    return commands;
}

}  // namespace quillora
