// The compile: a site folder (and the author's additional folders) made into
// one presentation executable. The output is, front to back, the executable
// copy with the author's icon, one stored item per site file, and the
// directory block with the option values and the trailer.
//
// Folders are walked depth first, each folder's entries in byte order of
// their names (the file system's own listing order differs from one file
// system to the next; sorting keeps a compile reproducible). Entries whose
// names begin with "." count as hidden and are left out, and so is anything
// that is neither a regular file nor a folder. The storing order is the
// directory order; nothing else sorts it.
//
// Items are independent of each other, so they are read and compressed on a
// small pool of threads and written strictly in walk order: the output is
// byte for byte what one thread writes. Only a window of items waits to be
// written at any time (bounded in count and bytes); a file too large for the
// window is compressed straight into the output once the window is empty.
// Every progress call is made on the thread that called Compile.
//
// The pages and style sheets are read for their references as they are
// stored; at the end the result tells which files they name that the
// presentation does not hold (compiler/page_references).
//
// The output is written to a hidden temporary file beside it and renamed
// over it only when complete, so a failed or cancelled compile leaves an
// earlier output untouched and no partial file behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/presentation.h"
#include "archive/stored_options.h"
#include "compiler/page_references.h"

namespace quillora {

// A compile that could not be completed; the message is the one to show.
class CompileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kNoOutputFileMessage = "必须在编译选项中指定输出的文件名";

// Everything one compile needs, as the options give it.
struct CompileJob {
    std::string pagePath;    // the home page: its folder is the site root
    std::string outputPath;  // the presentation to write
    std::string iconPath;    // a 766-byte icon file, or empty
    bool embeddedFonts = false;
    // Store the full-text index that lets a search read only the pages that
    // may hold its term (search/stored_index.h).
    bool searchIndex = false;
    std::vector<std::string> additionalDirectories;  // walked in this order, after the site root
    std::string smtpServer;
    std::string splashFile;  // full path as typed, or empty
    std::string logoFile;
    std::uint32_t splashTimeMs = 1000;
    std::string translationFile;  // read from disk, or empty
    TCompilerOptions options;
    // What the author should know about the option values, which the compile
    // uses as they are: reported as warnings when it begins.
    std::vector<std::string> notes;
    // The site's identifier as the store holds it. It is asked for again
    // just before the directory block is written, so that one made or
    // imported for the page while its files were being stored is the one
    // the presentation gets; when that gives nothing, `identifier` is kept.
    PresentationId identifier{};
    std::function<std::optional<PresentationId>()> readIdentifier;
    // The program whose copy heads the output (tests name another file).
    std::string executablePath = "/proc/self/exe";
    // Threads that compress items; 0 takes QUILLORA_COMPILE_WORKERS from the
    // environment, or else one per core. The output does not depend on it.
    int workers = 0;
};

struct CompileResult {
    bool complete = false;   // a whole presentation was written to outputPath
    bool cancelled = false;  // the cancel flag stopped it; nothing was written
    std::string outputPath;
    std::string homePage;
    std::string siteRoot;
    std::uint64_t outputSize = 0;
    std::int32_t totalCount = 0;  // files found by the counting pass
    std::int32_t doneCount = 0;   // files met by the storing pass, the skipped output included
    Directory entries;            // in storing order
    std::vector<std::string> warnings;
    // Files that stored pages and style sheets refer to and the presentation
    // does not hold, and the same as lines for the author (none when
    // nothing is missing).
    ReferenceReport references;
    std::vector<std::string> referenceLines;
    // One line for each file whose bytes the presentation holds although it
    // lies outside the site folder (after symbolic links): the translation
    // file, the icon, the files of the additional folders. A profile can
    // name any of them, so the author is shown where each came from.
    std::vector<std::string> outsideLines;
};

// What the author sees of a running compile. The progress dialog implements
// it; each call is also the point where it lets the window handle pending
// events (a Cancel click reaches the pipeline through RequestCancel there).
class CompileProgress {
public:
    virtual ~CompileProgress() = default;
    // The counting pass begins ("Preparing...").
    virtual void CountingStarted() {}
    // The counting pass enters a folder.
    virtual void FolderCounted(const std::string& /*folder*/, std::int32_t /*totalSoFar*/) {}
    // The storing pass begins ("正在编译...").
    virtual void StoringStarted(const std::string& /*outputPath*/, std::int32_t /*total*/) {}
    // A file is about to be stored; percent is done × 100 ÷ total, 0 to 100.
    virtual void FileStarting(const std::string& /*path*/, std::int32_t /*done*/, std::int32_t /*total*/,
                              int /*percent*/) {}
    // A file has been stored; the output has this many bytes now.
    virtual void FileStored(const std::string& /*path*/, std::uint64_t /*outputSize*/) {}
    // Something the author should know; the compile goes on.
    virtual void Warning(const std::string& /*text*/) {}
    // The presentation is complete ("完成").
    virtual void Finished(const CompileResult& /*result*/) {}
};

// done × 100 ÷ total in whole numbers, kept within 0..100 (a file that
// appeared between the two passes must not push it past the end or divide
// by zero).
int ProgressPercent(std::int32_t done, std::int32_t total);

// The archive URL of the stored file that a font reference names (the text
// after "file:///", for instance "C|/site/fonts/face.eot"), or nothing when
// no compiled file is that font.
using FontResolver = std::function<std::optional<std::string>(const std::string& reference)>;

// The embedded-font rewrite: inside each "<!-- $WEFT ... -->" block, every
// "src: url(file:///REFERENCE" becomes "src: url(" + the archive URL that
// `resolve` gives for REFERENCE (which runs up to ")", a quote or a space).
// A reference that names no compiled file is left as written and listed in
// `unresolved`. Text outside the blocks stays byte for byte; a block without
// its closing "-->" is left as it is.
std::string RewriteEmbeddedFonts(const std::string& pageText, const FontResolver& resolve,
                                 std::vector<std::string>* unresolved = nullptr);

// Which compiled file a font reference names. The font tool writes the path
// the font had on the author's machine, often a Windows one ("C|/site/
// fonts/face.eot"), which names nothing here: the reference is decoded
// (%XX escapes, "\" as "/"), its drive dropped, and then the file is the
// compiled one at that absolute path, or else the one at the longest tail of
// the path below a compiled folder (site root first, then the additional
// folders in their order), for instance <site root>/fonts/face.eot. Letter
// case does not count, as in the archive's names. `realPathOfKey` maps the
// archive name (ToLowerAscii of the full path) of every compiled file to its
// path; the result is that path's archive URL.
std::optional<std::string> ResolveFontReference(
    const std::string& reference, const std::vector<std::string>& compiledFolders,
    const std::function<const std::string*(const std::string& key)>& realPathOfKey);

// True when the extension (from the last "." of the name) is one of those
// stored byte for byte: .jpg .gif .avi .wav .mpg .mpeg .tif .tiff .rm .ram .ra .pdf.
bool IsStoredUncompressed(const std::string& fileName);

class CompilePipeline {
public:
    // Runs one compile. Returns with complete = true, or cancelled = true
    // when the cancel flag stopped it; any other failure is raised as
    // CompileError. Both leave an earlier output untouched.
    CompileResult Compile(const CompileJob& job, CompileProgress* progress = nullptr);

    // The cancel flag: set by Cancel (also from a signal handler), cleared
    // by OK and when a compile starts. The walk looks at it between files,
    // and the reading, packing and copying of one file (the program copy
    // too) between its blocks, on every worker: a large file does not hold
    // a cancel up.
    void RequestCancel() { cancel_.store(true); }
    void ClearCancel() { cancel_.store(false); }
    bool CancelRequested() const { return cancel_.load(); }

private:
    std::atomic<bool> cancel_{false};
};

}  // namespace quillora
