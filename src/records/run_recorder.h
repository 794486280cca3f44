#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVector>
#include <mutex>
#include <optional>
#include <utility>

#include "records/production_limits.h"
#include "records/test_result.h"

// The adapter a run tests, as its identification reported it.
struct UnitIdentity {
    QString firmware;
    QString mac;
    QString paired_mac;
};

// Collects the facts of one run while its commands go out (from the worker and from the GUI
// thread's stop commands) and turns them into a record when the run ends. Thread-safe; the
// limits and parameters are copied when the run begins.
class RunRecorder {
public:
    struct Start {
        QString mode;  // a TestModeId
        bool automatic = false;
        QVector<std::pair<QString, QString>> parameters;
        std::optional<qint64> expected;  // packets a receive test expects
        // A counted transmission counts only with its end report: ended without it, it is an
        // error. (A receive test without its count is one by its figures.)
        bool needs_end = false;
        UnitIdentity unit;
        ProductionLimits limits;
        QString station;
        QString slot;  // the station's test place; empty: a single-unit run
        QString tool_version;
        // The slot's calibrated path: RSSI readings are judged through it.
        RssiCorrection correction;
        // The frequency of a run on one channel that reads an RSSI; 0: none.
        int freq_mhz = 0;
    };

    // Starts a record; a record still open is dropped (its run never ended).
    void begin(const Start& start);
    bool active() const;
    // The first error of a run decides its verdict; later ones add nothing, unless `explains`
    // (a lost adapter explains the failed commands before it was noticed).
    void noteError(const QString& reason, bool explains = false);
    // A received count is also the run's end report.
    void noteReceived(qint64 received);
    void noteEnd();
    void noteRssi(double dbm);
    // An error was noted in the open run.
    bool failed() const;

    // A channel sweep: the notes between beginChannel and endChannel are that channel's. Each
    // channel gets its own verdict; the run's is the worst of them.
    void beginChannel(int channel, int freq_mhz);
    // Evaluates the open channel, adds it to the run and gives it back (nothing when none is open).
    std::optional<ChannelResult> endChannel();
    // Ends the run: its evaluated record, or nothing when no run was recording.
    std::optional<TestResult> finish();

private:
    // What the notes of one channel gather while it runs.
    struct OpenChannel {
        ChannelResult result;
        bool end_seen = false;
    };
    ChannelResult evaluateChannel(const OpenChannel& open) const;

    mutable std::mutex mutex;
    std::optional<TestResult> current;
    std::optional<OpenChannel> channel;
    ProductionLimits limits;
    RssiCorrection correction;
    int freq_mhz = 0;
    QElapsedTimer started;
    bool needs_end = false;
    bool end_seen = false;
};

// ("Frequency", "2402 MHz") from the log's parameter text "Frequency: 2402 MHz".
std::pair<QString, QString> parameterOf(const QString& info_text);
