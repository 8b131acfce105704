/*
 * Runs a CompilePipeline on a thread of its own and carries its progress to the window's thread. A
 * Forwarder on the compile's thread turns each progress call into an Event pushed onto a
 * mutex-guarded queue, and Push calls `wake` when the queue goes from empty to non-empty. Deliver,
 * on the window's thread, takes the whole queue and replays it on the receiver. The compile's
 * thread always ends by pushing an End event with the outcome; Deliver's handling of it joins the
 * thread, clears running_ and calls `done`, and until then Start refuses a new compile.
 */
#include "compiler/compile_worker.h"

#include <exception>
#include <optional>
#include <utility>

namespace quillora {

// One queued progress call; only the fields its kind uses are filled, the rest keep their zero
// defaults.
struct CompileWorker::Event {
    enum class Kind { CountingStarted, FolderCounted, StoringStarted, FileStarting, FileStored, Warning, Finished, End };
    Event(Kind k, std::string t) : kind(k), text(std::move(t)) {}
    Kind kind;
    std::string text;  // folder, output path, file path or warning
    std::int32_t done = 0, total = 0;
    int percent = 0;
    std::uint64_t size = 0;
    std::shared_ptr<CompileOutcome> outcome;  // Finished and End
};

// Runs on the compile's thread: copies each call into the queue.
class CompileWorker::Forwarder : public CompileProgress {
public:
    explicit Forwarder(CompileWorker& worker) : worker_(worker) {}
    void CountingStarted() override { worker_.Push({Event::Kind::CountingStarted, {}}); }
    void FolderCounted(const std::string& folder, std::int32_t total) override {
        Event e{Event::Kind::FolderCounted, folder};
        e.total = total;
        worker_.Push(std::move(e));
    }
    void StoringStarted(const std::string& output, std::int32_t total) override {
        Event e{Event::Kind::StoringStarted, output};
        e.total = total;
        worker_.Push(std::move(e));
    }
    void FileStarting(const std::string& path, std::int32_t done, std::int32_t total, int percent) override {
        Event e{Event::Kind::FileStarting, path};
        e.done = done;
        e.total = total;
        e.percent = percent;
        worker_.Push(std::move(e));
    }
    void FileStored(const std::string& path, std::uint64_t size) override {
        Event e{Event::Kind::FileStored, path};
        e.size = size;
        worker_.Push(std::move(e));
    }
    void Warning(const std::string& text) override { worker_.Push({Event::Kind::Warning, text}); }
    void Finished(const CompileResult& result) override {
        Event e{Event::Kind::Finished, {}};
        // The result goes in a shared outcome so that the event carries one pointer rather than a
        // copy of the whole result.
        e.outcome = std::make_shared<CompileOutcome>();
        e.outcome->complete = true;
        e.outcome->result = result;
        worker_.Push(std::move(e));
    }

private:
    CompileWorker& worker_;
};

CompileWorker::CompileWorker(std::function<void()> wake) : wake_(std::move(wake)) {}

// Both flags are set so the compile stops within its current block; events still queued are never
// delivered.
CompileWorker::~CompileWorker() {
    cancel_.store(true);
    pipeline_.RequestCancel();
    if (thread_.joinable()) thread_.join();
}

bool CompileWorker::Start(CompileJob job, CompileProgress* receiver, std::function<void(const CompileOutcome&)> done) {
    if (running_) return false;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    receiver_ = receiver;
    done_ = std::move(done);
    {
        std::lock_guard lock(mutex_);
        // Leftover events of an earlier compile must not reach the new receiver.
        queue_.clear();
    }
    cancel_.store(false);
    // Compile clears the pipeline's flag again when it begins, so a Cancel that lands before then
    // is held in cancel_ and reapplied by Push.
    pipeline_.ClearCancel();
    thread_ = std::thread([this, job = std::move(job)] {
        auto outcome = std::make_shared<CompileOutcome>();
        Forwarder forwarder(*this);
        // Every failure is caught so that the End event is always pushed and Deliver always hands
        // an outcome to `done`.
        try {
            outcome->result = pipeline_.Compile(job, &forwarder);
            outcome->complete = outcome->result.complete;
            outcome->cancelled = outcome->result.cancelled;
        } catch (const std::exception& e) {
            outcome->error = e.what();
        }
        Event end{Event::Kind::End, {}};
        end.outcome = std::move(outcome);
        Push(std::move(end));
    });
    return true;
}

void CompileWorker::Cancel() {
    cancel_.store(true);
    pipeline_.RequestCancel();
}

void CompileWorker::Push(Event event) {
    // This is where a Cancel that came before Compile cleared the pipeline's flag is reapplied, at
    // the first progress call.
    if (cancel_.load()) pipeline_.RequestCancel();
    bool wasEmpty;
    {
        std::lock_guard lock(mutex_);
        wasEmpty = queue_.empty();
        // For example, with [Warning, Stored a, Starting b, Stored b] queued and Starting c
        // arriving, Stored b, Starting b and Stored a are popped, and the queue becomes [Warning,
        // Stored b, Starting c]; any other kind stops the walk.
        if (event.kind == Event::Kind::FileStarting) {
            // Fold file progress the window has not seen yet: only the latest
            // stored file stays before the file now starting.
            std::optional<Event> stored;
            while (!queue_.empty() && (queue_.back().kind == Event::Kind::FileStarting ||
                                       queue_.back().kind == Event::Kind::FileStored)) {
                if (!stored && queue_.back().kind == Event::Kind::FileStored) stored = std::move(queue_.back());
                queue_.pop_back();
            }
            if (stored) queue_.push_back(std::move(*stored));
        }
        queue_.push_back(std::move(event));
    }
    // A queue that was not empty already has a Deliver on its way, so one wake per batch is
    // enough.
    if (wasEmpty && wake_) wake_();
}

void CompileWorker::Deliver() {
    std::vector<Event> events;
    {
        std::lock_guard lock(mutex_);
        // Swapping lets the receiver's calls run without the lock, so the compile never waits on
        // the window.
        events.swap(queue_);
    }
    for (auto& e : events) {
        using K = Event::Kind;
        // done_ and receiver_ are cleared and running_ reset before `done` runs, so `done` may
        // call Start again.
        if (e.kind == K::End) {
            if (thread_.joinable()) thread_.join();
            running_ = false;
            auto done = std::move(done_);
            done_ = nullptr;
            receiver_ = nullptr;
            if (done) done(*e.outcome);
            return;  // nothing comes after the end
        }
        // With no receiver the progress is dropped, but the End is still handled above.
        if (!receiver_) continue;
        switch (e.kind) {
            case K::CountingStarted: receiver_->CountingStarted(); break;
            case K::FolderCounted: receiver_->FolderCounted(e.text, e.total); break;
            case K::StoringStarted: receiver_->StoringStarted(e.text, e.total); break;
            case K::FileStarting: receiver_->FileStarting(e.text, e.done, e.total, e.percent); break;
            case K::FileStored: receiver_->FileStored(e.text, e.size); break;
            case K::Warning: receiver_->Warning(e.text); break;
            case K::Finished: receiver_->Finished(e.outcome->result); break;
            case K::End: break;
        }
    }
}

}  // namespace quillora
