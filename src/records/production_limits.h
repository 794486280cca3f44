#pragma once

#include <QString>

#include "records/test_result.h"

// Pass limits of the production records. A receive test fails on its limit; a transmit,
// carrier or hop run passes when every command succeeded.
struct ProductionLimits {
    // Bluetooth receiver: packet error rate above this fails (the receiver sensitivity criterion).
    double bt_rx_per_max_percent = 30.8;
    // RSSI window of a receive test that read one, inclusive.
    int rssi_min_dbm = -100;
    int rssi_max_dbm = 0;
    // 2.4G receive: received share of the target below this fails.
    double rf24g_rx_min_percent = 90.0;
};

// The failure texts a run's record carries; stored in English whatever the interface language,
// so records of every station read alike.
namespace RecordReason {
inline constexpr const char* SEND_FAILED = "Send failed!";
inline constexpr const char* REPLY_FAILED = "Reply failed!";
inline constexpr const char* NO_REPLY = "No reply for timeout!";
inline constexpr const char* DEVICE_LOST = "Device lost connection!";
inline constexpr const char* STOPPED = "Stopped before the end of the test";
inline constexpr const char* NO_COUNT = "No receive count read";
}  // namespace RecordReason

// Fills in the derived figures (PER %, received %) from the counts, then the verdict and its
// reason. A result that already carries an error (its reason set with verdict ERROR) stays one.
void evaluateResult(TestResult& result, const ProductionLimits& limits);

// A channel sweep's totals and verdict from its evaluated channels: the received and expected
// packets of all channels with their PER or received share, the weakest RSSI, and the verdict of
// the worst channel with its frequency before the reason, "2440 MHz: PER 41.2 % > 30.8 %". The
// worst is an erred channel before a failed one, then the failure furthest past its limit (a
// packet figure before an RSSI). An error of the run itself (a stop, a lost adapter) stays the
// verdict.
void evaluateSweep(TestResult& result, const ProductionLimits& limits);

// Packet error rate of a receiver that counted `received` of `expected` (> 0) packets; more
// packets than the reference sent (a neighbour on the channel) is no error rate.
double packetErrorRatePercent(qint64 received, qint64 expected);

// "34.1": one decimal, as the log and the results table show percentages.
QString percentText(double percent);
// A limit as set, with at least one decimal: "30.8", "3.15", "90.0".
QString limitText(double limit);
// An RSSI reading as the log shows it: "-100.25", "-52.00".
QString rssiText(double dbm);
