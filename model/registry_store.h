// The per-user store: a tree of keys holding typed values, kept in one SQLite
// file so that it behaves like a registry hive. Key paths are written with
// "\" between levels ("Software\Darnwick\Qv98\CompileOptions"); a leading or
// doubled "\" is ignored. Key and value names compare ignoring ASCII case.
// Values and sub-keys enumerate in the order they were first written.
//
// Several handles (in one process or in several) may use the same file: the
// journal is WAL, a busy handle waits (for as long as its opener chose), and
// every write is one transaction.
// Opening and reading take no write lock (the schema is made only when it
// is missing), so readers never wait for a writer.
//
// A damaged file (PRAGMA quick_check fails) still opens and is read as far
// as it can be, but every write is refused with a StoreError that names the
// file and says how to start afresh; the file itself is left untouched. A
// file that is no database at all does not open, with the same advice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace quillora {

// Any failure of the store itself (cannot open the file, the database is
// damaged, a write was refused). The message names the file.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueType : std::int32_t {
    Text = 1,     // the registry's string values
    Bytes = 3,    // raw bytes
    Integer = 4,  // 32-bit integer
};

struct RegistryValue {
    ValueType type = ValueType::Text;
    std::string text;                // for Text
    std::vector<std::uint8_t> bytes; // for Bytes
    std::int32_t integer = 0;        // for Integer
};

// How long a write waits for the lock that another handle (another program)
// holds. The command line can afford to wait; the window cannot: every
// write there runs on its thread, which then paints nothing.
inline constexpr int kPatientBusyTimeoutMs = 10000;
inline constexpr int kWindowBusyTimeoutMs = 250;

class RegistryStore {
public:
    RegistryStore() = default;
    // Opens (creating when missing) the store file at `path`.
    explicit RegistryStore(const std::string& path, int busyTimeoutMs = kPatientBusyTimeoutMs);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Opens the store file, creating it and its folder when missing (the
    // folder as 0700 and the file as 0600: the store holds the author's
    // settings, including feedback encryption keys). Closes any file open
    // before. A write that finds the store locked waits `busyTimeoutMs` for
    // it, then fails with a StoreError.
    void open(const std::string& path, int busyTimeoutMs = kPatientBusyTimeoutMs);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }
    // What the check found when the file was opened; empty when it is sound.
    const std::string& damage() const { return damage_; }

    bool keyExists(const std::string& keyPath);
    // Creates the key and every missing level above it.
    void createKey(const std::string& keyPath);
    // Names as first written, in creation order; empty when the key is missing.
    std::vector<std::string> subKeyNames(const std::string& keyPath);
    std::vector<std::string> valueNames(const std::string& keyPath);

    // A missing key or value gives nothing.
    std::optional<RegistryValue> readValue(const std::string& keyPath, const std::string& name);
    // These also give nothing when the value has another type.
    std::optional<std::string> readText(const std::string& keyPath, const std::string& name);
    std::optional<std::int32_t> readInteger(const std::string& keyPath, const std::string& name);
    std::optional<std::vector<std::uint8_t>> readBytes(const std::string& keyPath, const std::string& name);

    // Writes create the key path when needed. Writing a value that exists
    // (in any capitals) replaces its type and data but keeps its name and
    // its place in the enumeration.
    void writeValue(const std::string& keyPath, const std::string& name, const RegistryValue& value);
    void writeText(const std::string& keyPath, const std::string& name, const std::string& text);
    void writeInteger(const std::string& keyPath, const std::string& name, std::int32_t value);
    void writeBytes(const std::string& keyPath, const std::string& name, const std::vector<std::uint8_t>& bytes);
    // Several values into one key in one transaction: all are written or none.
    void writeValues(const std::string& keyPath, const std::vector<std::pair<std::string, RegistryValue>>& values);

