/*
 * Drives the Bluetooth radio test through its page against a simulated adapter and checks both
 * ends: the opcodes the adapter received and the text in the two panes. A test sets the run
 * parameters, opens an adapter by hand or switches on automatic mode, clicks Start, and then polls
 * the log, the opcodes or the radio state, because replies arrive after the click has returned.
 * Each test gets a new page from init(), while the simulator bench is a single shared object. The
 * cases cover transmit, receive and carrier runs, how they stop, and what unplugging or closing
 * the window does to them.
 */
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "box_answerer.h"
#include "config/config.h"
#include "gol/gol.h"
#include "hid_access/device_events.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/bluetooth_rf_panel.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "test_main.h"
#include "widget_lookup.h"

namespace {

// HCI opcodes hold a group in the upper six bits and a command in the lower ten: 0x0C03 is group
// 0x03, command 0x003. The 0xFF.. values below fall in group 0x3F, which is reserved for vendor
// commands.
constexpr int OP_RESET = 0x0C03;
constexpr int OP_LE_TX = 0x2034;
constexpr int OP_LE_RX = 0x2033;
constexpr int OP_LE_END = 0x201F;
constexpr int OP_TX_POWER = 0xFFC3;
constexpr int OP_TX_COUNT = 0xFFD1;
constexpr int OP_CARRIER = 0xFFCB;
constexpr int OP_READ_RSSI = 0xFFCA;

// Opcodes of the HCI packets that reached the adapter, in order.
QList<int> hciOpcodes(const sim::Adapter& adapter) {
    QList<int> ops;
    for (const sim::Bytes& r : adapter.requests()) {
        // The size test comes first because bytes 3 and 4 are read below. Requests with other
        // leading bytes are left out, so the exact list comparisons in the tests are not disturbed
        // by non-HCI traffic such as the identification of an adapter.
        if (r.size() >= 5 && r[0] == 0x0A && r[1] == 0x30) {
            // Low byte first: the bytes 03 0C give 0x03 | (0x0C << 8) = 0x0C03, the Reset.
            ops << (r[3] | (r[4] << 8));
        }
    }
    return ops;
}

}  // namespace

class BluetoothRfTestTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;
    // Borrowed from the page in init(), not owned; it must not be used once the page is gone.
    BluetoothRfTest* bt = nullptr;

    QString log() const { return fx->page->rfTestLogPTE->toPlainText(); }
    QString tranLog() const { return fx->page->rfTranLogPTE->toPlainText(); }
    QPushButton* startBt() const { return fx->page->bluetoothStartBt; }

    // Plugs an adapter, has the panel look for it and opens it with the button. Parameters and
    // mode are set before this call in the tests, so the next click on Start begins the run. The
    // returned pointer lets a test change how the adapter behaves in the middle of a run.
    std::shared_ptr<sim::Adapter> openByHand(const std::string& path = "/dev/hidraw-a") {
        auto adapter = fx->plug(path);
        fx->page->usb_setting_ctrl->findUsbDeviceView();
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        // QVERIFY expands to a plain return on failure, which does not compile in a function that
        // returns a pointer, hence the void lambda. A failure is recorded, but this helper still
        // goes on.
        [&] { QVERIFY(fx->page->usb_setting_ctrl->isOpen()); }();
        // Drops whatever opening the adapter has sent, so that the recorded requests begin with
        // the run itself.
        adapter->clearRequests();
        // Something the first command of a run must clear.
        fx->page->rfTestLogPTE->appendPlainText(QStringLiteral("earlier line"));
        fx->page->rfTranLogPTE->appendPlainText(QStringLiteral("earlier line"));
        return adapter;
    }

    // Writes the mode straight into the parameters and then calls the panel once. Tests that
    // change other parameters do so first, so that this one call comes after all of them.
    void useMode(int mode) {
        bt->params.rf_mode = mode;
        fx->page->bluetooth_rf_panel->setFaceConfigView();
    }

    // Counts since the panes were last cleared. It serves as a progress mark: a transmit start
    // confirms four commands, a receive start two and a carrier start three.
    int successes() const { return log().count(QStringLiteral("Success!")); }

