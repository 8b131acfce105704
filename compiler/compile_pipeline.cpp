#include "compiler/compile_pipeline.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "archive/compress.h"
#include "archive/io/ascii.h"
#include "archive/io/output_file.h"
#include "archive/original_names.h"
#include "compiler/executable_copy.h"
#include "compiler/options_rules.h"
#include "compiler/page_references.h"
#include "model/page_charset.h"
#include "model/real_path.h"
#include "model/url_utils.h"
#include "search/html_text.h"
#include "search/stored_index.h"

namespace quillora {

namespace {

constexpr std::array<std::string_view, 12> kUncompressedExtensions{
    ".jpg", ".gif", ".avi", ".wav", ".mpg", ".mpeg", ".tif", ".tiff", ".rm", ".ram", ".ra", ".pdf"};

// Offsets in the directory are signed 32-bit numbers.
constexpr std::uint64_t kLargestOffset = INT32_MAX;

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Absolute and lexically normal, without a trailing "/" (except "/" itself).
std::string normaliseFolder(const std::string& path, const std::string& base) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(base) / p;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

struct FolderEntry {
    std::string name;
    bool folder = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The entries of one folder that a compile considers, in byte order of their
// names: regular files and folders (links followed), names beginning with
// "." left out as hidden. A folder that cannot be listed has no entries.
std::vector<FolderEntry> listFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        FolderEntry entry;
        entry.name = d->d_name;
        struct stat st {};
        if (::stat(joinPath(folder, entry.name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            entry.folder = true;
        } else if (!S_ISREG(st.st_mode)) {
            continue;  // devices, pipes, sockets: the system's, not the site's
        }
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// The output file: turns the stream's own write failures into the compile's
// write error, which names the output rather than its temporary file.
class OutputStream : public Stream {
public:
    OutputStream(FileStream& file, const std::string& shownPath) : file_(file), shown_(shownPath) {}
    std::size_t read(void* buffer, std::size_t n) override { return file_.read(buffer, n); }
    void write(const void* buffer, std::size_t n) override {
        try {
            file_.write(buffer, n);
        } catch (const StreamError& e) {
            throw CompileError("流写入错误 (" + shown_ + ": " + e.what() + ")");
        }
    }
    std::uint64_t position() const override { return file_.position(); }
    void seek(std::uint64_t position) override { file_.seek(position); }
    std::uint64_t size() const override { return file_.size(); }

private:
    FileStream& file_;
    std::string shown_;
};

// Files up to this size are compressed into memory on a worker and wait
// there for their turn; larger ones go straight into the output.
constexpr std::uint64_t kLargestPendingFile = 16u << 20;
// What the pending items may hold together, counted in source bytes.
constexpr std::uint64_t kPendingBytes = 64u << 20;
// Items per worker that may wait to be written. While one worker packs a
// large page at the front, the others go on through the small files behind
// it; with only a few allowed to wait, they would stand idle until it is done.
constexpr std::size_t kPendingPerWorker = 64;

int WorkerCount(int asked) {
    if (asked > 0) return asked;
    if (const char* text = std::getenv("QUILLORA_COMPILE_WORKERS")) {
        const int n = std::atoi(text);
        if (n > 0) return std::min(n, 64);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

// The rest of an open file, read in steps so that a cancel is seen within one.
std::vector<std::uint8_t> ReadRest(FileStream& file, CancelFlag cancel) {
    constexpr std::size_t kStep = 1u << 20;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ThrowIfCancelled(cancel);
        const std::size_t n = file.read(bytes.data() + got, std::min(kStep, bytes.size() - got));
        if (n == 0) break;  // the file shrank since it was measured
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// Stores one site file into `destination` (the output, or a worker's memory
// stream) and fills the entry's title, keywords and flags. The same bytes
// result whichever destination it is. With `fonts` (embedded fonts on), a
// page's font references are rewritten; those that name no compiled file
// are noted in `notes` for the author. The references of a page or style
// sheet, read from the text being stored, go to `references`. With
// `triples`, a page's search triples go there (left empty for other files).
// The copy and
// the compression stop at their next block once `cancel` is set (the
// compressor carries the same flag).
void StoreSource(Stream& destination, const std::string& path, const FontResolver* fonts, TCompress& compressor,
                 CancelFlag cancel, TCompDef& entry, std::vector<std::string>& notes, FileReferences& references,
                 std::optional<std::vector<std::uint32_t>>* triples) {
    std::unique_ptr<FileStream> file;
    try {
        file = std::make_unique<FileStream>(path, FileStream::Mode::Read);
    } catch (const StreamError&) {
        throw CompileError("无法打开文件 " + path + " (" + std::strerror(errno) + ")");
    }
    const std::string name = fileNameOf(path);
    const bool page = IsHtmlPage(name);
    const bool raw = IsStoredUncompressed(name);

    if (page) {
        // A page is read whole: its text gives the title and flags, and with
        // embedded fonts it is what gets stored.
        std::vector<std::uint8_t> bytes = ReadRest(*file, cancel);
        std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
        std::unique_ptr<MemoryStream> source;
        if (fonts) {
            std::vector<std::string> unresolved;
            text = RewriteEmbeddedFonts(text, *fonts, &unresolved);
            for (const auto& reference : unresolved)
                notes.push_back("The embedded font file:///" + reference + " in " + path +
                                " is not among the compiled files; the page keeps that reference");
            source = std::make_unique<MemoryStream>(text.data(), text.size());
        } else {
            source = std::make_unique<MemoryStream>(std::move(bytes));
        }
        references = CollectReferences(text, true, path);
        if (raw) {
            copyStream(destination, *source, UINT64_MAX, cancel);
        } else {
            compressor.Compress(destination, *source, kMethodLH5);
        }
        // From the text as stored, as a search will read it: in UTF-8 when
        // the page says it is GBK, so that a term typed in UTF-8 finds it.
        const std::string decoded = PageIsGbk(text, false) ? GbkTextToUtf8(text) : std::string();
        const std::string_view searchable = decoded.empty() ? std::string_view(text) : decoded;
        entry.title = ExtractTitle(searchable);
        entry.keywords = ExtractKeywords(searchable);
        entry.frameset = IsFrameset(searchable);
        entry.noIndex = IsNoIndex(searchable);
        if (triples) *triples = PageTriples(searchable);
    } else if (IsStyleSheet(name) && file->size() <= kLargestPendingFile) {
        // Read whole for its references, then stored from memory: the same bytes.
        std::vector<std::uint8_t> bytes = ReadRest(*file, cancel);
        references = CollectReferences(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false, path);
        MemoryStream source(std::move(bytes));
        if (raw) {
            copyStream(destination, source, UINT64_MAX, cancel);
        } else {
            compressor.Compress(destination, source, kMethodLH5);
        }
    } else if (raw) {
        copyStream(destination, *file, UINT64_MAX, cancel);
    } else {
        compressor.Compress(destination, *file, kMethodLH5);
    }
    entry.storedRaw = raw;
}

// One file on its way into the output.
struct PendingItem {
    std::string path, key;
    const FontResolver* fonts = nullptr;  // embedded fonts on
    std::vector<std::string> notes;       // told to the author when the item is written
    FileReferences references;            // what a page or style sheet refers to
    std::uint64_t sourceBytes = 0;     // counted against the window
    std::vector<std::uint8_t> stored;  // the item's bytes, once ready
    bool indexed = false;              // a page's search triples are wanted
    std::optional<std::vector<std::uint32_t>> triples;  // a page's, when wanted
    TCompDef entry;
    std::exception_ptr error;          // raised when the item's turn to be written comes
    bool ready = false;
};

// The workers that prepare pending items. Items are handed out in walk
// order and may finish in any order; the writer takes them in walk order.
class ItemWorkers {
public:
    ItemWorkers(int count, CancelFlag cancel) : cancel_(cancel) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }
    ~ItemWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void add(const std::shared_ptr<PendingItem>& item) {
        {
            std::lock_guard lock(mutex_);
            todo_.push_back(item);
        }
        wake_.notify_one();
    }
    // Waits until the item has been prepared.
    void wait(const PendingItem& item) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return item.ready; });
    }
    bool ready(const PendingItem& item) {
        std::lock_guard lock(mutex_);
        return item.ready;
    }

private:
    void work() {
        TCompress compressor;  // one per thread: its working state is its own
        compressor.setCancel(cancel_);
        for (;;) {
            std::shared_ptr<PendingItem> item;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || !todo_.empty(); });
                if (stop_) return;
                item = std::move(todo_.front());
                todo_.pop_front();
            }
            Prepare(*item, compressor, cancel_);
            {
                std::lock_guard lock(mutex_);
                item->ready = true;
            }
            done_.notify_all();
        }
    }

public:
    static void Prepare(PendingItem& item, TCompress& compressor, CancelFlag cancel) {
        if (item.error) return;
        try {
            MemoryStream memory;
            memory.reserve(item.sourceBytes + kItemHeaderSize);
            StoreSource(memory, item.path, item.fonts, compressor, cancel, item.entry, item.notes, item.references,
                        item.indexed ? &item.triples : nullptr);
            item.stored = memory.take();
        } catch (...) {
            item.error = std::current_exception();
        }
    }

private:
    CancelFlag cancel_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<PendingItem>> todo_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

class Compilation {
public:
    Compilation(const CompileJob& job, CompileProgress* progress, const std::atomic<bool>& cancel,
                CompileResult& result)
        : job_(job), progress_(progress ? progress : &silent_), cancel_(cancel), result_(result),
          workerCount_(WorkerCount(job.workers)) {}

