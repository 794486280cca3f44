// Channel sweeps driven through the page on the simulated bench: the bytes of every channel,
// the shape a weak channel leaves in the chart and the record, and stops in the middle.

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <functional>

#include "box_answerer.h"
#include "config/config.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "records/production_settings.h"
#include "records/records_store.h"
#include "records/results_model.h"
#include "records/results_view.h"
#include "records/verdict_banner.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/bluetooth_rf_panel.h"
#include "rf_test/panels/rf24g_panel.h"
#include "rf_test/panels/sweep_chart_ctrl.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/protocol/rf24g_command.h"
#include "rf_test/records_ctrl.h"
#include "sweep/sweep_chart_view.h"
#include "sweep/sweep_panel.h"
#include "test_main.h"
#include "widget_lookup.h"

namespace {

// Limit for a whole run, sweeps included; the waits end as soon as their condition holds.
constexpr int RUN_TIMEOUT_MS = 15000;
// HCI opcodes as the Bluetooth standard numbers them: the group in the upper six bits, the command
// in the lower ten. 0x2033 is therefore command 0x33 of group 0x08, the LE controller commands.
constexpr int OP_RESET = 0x0C03;
constexpr int OP_LE_RX = 0x2033;
constexpr int OP_LE_END = 0x201F;

// The length check also covers bytes 3 and 4, which opcodeOf reads once this returns true.
bool isBluetoothRequest(const sim::Bytes& r) {
    return r.size() >= 5 && r[0] == 0x0A && r[1] == 0x30;
}

// The opcode is sent low byte first: 03 0C gives 0x0C03. Other requests give -1, which no 16-bit
// opcode can equal.
int opcodeOf(const sim::Bytes& r) {
    return isBluetoothRequest(r) ? (r[3] | (r[4] << 8)) : -1;
}

// The test commands among the adapter's requests (identification queries left out).
QVector<sim::Bytes> testRequests(const sim::Adapter& adapter) {
    QVector<sim::Bytes> found;
    for (const sim::Bytes& r : adapter.requests()) {
        // 0x30 marks the Bluetooth requests; 0x31 has to be let through as well, or the 2.4G runs
        // would come out empty. Shorter requests are skipped before byte 1 is read.
        if (r.size() >= 2 && (r[1] == 0x30 || r[1] == 0x31)) {
            found << r;
        }
    }
    return found;
}

// The requests split where each channel begins: at every Reset (Bluetooth) or Start (2.4G).
QVector<QVector<sim::Bytes>> perChannel(const QVector<sim::Bytes>& requests) {
    // The 2.4G start is recognised by its whole frame, built by the same function the program
    // offers for it.
    const QByteArray start = Rf24gCommand::getStartCmd();
    const sim::Bytes start_frame(start.begin(), start.end());
    QVector<QVector<sim::Bytes>> channels;
    for (const sim::Bytes& r : requests) {
        // The isEmpty() case opens a group for requests that come before the first marker, so
        // last() is valid below. Reset, receive, end, Reset, receive, end gives two groups of
        // three; no requests give no groups.
        if (opcodeOf(r) == OP_RESET || r == start_frame || channels.isEmpty()) {
            channels.append(QVector<sim::Bytes>());
        }
        channels.last() << r;
    }
    return channels;
}

}  // namespace

