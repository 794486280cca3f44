#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>

#include "res/palette.h"
#include "rf_test/engine/rf_test_ctrl.h"
#include "rf_test/engine/test_params.h"
#include "rf_test/protocol/rf24g_command.h"

// The 2.4 GHz test controller: carrier, hop, transmit and receive tests sent as 2.4G test
// commands: the sequences, steps, waits, start and stop. Its parameters are a value (`params`);
// the panel (rf24g_panel.h) shows and edits them on the RF test page, a test plan sets them in
// the headless runner.
//
// Two waits of a worker can be ended or held from the host's thread:
// - the end wait of a counted transmit run ends when tx_wait_flag is cleared;
// - the receive countdown ends when rx_wait_flag is cleared and holds while stop_ask is set.
// Both flags are set when their run starts, before its first command, so a stop that comes
// while the first commands are still being sent is not undone by the worker.
class Rf24gRfTest : public RfTestCtrl {
    Q_OBJECT

public:
    // Also the index of the mode tab.
    static constexpr int RF_24G_CARRIER_MODE = Rf24gParams::CARRIER_MODE;
    static constexpr int RF_24G_HOP_MODE = Rf24gParams::HOP_MODE;
    static constexpr int RF_24G_TX_MODE = Rf24gParams::TX_MODE;
    static constexpr int RF_24G_RX_MODE = Rf24gParams::RX_MODE;

    explicit Rf24gRfTest(RfTestHost& host);
    ~Rf24gRfTest() override;

    // --- engine ---
    void dealStopAskCallBack(bool ret) override;

    // --- channel sweep ---
    ChannelBand band() const override { return ChannelBand::Rf24g; }
    bool sweepable() const override {
        return params.rf_mode == RF_24G_TX_MODE || params.rf_mode == RF_24G_RX_MODE;
    }
    bool sweepHasOwnLength() const override {
        return params.rf_mode == RF_24G_RX_MODE || (params.rf_mode == RF_24G_TX_MODE && params.tx_count > 0);
    }
    // The receive run, a counted transmit run and a sweep.
    bool stopAsks() const override;

    // The received share of the target: "50 %", "0.7000000000000001 %", "0 %".
    static QString getRxPercentStr(int count, int target);
    // Colour of `left` whole seconds of a countdown of `total_s` seconds: green to red.
    static Palette::Rgb getRxWaitColor(int left, double total_s);

    // The test parameters (list positions, see Rf24gCommand): written on the host's thread, read
    // by the workers.
    Rf24gParams params = Rf24gParams::defaults();

    Rf24gCommand rf24g_cmd;

    // The end wait of a counted transmit run goes on.
    std::atomic<bool> tx_wait_flag{false};
    // The receive countdown goes on.
    std::atomic<bool> rx_wait_flag{false};
    // The stop question is open; the receive countdown holds meanwhile.
    std::atomic<bool> stop_ask{false};

protected:
    void runRfTest() override;
    void autoRfTest() override;
    void handStopPress() override;
    void endTestOnAir() override;
    const char* handWorkerName() const override { return "rf_24g_test"; }
    const char* autoWorkerName() const override { return "rf_24g_auto_test"; }
    void onAutoStopPress() override;
    void onStopTest() override;
    void onStopWorker() override;
    QString recordMode() const override;
    QVector<std::pair<QString, QString>> recordParameters() const override;
    std::optional<qint64> recordExpected() const override;
    bool recordNeedsEnd() const override { return params.rf_mode == RF_24G_TX_MODE && params.tx_count > 0; }

private:
    // --- steps and sequences ---
    bool carrierTest(bool no_stop = false);
    bool hopTest(bool no_stop = false);
    bool txTest(bool no_stop = false);
    bool rxTest(bool no_stop = false);
    // The transmit or receive test on every channel of the sweep.
    bool sweepTest(bool no_stop = false);
    // One channel of a sweep: the one-channel test's commands and wait, then its end; false when
    // a stop cut it short.
    bool rxSweepChannel(bool first);
    bool txSweepChannel(bool first);
    bool setStart(bool first);
    bool setCarrier();
    bool setHop();
    bool setTx();
    bool setRx();
    bool setEnd(bool rx);
    // The end report of a counted transmission within `wait_ms`; `cut` tells a wait ended by a
    // stop from one that timed out.
    bool waitEnd(int wait_ms, bool* cut = nullptr);
    bool setRxWait();
    void sendWaitUpdate(const QString& text);

    // Sends a built frame and checks its echo; a refused build sends and logs nothing.
    int exchange(const std::pair<bool, QByteArray>& built, const CommandLog& log);
    // The test information pane leaves out Start, Rx and End of a quiet receive run.
    bool quietRx() const { return params.rf_mode == RF_24G_RX_MODE && params.rx_only_info; }
};