    void run();

private:
    bool cancelled() const { return cancel_.load(); }
    void warn(const std::string& text) {
        result_.warnings.push_back(text);
        progress_->Warning(text);
    }
    void count(const std::string& folder);
    void store(const std::string& folder);
    void storeFile(const std::string& path);
    bool isOutput(const std::string& path) const;
    // Writes the oldest pending item, waiting for it when `wait` is set;
    // false when there was none (or it was not ready and `wait` is clear).
    bool writeFront(bool wait);
    void writeItem(PendingItem& item);
    template <typename Write>
    void recordStored(PendingItem& item, Write&& write);
    void checkOffset() const;
    // Notes a file whose bytes go into the presentation when it lies
    // outside the site folder; `what` says why it is stored, if not as a
    // file of a compiled folder.
    void noteSource(const std::string& path, const char* what = nullptr);
    // Starts a walk with the folder itself among the folders not to enter again.
    void walkFrom(const std::string& folder, void (Compilation::*walk)(const std::string&)) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;  // a missing folder adds nothing
        descent_.assign(1, {st.st_dev, st.st_ino});
        (this->*walk)(folder);
        descent_.clear();
    }

    const CompileJob& job_;
    CompileProgress silent_;
    CompileProgress* progress_;
    const std::atomic<bool>& cancel_;
    CompileResult& result_;

