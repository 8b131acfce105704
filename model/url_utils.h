// Archive URLs and the small path and link operations that the scheme
// handler, the navigation dispatcher, start-up, history, the form actions
// and the compiler share.
//
// An archive URL is "qv32pp:" followed by the absolute POSIX path a site file
// had when the site was compiled ("qv32pp:/home/ann/site/index.htm"); that
// path in ASCII lower case is the file's directory key. URLs arriving from
// the browser engine are percent-encoded and already resolved against the
// page they came from.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

inline constexpr std::string_view kSchemePrefix = "qv32pp:";
// The name the scheme is registered under: the prefix without its colon.
inline constexpr std::string_view kSchemeName = "qv32pp";
// Longest text the stored short-text fields (keys, parameters) can hold.
inline constexpr std::size_t kMaxShortText = 255;

// Links the browser follows without any interference (compared ignoring
// ASCII case).
inline constexpr std::array<std::string_view, 2> kPassThroughPrefixes{"javascript:", "vbscript:"};
inline constexpr std::array<std::string_view, 2> kPassThroughSuffixes{".dll", ".cgi"};
// Extensions (upper case, with the dot) of files shown inside the browser;
// "" stands for a file name without a dot. Any other archived file is
// opened outside the browser. The second line holds the pages and pictures
// today's sites show in frames and windows of their own, as a browser does
// (a manual's diagrams are SVG files in iframes); handing them to the
// desktop would leave the frame empty.
inline constexpr std::array<std::string_view, 21> kBrowserShownExtensions{
    ".HTM", ".HTML", ".GIF", ".JPG", ".JPEG", ".PNG", ".TXT", "", ".RM", ".RAM", ".RA", ".TIF", ".TIFF",
    ".SVG", ".SVGZ", ".XHTML", ".XHT", ".WEBP", ".AVIF", ".BMP", ".ICO"};

// True when the text begins with "qv32pp:" exactly (letter case counts).
bool HasSchemePrefix(std::string_view text);
// The text without its first 7 characters (whatever they are), cut to at
// most kMaxShortText bytes (never inside a UTF-8 sequence).
std::string StripSchemePrefix(std::string_view text);

// Decodes every %XX escape (either hex case). Malformed escapes stay as they
// are, and so does "%00": a zero byte would end the path early at the system
// call while the rest of the text still decided its type.
std::string PercentDecode(std::string_view text);
// Turns "\" into "/", drops empty and "." segments and resolves ".."
// segments; an absolute path never climbs above "/", a relative one drops
// the ".." that has nothing left to climb. A trailing separator is kept.
std::string NormalisePath(std::string_view path);
// A URL or link text made into a path: percent-decoded and normalised. The
// "qv32pp:" prefix, if any, stays in place. A text of another scheme
// ("http://...", "mailto:...") comes back unchanged, since decoding or
// normalising it would change what it addresses.
std::string UrlToPath(std::string_view text);
// The file a URL names, as UrlToPath gives it, without the URL's query and
// fragment: "qv32pp:/site/search.html?q=a.pdf#x" names
// "qv32pp:/site/search.html". The cut comes before decoding, since only a
// "?" or "#" written as such starts them; "%3F" and "%23" are part of the
// name. A text of another scheme comes back whole, as from UrlToPath.
std::string UrlToFilePath(std::string_view url);
// The path an archive URL names, prefix removed. Unlike
// UrlToPath(StripSchemePrefix(url)) it applies no length limit to the
// still-encoded text (a CJK character takes 9 bytes there); keys themselves
// are limited to kMaxShortText bytes in the archive.
std::string ArchiveUrlToPath(std::string_view url);
// The same for a presentation made on Windows, whose pages may write a name
// in GBK: %-encoded bytes that are not UTF-8 are taken as GBK (GB18030),
// as the Windows viewer took them.
std::string WindowsArchiveUrlToPath(std::string_view url);
// An archive URL cut before its query or fragment: `address` is the part
// up to the first "?" or "#", `suffix` that character and everything after
// it, as written. A page handed over as a URL ("qv32pp:/site/a.htm#part")
// opens at its address, with the suffix put back on the URL it loads.
struct UrlParts {
    std::string address;
    std::string suffix;
};
UrlParts SplitUrlSuffix(std::string_view url);
// The page a browser URL shows, in the form history and favorites keep and
// compare: an archive URL becomes "qv32pp:" + the path it names (escapes
// decoded, "." and ".." resolved, query and fragment dropped), so that the
// path after the prefix opens the page again through NavigateTo, which
// encodes it; the browser's own, still encoded URL would be encoded a second
// time there ("%20" becoming "%2520"). Any other URL comes back unchanged.
std::string PageLocation(std::string_view url);
// The archive URL of a path: "qv32pp:" + the path, percent-encoding every
// byte that is not safe in a URL path. UrlToPath gives the path back.
std::string PathToUrl(std::string_view path);
// Every byte of `text` but ASCII letters, digits and `plainMarks` as "%XX"
// (capital hex digits).
std::string PercentEncode(std::string_view text, std::string_view plainMarks);
// The directory key of a path: ASCII letters lower-cased, nothing else.
std::string ArchiveKey(std::string_view path);

// Without its first and last character when the first is a double quote.
std::string Unquote(std::string_view text);

struct CommandLine {
    std::string command;
    std::string parameters;
};
// Splits at the first blank outside double quotes: the command is the
// unquoted text before it, the parameters the (at most kMaxShortText) bytes
// after it, trimmed of blanks and control characters. Without such a blank
// the command is the whole text, not unquoted, and there are no parameters.
CommandLine SplitCommandLine(std::string_view text);
// Splits a parameter text into an argument vector: blanks outside double
// quotes separate arguments, the quotes themselves are removed. Programs are
// started with such a vector, never through a shell.
std::vector<std::string> SplitArguments(std::string_view text);

// True for an extension in kBrowserShownExtensions (ignoring ASCII case).
bool IsBrowserShownExtension(std::string_view extension);

// Another scheme than ours: a ":" among the first 20 characters and no
// "qv32pp:" prefix (http:, mailto:, ftp:, about:...).
bool IsOtherSchemeLink(std::string_view url);
// True for a link the browser follows by itself: it contains "#", begins
// with a pass-through prefix or ends with a pass-through suffix.
bool IsPassThroughLink(std::string_view url);

// For a link to a program beside the executable, the command line after the
// marker; nothing for any other link. The marker is ">" or "%3e"/"%3E",
// either right after the prefix ("qv32pp:>tools/setup.sh") or, as the engine
// delivers links it resolved against the page, at the start of a path
// segment ("qv32pp:/home/ann/site/%3Etools/setup.sh%20--quiet"). The command
// line comes back percent-decoded with "\" turned into "/", cut to
// kMaxShortText bytes, and otherwise as written: it is relative to the
// executable's folder, and whoever starts it must keep the program inside
// that folder.
std::optional<std::string> ProgramLinkCommand(std::string_view url);

// Tells whether a directory key (lower-case path) is in the open archive.
using ArchivedKeyTest = std::function<bool(const std::string& key)>;
// True when the link (already through UrlToFilePath: a query or fragment
// is no part of the file's name) names a file that is to be opened outside
// the browser: only in viewer mode, never for other schemes
// or program links; the command part of the link is taken as the file when
// it is archived, the whole link otherwise, and the file's extension decides.
bool IsOutsideDocument(std::string_view url, bool viewerMode, const ArchivedKeyTest& isArchived);

}  // namespace quillora
