/*
 * Collects log entries under a mutex and passes them in batches to a callback on the owner thread.
 * Writers on other threads ask for a drain through the owner's event loop. Drains, flushes and the
 * owner's own entries all end in deliverQueued, which empties the queue and the gaps together.
 */
#include "rf_test/engine/log_batcher.h"

#include <QThread>
#include <utility>

namespace {

std::size_t paneIndex(LogPane pane) {
    return pane == LogPane::TestInfo ? 0 : 1;
}

}  // namespace

LogBatcher::LogBatcher(Deliver deliver_, std::size_t max_queued_, QObject* parent)
    : QObject(parent), deliver(std::move(deliver_)), max_queued(max_queued_), frame_timer(this) {
    frame_timer.setSingleShot(true);
    connect(&frame_timer, &QTimer::timeout, this, &LogBatcher::drainQueued);
}

void LogBatcher::post(LogPane pane, const QString& html, bool clear) {
    if (QThread::currentThread() == thread()) {
        const Entry entry{pane, html, clear, 0};
        deliverQueued(&entry);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.size() < max_queued) {
            queue.push_back(Entry{pane, html, clear, 0});
        } else {
            Gap& gap = gaps[paneIndex(pane)];
            ++gap.dropped;
            gap.clear = gap.clear || clear;
        }
    }
    // The exchange returns the old value, so of five entries posted before a drain only the first
    // queues a call.
    if (!drain_asked.exchange(true)) {
        QMetaObject::invokeMethod(this, &LogBatcher::drainWhenDue, Qt::QueuedConnection);
    }
}

void LogBatcher::drainWhenDue() {
    if (since_batch.isValid()) {
        // With the last batch 10 ms ago the timer runs for 6 ms; after 20 ms the result is -4 and
        // the drain runs now.
        const qint64 left_ms = FRAME_MS - since_batch.elapsed();
        if (left_ms > 0) {
            frame_timer.start(static_cast<int>(left_ms));
            return;
        }
    }
    drainQueued();
}

void LogBatcher::drainQueued() {
    // Cleared before the queue is taken: an entry queued after the take asks for the next drain.
    drain_asked.store(false);
    deliverQueued(nullptr);
}

void LogBatcher::deliverQueued(const Entry* last) {
    Batch batch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The swap keeps the lock short: the callback runs without it, so writers can queue
        // meanwhile.
        batch.swap(queue);
        // Entries are only dropped while the queue is full, so every gap follows what was kept.
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            if (gaps[i].dropped > 0) {
                batch.push_back(Entry{i == 0 ? LogPane::TestInfo : LogPane::Communication, QString(),
                                      gaps[i].clear, gaps[i].dropped});
                gaps[i] = Gap();
            }
        }
    }
    if (last != nullptr) {
        batch.push_back(*last);
    }
    // A drain that finds everything already flushed makes no callback and leaves the frame clock
    // alone.
    if (batch.empty()) {
        return;
    }
    since_batch.start();
    ++batches;
    if (deliver) {
        deliver(batch);
    }
}