    std::string outputPath_;
    bool outputExisted_ = false;
    struct stat outputStat_ {};
    std::unique_ptr<OutputStream> out_;
    TCompress compressor_;
    std::unordered_set<std::string> countedFolders_, storedFolders_;
    // Folders on the way down from the walk's start: a link back to one of
    // them is not entered again, or the walk would never end.
    std::vector<std::pair<dev_t, ino_t>> descent_;
    std::unordered_map<std::string, std::string> pathOfKey_;
    // The site folder after symbolic links, and the folders already resolved.
    std::string realSiteRoot_;
    std::unordered_map<std::string, std::string> realFolders_;
    // Every file the counting pass found, by archive name: the files an
    // embedded font reference may name. Read-only once storing begins.
    std::unordered_map<std::string, std::string> countedFiles_;
    std::vector<std::string> folders_;  // site root, then the additional folders
    FontResolver fonts_;
    ReferenceCheck references_;  // of the files stored so far, in storing order

    int workerCount_;
    std::unique_ptr<ItemWorkers> workers_;          // none with a single worker: all runs here
    std::deque<std::shared_ptr<PendingItem>> pending_;  // submitted, not yet written, in walk order
    std::uint64_t pendingBytes_ = 0;
    std::unique_ptr<StoredIndexBuilder> searchIndex_;  // none when the job stores no index
};

void Compilation::count(const std::string& folder) {
    if (!countedFolders_.insert(folder).second) return;
    progress_->FolderCounted(folder, result_.totalCount);
    for (const FolderEntry& entry : listFolder(folder)) {
        if (cancelled()) return;
        if (!entry.folder) {
            ++result_.totalCount;
            const std::string path = joinPath(folder, entry.name);
            countedFiles_.emplace(ToLowerAscii(path), path);
            continue;
        }
        const auto id = std::make_pair(entry.device, entry.inode);
        if (std::find(descent_.begin(), descent_.end(), id) != descent_.end()) continue;
        descent_.push_back(id);
        count(joinPath(folder, entry.name));
        descent_.pop_back();
    }
}

void Compilation::store(const std::string& folder) {
    if (!storedFolders_.insert(folder).second) return;
    for (const FolderEntry& entry : listFolder(folder)) {
        if (cancelled()) return;
        if (!entry.folder) {
            storeFile(joinPath(folder, entry.name));
            continue;
        }
        const auto id = std::make_pair(entry.device, entry.inode);
        if (std::find(descent_.begin(), descent_.end(), id) != descent_.end()) continue;
        descent_.push_back(id);
        store(joinPath(folder, entry.name));
        descent_.pop_back();
    }
}

bool Compilation::isOutput(const std::string& path) const {
    if (path == outputPath_) return true;
    if (!outputExisted_) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == outputStat_.st_dev && st.st_ino == outputStat_.st_ino;
}

void Compilation::checkOffset() const {
    if (out_->position() > kLargestOffset) throw CompileError("The presentation would be larger than 2 GiB");
}

void Compilation::writeItem(PendingItem& item) {
    if (item.error) {
        checkOffset();
        std::rethrow_exception(item.error);
    }
    recordStored(item, [&] { out_->write(item.stored.data(), item.stored.size()); });
    item.stored = {};
}

// Writes one item's bytes at the end of the output and enters it in the
// directory, whether the bytes were packed ahead or are streamed now.
template <typename Write>
void Compilation::recordStored(PendingItem& item, Write&& write) {
    checkOffset();
    const std::uint64_t offset = out_->position();
    write();
    const std::uint64_t end = out_->position();
    if (end > kLargestOffset) throw CompileError("The presentation would be larger than 2 GiB");
    item.entry.offset = static_cast<std::uint32_t>(offset);
    item.entry.storedSize = static_cast<std::uint32_t>(end - offset);
    if (item.triples) searchIndex_->AddPage(item.entry, *item.triples);  // only a page has them
    item.triples.reset();
    result_.entries.emplace_back(std::move(item.key), std::move(item.entry));
    noteSource(item.path);
    progress_->FileStored(item.path, end);
    for (const auto& note : item.notes) warn(note);
    references_.Add(item.path, item.references);
    item.references = {};
}

bool Compilation::writeFront(bool wait) {
    if (pending_.empty()) return false;
    const std::shared_ptr<PendingItem> item = pending_.front();
    if (workers_) {
        if (wait) {
            workers_->wait(*item);
        } else if (!workers_->ready(*item)) {
            return false;
        }
    }
    pending_.pop_front();
    pendingBytes_ -= item->sourceBytes;
    writeItem(*item);
    return true;
}

void Compilation::noteSource(const std::string& path, const char* what) {
    // One realpath per folder, not per file: a site of many files pays one
    // lstat each, and only a file that is itself a link is resolved.
    const std::string folder = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
    auto known = realFolders_.find(folder);
    if (known == realFolders_.end()) known = realFolders_.emplace(folder, RealPath(folder).value_or(folder)).first;
    std::string real = joinPath(known->second, fileNameOf(path));
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) real = RealPath(path).value_or(real);
    if (IsSameOrBelow(real, realSiteRoot_)) return;
    std::string line = "stored from outside the site folder: " + path;
    if (real != path) line += " (" + real + ")";
    if (what) line += std::string(" (") + what + ")";
    result_.outsideLines.push_back(std::move(line));
}

