// The window caption for the page on display.
#pragma once

#include <string>

namespace quillora {

// The caption before any page is shown.
inline constexpr const char* kProgramTitle = "Quillora";

// The page's title; an untitled page reports its URL as its title, so the
// caption then shows the URL, an archive URL with its escapes decoded so that
// it reads as the path it names. While a page loads and has no title yet,
// the caption is `name` (the presentation's), not the address being loaded,
// which would show where the author built the presentation. Without a page
// either, the program's title.
std::string PageCaption(const std::string& title, const std::string& locationUrl, bool loading = false,
                        const std::string& name = kProgramTitle);

}  // namespace quillora
