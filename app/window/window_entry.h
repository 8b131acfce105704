// What the program and the window module it loads agree on.
#pragma once

namespace quillora::app {

// The status the window module's entry returns, before it makes any window,
// when no display can be opened: the program then shows the pages another
// way. No window ends with it (they end with 0 or 1).
inline constexpr int kWindowNoDisplay = 69;

}  // namespace quillora::app
