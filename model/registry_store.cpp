#include "model/registry_store.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillora {

namespace {

// The root key has id 0 and no parent; every other key names its parent, so
// a key that still has sub-keys or values cannot be deleted (foreign keys),
// which keeps DeleteKeyTree honest about going deepest first.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES reg_keys(id),
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
INSERT OR IGNORE INTO reg_keys(id, parent, name) VALUES(0, NULL, '');
CREATE TABLE IF NOT EXISTS reg_values(
  id INTEGER PRIMARY KEY,
  key_id INTEGER NOT NULL REFERENCES reg_keys(id),
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB,
  UNIQUE(key_id, name));
)sql";

// Key paths come from file paths, so they are never this deep; a deeper
// chain can only be a damaged file with a loop in it.
constexpr int kMaxDepth = 1024;

// One prepared statement; every value and name goes in as a bound parameter.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bindText(int i, const std::string& s) {
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, const void* p, std::size_t n) {
        // An empty blob must still be a blob, not NULL.
        if (n == 0) sqlite3_bind_zeroblob(stmt_, i, 0);
        else sqlite3_bind_blob(stmt_, i, p, static_cast<int>(n), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) {
        const void* p = sqlite3_column_blob(stmt_, col);
        const int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

void MakeFolders(const std::string& filePath) {
    // Each missing level of the folder is made private to the user.
    const auto slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string folder = filePath.substr(0, slash);
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        const std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            throw StoreError("per-user store " + filePath + ": cannot create folder " + level + ": " +
                             std::strerror(errno));
    }
}

// The file is never changed or replaced here: it may still be repaired, and
// only the user can decide to give up what it holds.
std::string DamagedMessage(const std::string& path, const std::string& detail) {
    return "per-user store " + path + " is damaged (" + detail +
           "); nothing was written to it. To start afresh with an empty store, move the file away, "
           "for example: mv '" + path + "' '" + path + ".damaged'";
}

}  // namespace

RegistryStore::RegistryStore(const std::string& path, int busyTimeoutMs) { open(path, busyTimeoutMs); }

RegistryStore::~RegistryStore() { close(); }

void RegistryStore::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    depth_ = 0;
    damage_.clear();
}

void RegistryStore::open(const std::string& path, int busyTimeoutMs) {
    close();
    path_ = path;
    if (path.empty()) throw StoreError("per-user store: no file name");
    MakeFolders(path);
    // Made here rather than by SQLite so that it is private from the start;
    // SQLite gives its -wal and -shm files the same mode.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);

    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        throw StoreError("per-user store " + path + ": cannot open: " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    try {
        // None of these takes the write lock, so that a program that only
        // reads (showing options, compiling) never waits for one that writes.
        if (!damaged(switchToWal(busyTimeoutMs))) {
            exec("PRAGMA synchronous=NORMAL");
            exec("PRAGMA foreign_keys=ON");
            checkIntegrity();
        }
        if (damage_.empty() && !schemaPresent()) transaction([&] { exec(kSchema); });
    } catch (...) {
        close();
        throw;
    }
}

int RegistryStore::switchToWal(int busyTimeoutMs) {
    // While another program is creating the same store or switching it to
    // WAL, the switch can report SQLITE_BUSY at once, without calling the
    // busy handler; it is tried again within the same time a write waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;) {
        const int rc = execQuietly("PRAGMA journal_mode=WAL");
        if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return rc;
        if (std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int RegistryStore::execQuietly(const char* sql) {
    return sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr);
}

bool RegistryStore::damaged(int rc) {
    if (rc == SQLITE_OK) return false;
    const int primary = rc & 0xFF;
    // A file that is no database at all has nothing to read either.
    if (primary == SQLITE_NOTADB) throw StoreError(DamagedMessage(path_, sqlite3_errmsg(db_)));
    if (primary != SQLITE_CORRUPT) fail("cannot open");
    damage_ = sqlite3_errmsg(db_);
    return true;
}

void RegistryStore::checkIntegrity() {
    // quick_check reads every page but skips the slow index cross-checks;
    // the store is small, so this costs little at each start.
    Statement s(handle(), "PRAGMA quick_check(1)");
    if (!s.ok()) {
        if (!damaged(sqlite3_errcode(db_))) fail("cannot check");
        return;
    }
    const int rc = s.step();
    if (rc == SQLITE_ROW) {
        std::string result = s.text(0);
        for (char& c : result)
            if (c == '\n' || c == '\r') c = ' ';
        if (result != "ok") damage_ = result.empty() ? "quick_check failed" : result;
    } else {
        damaged(rc == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_));
    }
}

bool RegistryStore::schemaPresent() {
    Statement s(handle(),
                "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('reg_keys', 'reg_values'))"
                " = 2 AND EXISTS (SELECT 1 FROM reg_keys WHERE id = 0)");
    // Preparing fails when reg_keys is missing: the schema is not there.
    if (!s.ok()) return false;
    const int rc = s.step();
    if (rc != SQLITE_ROW) {
        if (!damaged(sqlite3_errcode(db_))) fail("cannot read the schema");
        return true;  // damaged: nothing will be written anyway
    }
    return s.integer(0) != 0;
}

sqlite3* RegistryStore::handle() {
    if (!db_) throw StoreError("per-user store: not open");
    return db_;
}

void RegistryStore::fail(const std::string& what) {
    throw StoreError("per-user store " + path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "not open"));
}

void RegistryStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(handle(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StoreError("per-user store " + path_ + ": " + message);
    }
}

RegistryStore::Transaction::Transaction(RegistryStore& store) : store_(store) {
    store_.handle();
    // Writing into a damaged file would only spread the damage; the file is
    // kept as it is for the user to move away (or to repair).
    if (!store_.damage_.empty()) throw StoreError(DamagedMessage(store_.path_, store_.damage_));
    outer_ = store_.depth_ == 0;
    // IMMEDIATE takes the write lock at once, so a busy store is waited for
    // here (the busy timeout) instead of failing half-way through.
    if (outer_) store_.exec("BEGIN IMMEDIATE");
    ++store_.depth_;
}

void RegistryStore::Transaction::commit() {
    if (done_) return;
    done_ = true;
    --store_.depth_;
    if (!outer_) return;
    try {
        store_.exec("COMMIT");
    } catch (...) {
        // A failed COMMIT leaves the transaction open; end it so that the
        // handle stays usable.
        sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

RegistryStore::Transaction::~Transaction() {
    if (done_) return;
    --store_.depth_;
    if (outer_ && store_.db_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<std::string> SplitKeyPath(const std::string& keyPath) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        auto end = keyPath.find('\\', start);
        if (end == std::string::npos) end = keyPath.size();
        if (end > start) levels.push_back(keyPath.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

std::string JoinKeyPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (a.back() == '\\' || b.front() == '\\') return a + b;
    return a + "\\" + b;
}

std::optional<std::int64_t> RegistryStore::findKey(const std::string& keyPath) {
    std::int64_t id = 0;
    for (const auto& level : SplitKeyPath(keyPath)) {
        Statement s(handle(), "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
        if (!s.ok()) fail("cannot read key " + keyPath);
        s.bind(1, id).bindText(2, level);
        const int rc = s.step();
        if (rc == SQLITE_DONE) return std::nullopt;
        if (rc != SQLITE_ROW) fail("cannot read key " + keyPath);
        id = s.integer(0);
    }
    return id;
}

std::int64_t RegistryStore::ensureKey(const std::string& keyPath) {
    std::int64_t id = 0;
    for (const auto& level : SplitKeyPath(keyPath)) {
        Statement find(handle(), "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
        if (!find.ok()) fail("cannot open key " + keyPath);
        find.bind(1, id).bindText(2, level);
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            id = find.integer(0);
            continue;
        }
        if (rc != SQLITE_DONE) fail("cannot open key " + keyPath);
        Statement insert(handle(), "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
        if (!insert.ok()) fail("cannot create key " + keyPath);
        insert.bind(1, id).bindText(2, level);
        if (insert.step() != SQLITE_DONE) fail("cannot create key " + keyPath);
        id = sqlite3_last_insert_rowid(db_);
    }
    return id;
}

bool RegistryStore::keyExists(const std::string& keyPath) { return findKey(keyPath).has_value(); }

void RegistryStore::createKey(const std::string& keyPath) {
    transaction([&] { ensureKey(keyPath); });
}

std::vector<std::string> RegistryStore::namesUnder(const std::string& keyPath, const char* sql,
                                                   const std::string& failure) {
    std::vector<std::string> names;
    const auto id = findKey(keyPath);
    if (!id) return names;
    Statement s(handle(), sql);
    if (!s.ok()) fail(failure);
    s.bind(1, *id);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) names.push_back(s.text(0));
    if (rc != SQLITE_DONE) fail(failure);
    return names;
}

std::vector<std::string> RegistryStore::subKeyNames(const std::string& keyPath) {
    return namesUnder(keyPath, "SELECT name FROM reg_keys WHERE parent = ?1 AND id <> 0 ORDER BY id",
                      "cannot list key " + keyPath);
}

std::vector<std::string> RegistryStore::valueNames(const std::string& keyPath) {
    return namesUnder(keyPath, "SELECT name FROM reg_values WHERE key_id = ?1 ORDER BY id",
                      "cannot list values of " + keyPath);
}

std::optional<RegistryValue> RegistryStore::readValue(const std::string& keyPath, const std::string& name) {
    const auto id = findKey(keyPath);
    if (!id) return std::nullopt;
    Statement s(handle(), "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name = ?2");
    if (!s.ok()) fail("cannot read value " + name);
    s.bind(1, *id).bindText(2, name);
    const int rc = s.step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail("cannot read value " + name);
    RegistryValue value;
    switch (s.integer(0)) {
        case static_cast<int>(ValueType::Text):
            value.type = ValueType::Text;
            value.text = s.text(1);
            break;
        case static_cast<int>(ValueType::Bytes): {
            value.type = ValueType::Bytes;
            const std::string raw = s.text(1);
            value.bytes.assign(raw.begin(), raw.end());
            break;
        }
        case static_cast<int>(ValueType::Integer):
            value.type = ValueType::Integer;
            value.integer = static_cast<std::int32_t>(s.integer(1));
            break;
        default:
            return std::nullopt;  // a type this program never writes
    }
    return value;
}

std::optional<std::string> RegistryStore::readText(const std::string& keyPath, const std::string& name) {
    auto v = readValue(keyPath, name);
    if (!v || v->type != ValueType::Text) return std::nullopt;
    return std::move(v->text);
}

std::optional<std::int32_t> RegistryStore::readInteger(const std::string& keyPath, const std::string& name) {
    auto v = readValue(keyPath, name);
    if (!v || v->type != ValueType::Integer) return std::nullopt;
    return v->integer;
}

std::optional<std::vector<std::uint8_t>> RegistryStore::readBytes(const std::string& keyPath,
                                                                  const std::string& name) {
    auto v = readValue(keyPath, name);
    if (!v || v->type != ValueType::Bytes) return std::nullopt;
    return std::move(v->bytes);
}

void RegistryStore::upsert(std::int64_t key, const std::string& name, const RegistryValue& value) {
    // ON CONFLICT keeps the row (and so its name and its place in the
    // enumeration); only the type and data change.
    Statement s(handle(),
                "INSERT INTO reg_values(key_id, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!s.ok()) fail("cannot write value " + name);
    s.bind(1, key).bindText(2, name).bind(3, static_cast<std::int64_t>(value.type));
    switch (value.type) {
        case ValueType::Text: s.bindBlob(4, value.text.data(), value.text.size()); break;
        case ValueType::Bytes: s.bindBlob(4, value.bytes.data(), value.bytes.size()); break;
        case ValueType::Integer: s.bind(4, value.integer); break;
    }
    if (s.step() != SQLITE_DONE) fail("cannot write value " + name);
}

void RegistryStore::writeValues(const std::string& keyPath,
                                const std::vector<std::pair<std::string, RegistryValue>>& values) {
    transaction([&] {
        const auto key = ensureKey(keyPath);
        for (const auto& [name, value] : values) upsert(key, name, value);
    });
}

void RegistryStore::writeValue(const std::string& keyPath, const std::string& name, const RegistryValue& value) {
    transaction([&] { upsert(ensureKey(keyPath), name, value); });
}

void RegistryStore::writeText(const std::string& keyPath, const std::string& name, const std::string& text) {
    RegistryValue v;
    v.type = ValueType::Text;
    v.text = text;
    writeValue(keyPath, name, v);
}

void RegistryStore::writeInteger(const std::string& keyPath, const std::string& name, std::int32_t value) {
    RegistryValue v;
    v.type = ValueType::Integer;
    v.integer = value;
    writeValue(keyPath, name, v);
}

void RegistryStore::writeBytes(const std::string& keyPath, const std::string& name,
                               const std::vector<std::uint8_t>& bytes) {
    RegistryValue v;
    v.type = ValueType::Bytes;
    v.bytes = bytes;
    writeValue(keyPath, name, v);
}

bool RegistryStore::deleteValue(const std::string& keyPath, const std::string& name) {
    bool existed = false;
    transaction([&] {
        const auto id = findKey(keyPath);
        if (!id) return;
        Statement s(handle(), "DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2");
        if (!s.ok()) fail("cannot delete value " + name);
        s.bind(1, *id).bindText(2, name);
        if (s.step() != SQLITE_DONE) fail("cannot delete value " + name);
        existed = sqlite3_changes(db_) > 0;
    });
    return existed;
}

void RegistryStore::deleteTree(std::int64_t id, int level) {
    if (level > kMaxDepth) fail("key tree too deep");
    std::vector<std::int64_t> children;
    {
        Statement s(handle(), "SELECT id FROM reg_keys WHERE parent = ?1 AND id <> 0 ORDER BY id");
        if (!s.ok()) fail("cannot list key");
        s.bind(1, id);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) children.push_back(s.integer(0));
        if (rc != SQLITE_DONE) fail("cannot list key");
    }
    for (const auto child : children) deleteTree(child, level + 1);
    Statement values(handle(), "DELETE FROM reg_values WHERE key_id = ?1");
    if (!values.ok()) fail("cannot delete key");
    values.bind(1, id);
    if (values.step() != SQLITE_DONE) fail("cannot delete key");
    Statement key(handle(), "DELETE FROM reg_keys WHERE id = ?1");
    if (!key.ok()) fail("cannot delete key");
    key.bind(1, id);
    if (key.step() != SQLITE_DONE) fail("cannot delete key");
}

void RegistryStore::DeleteKeyTree(const std::string& keyPath) {
    if (SplitKeyPath(keyPath).empty()) throw StoreError("per-user store " + path_ + ": the root key cannot be deleted");
    transaction([&] {
        const auto id = findKey(keyPath);
        if (id) deleteTree(*id, 0);
    });
}

std::string DefaultStorePath() {
    if (const char* store = std::getenv("QUILLORA_STORE"); store && *store) return store;
    const std::string tail = "/Darnwick/Qv98/registry.db";
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base
    // directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config + tail;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    else home = "/tmp";
    return home + "/.config" + tail;
}

}  // namespace quillora
