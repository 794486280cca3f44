#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <optional>
#include <utility>

#include "records/calibration.h"

// One finished test run as the engines report it: who, what, with which parameters, what was
// measured and the verdict. A plain value: copied between threads, never shared.
enum class Verdict { Pass, Fail, Error };

// Stable names of the test modes, as stored in the records and in test plans.
namespace TestModeId {
inline constexpr const char* BT_TX = "bt_tx";
inline constexpr const char* BT_RX = "bt_rx";
inline constexpr const char* BT_CARRIER = "bt_carrier";
inline constexpr const char* RF24G_CARRIER = "24g_carrier";
inline constexpr const char* RF24G_HOP = "24g_hop";
inline constexpr const char* RF24G_TX = "24g_tx";
inline constexpr const char* RF24G_RX = "24g_rx";
}  // namespace TestModeId

// One channel of a channel sweep: where it was, what was measured there and its verdict.
struct ChannelResult {
    int channel = 0;   // the channel index the test commands carried
    int freq_mhz = 0;  // its frequency
    std::optional<qint64> received;
    std::optional<qint64> expected;
    std::optional<double> per_percent;
    std::optional<double> received_percent;
    std::optional<double> rssi_dbm;  // as read: the adapter's quarter-dB resolution
    // The reading through the slot's calibrated path: what the limits judge when it is set.
    std::optional<double> rssi_corrected_dbm;
    Verdict verdict = Verdict::Error;
    QString reason;  // why it failed or erred; empty on PASS
};

struct TestResult {
    QString id;           // unique record id (UUID without braces): sending a record twice is a no-op
    QDateTime start_utc;  // UTC, millisecond precision
    qint64 duration_ms = 0;
    QString station;  // station name, the host name unless set
    QString tool_version;
    QString firmware_version;
    QString mac;
    QString paired_mac;
    QString slot;            // the station's test place of the unit; empty: a single-unit run
    QString mode;            // a TestModeId
    bool automatic = false;  // automatic mode (a plugged unit) or a hand run
    // Every parameter of the run in the order the panel shows them: (name, value as text).
    QVector<std::pair<QString, QString>> parameters;
    // Measured values; empty where the mode measures nothing of the kind.
    std::optional<qint64> received;          // packets received
    std::optional<qint64> expected;          // packets expected (receive tests)
    std::optional<double> per_percent;       // Bluetooth receiver packet error rate
    std::optional<double> received_percent;  // 2.4G receive share of the target
    std::optional<double> rssi_dbm;          // as read: the adapter's quarter-dB resolution
    // Through the slot's calibrated path (a sweep: the weakest channel): what the limits judge.
    std::optional<double> rssi_corrected_dbm;
    Verdict verdict = Verdict::Error;
    QString reason;  // why it failed or erred; empty on PASS
    // A production unit, or a golden unit's calibration or check (left out of yield).
    RunKind run_kind = RunKind::Production;
    // The calibration the readings were corrected with (a calibration run: its own); empty: none.
    QString calibration_id;
    // A golden unit's run: the calibration or check it made, stored with the record.
    std::optional<Calibration> calibration;
    // A channel sweep: one entry per channel in the order they were tested (the record's verdict
    // is the worst of them). Empty for a test on one channel.
    QVector<ChannelResult> channels;
};

Q_DECLARE_METATYPE(ChannelResult)
Q_DECLARE_METATYPE(TestResult)

// The RSSI the limits judge: through the calibrated path when there is one, else as read.
template <typename Figures>
std::optional<double> judgedRssi(const Figures& f) {
    return f.rssi_corrected_dbm ? f.rssi_corrected_dbm : f.rssi_dbm;
}

// "PASS", "FAIL", "ERROR": how verdicts are stored and exported.
QString verdictName(Verdict verdict);
// The verdict of a stored name; nothing for an unknown name.
std::optional<Verdict> verdictFromName(const QString& name);
