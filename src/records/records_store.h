#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "records/record_filter.h"
#include "records/store_options.h"
#include "records/test_result.h"

// Keeps every finished test run. Records are written to a local SQLite file on a thread of the
// store's own (one transaction each, so a crash loses at most the record being written) and, when
// a line server is set, forwarded from that file to PostgreSQL on a second thread, so a slow or
// absent network never delays the local write. Signals are delivered in the thread the store
// lives in.
class RecordsStore : public QObject, public RecordSource {
    Q_OBJECT

public:
    explicit RecordsStore(QObject* parent = nullptr);
    // Writes what is still queued (bounded in time) and stops both threads.
    ~RecordsStore() override;
    RecordsStore(const RecordsStore&) = delete;
    RecordsStore& operator=(const RecordsStore&) = delete;

    // Creates or migrates the local file. Refuses, and leaves untouched, a file that is not a
    // records database or has a newer schema than this program knows.
    bool open(const StoreOptions& options, QString* error);
    bool isOpen() const { return opened; }
    QString path() const { return options.sqlite_path; }

    // Any thread; never blocks on disk or network. A record without an id gets a new one; a
    // record whose id is already stored is the same record and is not stored twice.
    void add(const TestResult& result);

    // Newest first (ties in the order they were stored), read on the calling thread.
    QVector<TestResult> query(const RecordFilter& filter) const override;
    RecordSummary summarize(const RecordFilter& filter) const override;
    QVector<SlotYield> slotYields(const RecordFilter& filter) const override;
    // The calibrations and checks of a station's slot, newest first, with their channels.
    QVector<Calibration> calibrations(const QString& station, const QString& slot, int limit) const;
    // Production units (distinct MACs) tested in a station's slot since `from`.
    int productionUnitsSince(const QString& station, const QString& slot, const QDateTime& from) const;
    // Records of this MAC (case-insensitive) stored or still queued.
    int countForMac(const QString& mac) const;
    // Queued for the local file, not yet written.
    int pendingCount() const;
    // Written locally, not yet committed on the server; 0 without a server.
    int unsentCount() const;
    // True once nothing is pending or unsent; false when `timeout_ms` passed first.
    bool waitIdle(int timeout_ms);
    // True once nothing is pending (forwarding aside); false when `timeout_ms` passed first.
    bool waitWritten(int timeout_ms);

    // The schema version this program writes.
    static int schemaVersion();

signals:
    // After the record is committed to the local file.
    void recordAdded(const TestResult& result);
    // The local file cannot be written: records stay queued in memory and are retried. Once per
    // episode.
    void writeFailed(const QString& detail);
    void writeRecovered();
    // On every change, and once when first known.
    void serverReachable(bool reachable);

private:
    void writerLoop();
    void forwarderLoop();
    void notifyIdleWaiters();
    // Emits in the store's own thread, so receivers and QSignalSpy never race the workers.
    void post(std::function<void()> emitter);

    StoreOptions options;

    // Guards queue and the flags below; never held during disk or network work.
    mutable std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<TestResult> queue;
    bool stopping = false;
    // Serialises a local commit with its removal from the queue, so countForMac never sees a
    // record both stored and queued, or neither.
    mutable std::mutex commit_mutex;

    std::atomic<int> unsent{0};
    std::mutex forward_mutex;
    std::condition_variable forward_cv;
    bool forward_wake = false;

    std::mutex idle_mutex;
    std::condition_variable idle_cv;

    std::atomic<bool> forwarder_stop{false};
    std::atomic<bool> opened{false};

    std::thread writer;
    std::thread forwarder;
};
