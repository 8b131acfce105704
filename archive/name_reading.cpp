#include "archive/name_reading.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>


namespace quillora {

namespace {

// The smallest stored entry: empty key, offset, size, reserved, empty title
// and keywords, three flags.
constexpr std::uint64_t kMinEntryBytes = 27;
// Bytes of decoded text the tie-break between restart values looks at.
constexpr std::size_t kTieBreakBytes = 64 * 1024;

// A scrambled text and the place of its first byte among the block's
// scrambled bytes.
struct Scrambled {
    std::uint64_t at = 0;
    std::string bytes;
};

// The scrambled names of a block as they lie, up to the logo file name.
struct BlockSample {
    std::vector<Scrambled> keys;
    Scrambled homePage, siteRoot, smtpServer, splashFile, logoFile;
    bool complete = false;  // the site root and what follows were reached
};

class SampleReader {
public:
    explicit SampleReader(Stream& in) : in_(in) {}

    Scrambled text(std::uint32_t limit) {
        Scrambled t{at_, readCountedText(in_, limit, "name")};
        at_ += t.bytes.size();
        return t;
    }
    // Titles and keywords are skipped, only their length counts.
    void skipText() {
        const auto length = static_cast<std::int32_t>(readU32(in_, "text"));
        if (length < 0 || static_cast<std::uint64_t>(length) > in_.remaining()) throw StreamError("bad length");
        in_.seek(in_.position() + static_cast<std::uint64_t>(length));
        at_ += static_cast<std::uint64_t>(length);
    }
    void skip(std::uint64_t n) {
        if (n > in_.remaining()) throw StreamError("past the end");
        in_.seek(in_.position() + n);
    }

private:
    Stream& in_;
    std::uint64_t at_ = 0;
};

BlockSample ReadSample(Stream& in) {
    BlockSample s;
    SampleReader r(in);
    try {
        const auto n = static_cast<std::int32_t>(readU32(in, "entry count"));
        if (n < 0 || static_cast<std::uint64_t>(n) > in.remaining() / kMinEntryBytes) return s;
        s.keys.reserve(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            s.keys.push_back(r.text(kShortTextLimit));
            r.skip(12);
            r.skipText();
            r.skipText();
            r.skip(3);
        }
        r.skip(4);
        s.homePage = r.text(kShortTextLimit);
        s.siteRoot = r.text(kShortTextLimit);
        s.complete = true;
        s.smtpServer = r.text(kShortTextLimit);
        s.splashFile = r.text(kShortTextLimit);
        s.logoFile = r.text(kShortTextLimit);
    } catch (const StreamError&) {
        // What was read so far is all there is to go by.
    }
    return s;
}

std::uint8_t ByteAt(const Scrambled& t, std::size_t i, const ScramblerValues& v) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(t.bytes[i]) ^ MaskAt(v, t.at + i));
}

std::string Decode(const Scrambled& t, const ScramblerValues& v) {
    std::string out(t.bytes.size(), '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(ByteAt(t, i, v));
    return out;
}

bool IsControl(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

bool ControlFree(const Scrambled& t, const ScramblerValues& v) {
    for (std::size_t i = 0; i < t.bytes.size(); ++i)
        if (IsControl(ByteAt(t, i, v))) return false;
    return true;
}

bool KeysControlFree(const BlockSample& s, const ScramblerValues& v) {
    for (const Scrambled& key : s.keys)
        if (!ControlFree(key, v)) return false;
    return true;
}

// The text the decision starts from: the first key, or the site root of a
// presentation without files.
const Scrambled* Anchor(const BlockSample& s) {
    if (!s.keys.empty()) return &s.keys.front();
    return s.complete ? &s.siteRoot : nullptr;
}

// How many of the bytes a Windows path begins with the text shows: a
// letter, ":" and "\" (nothing is asked of a third byte that is not there).
int DrivePathBytes(const Scrambled& t, const ScramblerValues& v) {
    if (t.bytes.size() < 2) return 0;
    const auto letter = static_cast<char>(ByteAt(t, 0, v) | 0x20);
    return (letter >= 'a' && letter <= 'z') + (ByteAt(t, 1, v) == ':') +
           (t.bytes.size() == 2 || ByteAt(t, 2, v) == '\\');
}

bool StartsAsDrivePath(const Scrambled& t, const ScramblerValues& v) { return DrivePathBytes(t, v) == 3; }

// Bytes that no GBK text holds: control bytes, and bytes that start no
// character (a lone high byte, 0x80, 0xFF).
std::size_t UnlikelyBytes(const std::string& text) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            bad += IsControl(b) && b != '\t' && b != '\r' && b != '\n';
            continue;
        }
        const auto next = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        if (b == 0x80 || b == 0xFF || next < 0x40 || next == 0x7F || next == 0xFF) {
            ++bad;
        } else {
            ++i;
        }
    }
    return bad;
}

