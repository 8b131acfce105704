// The window caption for the page on display.
#pragma once

#include <string>

namespace quillora {

// The caption before any page is shown.
inline constexpr const char* kProgramTitle = "Quillora";

// The page's title; an untitled page reports its URL as its title, so the
// caption then shows the URL, an archive URL with its escapes decoded so that
// it reads as the path it names. Without a page either, the program's title.
std::string PageCaption(const std::string& title, const std::string& locationUrl);

}  // namespace quillora
