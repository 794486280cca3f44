/*
 * Keeps one thread's command sequence apart from another's with a holder id and a nesting depth,
 * both under one mutex. Workers enter through Hold, which waits in acquire and lets go in its
 * destructor. GUI actions run at once on a free gate or wait in gui_queue; the outermost release
 * then posts runQueued to the thread of context, and waiting workers stay out until that queue is
 * empty.
 */
#include "hid_access/sequence_gate.h"

#include <QThread>
#include <chrono>

namespace {
// A waiting worker looks at its stop condition this often.
constexpr int GATE_WAIT_SLICE_MS = 50;
}  // namespace

SequenceGate::Hold::Hold(SequenceGate& g, int wait_ms, const std::function<bool()>& keep_waiting) : gate(g) {
    ok = gate.acquire(wait_ms, keep_waiting);
}

SequenceGate::Hold::~Hold() {
    if (ok) {
        gate.release();
    }
}

SequenceGate::SequenceGate() = default;

SequenceGate::~SequenceGate() = default;

bool SequenceGate::freeFor(std::thread::id me) const {
    // Depth is tested before the queue, so a holder's nested acquire succeeds even with actions
    // queued instead of waiting on itself.
    if (depth > 0) {
        return holder == me;
    }
    // Commands the GUI thread queued go before any worker's next sequence.
    return gui_queue.empty() || QThread::currentThread() == context.thread();
}

bool SequenceGate::acquire(int wait_ms, const std::function<bool()>& keep_waiting) {
    using Clock = std::chrono::steady_clock;
    const auto me = std::this_thread::get_id();
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms);
    std::unique_lock lk(mutex);
    while (!freeFor(me)) {
        if (keep_waiting && !keep_waiting()) {
            return false;
        }
        auto until = Clock::now() + std::chrono::milliseconds(GATE_WAIT_SLICE_MS);
        if (wait_ms >= 0) {
            if (Clock::now() >= deadline) {
                return false;
            }
            // With wait_ms 120 the waits end at about 50, 100 and 120 ms, the deadline cutting the
            // last slice short.
            until = std::min(until, deadline);
        }
        changed.wait_until(lk, until);
    }
    holder = me;
    ++depth;
    return true;
}

void SequenceGate::release() {
    std::lock_guard lk(mutex);
    if (--depth > 0) {
        return;
    }
    holder = std::thread::id();
    if (!gui_queue.empty() && !drain_posted) {
        drain_posted = true;
        QMetaObject::invokeMethod(
            &context, [this] { runQueued(); }, Qt::QueuedConnection);
    }
    changed.notify_all();
}

void SequenceGate::runWhenFree(std::function<void()> action) {
    {
        std::lock_guard lk(mutex);
        const bool free_now = depth == 0 || holder == std::this_thread::get_id();
        // A free gate with actions still queued also queues this one, or it would overtake them.
        if (!free_now || !gui_queue.empty()) {
            gui_queue.push_back(std::move(action));
            return;
        }
        // Taken here, under the same lock that found it free, so no worker slips in between.
        holder = std::this_thread::get_id();
        ++depth;
    }
    action();
    release();
}

void SequenceGate::runQueued() {
    {
        std::lock_guard lk(mutex);
        drain_posted = false;
        if (depth > 0 && holder != std::this_thread::get_id()) {
            return;  // the holder's release posts the drain again
        }
        holder = std::this_thread::get_id();
        ++depth;
    }
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lk(mutex);
            if (gui_queue.empty()) {
                break;
            }
            action = std::move(gui_queue.front());
            gui_queue.pop_front();
        }
        action();
    }
    // An action pushed after the loop saw an empty queue is caught here: drain_posted is already
    // false, so release posts another drain.
    release();
}