// Each test builds its own page, most through makePage and openByHand, then drives it with clicks
// and reads the result from the adapter's requests, the emitted record and the widgets.
class SweepTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

    // Both controllers are reached through their common base, so one test body can serve both
    // bands. A page must exist before this is called.
    RfTestCtrl& controller(bool bluetooth) const {
        return bluetooth ? static_cast<RfTestCtrl&>(*fx->page->bluetooth_rf_test)
                         : static_cast<RfTestCtrl&>(*fx->page->rf24g_rf_test);
    }
    QPushButton* startBt(bool bluetooth) const {
        return bluetooth ? fx->page->bluetoothStartBt : fx->page->rf24gStartBt;
    }
    QString log() const { return fx->page->rfTestLogPTE->toPlainText(); }

    // A fresh page showing `device` with the given settings.
    void makePage(bool bluetooth, std::initializer_list<std::pair<const char*, int>> values) {
        // The old page goes first, so that it cannot touch the file and the settings once they
        // have been reset.
        fx.reset();
        // The sweep plan is kept in this file and a new page loads it, so a plan left by an
        // earlier test would otherwise show up here.
        QFile::remove(productionSettingsPath());
        FaceConfig::resetToDefaults();
        // Stored before the page is built, so that the page comes up with the right device.
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, bluetooth ? 0 : 1);
        fx = std::make_unique<PageFixture>();
        fx->configure(values);
    }

    // Plugs an adapter and opens it with the page's button. The prepare function goes to the bench
    // together with the adapter, so loss rates and profiles can be set as part of plugging in.
    std::shared_ptr<sim::Adapter> openByHand(const std::function<void(sim::Adapter&)>& prepare = nullptr) {
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-sweep";
        auto adapter = sim::Bench::instance().plug(info, prepare);
        fx->page->usb_setting_ctrl->findUsbDeviceView();
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        // QVERIFY contains a plain return, which a function with a result cannot have, so it sits
        // in a void lambda. A failure is recorded, but this function still goes on.
        [&] { QVERIFY(fx->page->usb_setting_ctrl->isOpen()); }();
        // Drops what was sent while opening, so the list holds only what the test causes.
        adapter->clearRequests();
        return adapter;
    }

    // The sweep chosen the way a user does it, in the panel under the mode tabs.
    SweepPanel& sweepPanelOf(const RfTestCtrl& ctrl) const {
        RfTestPanel& page_panel = ctrl.band() == ChannelBand::Bluetooth
                                      ? static_cast<RfTestPanel&>(*fx->page->bluetooth_rf_panel)
                                      : static_cast<RfTestPanel&>(*fx->page->rf24g_rf_panel);
        return *page_panel.sweepPanel();
    }

    // The from and to values are box indexes, which equal channel numbers: Bluetooth index 14 is
    // 2430 MHz. The mode must be one that sweeps.
    void chooseSweep(const RfTestCtrl& ctrl, int from, int to, int step, int dwell_ms) {
        SweepPanel& panel = sweepPanelOf(ctrl);
        panel.setChecked(true);
        panel.fromBox()->setCurrentIndex(from);
        panel.toBox()->setCurrentIndex(to);
        panel.stepBox()->setValue(step);
        // The dwell is greyed when a packet count sets the length of a channel. A user could not
        // change it then, so it is left alone.
        if (panel.dwellBox()->isEnabled()) {
            panel.dwellBox()->setValue(dwell_ms);
        }
    }

    void chooseNoSweep(const RfTestCtrl& ctrl) { sweepPanelOf(ctrl).setChecked(false); }

    // The channel box of a mode that sweeps.
    QComboBox* channelBox(bool bluetooth, int mode) const {
        RfTestDlg& f = *fx->page;
        if (bluetooth) {
            // Any mode other than receive gets the transmit box, so callers should pass only
            // receive or transmit.
            return mode == BluetoothRfTest::BLUETOOTH_RX_MODE ? f.bluetoothRxChCbx : f.bluetoothTxChCbx;
        }
        return mode == Rf24gRfTest::RF_24G_RX_MODE ? f.rf24gRxChCbx : f.rf24gTxFreqCbx;
    }