void Compilation::storeFile(const std::string& path) {
    ++result_.doneCount;
    progress_->FileStarting(path, result_.doneCount, result_.totalCount,
                            ProgressPercent(result_.doneCount, result_.totalCount));
    if (isOutput(path)) return;  // counted, never stored: it is what is being written

    auto item = std::make_shared<PendingItem>();
    item->path = path;
    item->key = ToLowerAscii(path);
    item->fonts = job_.embeddedFonts ? &fonts_ : nullptr;
    item->indexed = searchIndex_ != nullptr;
    if (item->key.size() > kShortTextLimit) {
        // Raised in its turn, after the files before it have been written.
        item->error = std::make_exception_ptr(
            CompileError("The path of " + path + " is longer than the 255 bytes a stored name may have"));
    } else {
        const auto [known, fresh] = pathOfKey_.emplace(item->key, path);
        if (!fresh) {
            warn("Files " + known->second + " and " + path + " differ only in letter case and share the name " +
                 item->key + "; the presentation shows only the first");
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) item->sourceBytes = static_cast<std::uint64_t>(st.st_size);

    if (!item->error && item->sourceBytes > kLargestPendingFile) {
        // Too large to wait in memory: everything before it first, then the
        // file straight into the output.
        while (writeFront(true)) {}
        recordStored(*item, [&] {
            StoreSource(*out_, path, item->fonts, compressor_, &cancel_, item->entry, item->notes, item->references,
                        item->indexed ? &item->triples : nullptr);
        });
        return;
    }

    if (!workers_) {
        ItemWorkers::Prepare(*item, compressor_, &cancel_);
        writeItem(*item);
        return;
    }
    // Room in the window first: the oldest items are written as they are done.
    const std::size_t mostPending = kPendingPerWorker * static_cast<std::size_t>(workerCount_);
    while (!pending_.empty() &&
           (pending_.size() >= mostPending || pendingBytes_ + item->sourceBytes > kPendingBytes)) {
        writeFront(true);
    }
    pending_.push_back(item);
    pendingBytes_ += item->sourceBytes;
    if (item->error) {
        item->ready = true;  // nothing to prepare; no worker has seen it
    } else {
        workers_->add(item);
    }
    while (writeFront(false)) {}
}

void Compilation::run() {
    if (job_.outputPath.empty()) throw CompileError(kNoOutputFileMessage);
    // Every feedback form of a presentation with a key the cipher refuses
    // would fail; refused here, the author learns it before anyone posts.
    if (const std::string key = EncryptionKeyProblem(job_.options.EncryptFeedback, job_.options.EncryptionKey);
        !key.empty())
        throw CompileError(FieldProblem{"ebEncryptionKey", "密钥", key}.Message());
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    const std::string page = normaliseFolder(job_.pagePath, cwd);
    result_.homePage = fileNameOf(page);
    result_.siteRoot = page.substr(0, page.size() - result_.homePage.size());
    if (result_.siteRoot.size() > 1) result_.siteRoot.pop_back();
    outputPath_ = normaliseFolder(job_.outputPath, cwd);
    result_.outputPath = outputPath_;
    outputExisted_ = ::stat(outputPath_.c_str(), &outputStat_) == 0;

    PresentationValues values;
    values.homePage = result_.homePage;
    values.siteRoot = result_.siteRoot;
    values.smtpServer = job_.smtpServer;
    values.splashFile = job_.splashFile;
    values.logoFile = job_.logoFile;
    values.splashTimeMs = job_.splashTimeMs;
    values.identifier = job_.identifier;
    values.options = job_.options;
    realSiteRoot_ = RealPath(result_.siteRoot).value_or(result_.siteRoot);
    if (!job_.translationFile.empty()) {
        // The viewer ignores a translation file over its limit; shipping one
        // would leave the author believing the presentation is translated.
        const auto tooLarge = [&](std::uint64_t size) {
            const std::string reason = TranslationSizeProblem(job_.translationFile, size);
            if (!reason.empty()) throw CompileError(FieldProblem{"ebTranslationFile", "界面转换文件", reason}.Message());
        };
        struct stat st {};
        if (::stat(job_.translationFile.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            tooLarge(static_cast<std::uint64_t>(st.st_size));
        std::vector<std::uint8_t> translation;
        try {
            translation = readFileBytes(job_.translationFile);
        } catch (const StreamError&) {
            throw CompileError("无法打开文件 " + job_.translationFile);
        }
        tooLarge(translation.size());  // it may have grown since
        values.translationItem = compressBytes(translation, kMethodLH5);
    }

    // The files read besides the site: writing over one would destroy it.
    // (An earlier output inside the site is no input: it is never stored.)
    std::unique_ptr<ReplacementFile> temporary;
    try {
        RefuseOutputOverInput(outputPath_, {page, job_.executablePath, job_.iconPath, job_.translationFile});
        temporary = std::make_unique<ReplacementFile>(outputPath_, FileAccess::kExecutable);
    } catch (const StreamError& e) {
        throw CompileError("无法创建文件 " + outputPath_ + " (" + e.what() + ")");
    }
    out_ = std::make_unique<OutputStream>(temporary->stream(), outputPath_);
    compressor_.setCancel(&cancel_);
    const ExecutableCopyResult copy = WriteExecutableCopy(*out_, job_.iconPath, job_.executablePath, &cancel_);
    if (!copy.warning.empty()) warn(copy.warning);
    for (const std::string& note : job_.notes) warn(note);
    if (!job_.translationFile.empty()) noteSource(normaliseFolder(job_.translationFile, cwd), "translation file");
    if (copy.iconOffset != 0) noteSource(normaliseFolder(job_.iconPath, cwd), "icon");

    std::vector<std::string>& folders = folders_;
    folders.assign(1, result_.siteRoot);
    for (const std::string& extra : job_.additionalDirectories) {
        if (!extra.empty()) folders.push_back(normaliseFolder(extra, result_.siteRoot));
    }
    fonts_ = [this](const std::string& reference) {
        return ResolveFontReference(reference, folders_, [this](const std::string& key) -> const std::string* {
            const auto it = countedFiles_.find(key);
            return it == countedFiles_.end() ? nullptr : &it->second;
        });
    };

    progress_->CountingStarted();
    for (const std::string& folder : folders) {
        if (cancelled()) break;
        walkFrom(folder, &Compilation::count);
    }
    progress_->StoringStarted(outputPath_, result_.totalCount);
    if (job_.searchIndex) searchIndex_ = std::make_unique<StoredIndexBuilder>();
    if (workerCount_ > 1) workers_ = std::make_unique<ItemWorkers>(workerCount_, &cancel_);
    for (const std::string& folder : folders) {
        if (cancelled()) break;
        walkFrom(folder, &Compilation::store);
    }
    if (!cancelled()) {
        while (writeFront(true)) {}
    }
    workers_.reset();
    if (cancelled()) {
        result_.cancelled = true;
        return;  // the temporary file goes; an earlier output stays as it was
    }

    // Every file is stored now: what the pages refer to and the archive
    // will not hold is known.
    const std::string homePagePath = joinPath(result_.siteRoot, result_.homePage);
    result_.references = references_.Finish(
        [this](const std::string& path) { return pathOfKey_.count(ToLowerAscii(path)) > 0; }, folders_, homePagePath);
    result_.referenceLines = ReferenceReportLines(result_.references, result_.siteRoot, homePagePath);

    if (job_.readIdentifier) {
        if (const auto identifier = job_.readIdentifier()) values.identifier = *identifier;
    }
    if (searchIndex_ && searchIndex_->pageCount() > 0) {
        // After the last item, where only the directory block names it.
        const std::vector<std::uint8_t> index = searchIndex_->Finish();
        searchIndex_.reset();
        checkOffset();
        values.searchIndexOffset = static_cast<std::uint32_t>(out_->position());
        out_->write(index.data(), index.size());
        checkOffset();
        values.searchIndexSize = static_cast<std::uint32_t>(index.size());
    }
    // The names as written, for writing the site out again and for web
    // servers that tell capitals apart; only when some name has capitals.
    std::vector<std::string> written;
    written.reserve(result_.entries.size());
    bool capitals = false;
    for (const auto& [key, entry] : result_.entries) {
        const auto found = pathOfKey_.find(key);
        written.push_back(found != pathOfKey_.end() ? found->second : key);
        capitals = capitals || written.back() != key;
    }
    if (capitals) {
        const std::vector<std::uint8_t> names = OriginalNamesItem(written);
        checkOffset();
        values.originalNamesOffset = static_cast<std::uint32_t>(out_->position());
        out_->write(names.data(), names.size());
        checkOffset();
        values.originalNamesSize = static_cast<std::uint32_t>(names.size());
    }
    WriteDirectoryBlock(*out_, result_.entries, values);
    result_.outputSize = out_->size();
    out_.reset();
    try {
        temporary->commit();
    } catch (const StreamError& e) {
        throw CompileError("无法创建文件 " + outputPath_ + " (" + e.what() + ")");
    }
    result_.complete = true;
    progress_->Finished(result_);
}

}  // namespace

int ProgressPercent(std::int32_t done, std::int32_t total) {
    if (done <= 0) return 0;
    if (total <= 0 || done >= total) return 100;
    return static_cast<int>(static_cast<std::int64_t>(done) * 100 / total);
}

std::string RewriteEmbeddedFonts(const std::string& pageText, const FontResolver& resolve,
                                 std::vector<std::string>* unresolved) {
    static const std::string kOpen = "<!-- $WEFT", kClose = "-->";
    static const std::string kFrom = "src: url(file:///", kTo = "src: url(";
    if (pageText.find(kOpen) == std::string::npos) return pageText;
    std::string result;
    result.reserve(pageText.size());
    std::size_t rest = 0;
    for (;;) {
        const std::size_t start = pageText.find(kOpen, rest);
        if (start == std::string::npos) break;
        const std::size_t close = pageText.find(kClose, start + kOpen.size());
        if (close == std::string::npos) break;  // unfinished block: left as written
        std::string block = pageText.substr(start, close + kClose.size() - start);
        for (std::size_t at = 0; (at = block.find(kFrom, at)) != std::string::npos;) {
            const std::size_t from = at + kFrom.size();
            std::size_t end = block.find_first_of(")\"' \t\r\n", from);
            if (end == std::string::npos) end = block.size();
            const std::string reference = block.substr(from, end - from);
            const auto url = reference.empty() ? std::nullopt : resolve(reference);
            if (url) {
                block.replace(at, end - at, kTo + *url);
                at += kTo.size() + url->size();
            } else {
                if (unresolved) unresolved->push_back(reference);
                at = end;
            }
        }
        result.append(pageText, rest, start - rest);
        result += block;
        rest = close + kClose.size();
    }
    result.append(pageText, rest, std::string::npos);
    return result;
}

std::optional<std::string> ResolveFontReference(
    const std::string& reference, const std::vector<std::string>& compiledFolders,
    const std::function<const std::string*(const std::string& key)>& realPathOfKey) {
    std::string path = PercentDecode(reference);
    std::replace(path.begin(), path.end(), '\\', '/');
    // "C|/..." or "C:/...": a drive of the machine the font tool ran on.
    const char letter = ToLowerAscii(path.empty() ? '\0' : path[0]);
    const bool drive = letter >= 'a' && letter <= 'z' && path.size() >= 2 && (path[1] == '|' || path[1] == ':') &&
                       (path.size() == 2 || path[2] == '/');
    if (drive) path.erase(0, 2);
    path = NormalisePath("/" + path);
    if (path.size() <= 1 || path.back() == '/') return std::nullopt;
    const auto found = [&](const std::string& candidate) -> std::optional<std::string> {
        if (const std::string* real = realPathOfKey(ToLowerAscii(candidate))) return PathToUrl(*real);
        return std::nullopt;
    };
    if (!drive) {
        if (auto url = found(path)) return url;
    }
    // The tails of the path, longest first: "/a/b/face.eot", "/b/face.eot", "/face.eot".
    for (std::size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string tail = path.substr(slash);
        for (const std::string& folder : compiledFolders) {
            if (auto url = found(folder == "/" ? tail : folder + tail)) return url;
        }
    }
    return std::nullopt;
}

bool IsStoredUncompressed(const std::string& fileName) {
    const std::string name = fileNameOf(fileName);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view extension = std::string_view(name).substr(dot);
    return std::any_of(kUncompressedExtensions.begin(), kUncompressedExtensions.end(),
                       [&](std::string_view known) { return EqualsIgnoreAsciiCase(extension, known); });
}

CompileResult CompilePipeline::Compile(const CompileJob& job, CompileProgress* progress) {
    ClearCancel();
    CompileResult result;
    Compilation compilation(job, progress, cancel_, result);
    try {
        compilation.run();
    } catch (const OperationCancelled&) {
        // Stopped inside a file: the temporary output has gone with the
        // unwinding, as it goes when the walk stops between files.
        result.complete = false;
        result.cancelled = true;
    } catch (const CompileError&) {
        throw;
    } catch (const std::exception& e) {
        throw CompileError(e.what());
    }
    return result;
}

}  // namespace quillora
