// How the viewer's stand-in hands its address to the user's browser. A
// command line is readable by every user of the machine (ps, /proc), so
// the browser is given a file instead: a page, readable by the user only in
// the program's private folder, that sends the browser on to the address
// with its secret, as notebook servers do.
#pragma once

#include <string>

namespace quillora {

// The page that leads to `address` at once (a refresh, a script) and holds
// a link to it for a browser that follows neither.
std::string OpeningPageHtml(const std::string& address);

// Writes that page into `folder` (mode 0600, through a temporary file) and
// gives its "file://" address.
std::string WriteOpeningPage(const std::string& folder, const std::string& address);

// "file://" and the absolute path, every byte other than letters, digits
// and "/-._~" percent-encoded.
std::string FileAddress(const std::string& path);

}  // namespace quillora
