// A presentation whose window cannot open (GTK or WebKitGTK missing or too
// old, no display) still shows its pages: it serves them to the user's own
// web browser from this process until nobody has asked for a page for a
// while, or until it is told to end.
#pragma once

#include <string>

#include "viewer/window_failure.h"

namespace quillora::app {

// Serves the presentation file (the one this program carries, or another
// given with --open) on the loopback interface,
// opens its home page in the user's browser and says why the window could
// not open, and what would bring it, on standard error and, on a desktop, in
// a notification.
// Returns the exit status: 0 when it ended as it should, 1 when the pages
// could not be served.
int RunBrowserFallback(const char* program, const std::string& presentation, const WindowFailure& failure);

}  // namespace quillora::app
