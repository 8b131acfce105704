// Cookies for the pages of the program's scheme. The engine keeps cookies
// only for hosts, and "qv32pp:" addresses have none, so `document.cookie`
// reads back nothing there. A script put into every frame before the page's
// own scripts gives `document.cookie` a jar of its own, kept in the scheme's
// local storage under one key per jar: a presentation's cookies live in the
// data folder its local storage already uses, and two presentations (two
// jars) never see each other's.
#pragma once

#include <string>

namespace quillora {

// The page script for one jar. `jar` names it (letters, digits, "{}-" only;
// anything else is dropped); `run` tells this run's session cookies from
// those of earlier runs, which are gone as after a browser's restart.
std::string CookieJarScript(const std::string& jar, const std::string& run);

// A token of this process's run, the same for every call.
const std::string& CookieRunToken();

// The jar of a site that has no identifier yet, named from its home page.
std::string CookieJarOfPage(const std::string& homePagePath);

}  // namespace quillora
