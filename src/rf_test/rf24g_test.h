#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>

#include "rf_test/rf24g_command.h"
#include "rf_test/rf_test_ctrl.h"

class CheckBinding;
class ComboBinding;
class NumberEditBinding;
class TabBinding;

// The 2.4 GHz test controller: carrier, hop, transmit and receive tests sent as 2.4G test
// commands. The engine half (sequences, steps, waits, start and stop) is in rf24g_test.cpp, the
// panel half (widgets, validation, enabling, looks) in rf24g_panel.cpp.
//
// Two waits of a worker can be ended or held from the GUI thread:
// - the end wait of a counted transmit run ends when tx_wait_flag is cleared;
// - the receive countdown ends when rx_wait_flag is cleared and holds while stop_ask is set.
// Both flags are set when their run starts, before its first command, so a stop that comes
// while the first commands are still being sent is not undone by the worker.
class Rf24gRfTest : public RfTestCtrl {
    Q_OBJECT

public:
    // Also the index of the mode tab.
    static constexpr int RF_24G_CARRIER_MODE = 0;
    static constexpr int RF_24G_HOP_MODE = 1;
    static constexpr int RF_24G_TX_MODE = 2;
    static constexpr int RF_24G_RX_MODE = 3;

    explicit Rf24gRfTest(RfTestDlg& face);
    ~Rf24gRfTest() override;

    // --- panel (GUI thread) ---
    void initData() override;
    void setFaceConfigView() override;
    void reflashView() override;
    void setStartEnable(bool en) override;
    void setStartBtEnable(bool en);
    void reflashRf24gHopTimeCbxEnable();
    void reflashRf24gTxWaitEnable();
    void setCarrierEnable(bool en);
    void setHopEnable(bool en);
    void setTxEnable(bool en);
    void setRxEnable(bool en);

    // --- engine ---
    void dealStopAskCallBack(bool ret) override;

    // --- channel sweep ---
    ChannelBand band() const override { return ChannelBand::Rf24g; }
    bool sweepable() const override { return rf_mode == RF_24G_TX_MODE || rf_mode == RF_24G_RX_MODE; }
    bool sweepHasOwnLength() const override {
        return rf_mode == RF_24G_RX_MODE || (rf_mode == RF_24G_TX_MODE && tx_count > 0);
    }

    // The received share of the target: "50 %", "0.7000000000000001 %", "0 %".
    static QString getRxPercentStr(int count, int target);
    // Colour of `left` whole seconds of a countdown of `total_s` seconds: green to red.
    static QColor getRxWaitColor(int left, double total_s);

    // Test parameters (list positions, see Rf24gCommand), shown and stored by the panel.
    int rf_mode = RF_24G_CARRIER_MODE;
    int carrier_channel = 0;
    int carrier_pow = 0;
    int hop_min_channel = 0;
    int hop_max_channel = Rf24gCommand::CHANNEL_MAX;
    int hop_pow = 0;
    int hop_phy = 0;
    int hop_time = 0;      // index of the items 1 s .. 10 s
    int hop_tx_count = 0;  // 0: hop by time
    int tx_channel = 0;
    int tx_pow = 0;
    int tx_phy = 0;
    int tx_count = 0;  // 0: keep sending
    int tx_wait = 10;  // s, longest wait for the end of a counted run
    int rx_channel = 0;
    int rx_phy = 0;
    int rx_wait = 5;  // s, length of a receive run
    int rx_count = 1000;
    bool rx_only_info = true;  // quiet receive log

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
    void reflashStartBtView() override;
    void reflashEnable() override;
    void emitTestOver() override;
    const char* handWorkerName() const override { return "rf_24g_test"; }
    const char* autoWorkerName() const override { return "rf_24g_auto_test"; }
    void onAutoStopPress() override;
    void onStopTest() override;
    void onStopWorker() override;
    QString recordMode() const override;
    QVector<std::pair<QString, QString>> recordParameters() const override;
    std::optional<qint64> recordExpected() const override;
    bool recordNeedsEnd() const override { return rf_mode == RF_24G_TX_MODE && tx_count > 0; }
    QWidget* sweptChannelBox() const override;

private:
    // --- engine (rf24g_test.cpp) ---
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
    // The runs whose hand stop press asks the stop question first.
    bool stopAsks() const;

    bool setStart(bool first);
    bool setCarrier();
    bool setHop();
    bool setTx();
    bool setRx();
    bool setEnd(bool rx);
    bool waitEnd(int wait_ms);
    bool setRxWait();
    void sendWaitUpdate(const QString& text);

    // Sends a built frame and checks its echo; a refused build sends and logs nothing.
    int exchange(const std::pair<bool, QByteArray>& built, const CommandLog& log);
    // The test information pane leaves out Start, Rx and End of a quiet receive run.
    bool quietRx() const { return rf_mode == RF_24G_RX_MODE && rx_only_info; }

    // --- panel (rf24g_panel.cpp) ---
    void replaceComboBoxes();
    void createBindings();

    std::unique_ptr<TabBinding> mode_binding;
    std::unique_ptr<ComboBinding> carrier_channel_binding;
    std::unique_ptr<ComboBinding> carrier_pow_binding;
    std::unique_ptr<ComboBinding> hop_min_channel_binding;
    std::unique_ptr<ComboBinding> hop_max_channel_binding;
    std::unique_ptr<ComboBinding> hop_pow_binding;
    std::unique_ptr<ComboBinding> hop_phy_binding;
    std::unique_ptr<ComboBinding> hop_time_binding;
    std::unique_ptr<NumberEditBinding> hop_tx_count_binding;
    std::unique_ptr<ComboBinding> tx_channel_binding;
    std::unique_ptr<ComboBinding> tx_pow_binding;
    std::unique_ptr<ComboBinding> tx_phy_binding;
    std::unique_ptr<NumberEditBinding> tx_count_binding;
    std::unique_ptr<NumberEditBinding> tx_wait_binding;
    std::unique_ptr<ComboBinding> rx_channel_binding;
    std::unique_ptr<ComboBinding> rx_phy_binding;
    std::unique_ptr<NumberEditBinding> rx_wait_binding;
    std::unique_ptr<NumberEditBinding> rx_count_binding;
    std::unique_ptr<CheckBinding> rx_only_info_binding;
};
