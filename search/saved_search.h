// Saved searches (".qls"): one result page written to a file and read back,
// only by the presentation that saved it.
//
// Layout, numbers little-endian: the 16-byte presentation identifier; the
// tab caption and the status text as C texts (16-bit length counting a
// terminating zero; 0 reads as empty); a signed 32-bit node count N; N nodes,
// each its text as a C text, its location as a counted text (32-bit length,
// 0 or less reads as empty) and its frameset flag as one byte.
#pragma once

#include <string>
#include <vector>

#include "archive/io/stream.h"
#include "archive/presentation.h"
#include "model/location_object.h"

namespace quillora {

struct SavedSearchNode {
    std::string text;
    TLocationObject location;
    bool operator==(const SavedSearchNode&) const = default;
};

struct SavedSearch {
    PresentationId identifier{};
    std::string caption;  // the result page's tab caption
    std::string status;   // its status panel's text
    std::vector<SavedSearchNode> nodes;
    bool operator==(const SavedSearch&) const = default;
};

// Writes the whole file form; a text of 65535 bytes or more is refused with
// StreamError before anything is written.
void WriteSavedSearch(Stream& out, const SavedSearch& search);
// Writes the file beside `path` and renames it into place when complete.
void SaveSavedSearch(const std::string& path, const SavedSearch& search);

struct LoadedSearch {
    bool otherPresentation = false;  // the identifier differs: nothing was read
    bool pageRead = false;           // caption and status were read: a result page is due
    SavedSearch search;              // what was read, nodes in file order
    std::string error;               // the read error that ended it; empty when the file was whole
};

// The most results a search of a presentation with this directory finds:
// one per entry, the searcher reporting each page at most once. A saved
// search with more was not made by a search of it.
std::size_t MostSearchResults(const Directory& directory);

// Reads a saved search for the running presentation. Every count and length
// is checked against the data left before anything is allocated; a damaged
// or cut file ends the reading with its error and keeps what was read. A
// count of results over `mostResults` is damage too, but nothing of such a
// file is kept (pageRead is false): it would only fill the window for
// minutes with results no search made.
LoadedSearch ReadSavedSearch(Stream& in, const PresentationId& running, std::size_t mostResults);
// The same from a file; a file that cannot be opened gives its error.
LoadedSearch LoadSavedSearch(const std::string& path, const PresentationId& running, std::size_t mostResults);

}  // namespace quillora