    // Returns whether the value existed.
    bool deleteValue(const std::string& keyPath, const std::string& name);
    // Deletes a key with all its sub-keys, deepest first, in one transaction.
    // A missing key is no error. The root itself cannot be deleted.
    void DeleteKeyTree(const std::string& keyPath);

    // Runs `body` inside one write transaction (nested calls join the outer
    // one): either everything it wrote is kept, or nothing.
    template <class F>
    void transaction(F&& body) {
        Transaction t(*this);
        body();
        t.commit();
    }

private:
    class Transaction {
    public:
        explicit Transaction(RegistryStore& store);
        ~Transaction();
        void commit();

    private:
        RegistryStore& store_;
        bool outer_ = false;
        bool done_ = false;
    };

    sqlite3* handle();
    [[noreturn]] void fail(const std::string& what);
    void exec(const char* sql);
    int execQuietly(const char* sql);
    int switchToWal(int busyTimeoutMs);
    // Notes a damaged file (an SQLite result of CORRUPT) and returns true;
    // any other failure than OK is thrown.
    bool damaged(int rc);
    void checkIntegrity();
    bool schemaPresent();
    std::optional<std::int64_t> findKey(const std::string& keyPath);
    // Names of the rows `sql` lists for the key (bound as ?1), in stored order.
    std::vector<std::string> namesUnder(const std::string& keyPath, const char* sql, const std::string& failure);
    std::int64_t ensureKey(const std::string& keyPath);
    void deleteTree(std::int64_t id, int level);
    void upsert(std::int64_t key, const std::string& name, const RegistryValue& value);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string damage_;
    int depth_ = 0;  // open transactions (only the outermost one is real)
};

// Splits a key path into its levels, dropping empty ones.
std::vector<std::string> SplitKeyPath(const std::string& keyPath);
// Joins two key paths with one "\" between them.
std::string JoinKeyPath(const std::string& a, const std::string& b);

// $QUILLORA_STORE when set, else $XDG_CONFIG_HOME/Darnwick/Qv98/registry.db,
// else ~/.config/Darnwick/Qv98/registry.db.
std::string DefaultStorePath();

// ---- The viewer store: one key per presentation, named by its identifier.

using PresentationId = std::array<std::uint8_t, 16>;

inline constexpr const char* kQv98Key = "Software\\Darnwick\\Qv98";

// The registry text form of a GUID: braces, upper-case hexadecimal, groups
// of 8-4-4-4-12 digits. The bytes are a GUID in memory, so the first three
// groups are little-endian numbers: 67 45 23 01 AB 89 EF CD 01 23 ... gives
// {01234567-89AB-CDEF-0123-...}.
std::string GuidText(const PresentationId& identifier);

struct PresentationKeys {
    std::string presentation;  // Software\Darnwick\Qv98\Presentation\{GUID}
    std::string favorites;     // ...\{GUID}\Favorites
    std::string interface;     // ...\{GUID}\Interface
};
PresentationKeys FormPresentationKeys(const PresentationId& identifier);

// The values of the "Interface" key. A missing value (or one outside its
// range) is empty and changes nothing.
struct InterfaceSettings {
    std::optional<bool> textLabels;   // "TextLabels"
    std::optional<bool> texture;      // "Texture"
    std::optional<bool> toolbar;      // "Toolbar"
    std::optional<bool> statusBar;    // "StatusBar"
    std::optional<int> fontSize;      // "FontSize", 0 to 4
    bool operator==(const InterfaceSettings&) const = default;
};

// Reads what the interface key holds; a missing key, a missing value or a
// value that cannot be read counts as missing.
InterfaceSettings LoadInterfaceSettings(RegistryStore& store, const PresentationKeys& keys);
// Writes the settings that are set, creating the interface key when needed;
// unset ones (FontSize before a font size was chosen) are left alone. The
// caller skips this while settings are being applied and in authoring mode.
void SaveInterfaceSettings(RegistryStore& store, const PresentationKeys& keys, const InterfaceSettings& settings);

}  // namespace quillora
