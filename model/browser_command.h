// The user's web browser as the BROWSER environment variable names it: a
// colon-separated list of commands, of which the first is used. The
// fallback viewer starts it with an argument vector, never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// The argument vector that opens `address` with the first command of
// `browserVariable` (empty entries passed over): split at blanks outside double quotes; "%s" in an
// argument stands for the address and "%%" for "%", and without any "%s"
// the address is the last argument. Empty when the variable names no
// command.
std::vector<std::string> BrowserCommand(std::string_view browserVariable, const std::string& address);

}  // namespace quillora
