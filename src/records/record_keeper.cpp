#include "records/record_keeper.h"

#include <QUuid>

#include "records/records_store.h"

RecordKeeper::RecordKeeper() : records_store(std::make_unique<RecordsStore>()) {}

RecordKeeper::~RecordKeeper() = default;

bool RecordKeeper::open(const StoreOptions& options, QString* error) {
    return records_store->open(options, error);
}

bool RecordKeeper::isOpen() const {
    return records_store->isOpen();
}

KeptRecord RecordKeeper::keep(const TestResult& result, const BeforeStore& before_store) {
    TestResult record = result;
    if (record.id.isEmpty()) {
        // The caller finds its record by the id the store reports back.
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    if (record.calibration) {
        record.calibration->record_id = record.id;
    }
    KeptRecord kept{record.id, std::nullopt};
    if (!record.automatic) {
        records_store->add(record);
        return kept;
    }
    const std::lock_guard<std::mutex> lock(numbering_mutex);
    // Counted before the record is added: a unit seen n times before is its n-th retest.
    kept.retest = record.mac.isEmpty() ? 0 : records_store->countForMac(record.mac);
    if (before_store) {
        before_store(record, *kept.retest);
    }
    records_store->add(record);
    return kept;
}

bool RecordKeeper::waitWritten(int timeout_ms) {
    return records_store->waitWritten(timeout_ms);
}

bool RecordKeeper::waitIdle(int timeout_ms) {
    return records_store->waitIdle(timeout_ms);
}
