#include "model/browser_command.h"

#include "model/url_utils.h"

namespace quillora {

std::vector<std::string> BrowserCommand(std::string_view browserVariable, const std::string& address) {
    // Empty entries (a leading or doubled colon) name nothing and are passed over.
    std::vector<std::string> argv;
    while (argv.empty() && !browserVariable.empty()) {
        const std::size_t colon = browserVariable.find(':');
        argv = SplitArguments(browserVariable.substr(0, colon));
        browserVariable = colon == std::string_view::npos ? std::string_view() : browserVariable.substr(colon + 1);
    }
    if (argv.empty()) return argv;
    bool placed = false;
    for (std::string& arg : argv) {
        std::string out;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == 's') {
                out += address;
                placed = true;
                ++i;
            } else if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') {
                out += '%';
                ++i;
            } else {
                out += arg[i];
            }
        }
        arg = std::move(out);
    }
    if (!placed) argv.push_back(address);
    return argv;
}

}  // namespace quillora
