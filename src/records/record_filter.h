#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "records/test_result.h"

// What the results view asks of the records store. Every unset member matches everything.
struct RecordFilter {
    QDateTime from_utc;  // start time >= from (invalid: no lower bound)
    QDateTime to_utc;    // start time < to (invalid: no upper bound)
    std::optional<Verdict> verdict;
    QString mode;      // a TestModeId; empty: every mode
    QString mac_text;  // part of the MAC, case-insensitive; empty: every MAC
    // The station's slot, exactly; "" picks the records of single-unit runs. None: every slot.
    std::optional<QString> slot;
    int limit = 0;  // at most this many of the newest records; 0: all
};

// The summary line of a filtered set of records.
struct RecordSummary {
    qint64 tested = 0;
    qint64 passed = 0;
    qint64 failed = 0;                    // FAIL and ERROR
    double yield_percent = 0;             // passed / tested
    qint64 units = 0;                     // distinct MACs
    double first_pass_yield_percent = 0;  // units whose first record passed / units
};

// One slot's share of a set of records; a slot behind the others points at its fixture.
struct SlotYield {
    QString slot;  // "" for single-unit runs
    qint64 tested = 0;
    qint64 passed = 0;
    double yield_percent = 0;
};

// Where records are read from: the records store, or a fixed list in tests.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // The records that match, newest first.
    virtual QVector<TestResult> query(const RecordFilter& filter) const = 0;
    // The summary of every record that matches (the filter's limit does not apply). By
    // default from the records themselves; a database counts them where they are.
    virtual RecordSummary summarize(const RecordFilter& filter) const;
    // Tested and passed per slot of every record that matches, by slot name. By default from the
    // records themselves; a database counts them where they are.
    virtual QVector<SlotYield> slotYields(const RecordFilter& filter) const;
};
