// The user's web browsers as the BROWSER environment variable names them: a
// colon-separated list of commands, tried in turn until one starts and does
// not fail. The fallback viewer starts them with argument vectors, never
// through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// One argument vector per command of `browserVariable`, in order, each
// opening `address` (empty entries passed over): split at blanks outside
// double quotes; "%s" in an argument stands for the address and "%%" for
// "%", and without any "%s" the address is the last argument. Empty when
// the variable names no command.
std::vector<std::vector<std::string>> BrowserCommands(std::string_view browserVariable, const std::string& address);

}  // namespace quillora
