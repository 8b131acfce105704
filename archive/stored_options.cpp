/*
 * Reads and writes the options record of the directory block: fourteen flags, window width and
 * height, ten reserved bytes, three short texts, three scrambled counted texts, then thirteen more
 * flags, two of them reserved. Write and Read walk the fields in the same order, and each
 * scrambled text advances the shared scrambler, so both sides must make the same scramble calls in
 * the same order. Read accepts a record cut short. Once a fixed-width field no longer fits, the
 * stream is drained to its end, and that field and every field after it keep their defaults.
 */
#include "archive/stored_options.h"

#include "archive/io/stored_text.h"

namespace quillora {

namespace {

// The record's three counted texts are of the short kinds.
constexpr std::uint32_t kRecordTextLimit = kShortTextLimit;

// Fixed-width fields of a record cut short keep their empty value: a viewer
// built before a field existed must still start. Lengths that point past the
// end are another matter and are refused by the text readers.
bool fitsOrDrain(Stream& in, std::uint64_t width) {
    // After draining, nothing remains, so every later check of any width fails too. A half-written
    // field is never read as a value.
    if (in.remaining() >= width) return true;
    in.seek(in.size());
    return false;
}

// Any nonzero byte reads as true, although the writer only stores 0 or 1.
bool readFlag(Stream& in) { return fitsOrDrain(in, 1) && readU8(in, "options record") != 0; }

std::int32_t readInt(Stream& in) {
    // The stored unsigned 32 bits are reinterpreted as signed, so a negative width written through
    // the cast at Write comes back unchanged.
    return fitsOrDrain(in, 4) ? static_cast<std::int32_t>(readU32(in, "options record")) : 0;
}

void skip(Stream& in, std::uint64_t width) {
    if (fitsOrDrain(in, width)) in.seek(in.position() + width);
}

std::string readCTextTolerant(Stream& in, const char* what) {
    return fitsOrDrain(in, 2) ? readCText(in, what) : std::string();
}

std::string readScrambled(Stream& in, NameScrambler& scrambler, const char* what) {
    if (!fitsOrDrain(in, 4)) return {};
    // Reading calls scramble just as writing does, so the reader must reach each text at the same
    // scrambler state the writer had.
    return scrambler.scramble(readCountedText(in, kRecordTextLimit, what));
}

void writeFlag(Stream& out, bool flag) { writeU8(out, flag ? 1 : 0); }

}  // namespace

void TCompilerOptions::Write(Stream& out, NameScrambler& scrambler) const {
    for (bool flag : {CopyAllowed, PrintAllowed, ContextMenuAllowed, ViewSourceAllowed, HistoryAllowed,
                      FavoritesAllowed, SearchAllowed, UserHelpAllowed, StandardHelp, WindowNormal,
                      WindowMaximized, KioskMode, StartSize, FixedSize}) {
        writeFlag(out, flag);
    }
    writeU32(out, static_cast<std::uint32_t>(WindowWidth));
    writeU32(out, static_cast<std::uint32_t>(WindowHeight));
    // Reserved: a byte, an 8-byte floating-point 0.0 (all zero bytes), a byte.
    const std::uint8_t reserved[10] = {};
    out.write(reserved, sizeof reserved);
    // Two empty reserved texts, which Read reads and drops.
    writeCText(out, {});
    writeCText(out, {});
    writeCText(out, TargetFrame);
    // Stored order differs from declaration order; the readers depend on it.
    writeCountedText(out, scrambler.scramble(EncryptionKey), kRecordTextLimit, "The feedback encryption key");
    writeCountedText(out, scrambler.scramble(HelpFile), kRecordTextLimit, "The help file name");
    writeCountedText(out, scrambler.scramble(EmailFrom), kRecordTextLimit, "The sender address");
    // Each false is a reserved flag, which Read reads and drops.
    for (bool flag : {OptimizeSearching, false, ShowAddressBar, ShowToolBar, false, ShowToolbarText, ShowStatusBar,
                      ShowMenu, EncryptFeedback, ExternalAccess, NoScrollBars, InlineEmail, SortSearch}) {
        writeFlag(out, flag);
    }
}

TCompilerOptions TCompilerOptions::Read(Stream& in, NameScrambler& scrambler) {
    TCompilerOptions r;
    for (bool* flag : {&r.CopyAllowed, &r.PrintAllowed, &r.ContextMenuAllowed, &r.ViewSourceAllowed,
                       &r.HistoryAllowed, &r.FavoritesAllowed, &r.SearchAllowed, &r.UserHelpAllowed,
                       &r.StandardHelp, &r.WindowNormal, &r.WindowMaximized, &r.KioskMode, &r.StartSize,
                       &r.FixedSize}) {
        *flag = readFlag(in);
    }
    r.WindowWidth = readInt(in);
    r.WindowHeight = readInt(in);
    // Three skips rather than one of ten, so a record cut inside the reserved bytes drains at the
    // same field boundary.
    skip(in, 1);
    skip(in, 8);
    skip(in, 1);
    readCTextTolerant(in, "reserved text of the options record");
    readCTextTolerant(in, "reserved text of the options record");
    r.TargetFrame = readCTextTolerant(in, "default target frame");
    r.EncryptionKey = readScrambled(in, scrambler, "feedback encryption key");
    r.HelpFile = readScrambled(in, scrambler, "help file name");
    r.EmailFrom = readScrambled(in, scrambler, "sender address");
    r.OptimizeSearching = readFlag(in);
    readFlag(in);
    r.ShowAddressBar = readFlag(in);
    r.ShowToolBar = readFlag(in);
    readFlag(in);
    for (bool* flag : {&r.ShowToolbarText, &r.ShowStatusBar, &r.ShowMenu, &r.EncryptFeedback, &r.ExternalAccess,
                       &r.NoScrollBars, &r.InlineEmail, &r.SortSearch}) {
        *flag = readFlag(in);
    }
    return r;
}

}  // namespace quillora
