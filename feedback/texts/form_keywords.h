// The form action keywords: a form posted to an address holding one of them
// ("PRINT?t.htm", "STACK?step1+next.htm", ...) runs that action. The
// navigation, the web server and the form actions all recognise an action
// by this one table, so a post the navigation lets through is one the form
// actions take.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>


namespace quillora {

// Position of the form action keyword in a URL ("PRINT?", "FILE?", ...,
// "GENERATE"), letter case ignored; nothing when the URL names no action.
std::optional<std::size_t> FindFormAction(const std::string& url);
// The same position counted from 1, as the form actions take it.
std::optional<std::size_t> IsFormActionUrl(std::string_view url);

}  // namespace quillora
