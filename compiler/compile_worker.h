// A compile on a thread of its own, so that the window stays responsive and
// Cancel answers at once. The pipeline's progress calls are queued on the
// compile's thread and handed to a receiver on the window's thread: the
// compile's thread calls `wake` (which must be safe from any thread, a
// Glib::Dispatcher's emit for the window) and the window's thread then calls
// Deliver, which empties the queue into the receiver. The compile never waits
// for the window.
//
// A burst of file progress is folded: the queue keeps only the latest stored
// file and the file being stored, so a slow window sees the latest state
// rather than a backlog.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compiler/compile_pipeline.h"

namespace quillora {

struct CompileOutcome {
    bool complete = false;   // the presentation was written
    bool cancelled = false;  // Cancel stopped it; an earlier output is as it was
    std::string error;       // the failure's message, when neither of the above
    CompileResult result;
};

class CompileWorker {
public:
    explicit CompileWorker(std::function<void()> wake);
    // Cancels a running compile and waits for its thread; queued events are dropped.
    ~CompileWorker();
    CompileWorker(const CompileWorker&) = delete;
    CompileWorker& operator=(const CompileWorker&) = delete;

    // Starts the compile. Returns false, starting nothing, while another
    // compile of this worker has not been delivered to its end. `receiver`
    // (may be null) and `done` are called only from Deliver.
    bool Start(CompileJob job, CompileProgress* receiver, std::function<void(const CompileOutcome&)> done);
    // Asks the running compile to stop, inside the file it is on (within a
    // block of it); safe from any thread.
    void Cancel();
    // True from Start until Deliver has handed over the end.
    bool Running() const { return running_; }
    // On the receiver's thread: hands queued events to the receiver in order;
    // the end joins the compile's thread and calls `done`.
    void Deliver();

private:
    struct Event;
    class Forwarder;
    void Push(Event event);

    std::function<void()> wake_;
    CompilePipeline pipeline_;
    // Kept apart from the pipeline's flag, which a starting compile clears:
    // a Cancel that comes before the compile has begun still stops it.
    std::atomic<bool> cancel_{false};
    std::thread thread_;
    bool running_ = false;
    CompileProgress* receiver_ = nullptr;
    std::function<void(const CompileOutcome&)> done_;

    std::mutex mutex_;
    std::vector<Event> queue_;
};

}  // namespace quillora