private slots:
    void initTestCase() { gol.language->setModel(LGM_EN); }

    // Destroys the page even when a check returned early, so no page outlives its test.
    void cleanup() { fx.reset(); }

    // Every channel of a sweep sends what the one-channel test sends on that channel, byte for
    // byte, with the same command lines in the log.
    void channelsSendTheOneChannelTestsBytes_data() {
        QTest::addColumn<bool>("bluetooth");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count_key_value");  // packets of a counted transmission, or -1
        QTest::addColumn<bool>("stays_on");        // the one-channel run goes on until Stop
        QTest::addColumn<int>("radio");            // sim::RadioState while it stays on

        // Where stays_on is false the run ends by itself and the radio column is not used, so
        // those rows carry 0 in it.
        QTest::newRow("bt rx") << true << BluetoothRfTest::BLUETOOTH_RX_MODE << -1 << true
                               << int(sim::RadioState::LeRx);
        QTest::newRow("bt tx keep sending")
            << true << BluetoothRfTest::BLUETOOTH_TX_MODE << 0 << true << int(sim::RadioState::LeTx);
        QTest::newRow("bt tx counted") << true << BluetoothRfTest::BLUETOOTH_TX_MODE << 10 << false << 0;
        QTest::newRow("24g tx counted") << false << Rf24gRfTest::RF_24G_TX_MODE << 10 << false << 0;
        QTest::newRow("24g tx keep sending")
            << false << Rf24gRfTest::RF_24G_TX_MODE << 0 << true << int(sim::RadioState::Rf24gTx);
        QTest::newRow("24g rx") << false << Rf24gRfTest::RF_24G_RX_MODE << -1 << false << 0;
    }

    void channelsSendTheOneChannelTestsBytes() {
        QFETCH(bool, bluetooth);
        QFETCH(int, mode);
        QFETCH(int, count_key_value);
        QFETCH(bool, stays_on);
        QFETCH(int, radio);
        const char* mode_key = bluetooth ? FACE_I_BLUETOOTH_T_MODE : FACE_I_RF_24G_T_MODE;
        const char* count_key = bluetooth ? FACE_I_BLUETOOTH_TX_PK_N : FACE_I_RF_24G_TX_COUNT;
        // Two channels are enough to show both the first one and the change to the next.
        const int channels[] = {3, 17};
        // A count of -1 marks a receive row and is stored as 0. The keys of both bands are written
        // for every row; the selected mode decides which of them matter.
        makePage(bluetooth, {{mode_key, mode},
                             {count_key, std::max(count_key_value, 0)},
                             {FACE_I_BLUETOOTH_TX_PHY, 1},  // 2M: a counted burst ends within the 10 ms floor
                             {FACE_I_RF_24G_RX_WAIT, 1},
                             {FACE_I_BLUETOOTH_RX_V_MD, 0},
                             {FACE_I_RF_24G_RX_V_MD, 0}});
        RfTestCtrl& ctrl = controller(bluetooth);
        auto adapter = openByHand();

        QVector<QVector<sim::Bytes>> single_runs;
        QStringList single_labels;
        for (int channel : channels) {
            channelBox(bluetooth, mode)->setCurrentIndex(channel);
            // Cleared for each channel, so every entry of single_runs holds one run alone.
            adapter->clearRequests();
            QTest::mouseClick(startBt(bluetooth), Qt::LeftButton);
            QVERIFY(ctrl.isBusy());
            // Wait until the radio has reached the expected state before stopping; a stop during
            // the setup commands would leave a shorter list than a sweep channel sends.
            if (stays_on) {
                QTRY_COMPARE_WITH_TIMEOUT(int(adapter->radioState()), radio, RUN_TIMEOUT_MS);
                QTest::mouseClick(startBt(bluetooth), Qt::LeftButton);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!ctrl.isBusy(), RUN_TIMEOUT_MS);
            // The requests are collected only once the radio is idle, so the command that ends the
            // test is among them.
            QTRY_COMPARE(adapter->radioState(), sim::RadioState::Idle);
            single_runs << testRequests(*adapter);
            // The labels are gathered run by run; joined in this order they must equal what the
            // log shows after the sweep.
            single_labels << commandLabels(log());
        }

        // The step is the distance between the two channels, 17 - 3 = 14, so the sweep visits
        // exactly 3 and 17.
        chooseSweep(ctrl, channels[0], channels[1], channels[1] - channels[0], 100);
        QVERIFY(ctrl.sweepSelected());
        adapter->clearRequests();
        // The spy has to exist before the press, or a record emitted early would be missed.
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(startBt(bluetooth), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl.isBusy(), RUN_TIMEOUT_MS);
        // The record may arrive after the controller stops being busy, so it is awaited
        // separately.
        QTRY_COMPARE(records.size(), 1);
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);

        const QVector<QVector<sim::Bytes>> sweep = perChannel(testRequests(*adapter));
        QCOMPARE(sweep.size(), 2);
        // Whole groups are compared, so an extra, missing or reordered command fails as much as a
        // wrong byte.
        QCOMPARE(sweep[0], single_runs[0]);
        QCOMPARE(sweep[1], single_runs[1]);
        QCOMPARE(commandLabels(log()), single_labels);
        const TestResult record = records.first().first().value<TestResult>();
        QCOMPARE(record.channels.size(), 2);
        QCOMPARE(record.channels[1].channel, channels[1]);
        QCOMPARE(record.channels[1].freq_mhz, bandFreqMhz(ctrl.band(), channels[1]));
        QVERIFY(record.parameters.first().second.contains("2 channels"));
    }

    // A weak channel in the middle of the band shows where it is: in the chart, in the channel
    // rows of the record and in the record's verdict.
    void notchShowsAtItsFrequency() {
        makePage(true, {{FACE_I_BLUETOOTH_T_MODE, BluetoothRfTest::BLUETOOTH_RX_MODE}});
        BluetoothRfTest& bt = *fx->page->bluetooth_rf_test;
        fx->page->production.bt_rx_expected_packets = 1000;
        // The expected packet count was changed after the page was built, so the panel is told to
        // take its values again.
        fx->page->bluetooth_rf_panel->setFaceConfigView();
        openByHand([](sim::Adapter& adapter) {
            adapter.setLossRate(0, 1000, 3);
            adapter.setChannelProfile(sim::notchProfile({0.05, -52}, 2440, 3, {0.6, -88}));
        });
        // Eleven channels, 2 MHz apart. The dip is centred on 2440 MHz and reaches 3 MHz to each
        // side, so it covers 2438, 2440 and 2442, while 2436 and 2444 are 4 MHz away and stay
        // strong.
        chooseSweep(bt, 14, 24, 1, 100);  // 2430 .. 2450 MHz
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(startBt(true), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!bt.isBusy(), RUN_TIMEOUT_MS);
        QTRY_COMPARE(records.size(), 1);

        const TestResult record = records.first().first().value<TestResult>();
        QCOMPARE(record.mode, QStringLiteral("bt_rx"));
        QCOMPARE(record.channels.size(), 11);
        QStringList failing;
        // Points into the record's own list, which is const and outlives the pointer.
        const ChannelResult* worst = nullptr;
        for (const ChannelResult& ch : record.channels) {
            if (ch.verdict != Verdict::Pass) {
                failing << QString::number(ch.freq_mhz);
                QCOMPARE(ch.rssi_dbm, std::optional<double>(-88));
                // A loss of 0.6 is about 60 percent, well over the 30.8 limit, while 0.05 stays
                // well below it. The check also guarantees a value before per_percent is
                // dereferenced below.
                QVERIFY(ch.per_percent.value_or(0) > 30.8);
                if (!worst || *ch.per_percent > *worst->per_percent) {
                    worst = &ch;
                }
            } else {
                QCOMPARE(ch.rssi_dbm, std::optional<double>(-52));
            }
        }
        QCOMPARE(failing, (QStringList{"2438", "2440", "2442"}));
        QCOMPARE(record.verdict, Verdict::Fail);
        // The loss is random: the reason names whichever of the three lost most.
        QCOMPARE(record.reason, QStringLiteral("%1 MHz: %2").arg(worst->freq_mhz).arg(worst->reason));
        // The record takes the level of the weak channels, not the -52 of the others and not a
        // mean.
        QCOMPARE(record.rssi_dbm, std::optional<double>(-88));

        // The chart came to the front with the sweep and holds the same shape.
        SweepChartView* chart = fx->page->sweep_chart_ctrl->chartView();
        QVERIFY(chart);
        QCOMPARE(fx->page->rfLogTabWidget->currentWidget(), chart->parentWidget());
        QCOMPARE(chart->currentMetric(), SweepMetric::PerPercent);
        const SweepChartData& data = chart->chartData();
        QCOMPARE(data.bars.size(), 11);
        QStringList red;
        for (const SweepBar& bar : data.bars) {
            if (bar.failing) {
                red << QString::number(bar.freq_mhz);
            }
        }
        // The chart must mark the same frequencies as failing, in the same order, as the record
        // does.
        QCOMPARE(red, failing);
        QCOMPARE(data.limits.size(), 1);
        QCOMPARE(data.limits.first().value, 30.8);

        // The store keeps the channel rows with the record.
        RecordsStore& store = fx->page->records_ctrl->store();
        // The query must not run before the store has finished its pending work, or the new record
        // might not be found.
        QVERIFY(store.waitIdle(5000));
        RecordFilter newest;
        newest.limit = 1;
        const QVector<TestResult> stored = store.query(newest);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().id, record.id);
        QCOMPARE(stored.first().channels.size(), 11);
        // The sixth row is channel 14 + 5 = 19, the centre of the dip, which shows that the rows
        // come back in order.
        QCOMPARE(stored.first().channels[5].freq_mhz, 2440);

        // Double-clicking the sweep in the results tab shows its chart again.
        chart->startSweep(QStringLiteral("24g_rx"), ChannelBand::Rf24g, {0}, ProductionLimits());
        // The chart has just been given a sweep of one 2.4G channel, so the eleven bars expected
        // below can come only from the stored record.
        fx->page->rfLogTabWidget->setCurrentIndex(2);
        ResultsView* results = fx->page->records_ctrl->resultsView();
        QVERIFY(results);
        QTRY_VERIFY(results->model().rowCount() >= 1);
        auto* table = results->findChild<QTableView*>(QStringLiteral("resultsTable"));
        QCOMPARE(results->model().records().first().id, record.id);
        // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the
        // table itself.
        const QRect row = table->visualRect(results->model().index(0, 0));
        // A double click by a user begins with a single one, which also selects the row.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCOMPARE(fx->page->rfLogTabWidget->currentWidget(), chart->parentWidget());
        QCOMPARE(chart->channelResults().size(), 11);
        QCOMPARE(chart->chartData().bars.at(5).freq_mhz, 2440);
    }

    // Yes to the stop question ends the channel that runs (its receiver is ended, every command
    // has its reply) and starts no other; the record says it was stopped.
    void stopInTheMiddleLeavesTheAdapterIdle() {
        makePage(true, {{FACE_I_BLUETOOTH_T_MODE, BluetoothRfTest::BLUETOOTH_RX_MODE}});
        BluetoothRfTest& bt = *fx->page->bluetooth_rf_test;
        auto adapter = openByHand();
        // All 40 Bluetooth channels, with a dwell long enough for the stop to land inside the
        // second.
        chooseSweep(bt, 0, 39, 1, 1500);
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(startBt(true), Qt::LeftButton);
        QCOMPARE(startBt(true)->text(), QStringLiteral("Runing ..."));
        QVERIFY(!fx->page->bluetoothRxReadRxCntBt->isEnabled());
        // Counts the receiver starts, one for each channel begun.
        const auto receivers = [&] {
            int n = 0;
            for (const sim::Bytes& r : adapter->requests()) {
                n += opcodeOf(r) == OP_LE_RX ? 1 : 0;
            }
            return n;
        };
        // The second start means channel 0 is complete and channel 1 is running when stop is
        // pressed.
        QTRY_COMPARE_WITH_TIMEOUT(receivers(), 2, RUN_TIMEOUT_MS);
        // Must be in place before the press, since the question is asked while the press is being
        // handled.
        BoxAnswerer answers({QMessageBox::Yes});
        QTest::mouseClick(startBt(true), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!bt.isBusy(), RUN_TIMEOUT_MS);
        QTRY_COMPARE(records.size(), 1);
        QTRY_COMPARE(adapter->radioState(), sim::RadioState::Idle);
        QTest::qWait(300);  // nothing more may follow
        // Still two after the pause: the stop ended the whole sweep and not just the channel.
        QCOMPARE(receivers(), 2);
        QCOMPARE(opcodeOf(testRequests(*adapter).last()), OP_LE_END);
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
        const QString tran = fx->page->rfTranLogPTE->toPlainText();
        // Commands and replies are logged with opposite arrows, so equal counts mean that no
        // command was left without its reply.
        QCOMPARE(tran.count("->:"), tran.count("<-:"));

        const TestResult record = records.first().first().value<TestResult>();
        QCOMPARE(record.verdict, Verdict::Error);
        // 2404 MHz is channel 1, the one cut short. Channel 0 had finished and keeps its Pass, but
        // the record as a whole is an error.
        QCOMPARE(record.reason, QStringLiteral("2404 MHz: Stopped before the end of the test"));
        QCOMPARE(record.channels.size(), 2);
        QCOMPARE(record.channels[0].verdict, Verdict::Pass);
        QVERIFY(fx->page->bluetoothRadioBt->isEnabled());
    }

    // A channel whose commands fail ends the sweep, as it ends the one-channel test; its error is
    // the record's.
    void failedChannelEndsTheSweep() {
        // A count of 0 means keep sending, so it is the dwell that would end each channel if the
        // commands worked.
        makePage(false, {{FACE_I_RF_24G_T_MODE, Rf24gRfTest::RF_24G_TX_MODE}, {FACE_I_RF_24G_TX_COUNT, 0}});
        Rf24gRfTest& rf = *fx->page->rf24g_rf_test;
        auto adapter = openByHand();
        chooseSweep(rf, 0, 78, 1, 100);
        // Set after the adapter is open, so only the run meets the late replies and opening is not
        // disturbed.
        adapter->setReplyDelayMs(150);  // beyond every command's 100 ms
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(startBt(false), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rf.isBusy(), RUN_TIMEOUT_MS);
        QTRY_COMPARE(records.size(), 1);
        const TestResult record = records.first().first().value<TestResult>();
        // Of the 79 channels chosen only the first is recorded, and its frequency, 2402 MHz, leads
        // the reason.
        QCOMPARE(record.channels.size(), 1);
        QCOMPARE(record.verdict, Verdict::Error);
        QCOMPARE(record.reason, QStringLiteral("2402 MHz: No reply for timeout! (Start Command)"));
        // One group means that no second start command was sent after the failure.
        QCOMPARE(perChannel(testRequests(*adapter)).size(), 1);
    }

    // In automatic mode every plugged unit gets the whole sweep; a stop press ends the sweep
    // with the channel it is on, without cutting a command.
    void automaticModeSweepsEachUnit() {
        makePage(false, {{FACE_I_RF_24G_T_MODE, Rf24gRfTest::RF_24G_RX_MODE},
                         {FACE_I_RF_24G_RX_WAIT, 1},
                         {FACE_I_RF_24G_RX_OBJ, 1000}});
        Rf24gRfTest& rf = *fx->page->rf24g_rf_test;
        // 2.4G channels are 1 MHz apart here, so channel 30 is 2432 MHz. Only the last of the
        // three lies within 2 MHz of the dip set below.
        chooseSweep(rf, 30, 50, 10, 100);  // 2432, 2442, 2452 MHz
        fx->page->autoOpenCBox->click();
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        // Start is pressed with nothing plugged in; the run begins when the unit appears.
        QTest::mouseClick(startBt(false), Qt::LeftButton);
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-auto";
        auto adapter = sim::Bench::instance().plug(info, [](sim::Adapter& a) {
            a.setLossRate(0, 1000, 5);
            a.setChannelProfile(sim::notchProfile({0.02, -50}, 2452, 2, {0.5, -90}));
        });
        QTRY_COMPARE_WITH_TIMEOUT(records.size(), 1, RUN_TIMEOUT_MS);
        const TestResult record = records.first().first().value<TestResult>();
        QVERIFY(record.automatic);
        QCOMPARE(record.channels.size(), 3);
        QCOMPARE(record.channels[0].verdict, Verdict::Pass);
        QCOMPARE(record.channels[2].verdict, Verdict::Fail);
        // About half the packets are lost at 2452 MHz, so the share received falls well below 90
        // percent. A missing value counts as 100 and fails the check.
        QVERIFY(record.channels[2].received_percent.value_or(100) < 90);
        QVERIFY2(record.reason.startsWith("2452 MHz: Received "), qPrintable(record.reason));
        // The banner may follow the record a little later. With no verdict it reads as Pass here,
        // so an empty banner cannot satisfy the wait.
        QTRY_COMPARE(fx->page->records_ctrl->banner()->verdict().value_or(Verdict::Pass), Verdict::Fail);

        // The next unit: stopped in its second channel.
        sim::Bench::instance().unplug("/dev/hidraw-auto");
        // The page must have noticed the loss before the next unit is plugged in at the same path,
        // or the two could be taken for one.
        QTRY_COMPARE_WITH_TIMEOUT(fx->page->status_state.load(), int(RfTestDlg::STATUS_LOST), RUN_TIMEOUT_MS);
        // A new adapter object with its own request list and without the losses of the first, so
        // its channels are counted from zero.
        adapter = sim::Bench::instance().plug(info);
        // Two groups mean that the second channel has been started, and that is where the stop is
        // to land.
        QTRY_COMPARE_WITH_TIMEOUT(perChannel(testRequests(*adapter)).size(), 2, RUN_TIMEOUT_MS);
        QTest::mouseClick(startBt(false), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(records.size(), 2, RUN_TIMEOUT_MS);
        // After the stop automatic mode also lets go of the adapter, which happens apart from the
        // record, so it has its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->usb_setting_ctrl->isOpen(), RUN_TIMEOUT_MS);
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
        const QVector<QVector<sim::Bytes>> channels = perChannel(testRequests(*adapter));
        QCOMPARE(channels.size(), 2);
        const QByteArray end = Rf24gCommand::getTestEndCmd();
        // The stopped channel still ends with the full test end command, and the sweep sends
        // nothing after it.
        QCOMPARE(channels[1].last(), sim::Bytes(end.begin(), end.end()));
        const TestResult stopped = records.last().first().value<TestResult>();
        QCOMPARE(stopped.verdict, Verdict::Error);
        QVERIFY2(stopped.reason.contains("Stopped"), qPrintable(stopped.reason));
    }

    // The sweep settings: shown for the modes that sweep, kept in the production file (the
    // settings file is left as it is), the swept channel box and the dwell greyed when not used.
    void panelFollowsTheModeAndKeepsItsPlan() {
        makePage(true, {{FACE_I_BLUETOOTH_T_MODE, BluetoothRfTest::BLUETOOTH_CARRIER_MODE}});
        BluetoothRfTest& bt = *fx->page->bluetooth_rf_test;
        SweepPanel& panel = sweepPanelOf(bt);
        // isHidden looks at the panel's own flag. isVisible would also be false when only a parent
        // is not shown.
        QVERIFY(panel.isHidden());
        fx->page->bluetoothRfModeTab->setCurrentIndex(BluetoothRfTest::BLUETOOTH_TX_MODE);
        QTRY_VERIFY(!panel.isHidden());
        QCOMPARE(panel.fromBox()->itemText(39), QStringLiteral("2480 MHz"));
        // The row's button opens the plan's fields.
        QVERIFY(!panel.planDialog()->isVisible());
        QTest::mouseClick(panel.findChild<QToolButton*>(), Qt::LeftButton);
        QVERIFY(panel.planDialog()->isVisible());
        panel.planDialog()->close();
        // With 0 packets sending has no end of its own, so the dwell is needed and its field must
        // become usable.
        fx->page->bluetoothTxPackNumLEdit->setText(QStringLiteral("0"));
        QTRY_VERIFY(panel.dwellBox()->isEnabled());
        QVERIFY(fx->page->bluetoothTxChCbx->isEnabled());

        // Saves the settings under the given name and returns the bytes, so two states can be
        // compared. The check sits in an inner lambda because the outer one returns a value.
        const auto settingsFile = [](const QString& path) {
            [&] { QVERIFY(gol.face_cfg->saveConfig(path)); }();
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Taken before the sweep is chosen; the same bytes afterwards show that the plan did not
        // get into the settings file.
        const QByteArray settings_before = settingsFile(QStringLiteral("before.cfg"));
        chooseSweep(bt, 2, 30, 4, 700);
        QVERIFY(!fx->page->bluetoothTxChCbx->isEnabled());
        // Read from disk right after the fields were changed, with no save step between, so the
        // panel must store each change itself.
        const SweepPlan stored = ProductionSettings::load(productionSettingsPath()).bt_sweep;
        QVERIFY(stored.enabled);
        // From 2 in steps of 4 up to and including 30.
        QCOMPARE(stored.channels(ChannelBand::Bluetooth), (QVector<int>{2, 6, 10, 14, 18, 22, 26, 30}));
        QCOMPARE(stored.dwell_ms, 700);
        QCOMPARE(settingsFile(QStringLiteral("after.cfg")), settings_before);

        // 500 packets set the length of a channel, so the dwell no longer applies and is greyed.
        fx->page->bluetoothTxPackNumLEdit->setText(QStringLiteral("500"));
        QTRY_VERIFY(!panel.dwellBox()->isEnabled());
        chooseNoSweep(bt);
        QVERIFY(fx->page->bluetoothTxChCbx->isEnabled());

        // A new page shows the stored plan.
        chooseSweep(bt, 5, 9, 2, 300);  // the dwell stays: a counted transmission sets the length
        // makePage is not used here, because it would delete the production file that the new page
        // is meant to load. The old page is gone before the new one is built.
        fx.reset();
        fx = std::make_unique<PageFixture>();
        const SweepPlan shown = fx->page->bluetooth_rf_panel->sweepPanel()->plan();
        QVERIFY(shown.enabled);
        QCOMPARE(shown.channels(ChannelBand::Bluetooth), (QVector<int>{5, 7, 9}));
        // Still 700 from the first choice: the 300 passed last was not entered, as the dwell field
        // was greyed.
        QCOMPARE(shown.dwell_ms, 700);
        // The fields are built when first opened, and then show that plan in the panel's font.
        SweepPanel& fresh = *fx->page->bluetooth_rf_panel->sweepPanel();
        // Has to come before fromBox() and the other field accessors, which are what has the
        // dialog built.
        QVERIFY(!fresh.findChild<QDialog*>());
        // Channels 5 and 9 at 2 MHz spacing from 2402 MHz: 2402 + 10 = 2412 and 2402 + 18 = 2420.
        QCOMPARE(fresh.fromBox()->currentText(), QStringLiteral("2412 MHz"));
        QCOMPARE(fresh.toBox()->currentText(), QStringLiteral("2420 MHz"));
        QCOMPARE(fresh.stepBox()->value(), 2);
        QCOMPARE(fresh.dwellBox()->value(), 700);
        // The count of 500 is still in the settings, so the new page greys the dwell without any
        // input.
        QVERIFY(!fresh.dwellBox()->isEnabled());
        QCOMPARE(fresh.fromBox()->font(), fx->page->bluetoothRxPhyCbx->font());
    }
};

RFTOOL_TEST_MAIN(SweepTest)
#include "test_sweep.moc"
