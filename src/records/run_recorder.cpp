#include "records/run_recorder.h"

#include <QUuid>

void RunRecorder::begin(const Start& start) {
    TestResult result;
    result.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    result.start_utc = QDateTime::currentDateTimeUtc();
    result.station = start.station;
    result.tool_version = start.tool_version;
    result.firmware_version = start.unit.firmware.trimmed();
    result.mac = start.unit.mac.trimmed();
    result.paired_mac = start.unit.paired_mac.trimmed();
    result.mode = start.mode;
    result.automatic = start.automatic;
    result.parameters = start.parameters;
    result.expected = start.expected;
    result.verdict = Verdict::Pass;
    const std::lock_guard<std::mutex> lock(mutex);
    current = std::move(result);
    limits = start.limits;
    needs_end = start.needs_end;
    end_seen = false;
    started.start();
}

bool RunRecorder::active() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return current.has_value();
}

void RunRecorder::noteError(const QString& reason, bool explains) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (current && (explains || current->verdict != Verdict::Error)) {
        current->verdict = Verdict::Error;
        current->reason = reason;
    }
}

void RunRecorder::noteReceived(qint64 received) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (current) {
        current->received = received;
        end_seen = true;
    }
}

void RunRecorder::noteEnd() {
    const std::lock_guard<std::mutex> lock(mutex);
    end_seen = true;
}

bool RunRecorder::failed() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return current && current->verdict == Verdict::Error;
}

void RunRecorder::noteRssi(int dbm) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (current) {
        current->rssi_dbm = dbm;
    }
}

std::optional<TestResult> RunRecorder::finish() {
    std::optional<TestResult> result;
    ProductionLimits run_limits;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        result.swap(current);
        run_limits = limits;
        if (result) {
            result->duration_ms = started.elapsed();
            if (needs_end && !end_seen && result->verdict != Verdict::Error) {
                result->verdict = Verdict::Error;
                result->reason = QString::fromLatin1(RecordReason::STOPPED);
            }
        }
    }
    if (result) {
        evaluateResult(*result, run_limits);
    }
    return result;
}

std::pair<QString, QString> parameterOf(const QString& info_text) {
    const int colon = info_text.indexOf(QLatin1String(": "));
    if (colon < 0) {
        return {info_text, QString()};
    }
    return {info_text.left(colon), info_text.mid(colon + 2)};
}
