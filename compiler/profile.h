// Presentation profiles (".qlp"): a page's saved compiler options together
// with its presentation identifier, so that another page (here or on another
// machine) compiles presentations with the same identity.
//
// File layout, little-endian: the 16-byte identifier; a signed 32-bit count
// N; N pairs of counted texts (signed 32-bit length, then the bytes; a
// negative length reads as the empty text), value name then value text;
// a reserved signed 32-bit 0.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/registry_store.h"

namespace quillora {

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The texts the authoring tool shows for these failures.
inline constexpr const char* kProfileNoConfiguration = "无法访问注册的配置";
inline constexpr const char* kProfileStreamReadError = "流读取错误";

struct Profile {
    PresentationId identifier{};
    std::vector<std::pair<std::string, std::string>> values;  // in store order
    bool operator==(const Profile&) const = default;
};

std::vector<std::uint8_t> EncodeProfile(const Profile& profile);
// Trusts nothing: a file that ends inside the identifier, the count, a
// length, a name or a text gives ProfileError naming `fileName` and what
// was cut short.
Profile DecodeProfile(const std::vector<std::uint8_t>& bytes, const std::string& fileName);

// The page's identifier and its "TfOptions" text values in the store's
// order. A page without an identifier gives ProfileError(kProfileNoConfiguration).
Profile ReadPageProfile(RegistryStore& store, const std::string& pagePath);
// Stores the identifier (replacing the page's) and the values (replacing
// those of the same names; others stay) in one transaction, creating the
// "TfOptions" key even when there are no values.
void StorePageProfile(RegistryStore& store, const std::string& pagePath, const Profile& profile);

// Export: writes the page's profile to `file`, replacing it only when the
// profile is complete (a failure leaves any earlier file as it was).
void ExportProfile(RegistryStore& store, const std::string& pagePath, const std::string& file);
// Reads a profile file whole and decodes it, storing nothing: a damaged
// profile gives ProfileError before anything changes.
Profile LoadProfile(const std::string& file);
// Import: LoadProfile, then StorePageProfile. Returns what it stored.
Profile ImportProfile(RegistryStore& store, const std::string& pagePath, const std::string& file);

// What a profile sets beyond how the presentation looks and behaves: every
// option that names a file, a folder, a server, an address or a key (the
// output file the next compile writes over, the files it stores or names,
// the folders whose files every presentation ships, where feedback goes and
// how it is enciphered). Nothing where the profile does not name the value
// (the page then keeps its own).
struct ProfileReach {
    std::optional<std::string> outputFile;                     // ebOutputFile
    std::optional<std::vector<std::string>> additionalFolders; // ebHiddenDirs, as the list shows them
    struct Setting {
        std::string control;                // as the options dialog names it
        std::string text;                   // the profile's text
        std::optional<std::string> before;  // the page's text now; nothing when it has none
        bool operator==(const Setting&) const = default;
    };
    // In the dialog's order, each control once (the later of names equal
    // but for case, as the store keeps it).
    std::vector<Setting> settings;
};
ProfileReach ReachOf(const Profile& profile);
// The same with the page's values now, so that the author learns whether a
// key was set, changed or cleared, and which values stay as they are.
ProfileReach ReachOf(const Profile& profile, RegistryStore& store, const std::string& pagePath);

// What the author is told, one line per value: "translation file: /x",
// "additional folder: /y", "SMTP server: (none)", a value the page had
// already ends in " (unchanged)". The feedback key is a secret: its line says
// only that it is set, changed, cleared or unchanged, never the key. Control
// characters in a value are shown escaped, so no value can forge a line.
std::vector<std::string> ReachLines(const ProfileReach& reach);

}  // namespace quillora
