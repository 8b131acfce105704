// Texts that go into mail headers and mail program arguments. Everything
// here comes from form data, captions or options, which a page author or a
// visitor controls, so a line break must never get through: it would end the
// header (or the SMTP command) and let the text add headers or commands.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quillora {

// True when the text holds CR or LF.
bool HasLineBreak(std::string_view text);

// The text with every CR and LF turned into a space.
std::string StripLineBreaks(std::string_view text);

// A header value as RFC 2047 encoded words (UTF-8, base64) when it holds
// anything but printable ASCII; plain ASCII comes back unchanged. Line
// breaks are stripped first. Words are split on character boundaries and
// joined by spaces, so every word stays within the 75-byte limit.
std::string EncodeHeaderText(std::string_view text);

// The subject of a mail sent through SMTP: the caption's text after its
// last "\" or ":" (all of it when it has neither), then " 来自 Quillora".
std::string SmtpSubjectFromCaption(std::string_view caption);

// A Date header value ("Sun, 13 Dec 2026 03:55:00 +0000") for the given time.
std::string MailDate(std::time_t when);

// Standard base64 of the bytes, in lines of 76 characters, each followed
// by `lineEnd`.
std::string Base64Lines(std::string_view bytes, std::string_view lineEnd = "\r\n");

// The file name without its folder.
std::string FileNameOf(std::string_view path);

}  // namespace quillora
