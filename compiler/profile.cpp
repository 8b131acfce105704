#include "compiler/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "archive/io/ascii.h"
#include "archive/io/output_file.h"
#include "archive/io/stream.h"
#include "compiler/options_store.h"
#include "model/options_record.h"

namespace quillora {

namespace {

// Profiles hold a few dozen short texts; anything far larger is not one,
// and is refused before it is read into memory.
constexpr std::uint64_t kMaxProfileSize = 16u << 20;

void PutI32(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    if (text.size() > INT32_MAX) throw ProfileError("profile text too long");
    PutI32(out, static_cast<std::int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

class Reader {
public:
    Reader(const std::vector<std::uint8_t>& bytes, const std::string& fileName) : bytes_(bytes), file_(fileName) {}

    void take(void* dst, std::size_t n, const std::string& what) {
        if (bytes_.size() - pos_ < n)
            throw ProfileError(std::string(kProfileStreamReadError) + ": " + file_ + ": the file ends inside " + what +
                               " (at byte " + std::to_string(pos_) + ", " + std::to_string(n) + " bytes needed, " +
                               std::to_string(bytes_.size() - pos_) + " left)");
        if (n) std::memcpy(dst, bytes_.data() + pos_, n);
        pos_ += n;
    }
    std::int32_t i32(const std::string& what) {
        std::uint8_t b[4];
        take(b, 4, what);
        return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24));
    }
    std::string text(const std::string& what) {
        const std::int32_t length = i32("the length of " + what);
        if (length <= 0) return {};  // a negative length stands for the empty text
        const auto n = static_cast<std::size_t>(length);
        // Checked before anything is allocated: the length comes from the file.
        if (n > bytes_.size() - pos_) take(nullptr, n, what);
        std::string s(n, '\0');
        take(s.data(), n, what);
        return s;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    const std::string& file_;
    std::size_t pos_ = 0;
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ProfileError("无法打开文件 " + file + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxProfileSize) {
        ::close(fd);
        throw ProfileError(file + ": too large to be a presentation profile");
    }
    std::uint8_t buffer[65536];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw ProfileError(std::string(kProfileStreamReadError) + ": " + file + ": " + std::strerror(e));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > kMaxProfileSize) {
            ::close(fd);
            throw ProfileError(file + ": too large to be a presentation profile");
        }
    }
    ::close(fd);
    return bytes;
}

// Written beside the target and renamed over it when complete.
void ReplaceFile(const std::string& file, const std::vector<std::uint8_t>& bytes, FileAccess access) {
    try {
        writeFileBytes(file, bytes.data(), bytes.size(), access);
    } catch (const StreamError& e) {
        throw ProfileError("无法创建文件 " + file + " (" + e.what() + ")");
    }
}

}  // namespace

std::vector<std::uint8_t> EncodeProfile(const Profile& profile) {
    std::vector<std::uint8_t> out(profile.identifier.begin(), profile.identifier.end());
    if (profile.values.size() > INT32_MAX) throw ProfileError("too many profile values");
    PutI32(out, static_cast<std::int32_t>(profile.values.size()));
    for (const auto& [name, text] : profile.values) {
        PutText(out, name);
        PutText(out, text);
    }
    PutI32(out, 0);  // reserved
    return out;
}

Profile DecodeProfile(const std::vector<std::uint8_t>& bytes, const std::string& fileName) {
    Reader in(bytes, fileName);
    Profile profile;
    in.take(profile.identifier.data(), profile.identifier.size(), "the presentation identifier");
    // A negative count reads no pairs. A count larger than the file can hold
    // fails at the first pair that is missing; nothing is reserved for it.
    const std::int32_t count = in.i32("the count of option values");
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string which = "option value " + std::to_string(i + 1) + " of " + std::to_string(count);
        std::string name = in.text("the name of " + which);
        std::string text = in.text("the text of " + which);
        profile.values.emplace_back(std::move(name), std::move(text));
    }
    // The reserved field that follows is not used.
    return profile;
}

Profile ReadPageProfile(RegistryStore& store, const std::string& pagePath) {
    Profile profile;
    const auto id = ReadIdentifier(store, pagePath);
    if (!id) throw ProfileError(std::string(kProfileNoConfiguration) + " (" + pagePath + ")");
    profile.identifier = *id;
    const std::string section = OptionsSectionKey(pagePath);
    for (const auto& name : store.valueNames(section)) {
        // Only the text values are options; anything else has no text form.
        if (auto text = store.readText(section, name)) profile.values.emplace_back(name, std::move(*text));
    }
    return profile;
}

void StorePageProfile(RegistryStore& store, const std::string& pagePath, const Profile& profile) {
    std::vector<std::pair<std::string, RegistryValue>> values;
    for (const auto& [name, text] : profile.values) {
        RegistryValue v;
        v.type = ValueType::Text;
        v.text = text;
        values.emplace_back(name, std::move(v));
    }
    store.transaction([&] {
        store.writeBytes(IdentifierKeyOf(pagePath), kIdentifierValue,
                         std::vector<std::uint8_t>(profile.identifier.begin(), profile.identifier.end()));
        store.writeValues(OptionsSectionKey(pagePath), values);
    });
}