// The values under which the names read as Windows paths: the first key
// (the site root of a presentation without files) is a drive path, and
// fixes the start value; the restart value is the one that shows the most
// drive paths among the keys, the site root, the splash and the logo.
std::optional<ScramblerValues> RecoverWindowsValues(const BlockSample& s) {
    const Scrambled* anchor = Anchor(s);
    if (!anchor) return std::nullopt;
    std::vector<ScramblerValues> candidates;
    for (int start = 0; start < 256; ++start) {
        for (int restart = 0; restart < 256; ++restart) {
            const ScramblerValues v{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(restart)};
            if (StartsAsDrivePath(*anchor, v)) candidates.push_back(v);
        }
    }
    std::vector<const Scrambled*> paths;
    for (const Scrambled& key : s.keys) paths.push_back(&key);
    if (s.complete) {
        for (const Scrambled* t : {&s.siteRoot, &s.splashFile, &s.logoFile})
            if (!t->bytes.empty()) paths.push_back(t);
    }
    std::vector<long> scores(candidates.size(), 0);
    long top = 0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        for (const Scrambled* t : paths) scores[c] += DrivePathBytes(*t, candidates[c]);
        top = std::max(top, scores[c]);
    }
    // Among the best, the one that leaves the fewest bytes no GBK text holds
    // (when no path lies past the first run, every restart value shows them
    // alike, and only the texts past it differ), then our restart value,
    // then the smaller values.
    std::optional<ScramblerValues> best;
    std::tuple<std::size_t, bool, int> bestRank{};
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (scores[c] != top) continue;
        const ScramblerValues& v = candidates[c];
        std::size_t unlikely = 0, looked = 0;
        for (const Scrambled* t : {&s.homePage, &s.smtpServer}) {
            unlikely += UnlikelyBytes(Decode(*t, v));
            looked += t->bytes.size();
        }
        for (const Scrambled& key : s.keys) {
            if (looked >= kTieBreakBytes) break;
            unlikely += UnlikelyBytes(Decode(key, v));
            looked += key.bytes.size();
        }
        const std::tuple<std::size_t, bool, int> rank{unlikely, v.restart != ScramblerValues{}.restart,
                                                      v.start * 256 + v.restart};
        if (!best || rank < bestRank) {
            best = v;
            bestRank = rank;
        }
    }
    // Values found by chance make drive paths of few names: most keys must
    // be drive paths (a key of another form, or one with a control byte, is
    // the readers' of names to refuse), and the site root must be one too.
    if (!best) return std::nullopt;
    std::size_t drivePaths = 0;
    for (const Scrambled& key : s.keys) drivePaths += StartsAsDrivePath(key, *best);
    if (drivePaths * 2 < s.keys.size()) return std::nullopt;
    if (anchor != &s.siteRoot && !s.siteRoot.bytes.empty() && !StartsAsDrivePath(s.siteRoot, *best))
        return std::nullopt;
    return best;
}

}  // namespace

std::optional<NameReading> ChooseNameReading(Stream& block) {
    const std::uint64_t position = block.position();
    const BlockSample sample = ReadSample(block);
    block.seek(position);

    const ScramblerValues ours;
    const Scrambled* anchor = Anchor(sample);
    // Nothing to go by, or a block too short to hold its names: the reading
    // that follows tells what is wrong with it.
    if (!anchor || anchor->bytes.empty()) return NameReading{ours, false};
    const bool oursGivesPosixPath = ByteAt(*anchor, 0, ours) == '/';
    const bool oursLeavesNoControls = KeysControlFree(sample, ours);
    if (oursGivesPosixPath && oursLeavesNoControls) return NameReading{ours, false};
    if (const auto windows = RecoverWindowsValues(sample)) return NameReading{*windows, true};
    // Names of ours that are no absolute paths, or hold a control byte,
    // still read as they always did.
    if (oursGivesPosixPath || oursLeavesNoControls) return NameReading{ours, false};
    return std::nullopt;
}

}  // namespace quillora
