#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>

#include "rf_test/engine/rf_test_ctrl.h"
#include "rf_test/engine/test_params.h"
#include "rf_test/protocol/hci_debug_constant_tone_v1.h"
#include "rf_test/protocol/hci_debug_read_rssi.h"
#include "rf_test/protocol/hci_le_end.h"
#include "rf_test/protocol/hci_le_rx_v2.h"
#include "rf_test/protocol/hci_le_tx_v2.h"
#include "rf_test/protocol/hci_reset.h"
#include "rf_test/protocol/hci_tx_packet_count.h"
#include "rf_test/protocol/hci_tx_power.h"

// The Bluetooth LE test controller: transmitter, receiver and carrier tests through HCI
// commands wrapped in vendor frames.
//
// It runs the command sequences on the core's worker, the stop commands and Read Rx Cnt on the
// host's thread. Its parameters are a value (`params`); the panel (bluetooth_rf_panel.h) shows
// and edits them on the RF test page, a test plan sets them in the headless runner.
//
// Choices left open by the run rules, kept by the core (rf_test_ctrl.h):
// - Yes to the stop question of a counted transmit run starts no further repetition: the worker
//   cuts its end wait short and ends the burst on air with LE Test End;
// - a start while an older worker still runs (an automatic worker finishing a sequence) tells
//   the old worker to stop and starts the new one once it has returned;
// - stop commands and Read Rx Cnt of the host's thread run after the sequence that holds the
//   adapter (runAfterSequence), in both modes;
// - every step builds its own command object, so no two threads ever share one;
// - a test-over signal in automatic mode also ends the automatic worker (setStopTest);
// - the automatic-open loop pauses AUTO_OPEN_POLL_MS between enumerations.
class BluetoothRfTest : public RfTestCtrl {
    Q_OBJECT

public:
    // Test modes, also the indexes of the mode tab.
    static constexpr int BLUETOOTH_TX_MODE = BluetoothParams::TX_MODE;
    static constexpr int BLUETOOTH_RX_MODE = BluetoothParams::RX_MODE;
    static constexpr int BLUETOOTH_CARRIER_MODE = BluetoothParams::CARRIER_MODE;

    explicit BluetoothRfTest(RfTestHost& host);
    ~BluetoothRfTest() override;

    // --- host's thread ---
    void dealStopAskCallBack(bool ret) override;
    // Slot of "Read Rx Cnt": the count (and RSSI), then the receiver restarted; the run stays on.
    void readRxCntBtClicked();

    // --- sequences, on the thread that has the adapter ---
    void txKeepSendTest(bool no_stop = false);
    void txAutoOverTest(bool no_stop = false);
    bool rxTest(bool first = true, bool no_stop = false);
    bool readRxCount();
    void carrierTest(bool no_stop = false);
    // The receiver or transmitter test on every channel of the sweep.
    void sweepTest(bool no_stop = false);

    // --- command steps: one send and one reply each, logged; true for CMD_OK ---
    bool setReset(bool first);
    bool setPower();
    bool setPacketCount();
    bool setLeTx();
    bool setLeRx();
    bool setCarrier();
    // True when LE Test End was sent; a missing or bad reply is only logged.
    bool setLeEnd();
    bool setReadRssi();
    // Waits for the LE Test End event the adapter sends by itself after a counted transmission.
    bool checkLeEnd();
    // One reply within `wait_ms`, cut short when tx_repeat is cleared: (result code, "Rx Count: "
    // text on success).
    std::pair<int, QString> readAndCheckLenEndReport(int wait_ms);
    // Longest wait for the end of a counted transmission with the PHY and length set in le_tx.
    qint64 leEndWaitMs() const;

    // --- channel sweep ---
    ChannelBand band() const override { return ChannelBand::Bluetooth; }
    bool sweepable() const override {
        return params.rf_mode == BLUETOOTH_TX_MODE || params.rf_mode == BLUETOOTH_RX_MODE;
    }
    bool sweepHasOwnLength() const override { return isCountedTx(); }
    bool stopAsks() const override { return isCountedTx() || sweepSelected(); }

    // The test parameters: written on the host's thread, read by the workers.
    BluetoothParams params = BluetoothParams::defaults();

    // The repetitions of a counted transmit run go on; cleared by Yes to the stop question.
    std::atomic<bool> tx_repeat{false};

protected:
    void runRfTest() override;
    void autoRfTest() override;
    void handStopPress() override;
    void endTestOnAir() override;
    void onStartRun() override { tx_repeat = true; }
    // The unit's counted burst is cut short; the worker ends it with LE Test End.
    void onAutoStopPress() override { tx_repeat = false; }
    const char* handWorkerName() const override { return "bluetooth_rf_test"; }
    const char* autoWorkerName() const override { return "bluetooth_rf_auto_test"; }
    QString recordMode() const override;
    QVector<std::pair<QString, QString>> recordParameters() const override;
    std::optional<qint64> recordExpected() const override;
    int recordFreqMhz() const override;
    bool recordNeedsEnd() const override { return isCountedTx(); }
    // A sweep reads each channel's count itself.
    bool recordEndsWithSequence() const override { return params.rf_mode != BLUETOOTH_RX_MODE || sweepRun(); }

private:
    // Sends `cmd` and unwraps its reply: CMD_OK with the event in `event` (not yet checked by
    // the command), or the failure code. The unwrapped bytes go to the communication pane.
    int hciExchange(const HciCommand& cmd, const CommandLog& log, QByteArray& event);
    // A step whose reply must equal the command's expected event.
    int hciStep(const HciCommand& cmd, const CommandLog& log);
    // Unwraps and checks an LE Test End reply; logs the unwrapped bytes.
    std::pair<int, QString> checkLeEndReply(const QByteArray& reply);
    // The LE Transmitter Test command of the current parameters.
    HciLeTxV2 leTxCommand() const;
    // The other commands of the current parameters, for the steps and the run's record alike.
    HciLeRxV2 leRxCommand() const;
    HciDebugConstantToneV1 carrierCommand() const;
    // The power of the current mode (carrier or transmitter).
    HciTxPower txPowerCommand() const;
    // One channel of a sweep: the one-channel test's commands, then its count or its end; false
    // when a stop cut it short.
    bool rxSweepChannel(bool first);
    bool txSweepChannel(bool first);
    // The quiet receive log is on for the steps of an RX run.
    bool quietRx() const;
    bool isCountedTx() const { return params.isCountedTx(); }
    // Host-thread commands: after the sequence that holds the adapter; dropped when the run has
    // ended meanwhile.
    void runWhileRunOn(std::function<void()> action);
};
