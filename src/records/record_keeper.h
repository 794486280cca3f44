#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "records/store_options.h"
#include "records/test_result.h"

class RecordsStore;

// A record as the keeper took it: its id and, for a unit of automatic mode, its retest number
// (how many records of its MAC were kept before it; 0 for a first test or a unit without MAC).
struct KeptRecord {
    QString id;
    std::optional<int> retest;
};

// Where every finished run of any host (the RF test page, the headless runner) goes: owns the
// records store, opened from the store options, and numbers the runs of automatic units before
// they are stored. Core only: no widget depends on it or is used by it.
class RecordKeeper {
public:
    RecordKeeper();
    // The store writes what is still queued (bounded in time) before it goes.
    ~RecordKeeper();
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    // Opens (creates, migrates) the records file and starts forwarding to the line server when
    // one is set; false with the reason in `error`.
    bool open(const StoreOptions& options, QString* error);
    bool isOpen() const;

    // Runs with the numbered record before the store has it, so whatever waits for the store's
    // recordAdded of that id knows of it first.
    using BeforeStore = std::function<void(const TestResult& record, int retest)>;
    // Any thread; never waits on the disk beyond the count of a unit's earlier records. A record
    // without an id gets one. `before_store` runs for a record of an automatic unit only.
    KeptRecord keep(const TestResult& result, const BeforeStore& before_store = {});

    // Any thread: true once every kept record is in the file; false when `timeout_ms` passed first.
    bool waitWritten(int timeout_ms);
    // Any thread: true once every kept record is in the file and, with a line server, on it.
    bool waitIdle(int timeout_ms);

    RecordsStore& store() { return *records_store; }
    const RecordsStore& store() const { return *records_store; }

private:
    std::unique_ptr<RecordsStore> records_store;
    // A count and the add it numbers are one step, so two runs of one unit finished on two
    // threads at once get two numbers.
    std::mutex numbering_mutex;
};
