#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "rf_test/engine/test_log.h"

// Carries log entries from any thread to the thread that shows them (the thread the batcher was
// made on, its owner) in batches: what is queued is handed over at most once a frame, whatever
// the number of writers, so a writer only queues its entry and never waits for the display.
// What the entries go to is the callback's business; a view with several logs keeps one batcher
// per log.
//
// A writer on another thread queues the entry; the first entry after a batch asks the owner
// for one drain, which runs no sooner than a frame after the previous batch and hands over all
// that is queued, in the order it was written. An entry written on the owner thread is shown at
// once, after what was already queued, so the owner reads the view right after writing it.
//
// Memory is bounded: a writer that outruns the display by MAX_QUEUED entries (the owner thread
// blocked for a long time) has its further entries counted instead of kept until the next
// drain, which then ends with one gap entry per log pane saying how many were lost. In normal
// use the queue holds a few frames' worth of entries and nothing is lost.
class LogBatcher : public QObject {
    Q_OBJECT

public:
    struct Entry {
        LogPane pane = LogPane::TestInfo;
        QString html;
        // Clear the pane before this entry.
        bool clear = false;
        // Above 0: a gap entry standing for that many lost entries of the pane (`html` is empty);
        // `clear` is set when one of them cleared the pane.
        int dropped = 0;
    };
    using Batch = std::vector<Entry>;
    // Runs on the owner thread, once per batch.
    using Deliver = std::function<void(const Batch& batch)>;

    // One display frame: the shortest time between two batches of queued entries.
    static constexpr int FRAME_MS = 16;
    // Entries queued at most between two drains: some tens of megabytes of typical entries.
    static constexpr std::size_t MAX_QUEUED = 100000;

    explicit LogBatcher(Deliver deliver, std::size_t max_queued = MAX_QUEUED, QObject* parent = nullptr);

    // Any thread.
    void post(LogPane pane, const QString& html, bool clear);

    // Owner thread: hands over what is queued now, without waiting for the frame. A run's end
    // calls it, so whoever sees the run over sees its whole log.
    void flush() { deliverQueued(nullptr); }

    // Owner thread: the batches handed to the callback so far.
    int batchesDelivered() const { return batches; }

private:
    void drainWhenDue();
    void drainQueued();
    // Delivers what is queued, then `last` when given, as one batch.
    void deliverQueued(const Entry* last);

    struct Gap {
        int dropped = 0;
        bool clear = false;
    };

    Deliver deliver;
    const std::size_t max_queued;
    std::mutex mutex;
    Batch queue;                // guarded by mutex
    std::array<Gap, 2> gaps{};  // per pane; guarded by mutex
    // Set by the entry that asks for a drain, cleared by the drain before it takes the queue.
    std::atomic<bool> drain_asked{false};
    // Owner thread.
    QTimer frame_timer;
    QElapsedTimer since_batch;
    int batches = 0;
};
