/*
 * Gathers what is noted about one run into an open record and judges it at the end. begin() opens
 * the record, the note methods write into it, and finish() takes it out and evaluates it. While a
 * channel is open, notes go to that channel instead, and endChannel() judges it and appends it to
 * the run. The open record, the open channel and the end flags are shared between threads, so
 * access to them happens under the mutex.
 */
#include "records/run_recorder.h"

#include <QUuid>

void RunRecorder::begin(const Start& start) {
    TestResult result;
    result.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    result.start_utc = QDateTime::currentDateTimeUtc();
    result.station = start.station;
    result.slot = start.slot;
    result.tool_version = start.tool_version;
    result.firmware_version = start.unit.firmware.trimmed();
    result.mac = start.unit.mac.trimmed();
    result.paired_mac = start.unit.paired_mac.trimmed();
    result.mode = start.mode;
    result.automatic = start.automatic;
    result.parameters = start.parameters;
    result.expected = start.expected;
    // Starts as a pass; the notes can only turn it into an error, and the figures are judged when
    // the run ends.
    result.verdict = Verdict::Pass;
    result.calibration_id = start.correction.calibration_id;
    // The record is built before locking. The end flag and the channel are cleared too, so nothing
    // left from a dropped run counts for this one.
    const std::lock_guard<std::mutex> lock(mutex);
    current = std::move(result);
    limits = start.limits;
    correction = start.correction;
    freq_mhz = start.freq_mhz;
    needs_end = start.needs_end;
    end_seen = false;
    channel.reset();
    started.start();
}

bool RunRecorder::active() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return current.has_value();
}

void RunRecorder::noteError(const QString& reason, bool explains) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (current && channel && !explains) {
        if (channel->result.verdict != Verdict::Error) {
            channel->result.verdict = Verdict::Error;
            channel->result.reason = reason;
        }
        return;
    }
    // An explaining error goes to the run even while a channel is open, and replaces an earlier
    // reason.
    if (current && (explains || current->verdict != Verdict::Error)) {
        current->verdict = Verdict::Error;
        current->reason = reason;
    }
}

void RunRecorder::noteReceived(qint64 received) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (current && channel) {
        channel->result.received = received;
        channel->end_seen = true;
    } else if (current) {
        current->received = received;
        end_seen = true;
    }
}

void RunRecorder::noteEnd() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (channel) {
        channel->end_seen = true;
    } else {
        end_seen = true;
    }
}

// Looks at the run's own verdict; an error noted in a channel does not show here.
bool RunRecorder::failed() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return current && current->verdict == Verdict::Error;
}

void RunRecorder::noteRssi(double dbm) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!current) {
        return;
    }
    // In a sweep the reading belongs to the open channel's frequency, otherwise to the one given
    // at begin().
    const int freq = channel ? channel->result.freq_mhz : freq_mhz;
    const std::optional<double> corrected = correction.corrected(freq, dbm);
    // A calibrated slot judges no reading through a path it has not measured.
    const QString uncalibrated = correction.active() && !corrected
                                     ? QStringLiteral("%1 MHz is not calibrated in this slot").arg(freq)
                                     : QString();
    if (channel) {
        channel->result.rssi_dbm = dbm;
        channel->result.rssi_corrected_dbm = corrected;
        if (!uncalibrated.isEmpty() && channel->result.verdict != Verdict::Error) {
            channel->result.verdict = Verdict::Error;
            channel->result.reason = uncalibrated;
        }
    } else {
        current->rssi_dbm = dbm;
        current->rssi_corrected_dbm = corrected;
        if (!uncalibrated.isEmpty() && current->verdict != Verdict::Error) {
            current->verdict = Verdict::Error;
            current->reason = uncalibrated;
        }
    }
}

void RunRecorder::beginChannel(int channel_index, int freq_mhz) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!current) {
        return;
    }
    OpenChannel open;
    open.result.channel = channel_index;
    open.result.freq_mhz = freq_mhz;
    open.result.expected = current->expected;
    open.result.verdict = Verdict::Pass;
    // Replaces a channel still open without adding it to the run, so endChannel() has to come
    // first.
    channel = open;
}

std::optional<ChannelResult> RunRecorder::endChannel() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!current || !channel) {
        return std::nullopt;
    }
    const ChannelResult result = evaluateChannel(*channel);
    current->channels.append(result);
    channel.reset();
    return result;
}

// Reads current, needs_end and limits without locking. The caller must hold the mutex, which is
// not recursive, and current must be set.
ChannelResult RunRecorder::evaluateChannel(const OpenChannel& open) const {
    // A channel is judged exactly as a run on that one channel would be.
    TestResult single;
    single.mode = current->mode;
    single.expected = open.result.expected;
    single.received = open.result.received;
    single.rssi_dbm = open.result.rssi_dbm;
    single.rssi_corrected_dbm = open.result.rssi_corrected_dbm;
    single.verdict = open.result.verdict;
    single.reason = open.result.reason;
    if (needs_end && !open.end_seen && single.verdict != Verdict::Error) {
        single.verdict = Verdict::Error;
        single.reason = QString::fromLatin1(RecordReason::STOPPED);
    }
    evaluateResult(single, limits);
    ChannelResult result = open.result;
    result.per_percent = single.per_percent;
    result.received_percent = single.received_percent;
    result.verdict = single.verdict;
    result.reason = single.reason;
    return result;
}

std::optional<TestResult> RunRecorder::finish() {
    std::optional<TestResult> result;
    ProductionLimits run_limits;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Must come before the reset and the swap below, since evaluateChannel() needs both the
        // channel and the open record.
        if (current && channel && channel->result.verdict == Verdict::Error) {
            // The channel that failed is kept: it explains the sweep's end. One cut short by a
            // stop or an unplug has no figures worth keeping.
            current->channels.append(evaluateChannel(*channel));
        }
        channel.reset();
        // Leaves current empty, so active() turns false and late notes no longer reach the record.
        result.swap(current);
        run_limits = limits;
        if (result) {
            result->duration_ms = started.elapsed();
            // A sweep is exempt: its end reports were noted in the channels, not in the run's own
            // flag.
            if (result->channels.isEmpty() && needs_end && !end_seen && result->verdict != Verdict::Error) {
                result->verdict = Verdict::Error;
                result->reason = QString::fromLatin1(RecordReason::STOPPED);
            }
        }
    }
    // Evaluated on local copies after the lock is released, so other threads need not wait for it.
    if (result) {
        if (result->channels.isEmpty()) {
            evaluateResult(*result, run_limits);
        } else {
            evaluateSweep(*result, run_limits);
        }
    }
    return result;
}

// Splits at the first colon followed by a space: "A: B: C" gives "A" and "B: C". Without one, the
// whole text is the name and the value is empty.
std::pair<QString, QString> parameterOf(const QString& info_text) {
    const int colon = info_text.indexOf(QLatin1String(": "));
    if (colon < 0) {
        return {info_text, QString()};
    }
    return {info_text.left(colon), info_text.mid(colon + 2)};
}