void ExportProfile(RegistryStore& store, const std::string& pagePath, const std::string& file) {
    const Profile profile = ReadPageProfile(store, pagePath);
    // The feedback key deciphers every visitor's answers: a profile that
    // holds one is made readable by its owner only, who may still share it.
    const bool holdsKey = std::any_of(profile.values.begin(), profile.values.end(), [](const auto& value) {
        return value.first == "ebEncryptionKey" && !value.second.empty();
    });
    ReplaceFile(file, EncodeProfile(profile), holdsKey ? FileAccess::kPrivate : FileAccess::kOrdinary);
}

Profile LoadProfile(const std::string& file) { return DecodeProfile(ReadWholeFile(file), file); }

Profile ImportProfile(RegistryStore& store, const std::string& pagePath, const std::string& file) {
    Profile profile = LoadProfile(file);
    StorePageProfile(store, pagePath, profile);
    return profile;
}

namespace {

enum class Reach { Text, Folders, Switch, Secret };

struct ReachedControl {
    const char* control;
    const char* what;  // as the author is told
    Reach kind;
};

// In the options dialog's order. The logo and the splash screen are only
// named in the presentation, but the viewer shows whatever stored file they
// name; the help file is opened beside the presentation on the visitor's
// machine.
constexpr ReachedControl kReachedControls[] = {
    {"ebOutputFile", "output file", Reach::Text},
    {"ebHelpFile", "help file", Reach::Text},
    {"ebTranslationFile", "translation file", Reach::Text},
    {"ebLogo", "logo", Reach::Text},
    {"ebIcon", "icon", Reach::Text},
    {"ebSplashScreen", "splash screen", Reach::Text},
    {"ebSMTPServer", "SMTP server", Reach::Text},
    {"ebEmailFrom", "sender address", Reach::Text},
    {"cbEncryptFeedback", "feedback encryption", Reach::Switch},
    {"ebEncryptionKey", "feedback key", Reach::Secret},
    {"ebHiddenDirs", "additional folders", Reach::Folders},
};

const ReachedControl* ReachedControlOf(const std::string& name) {
    for (const auto& c : kReachedControls)
        if (EqualsIgnoreAsciiCase(name, c.control)) return &c;
    return nullptr;
}

// Control bytes escaped: a value with a line break or a terminal sequence
// would otherwise pass for a line of its own.
std::string Shown(const std::string& text) {
    if (text.empty()) return "(none)";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else out += c;
    }
    return out;
}

}  // namespace

ProfileReach ReachOf(const Profile& profile) {
    // Names compare as the store compares them; of two equal names the
    // later one is what the store keeps.
    ProfileReach reach;
    std::optional<std::string> texts[std::size(kReachedControls)];
    for (const auto& [name, text] : profile.values) {
        if (const ReachedControl* c = ReachedControlOf(name)) texts[c - kReachedControls] = text;
        if (EqualsIgnoreAsciiCase(name, "ebOutputFile")) reach.outputFile = text;
        else if (EqualsIgnoreAsciiCase(name, "ebHiddenDirs")) reach.additionalFolders = DirListFromHiddenDirs(text);
    }
    for (std::size_t i = 0; i < std::size(kReachedControls); ++i)
        if (texts[i]) reach.settings.push_back({kReachedControls[i].control, *texts[i], std::nullopt});
    return reach;
}

ProfileReach ReachOf(const Profile& profile, RegistryStore& store, const std::string& pagePath) {
    ProfileReach reach = ReachOf(profile);
    const std::string section = OptionsSectionKey(pagePath);
    for (auto& setting : reach.settings) {
        try {
            setting.before = store.readText(section, setting.control);
        } catch (const StoreError&) {
            // A value the store cannot read counts as none: the author is
            // then told of the profile's value as new.
        }
    }
    return reach;
}

std::vector<std::string> ReachLines(const ProfileReach& reach) {
    std::vector<std::string> lines;
    for (const auto& setting : reach.settings) {
        const ReachedControl* c = ReachedControlOf(setting.control);
        if (!c) continue;
        const std::string what = c->what;
        const std::string before = setting.before.value_or("");
        const bool same = setting.before && before == setting.text;
        switch (c->kind) {
        case Reach::Text:
            lines.push_back(what + ": " + Shown(setting.text) + (same && !before.empty() ? " (unchanged)" : ""));
            break;
        case Reach::Switch: {
            const bool on = EqualsIgnoreAsciiCase(setting.text, kCheckBoxChecked);
            const bool wasOn = EqualsIgnoreAsciiCase(before, kCheckBoxChecked);
            lines.push_back(what + ": " + (on ? "on" : "off") + (setting.before && on == wasOn ? " (unchanged)" : ""));
            break;
        }
        case Reach::Secret:
            // Never the key itself, nor its length: only what happens to it.
            if (setting.text.empty()) lines.push_back(what + ": " + (before.empty() ? "(none)" : "cleared"));
            else if (before.empty()) lines.push_back(what + ": set");
            else lines.push_back(what + ": " + (same ? "unchanged" : "changed"));
            break;
        case Reach::Folders: {
            const auto folders = DirListFromHiddenDirs(setting.text);
            const auto had = DirListFromHiddenDirs(before);
            if (folders.empty()) lines.push_back(what + ": (none)");
            for (const auto& folder : folders) {
                const bool kept = std::find(had.begin(), had.end(), folder) != had.end();
                lines.push_back("additional folder: " + Shown(folder) + (kept ? " (unchanged)" : ""));
            }
            break;
        }
        }
    }
    return lines;
}

}  // namespace quillora
