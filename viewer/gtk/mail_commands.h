// The Mail and News commands of the main window: start the visitor's own
// mail program with a new message, or the news program.
#pragma once

#include <string>

namespace quillora {

inline constexpr const char* kNewsUnavailableMessage = "新闻广播员不可用或没有配置";

// Opens a new message in the user's mail program. False when nothing
// could be started.
bool StartMailProgram();

// Starts the default program for "news:". On failure `error` holds the
// text to show.
bool StartNewsProgram(std::string& error);

}  // namespace quillora
