/*
 * Computes the totals of a set of records: the overall summary with yields, and tested and passed
 * per slot. Both counting functions walk the list once and take production runs only.
 * RecordSource's default methods run the source's own query without its limit and pass the result
 * to them, so a source only has to supply query().
 */
#include "records/record_summary.h"

#include <QHash>
#include <QMap>

namespace {

QString unitKey(const QString& mac) {
    return mac.trimmed().toUpper();
}

// An empty set gives 0 instead of a division by zero; 3 of 4 gives 75.0.
double percentOf(qint64 part, qint64 whole) {
    return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0;
}

}  // namespace

RecordSummary summarizeRecords(const QVector<TestResult>& records) {
    RecordSummary summary;
    // Per unit: index of its earliest record so far.
    QHash<QString, int> first_of_unit;
    for (int i = 0; i < records.size(); ++i) {
        const TestResult& record = records[i];
        // A golden unit's runs measure the station, not production.
        if (record.run_kind != RunKind::Production) {
            continue;
        }
        ++summary.tested;
        if (record.verdict == Verdict::Pass) {
            ++summary.passed;
        } else {
            ++summary.failed;
        }
        const QString key = unitKey(record.mac);
        if (key.isEmpty()) {
            continue;
        }
        // With one unit listed as 10:05 PASS, then 10:00 FAIL, the index moves from 0 to 1 and the
        // unit does not count as passed first time.
        auto it = first_of_unit.find(key);
        if (it == first_of_unit.end()) {
            first_of_unit.insert(key, i);
        } else if (record.start_utc <= records[it.value()].start_utc) {
            it.value() = i;
        }
    }
    qint64 first_passed = 0;
    for (const int index : qAsConst(first_of_unit)) {
        if (records[index].verdict == Verdict::Pass) {
            ++first_passed;
        }
    }
    summary.units = first_of_unit.size();
    summary.yield_percent = percentOf(summary.passed, summary.tested);
    summary.first_pass_yield_percent = percentOf(first_passed, summary.units);
    return summary;
}

RecordSummary RecordSource::summarize(const RecordFilter& filter) const {
    RecordFilter all = filter;
    // A limit keeps the newest records, which would cut off the early ones that first-pass yield
    // depends on.
    all.limit = 0;
    return summarizeRecords(query(all));
}

QVector<SlotYield> slotYieldsOf(const QVector<TestResult>& records) {
    QMap<QString, SlotYield> by_slot;
    for (const TestResult& record : records) {
        if (record.run_kind != RunKind::Production) {
            continue;
        }
        // A slot's first record creates its zeroed entry; the map's key order gives the order by
        // slot name.
        SlotYield& yield = by_slot[record.slot];
        yield.slot = record.slot;
        ++yield.tested;
        yield.passed += record.verdict == Verdict::Pass ? 1 : 0;
    }
    QVector<SlotYield> yields;
    for (SlotYield& yield : by_slot) {
        yield.yield_percent = percentOf(yield.passed, yield.tested);
        yields.append(yield);
    }
    return yields;
}

QVector<SlotYield> RecordSource::slotYields(const RecordFilter& filter) const {
    RecordFilter all = filter;
    all.limit = 0;
    return slotYieldsOf(query(all));
}
