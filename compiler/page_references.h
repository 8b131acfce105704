// What the stored pages and style sheets refer to, and which of those files
// a presentation will not hold. A site whose pages load "../common/site.css"
// compiles without a word and then shows every page unstyled; the compile
// reads the references of the files it stores anyway and tells the author
// which files lie outside what is stored (and which folder to add) and which
// exist nowhere.
//
// Pages are untrusted text: the scan runs in time linear in the page, keeps
// at most kMaxReferencesPerFile references of one file and never reads a
// referenced file (the check only asks whether a path exists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillora {

// Real index pages hold tens of thousands of links (a manual's general
// index: 17,000); the cap only bounds the memory a crafted page can take.
inline constexpr std::size_t kMaxReferencesPerFile = 100000;
// Longer references name no file (a path has at most 4096 bytes) and are passed over.
inline constexpr std::size_t kMaxReferenceLength = 4096;

// The references of one page or style sheet as written (entities and CSS
// escapes decoded, surrounding blanks trimmed), in text order.
struct ExtractedReferences {
    std::vector<std::string> references;
    // The page's first <base href>, which the page's relative references
    // resolve against; nothing without one.
    std::optional<std::string> base;
    bool capped = false;  // more than kMaxReferencesPerFile: the rest were not kept
};

// From an HTML page: the attributes href, src, srcset (each candidate),
// background and poster, and url() and @import in style attributes and
// <style> blocks. Comments, scripts and other raw-text elements are passed
// over; an attribute or comment left open at the end keeps nothing of it.
ExtractedReferences ExtractHtmlReferences(std::string_view page);
// From a style sheet: url() and @import, outside comments.
ExtractedReferences ExtractCssReferences(std::string_view styleSheet);

// The absolute path of the file a reference names, for a file whose folder
// is `folder` (absolute, no trailing "/"). Nothing for what is no file of
// this machine's site: another scheme (http:, mailto:, javascript:, data:,
// file:, "//host/..."), a link to a program beside the executable (">..."),
// or a reference to the file itself ("", "#part", "?query", "#QLBACK").
// Query and fragment are cut, escapes decoded, and the path resolved as the
// browser resolves it against the file's archive URL; a folder address
// keeps its final "/".
std::optional<std::string> ResolveReference(std::string_view reference, std::string_view folder);

// The distinct files that one stored file refers to, resolved.
struct FileReferences {
    std::vector<std::string> targets;
    bool capped = false;
};
// Extracts (as a page when `page`, else as a style sheet) and resolves.
FileReferences CollectReferences(std::string_view text, bool page, const std::string& filePath);

// True for a file name whose extension is ".css" (any letter case).
bool IsStyleSheet(std::string_view fileName);

// A file that stored files refer to, the number of stored files that do and
// the first few of them in storing order.
struct ReferenceUse {
    std::string target;
    std::uint32_t users = 0;
    std::vector<std::string> firstUsers;
};

struct ReferenceReport {
    // Files on disk that the presentation will not hold, by the folder that
    // the additional folders would need to bring them in.
    struct Folder {
        std::string folder;
        std::vector<ReferenceUse> files;
    };
    std::vector<Folder> outside;       // in byte order of the folder
    std::vector<ReferenceUse> broken;  // files that exist nowhere, in byte order
    // Stored files that held more than kMaxReferencesPerFile references.
    std::uint32_t cappedFiles = 0;
    std::vector<std::string> firstCapped;
    // Distinct targets beyond what the check keeps track of; not checked.
    std::uint64_t unchecked = 0;

    bool Missing() const { return !outside.empty() || !broken.empty(); }
    bool empty() const { return !Missing() && cappedFiles == 0 && unchecked == 0; }
};

// Gathers the references of the stored files, in storing order, and
// classifies them once every file has been stored.
class ReferenceCheck {
public:
    static constexpr std::size_t kFirstUsers = 3;
    static constexpr std::size_t kMaxTargets = 200000;

    void Add(const std::string& file, const FileReferences& references);
    // `isStored` tells whether the archive holds a path (compared as the
    // archive does, ignoring ASCII case); `compiledFolders` are the site
    // root and the additional folders. A reference counts as stored when
    // the viewer would find it: a folder address names the folder's page
    // named like the home page, and a path that is not stored is also
    // looked for below the home page's folder. Only paths not stored are
    // looked at on disk, and only with stat().
    ReferenceReport Finish(const std::function<bool(const std::string& path)>& isStored,
                           const std::vector<std::string>& compiledFolders, const std::string& homePagePath) const;

private:
    // Users are kept as numbers of `files_`: a file's name is held once
    // however many targets it is among the first users of.
    struct Tracked {
        std::string target;
        std::uint32_t users = 0;
        std::uint32_t first[kFirstUsers] = {};
    };
    std::vector<std::string> files_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<Tracked> uses_;
    std::uint32_t cappedFiles_ = 0;
    std::vector<std::string> firstCapped_;
    std::uint64_t unchecked_ = 0;
};

// The folder whose addition to the additional folders brings `file` into
// the presentation: its highest ancestor that neither is nor holds one of
// the compiled folders, or else its own folder.
std::string FolderToAdd(const std::string& file, const std::vector<std::string>& compiledFolders);

// The report as the author reads it, one line per item (at most a few
// dozen lines); empty when there is nothing to tell. Paths below the site
// root are shown relative to it; `pagePath` is the home page, named in the
// command that adds a folder.
std::vector<std::string> ReferenceReportLines(const ReferenceReport& report, const std::string& siteRoot,
                                              const std::string& pagePath);

}  // namespace quillora