private slots:
    void initTestCase() { gol.language->setModel(LGM_EN); }

    void init() {
        // The bench outlives each test, so its misuse count has to be zeroed here or it would
        // carry over from the test before.
        sim::Bench::instance().resetMisuseCount();
        // Comes before the page is built, so that the page starts from the default configuration
        // and not from what an earlier test left there.
        FaceConfig::resetToDefaults();
        fx = std::make_unique<PageFixture>();
        bt = fx->page->bluetooth_rf_test.get();
        QVERIFY(bt);
    }

    void cleanup() { fx.reset(); }

    void keepSendingTxStartsAndStopSendsLeTestEnd() {
        // A packet count of 0 means sending without end: the run has no end report to wait for and
        // only a press on Stop finishes it.
        bt->params.tx_pk_num = 0;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QVERIFY(bt->isBusy());
        QCOMPARE(startBt()->text(), QStringLiteral("Stop"));
        // The fourth success marks the end of the start sequence. The click only begins it, so the
        // panes and the opcodes can be compared only after this wait.
        QTRY_COMPARE_WITH_TIMEOUT(successes(), 4, 5000);
        // The expected list stands in its own parentheses because the preprocessor would otherwise
        // split the macro arguments at the commas inside the braces.
        QCOMPARE(commandLabels(log()),
                 (QStringList{"[Reset Command]", "[Tx Power Command]", "[Tx Packet Count Command]",
                              "[LE Transmitter Test Command]"}));
        QVERIFY(!log().contains("earlier line"));
        QVERIFY(!tranLog().contains("earlier line"));
        QVERIFY(log().contains(">>> 0: Keep Sending"));
        QVERIFY(log().contains(">>> Power: -45 dBm"));
        // Packet type 01, opcode 0x0C03 low byte first, no parameters. The reply is event 04 0E
        // (command complete) with four bytes: 01, the same opcode, and status 00 for success.
        QVERIFY(tranLog().contains("->: 01 03 0C 00"));
        QVERIFY(tranLog().contains("<-: 04 0E 04 01 03 0C 00"));
        QCOMPARE(hciOpcodes(*adapter), (QList<int>{OP_RESET, OP_TX_POWER, OP_TX_COUNT, OP_LE_TX}));
        QCOMPARE(adapter->radioState(), sim::RadioState::LeTx);
        QVERIFY(bt->isBusy());

        // From here on only the requests caused by Stop are counted, so the comparison below
        // proves that LE Test End goes out alone.
        adapter->clearRequests();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(!bt->isBusy());
        QCOMPARE(hciOpcodes(*adapter), QList<int>{OP_LE_END});
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
        QVERIFY(log().endsWith("[LE Test End Command]\n>>> Success!\n"));
        // LE Test End also ends a receiver run, where its reply is shown as a packet count; after
        // a transmit run that line must stay away.
        QVERIFY(!log().contains("Rx Count"));
        QVERIFY(fx->page->bluetoothTxChCbx->isEnabled());
        QVERIFY(fx->page->bluetoothRadioBt->isEnabled());
    }

    void countedTxRepeatsAndEndsByItself() {
        bt->params.tx_pk_num = 10;
        bt->params.tx_cont = 3;
        bt->params.tx_phy = 1;  // 2M: the end comes after 1.9 ms, the wait is the 10 ms floor
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        // A counted run shows this text where an endless one shows Stop, and its repetition field
        // stays locked until the run is over.
        QCOMPARE(startBt()->text(), QStringLiteral("Runing ..."));
        QVERIFY(!fx->page->bluetoothTxContLEdit->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!bt->isBusy(), 10000);
        QStringList one{"[Reset Command]", "[Tx Power Command]", "[Tx Packet Count Command]",
                        "[LE Transmitter Test Command]", "[Wait LE Test End Command]"};
        QCOMPARE(commandLabels(log()), one + one + one);
        // Five labelled steps in each of three repetitions, and each step has its own success
        // line: 5 * 3 = 15.
        QCOMPARE(log().count("Success!"), 15);
        QVERIFY(log().contains("Packet Count: 10"));
        // Only the first Reset cleared the panes.
        QVERIFY(!log().contains("earlier line"));
        // All three Resets are still in the pane, so the second and third repetition appended to
        // it instead of clearing it.
        QCOMPARE(tranLog().count("->: 01 03 0C 00"), 3);
        // The fifth label stands for waiting on the adapter's own end report. No LE Test End is
        // sent when a counted burst runs out by itself.
        QCOMPARE(hciOpcodes(*adapter).count(OP_LE_END), 0);
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
        QVERIFY(fx->page->bluetoothTxContLEdit->isEnabled());
    }

    void endWait_data() {
        QTest::addColumn<int>("phy_idx");
        QTest::addColumn<int>("data_len");
        QTest::addColumn<int>("packets");
        QTest::addColumn<qint64>("wait_ms");
        // Five times the air time. A 1M packet has 47 bytes (1 preamble, 4 access address, 2
        // header, 37 data, 3 CRC), or 376 us; 1000 of them take 376 ms, and 5 * 376 = 1880.
        QTest::newRow("1M, 37 bytes, 1000") << 0 << 37 << 1000 << qint64(1880);
        // One 2M packet has 48 bytes and takes 192 us. Five times that is 0.96 ms, so the lower
        // bound of 10 ms applies.
        QTest::newRow("2M, 37 bytes, 1: floor") << 1 << 37 << 1 << qint64(10);
        // A coded packet opens with 376 us that do not depend on S. With S=2 the header and CRC
        // add 80 us and the terminator 6 us, 462 us in all; 5 packets * 5 = 11.55 ms, cut to 11.
        QTest::newRow("Coded S=2, 0 bytes, 5") << 3 << 0 << 5 << qint64(11);
        // The longest wait: 376 + 16640 + 24 = 17040 us a packet, times 65535, times 5, is
        // 5583582000 us. That no longer fits in 32 bits, so the calculation needs a 64-bit type.
        QTest::newRow("Coded S=8, 255 bytes, 65535") << 2 << 255 << 65535 << qint64(5583582);
    }

    void endWait() {
        QFETCH(int, phy_idx);
        QFETCH(int, data_len);
        bt->params.tx_phy = phy_idx;
        bt->params.tx_data_len = data_len;
        QFETCH(int, packets);
        bt->params.tx_pk_num = packets;
        // QTEST looks the column up by the type of the actual value, so wait_ms has to be declared
        // with exactly the type that leEndWaitMs() returns.
        QTEST(bt->leEndWaitMs(), "wait_ms");
    }

    void unplugEndsTheHandRun_data() {
        QTest::addColumn<int>("packets");
        // The adapter is pulled right after this many writes; 0: while the end report is awaited.
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("log_end");
        QTest::addColumn<QStringList>("labels");
        // 1M, 37 bytes: the end would come after 376 ms, the wait is 1880 ms; a second
        // repetition never starts.
        QTest::newRow("during the end wait")
            << 1000 << 0 << "[Wait LE Test End Command]\n>>> No reply for timeout!\n"
            << QStringList{"[Reset Command]", "[Tx Power Command]", "[Tx Packet Count Command]",
                           "[LE Transmitter Test Command]", "[Wait LE Test End Command]"};
        // The first write is the Reset, which is answered. The second is the power command, after
        // which the adapter vanishes, so the run ends on that command's timeout and the packet
        // count command is never sent.
        QTest::newRow("before the power command is answered")
            << 0 << 2 << "[Tx Power Command]\n>>> Power: -45 dBm\n>>> No reply for timeout!\n"
            << QStringList{"[Reset Command]", "[Tx Power Command]"};
    }

    void unplugEndsTheHandRun() {
        QFETCH(int, packets);
        QFETCH(int, writes);
        QFETCH(QString, log_end);
        QFETCH(QStringList, labels);
        bt->params.tx_pk_num = packets;
        // Two repetitions are asked for, so that the single set of labels expected below shows
        // that the loss ended the whole run and not just one round.
        bt->params.tx_cont = 2;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        adapter->unplugAfterWrites(writes);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        // Here the moment depends on the log and not on a number of writes, so the test pulls the
        // adapter itself once the wait has begun.
        if (writes == 0) {
            QTRY_VERIFY(log().contains("[Wait LE Test End Command]"));
            sim::Bench::instance().unplug("/dev/hidraw-a");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!bt->isBusy(), 5000);
        // Polled, not compared at once, because the last log text may reach the pane after the run
        // has stopped being busy.
        QTRY_VERIFY(log().endsWith(log_end));
        QCOMPARE(commandLabels(log()), labels);
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
    }

    void receiverStop_data() {
        QTest::addColumn<bool>("rssi");
        QTest::addColumn<QList<int>>("sent");
        // Stopping always sends LE Test End, whose reply brings the packet count. The RSSI needs a
        // command of its own, which follows only if it was asked for.
        QTest::newRow("count only") << false << QList<int>{OP_LE_END};
        QTest::newRow("count and RSSI") << true << QList<int>{OP_LE_END, OP_READ_RSSI};
    }

    void receiverStop() {
        QFETCH(bool, rssi);
        bt->params.rx_rssi = rssi;
        bt->params.rx_only_view_read = false;
        useMode(BluetoothRfTest::BLUETOOTH_RX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(successes(), 2, 5000);
        QCOMPARE(commandLabels(log()), (QStringList{"[Reset Command]", "[LE Receiver Command]"}));
        QVERIFY(fx->page->bluetoothRxReadRxCntBt->isEnabled());
        QCOMPARE(adapter->radioState(), sim::RadioState::LeRx);
        // Set while the receiver is on, before Stop: the adapter hands these figures out only when
        // the stop commands ask for them.
        adapter->setLeRxCount(500);
        adapter->setRssi(0x3F10);
        adapter->clearRequests();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(!bt->isBusy());
        QTEST(hciOpcodes(*adapter), "sent");
        QVERIFY(log().contains("[LE Test End Command]\n>>> Success!\n>>> Rx Count: 500"));
        // Compared with the flag itself, so the row without RSSI also proves that no RSSI line
        // appears.
        QCOMPARE(log().contains("RSSI OUT: -60.00 dBm"), rssi);
        QVERIFY(!fx->page->bluetoothRxReadRxCntBt->isEnabled());
    }

    void rssiIsSkippedWhenLeTestEndWasNotSent() {
        bt->params.rx_rssi = true;
        bt->params.rx_only_view_read = false;
        useMode(BluetoothRfTest::BLUETOOTH_RX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(successes(), 2, 5000);
        // Writes fail only from here on. The start sequence has gone through, so LE Test End is
        // the first command that cannot be sent; the run must still end, and without trying the
        // RSSI.
        adapter->setWriteFails(true);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(!bt->isBusy());
        QVERIFY(log().endsWith("[LE Test End Command]\n>>> Send failed!\n"));
        QVERIFY(!log().contains("[Read RSSI Command]"));
    }

    void quietLogAndReadRxCntKeepsTheRunOn() {
        bt->params.rx_rssi = true;
        bt->params.rx_only_view_read = true;
        useMode(BluetoothRfTest::BLUETOOTH_RX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        // With the quiet log there are no success lines to count, so progress is followed through
        // the opcodes and the radio state.
        QTRY_COMPARE(hciOpcodes(*adapter), (QList<int>{OP_RESET, OP_LE_RX}));
        QTRY_COMPARE(adapter->radioState(), sim::RadioState::LeRx);
        // The commands are left out; the bytes are still in the communication pane.
        QTRY_VERIFY(tranLog().contains("<-: 04 0E 04 01 33 20 00"));
        // An empty log also means that the line put there by openByHand() was cleared, although
        // the Reset itself left no text.
        QCOMPARE(log(), QString());

        adapter->setLeRxCount(42);
        adapter->setRssi(0x3F10);
        adapter->clearRequests();
        QTest::mouseClick(fx->page->bluetoothRxReadRxCntBt, Qt::LeftButton);
        // Reading the count ends the receiver test, so the button has to start it again: LE Test
        // End and Read RSSI fetch the figures, then Reset and LE Receiver Test put the radio back
        // on air.
        QTRY_COMPARE(hciOpcodes(*adapter), (QList<int>{OP_LE_END, OP_READ_RSSI, OP_RESET, OP_LE_RX}));
        // The second reply to LE Receiver Test shows that the restart is complete. The first one
        // still being there shows that the Reset of the restart did not clear the pane.
        QTRY_VERIFY(tranLog().count("<-: 04 0E 04 01 33 20 00") == 2);
        QCOMPARE(log(), QStringLiteral(">>> Rx Count: 42\n\n>>> RSSI OUT: -60.00 dBm\n"));
        QVERIFY(bt->isBusy());
        QCOMPARE(adapter->radioState(), sim::RadioState::LeRx);
        QVERIFY(!tranLog().contains("earlier line"));
    }

    void quietLogFailingReset_data() {
        QTest::addColumn<bool>("reply_fails");
        QTest::addColumn<QString>("shown");
        // The quiet log leaves out commands that succeed but not failures: a bad reply is shown
        // with the name of its command, a timeout with its message alone.
        QTest::newRow("reply fails") << true << "Reset Command\nReply failed!\n";
        QTest::newRow("times out") << false << ">>> No reply for timeout!\n";
    }

    void quietLogFailingReset() {
        QFETCH(bool, reply_fails);
        bt->params.rx_only_view_read = true;
        useMode(BluetoothRfTest::BLUETOOTH_RX_MODE);
        auto adapter = openByHand();
        if (reply_fails) {
            adapter->setWrongByte(true, 1);
        } else {
            adapter->setNoReply(true);
        }
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(!bt->isBusy());
        QTEST(log(), "shown");
        // A failed Reset ends the run, so the receiver command must not follow it.
        QCOMPARE(hciOpcodes(*adapter), QList<int>{OP_RESET});
    }

    void carrierStopResetsBelowEarlierLines() {
        useMode(BluetoothRfTest::BLUETOOTH_CARRIER_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(successes(), 3, 5000);
        QCOMPARE(adapter->radioState(), sim::RadioState::LeCarrier);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(!bt->isBusy());
        // A carrier is stopped with a Reset and not with LE Test End. This second Reset must leave
        // the lines of the run standing, unlike the one that begins a run.
        QCOMPARE(commandLabels(log()), (QStringList{"[Reset Command]", "[Tx Power Command]",
                                                    "[Carrier Command]", "[Reset Command]"}));
        QCOMPARE(tranLog().count("->: 01 03 0C 00"), 2);
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
    }

    void leTestEndReplyThatDoesNotUnwrap() {
        bt->params.tx_pk_num = 0;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(successes(), 4, 5000);
        // Switched on only after the start sequence, so the damaged reply is the one to LE Test
        // End.
        adapter->setWrongByte(true, 1);  // the channel byte: no longer an HCI frame
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(!bt->isBusy());
        QVERIFY(log().endsWith("[LE Test End Command]\nReply failed!\n"));
        // An empty arrow: nothing unwrapped.
        QVERIFY(tranLog().endsWith("<-:"));
    }

    void stopQuestionEndsACountedRunInThePanel() {
        bt->params.tx_pk_num = 1000;
        bt->params.tx_cont = 2;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        // Has to exist before the click, because the click is what brings up the question that it
        // answers.
        BoxAnswerer boxes({QMessageBox::Yes});
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(!bt->isBusy());
        QCOMPARE(boxes.titles, QStringList{"Stop"});
        QVERIFY(boxes.texts.first().contains("Runing ..."));
        QVERIFY(boxes.informative_texts.first().contains("Do you want to stop?"));
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
        // No second repetition: the burst on air is ended by LE Test End, and the adapter is idle.
        QTRY_VERIFY_WITH_TIMEOUT(log().endsWith("[LE Test End Command]\n>>> Success!\n"), 5000);
        QTRY_COMPARE(adapter->radioState(), sim::RadioState::Idle);
        QCOMPARE(hciOpcodes(*adapter), (QList<int>{OP_RESET, OP_TX_POWER, OP_TX_COUNT, OP_LE_TX, OP_LE_END}));
        QVERIFY(!log().contains("No reply for timeout!"));
        QTest::qWait(500);  // the first burst would have ended by itself meanwhile
        // 1000 packets of 376 us are over after 376 ms. Had the run gone on to its second
        // repetition, a second LE Transmitter Test would have been sent within the 500 ms.
        QCOMPARE(hciOpcodes(*adapter).count(OP_LE_TX), 1);
    }

    // A counted run stopped by Yes lets go of the adapter at once: the 2.4G test started next
    // gets its own replies, and nothing of it reaches the Bluetooth checks.
    void testOfTheOtherRadioAfterYesGetsItsReplies() {
        // At 376 us a packet this burst lasts more than 24 s, so it is certainly still on air when
        // Yes is pressed.
        bt->params.tx_pk_num = 65535;
        bt->params.tx_cont = 3;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(log().contains("[Wait LE Test End Command]"));
        {
            // The answerer lives only in this block, so a box that came up in the 2.4G part would
            // not be answered.
            BoxAnswerer boxes({QMessageBox::Yes});
            QTest::mouseClick(startBt(), Qt::LeftButton);
            QTRY_VERIFY(!bt->isBusy());
        }
        QTRY_VERIFY(log().endsWith("[LE Test End Command]\n>>> Success!\n"));
        Rf24gRfTest& rf24g = *fx->page->rf24g_rf_test;
        rf24g.params.rf_mode = Rf24gRfTest::RF_24G_CARRIER_MODE;
        fx->page->rf24gRadioBt->click();
        QTest::mouseClick(fx->page->rf24gStartBt, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("[Carrier Command]"), 5000);
        QTRY_COMPARE(adapter->radioState(), sim::RadioState::Rf24gCarrier);
        QTRY_COMPARE(log().count("Success!"), 2);  // Start (which cleared the panes) and Carrier
        QVERIFY(!log().contains("No reply for timeout!"));
        QVERIFY(!log().contains("Reply failed!"));
        QCOMPARE(hciOpcodes(*adapter).count(OP_LE_TX), 1);
    }

    // Read Rx Cnt in automatic mode while the worker still sends Reset and LE Receiver Test to a
    // just-plugged adapter: the GUI's commands follow the worker's sequence, never land inside.
    void readRxCntInAutomaticModeWaitsForTheWorkersSequence() {
        useMode(BluetoothRfTest::BLUETOOTH_RX_MODE);
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        auto adapter = fx->plug("/dev/hidraw-a");
        QTRY_COMPARE(fx->page->status_state.load(), int(RfTestDlg::STATUS_READY));
        // Takes effect in the pause of about one second between Ready and the first command. The
        // slower replies widen the window in which the click below falls between the worker's
        // Reset and its reply.
        adapter->setReplyDelayMs(60);
        // The worker's Reset has reached the adapter and waits for its reply.
        QTRY_VERIFY_WITH_TIMEOUT(hciOpcodes(*adapter).contains(OP_RESET), 5000);
        QTest::mouseClick(fx->page->bluetoothRxReadRxCntBt, Qt::LeftButton);
        // Two commands from the worker and four from the button. Only their order is in question:
        // had the button cut in, LE Test End would stand before LE Receiver Test.
        QTRY_COMPARE_WITH_TIMEOUT(hciOpcodes(*adapter).size(), 6, 5000);
        QCOMPARE(hciOpcodes(*adapter),
                 (QList<int>{OP_RESET, OP_LE_RX, OP_LE_END, OP_READ_RSSI, OP_RESET, OP_LE_RX}));
        QTRY_COMPARE(adapter->radioState(), sim::RadioState::LeRx);
        QCOMPARE(sim::Bench::instance().misuseCount(), 0);
    }

    // The communication pane stamps a request when it goes out, not when its reply came.
    void requestIsStampedWhenItIsWritten() {
        bt->params.tx_pk_num = 0;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        adapter->setReplyDelayMs(60);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(tranLog().contains("<-: 04 0E 04 01 03 0C 00"), 5000);
        const QStringList lines = tranLog().split('\n');
        const auto stampOf = [](const QString& line) {
            // Skips the character before the stamp and takes the 23 characters of the date and
            // time down to milliseconds.
            return QDateTime::fromString(line.mid(1, 23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        };
        // value(0) gives an empty string when no line matches. Its stamp is then invalid, and the
        // check below reports that instead of reading past the end of the list.
        const QString sent = lines.filter("->: 01 03 0C 00").value(0);
        const QString got = lines.filter("<-: 04 0E 04 01 03 0C 00").value(0);
        QVERIFY2(stampOf(sent).isValid() && stampOf(got).isValid(), qPrintable(sent + " / " + got));
        // The stamp reads microseconds; the parse keeps milliseconds.
        const qint64 apart_ms = stampOf(sent).msecsTo(stampOf(got));
        // The reply is held back for 60 ms, so a correct pair is about that far apart; 5 ms are
        // left as tolerance. If both lines were stamped when the reply came, the gap would be near
        // zero.
        QVERIFY2(apart_ms >= 55, qPrintable(QString::number(apart_ms)));
        QVERIFY(lines.indexOf(sent) < lines.indexOf(got));
    }

    // An adapter opened by hand and unplugged: the next start sees it, closes the panel and
    // shows the loss, and no further start is possible.
    void unplugInHandModeIsSeen() {
        bt->params.tx_pk_num = 0;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        auto adapter = openByHand();
        sim::Bench::instance().unplug("/dev/hidraw-a");
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(fx->window->statusLabel->text().contains("Device lost connection!"));
        QVERIFY(!bt->isBusy());
        QVERIFY(!fx->page->usb_setting_ctrl->isOpen());
        QCOMPARE(fx->page->usbOpenCtrlBt->text(), QStringLiteral("Open Device"));
        QVERIFY(!startBt()->isEnabled());
        QVERIFY(!fx->page->rf24gStartBt->isEnabled());
        QCOMPARE(fx->page->usb_setting_ctrl->dev_version, QString());
        QCOMPARE(adapter->openHandles(), 0);
        // Exactly one failed send: the run gives up at its first command instead of trying the
        // rest.
        QTRY_COMPARE(log().count("Send failed!"), 1);
    }

    void automaticModeTestsEachPlugging() {
        bt->params.tx_pk_num = 0;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QVERIFY(startBt()->isEnabled());
        // Started with nothing plugged in: the run counts as busy while it waits for an adapter,
        // and the log stays empty until one is there.
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QVERIFY(bt->isBusy());
        QCOMPARE(startBt()->text(), QStringLiteral("Stop"));
        QVERIFY(!fx->page->usbVidLineEdit->isEnabled());
        QCOMPARE(log(), QString());

        // Identified as soon as it is plugged: the simulated firmware's own version shows.
        auto adapter = fx->plug("/dev/hidraw-a");
        QTRY_COMPARE(fx->page->status_state.load(), int(RfTestDlg::STATUS_READY));
        QElapsedTimer since_ready;
        since_ready.start();
        QTRY_VERIFY(fx->window->statusLabel->text().contains("Ready!"));
        QTRY_COMPARE(fx->page->usb_setting_ctrl->dev_version, QStringLiteral("01-00-0000-00000007"));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("[LE Transmitter Test Command]\n"), 5000);
        // The test begins about a second after Ready. The timer starts a little late, because the
        // state is polled, so the bound is 900 ms and not 1000.
        QVERIFY(since_ready.elapsed() >= 900);
        QTRY_COMPARE_WITH_TIMEOUT(successes(), 4, 5000);

        sim::Bench::instance().unplug("/dev/hidraw-a");
        QTRY_VERIFY(fx->window->statusLabel->text().contains("Device lost connection!"));
        // Losing the adapter empties both panes but does not end the automatic run, so the four
        // successes counted below can only come from the second plugging.
        QTRY_COMPARE(log(), QString());
        QTRY_COMPARE(tranLog(), QString());
        QVERIFY(bt->isBusy());

        adapter = fx->plug("/dev/hidraw-a");
        QTRY_VERIFY_WITH_TIMEOUT(log().count("Success!") == 4, 5000);
        QCOMPARE(hciOpcodes(*adapter), (QList<int>{OP_RESET, OP_TX_POWER, OP_TX_COUNT, OP_LE_TX}));

        // Stop press: no question; the transmitter left on air ends with LE Test End, and the
        // adapter is closed once the worker has left its loop.
        adapter->clearRequests();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QVERIFY(!bt->isBusy());
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
        QTRY_VERIFY(!fx->page->usb_setting_ctrl->isOpen());
        QTRY_COMPARE(adapter->openHandles(), 0);
        QCOMPARE(hciOpcodes(*adapter), QList<int>{OP_LE_END});
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
        QVERIFY(fx->page->usbVidLineEdit->isEnabled());
    }

    // Without hotplug events (a system without udev) the poll still finds a plugged adapter.
    void automaticModeFindsAnAdapterWithoutHotplugEvents() {
        // Takes the listener away from the shared bench, so plugging sends no notification; it is
        // put back at the end for the tests that follow.
        sim::Bench::instance().setChangeListener({});
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        fx->plug("/dev/hidraw-a");
        QTRY_COMPARE(fx->page->status_state.load(), int(RfTestDlg::STATUS_READY));
        sim::Bench::instance().setChangeListener([] { DeviceEvents::instance().notify(); });
    }

    void automaticModeTestsOnlyTheFirstIdentifiedAdapter() {
        auto silent = fx->plug("/dev/hidraw-a");
        silent->setSilentChannel(0x35);  // fails the identification
        auto good = fx->plug("/dev/hidraw-b");
        auto other = fx->plug("/dev/hidraw-c");
        bt->params.tx_pk_num = 0;
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log().count("Success!") == 4, 5000);
        QCOMPARE(hciOpcodes(*good), (QList<int>{OP_RESET, OP_TX_POWER, OP_TX_COUNT, OP_LE_TX}));
        // Only HCI packets are ruled out here, since this adapter may have been sent
        // identification requests. The third adapter must not have been written to at all.
        QCOMPARE(hciOpcodes(*silent), QList<int>{});
        QVERIFY(other->requests().empty());
    }

    void leavingDuringALongEndWaitReturnsPromptly() {
        bt->params.tx_pk_num = 65535;
        bt->params.tx_data_len = 255;
        bt->params.tx_phy = 2;  // Coded S=8: an end wait of about 93 minutes
        useMode(BluetoothRfTest::BLUETOOTH_TX_MODE);
        openByHand();
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QTRY_VERIFY(log().contains("[Wait LE Test End Command]"));
        QElapsedTimer timer;
        timer.start();
        // Destroys the window in the middle of the wait. The 3 s limit shows that the wait is
        // broken off, because sitting it out would take over an hour.
        fx->window.reset();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void leavingDuringTheAutomaticLoopReturnsPromptly() {
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QTest::mouseClick(startBt(), Qt::LeftButton);
        QVERIFY(bt->isBusy());
        fx->plug("/dev/hidraw-a");
        // Inside the one-second wait before the test.
        QTRY_COMPARE(fx->page->status_state.load(), int(RfTestDlg::STATUS_READY));
        QElapsedTimer timer;
        timer.start();
        fx->window.reset();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }
};

// Q_OBJECT is used in a .cpp, so the matching .moc file has to be included after the class.
RFTOOL_TEST_MAIN(BluetoothRfTestTest)
#include "test_bluetooth_rf_test.moc"
