#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Lets one thread at a time run a command sequence on the adapter; the holder may take it
// again (a step of a sequence runs under the sequence's hold).
//
// Workers wait for it. The GUI thread never does: runWhenFree runs its action at once when the
// gate is free and otherwise queues it; the queue runs on the GUI thread as soon as the running
// sequence lets go, before any worker's next sequence, so a stop command is never overtaken.
class SequenceGate {
public:
    // Holds the gate for a scope. Check held(): a bounded or stopped wait may end without it.
    class Hold {
    public:
        // `wait_ms` < 0 waits without end; `keep_waiting` (checked every slice) may end the
        // wait early.
        explicit Hold(SequenceGate& gate, int wait_ms = -1, const std::function<bool()>& keep_waiting = {});
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        bool held() const { return ok; }

    private:
        SequenceGate& gate;
        bool ok = false;
    };

    // Must be made on the GUI thread: queued actions run on the thread of this object.
    SequenceGate();
    ~SequenceGate();

    // GUI thread.
    void runWhenFree(std::function<void()> action);

private:
    bool acquire(int wait_ms, const std::function<bool()>& keep_waiting);
    void release();
    bool freeFor(std::thread::id me) const;
    void runQueued();

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::thread::id holder;
    int depth = 0;
    std::deque<std::function<void()>> gui_queue;
    bool drain_posted = false;
    // Receiver of the queued drain; a gate that is gone drops it with this object.
    QObject context;
};
