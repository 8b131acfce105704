// How the names of a directory block are to be read: with which scrambler
// values, and whether they are Windows paths in GBK.
//
// Another implementation of the format may scramble with other start and
// restart values than ours, and the block does not say which. The stored
// lengths are plain, though, so the place of every scrambled byte is known
// without unscrambling, and some of the plain bytes are known too: a key of
// a presentation made on Windows is a full path, a drive letter, ":" and
// "\", and so is its site root. That finds the start value from the first
// key, and the restart value from the keys and the site root that lie past
// the mask's first run to 0xFF.
//
// A presentation of ours (keys that are POSIX paths under our values) is
// read exactly as before; whether a presentation was made on Windows is
// decided here, once, never per name.
#pragma once

#include <optional>

#include "archive/io/stored_text.h"
#include "archive/io/stream.h"

namespace quillora {

struct NameReading {
    ScramblerValues scrambler;
    bool windows = false;  // names are Windows paths and texts GBK
    bool operator==(const NameReading&) const = default;
};

// Looks at the scrambled names of the block that begins at `block`'s
// position and leaves the stream there. Nothing when no values make drive
// paths of the names while ours make neither a POSIX path of the first nor
// keys free of control bytes: the names cannot be read, and listing them
// would show garbage. A block too damaged to look at gives our values;
// reading it then names the damage.
std::optional<NameReading> ChooseNameReading(Stream& block);

}  // namespace quillora
