// Run-time access to the files of an open presentation (viewer mode) or,
// in authoring mode, to the local files the paths name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/directory_index.h"
#include "archive/presentation.h"

namespace quillora {

class ArchiveAccess {
public:
    // Authoring mode: no archive.
    ArchiveAccess() = default;
    // Viewer mode over a read presentation.
    explicit ArchiveAccess(Presentation presentation);

    bool viewerMode() const { return viewer_; }
    const Presentation& presentation() const { return presentation_; }

    // Looks a path up (ASCII letters folded); the first of equal keys wins.
    const TCompDef* Find(const std::string& path) const;
    // The archived path a link's path names (see ResolveLinkPath).
    std::optional<std::string> FindLink(const std::string& path, const std::string& homePagePath) const;
    // The uncompressed content of an entry's file. Safe from several threads.
    std::vector<std::uint8_t> ReadItem(const TCompDef& entry) const;
    // True when an entry's stored bytes are its content, so that they can be
    // streamed from the file: stored raw, or a file the compressor could not
    // make smaller and stored without an item header (most media). Decided
    // as the expander decides, from the first bytes.
    bool StoredVerbatim(const TCompDef& entry) const;
    // The stored bytes of an entry, as they lie in the executable.
    std::vector<std::uint8_t> ReadStored(const TCompDef& entry) const;
    // The presentation file, opened on first use and kept open for the run.
    std::shared_ptr<const ArchiveFile> File() const;
    // Picture bytes of an archived file, or nothing when it is not archived.
    std::optional<std::vector<std::uint8_t>> LoadPictureBytes(const std::string& path) const;
    // Writes the file to the private temporary folder under its own file
    // name and returns that path; empty when there is nothing to extract.
    std::string ExtractToTemporaryFile(const std::string& path);
    // Deletes every extracted file, last first.
    void DeleteExtractedFiles();
    const std::vector<std::string>& extractedFiles() const { return extracted_; }

private:
    bool viewer_ = false;
    Presentation presentation_;
    DirectoryIndex index_;
    std::vector<std::string> extracted_;
    struct OpenFile {
        std::mutex mutex;
        std::shared_ptr<const ArchiveFile> file;
    };
    std::shared_ptr<OpenFile> open_ = std::make_shared<OpenFile>();
};

// The path a link's path names. The path itself when `isThere` finds it;
// otherwise, for a path that begins with "/" and does not already lie in the
// home page's folder, the same path below that folder: a link that begins
// with a separator is relative to the home page's folder. Nothing when
// neither is there. The scheme handler and the extraction of documents
// both find files this way, so a link reaches the same file either way.
std::optional<std::string> ResolveLinkPath(const std::string& path, const std::string& homePagePath,
                                           const std::function<bool(const std::string&)>& isThere);

// The per-process private temporary folder (mkdtemp, mode 0700, named
// quillora-PID-XXXXXX), made on first use and removed with its content when
// the program ends. Making it removes the folders of the user's programs
// that were killed before they could remove their own.
const std::string& PrivateTempDir();
void RemovePrivateTempDir();


}  // namespace quillora
