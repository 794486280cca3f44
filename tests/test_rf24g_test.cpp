// The 2.4G test engine end to end: the main window on a simulated bench, runs started and
// stopped through the page's widgets, and what reaches the adapter and the two log panes.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <utility>

#include "box_answerer.h"
#include "config/config.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "res/font.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "test_main.h"

namespace {

// The two differ only in the fourth byte, 01 for start and 00 for end; the tests match them whole
// against what the adapter received.
const sim::Bytes START_REQ = {0x0A, 0x31, 0x1A, 0x01, 0x01};
const sim::Bytes END_REQ = {0x0A, 0x31, 0x1A, 0x00, 0x01};
// A ceiling, not a delay: the QTRY macros go on as soon as their condition holds, and the runs
// left to end by themselves under it need only a few seconds.
constexpr int RUN_TIMEOUT_MS = 8000;

// The label's text for one second left of a two-second countdown.
QString oneOfTwoSecondsLeft() {
    // Half of the time is left, so red and green are both 255 * 0.5 = 127.5, cut to 127.
    return gol.font->formatColor("1", Palette::Rgb{127, 127, 0});
}

// Answers the stop question with `answer` once `ready` holds, so a test can keep it open.
class DelayedAnswer : public QObject {
public:
    // The question blocks the click that opens it, so the answer has to come from a timer that
    // fires in the box's own event loop. Create the object before that click.
    DelayedAnswer(QMessageBox::StandardButton answer_, std::function<bool()> ready_)
        : answer(answer_), ready(std::move(ready_)) {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The ready condition is asked only while a message box is up, and answered limits the
            // object to one reply, though the timer goes on ticking.
            if (box == nullptr || answered || !ready()) {
                return;
            }
            // Set before the click, since closing the box can let more events run and a later tick
            // must not answer again.
            answered = true;
            box->button(answer)->click();
        });
        timer.start(10);
    }

    QMessageBox::StandardButton answer;
    std::function<bool()> ready;
    bool answered = false;
    QTimer timer;
};

}  // namespace

class Rf24gTestTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PageFixture> fx;
    Rf24gRfTest* ctrl = nullptr;

    // The list is refreshed after the plug, so the device is there to open. Requests sent while
    // opening are dropped, which makes the run's first request index 0 and its mode command index
    // 1.
    std::shared_ptr<sim::Adapter> openAdapter() {
        auto adapter = fx->plug("/dev/hidraw-24g");
        fx->page->usb_setting_ctrl->findUsbDeviceView();
        fx->page->usbOpenCtrlBt->click();
        adapter->clearRequests();
        return adapter;
    }

    QString testLog() const { return fx->page->rfTestLogPTE->toPlainText(); }
    QString tranLog() const { return fx->page->rfTranLogPTE->toPlainText(); }
    QPushButton* startBt() const { return fx->page->rf24gStartBt; }
    static int endRequests(const sim::Adapter& adapter) {
        const auto reqs = adapter.requests();
        return static_cast<int>(std::count(reqs.begin(), reqs.end(), END_REQ));
    }

private slots:
    void initTestCase() { gol.language->setModel(LGM_EN); }

    void init() {
        FaceConfig::resetToDefaults();
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
        fx = std::make_unique<PageFixture>();
        ctrl = fx->page->rf24g_rf_test.get();
        QVERIFY(ctrl);
    }
    void cleanup() { fx.reset(); }

    void percentText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 500 << 1000 << "50 %";
        QTest::newRow("trailing digit") << 999 << 1000 << "99.9 %";
        QTest::newRow("below one") << 5 << 1000 << "0.5 %";
        // 7 / 1000 is taken first and then multiplied by 100, which in doubles gives
        // 0.7000000000000001; the text has as many digits as it takes to read that value back.
        QTest::newRow("shortest round trip") << 7 << 1000 << "0.7000000000000001 %";
        QTest::newRow("third") << 1 << 3 << "33.33333333333333 %";
        QTest::newRow("above target") << 1500 << 1000 << "150 %";
        QTest::newRow("none") << 0 << 1000 << "0 %";
    }
    void percentText() {
        QFETCH(int, count);
        QFETCH(int, target);
        QFETCH(QString, text);
        QCOMPARE(Rf24gRfTest::getRxPercentStr(count, target), text);
    }

    void countdownColours_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<Palette::Rgb>("color");
        // Green is 255 * 4/5 = 204. Red is 255 * (1 - 4/5), which comes out just under 51 in
        // doubles and is cut to 50.
        QTest::newRow("4 of 5") << 4 << Palette::Rgb{50, 204, 0};
        QTest::newRow("1 of 5") << 1 << Palette::Rgb{204, 51, 0};
        QTest::newRow("0") << 0 << Palette::Rgb{255, 0, 0};
        QTest::newRow("a first 5 wraps to black") << 5 << Palette::Rgb{0, 0, 0};
    }
    void countdownColours() {
        QFETCH(int, left);
        QFETCH(Palette::Rgb, color);
        QCOMPARE(Rf24gRfTest::getRxWaitColor(left, 5.0), color);
    }

    // A stop pressed while Start and Carrier are still being sent sends its End after them.
    void carrierStartAndStop() {
        // Channel 40 is 2402 + 40 = 2442 MHz, which is 0x098A and goes out low byte first as 8A
        // 09. Power 45 is an index counted from -45 dbm, hence 0 dbm.
        fx->configure({{FACE_I_RF_24G_T_MODE, 0}, {FACE_I_RF_24G_CAR_CH, 40}, {FACE_I_RF_24G_CAR_POW, 45}});
        auto adapter = openAdapter();
        // Planted so that the check below can tell a cleared pane from one that was just appended
        // to.
        fx->page->rfTestLogPTE->appendPlainText("older run");
        startBt()->click();
        QVERIFY(ctrl->isBusy());
        QCOMPARE(startBt()->text(), QStringLiteral("Stop"));
        // Nothing answers a message box in this test, so the click also shows that a carrier run
        // stops without the question.
        startBt()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), RUN_TIMEOUT_MS);
        const std::vector<sim::Bytes> expected = {
            START_REQ, {0x0A, 0x31, 0x1B, 0x8A, 0x09, 0x00, 0x01}, END_REQ};
        QCOMPARE(adapter->requests(), expected);
        const QString log = testLog();
        QVERIFY(!log.contains("older run"));
        QVERIFY(log.indexOf("[Carrier Command]") < log.indexOf("[End Command]"));
        QVERIFY(log.contains("Frequency: 2442 MHz"));
        QVERIFY(log.contains("Power: 0 dbm"));
        QVERIFY(tranLog().contains("->: 0A 31 1B 8A 09 00 01"));
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
    }

    void hopByTimeOrCount_data() {
        QTest::addColumn<int>("hop_count");
        QTest::addColumn<int>("hop_s");
        QTest::addColumn<QString>("line");
        QTest::newRow("by time, index 2") << 0 << 3 << "Hop Time: 3 s";
        QTest::newRow("by count") << 500 << 0 << "Tx Count: 500";
    }
    void hopByTimeOrCount() {
        QFETCH(int, hop_count);
        QFETCH(int, hop_s);
        QFETCH(QString, line);
        // The time index 2 is stored in both rows; with a count of 500 the request must still
        // carry 0 for the time, since the count takes its place.
        fx->configure({{FACE_I_RF_24G_T_MODE, 1},
                       {FACE_I_RF_24G_HOP_TIME, 2},
                       {FACE_I_RF_24G_HOP_TX_COUNT, hop_count}});
        auto adapter = openAdapter();
        startBt()->click();
        QTRY_COMPARE_WITH_TIMEOUT(adapter->requests().size(), size_t(2), RUN_TIMEOUT_MS);
        const sim::Bytes hop = adapter->requests()[1];
        QCOMPARE(hop.size(), size_t(13));
        QCOMPARE(int(hop[9]), hop_s);
        // The count travels low byte first: 500 is F4 01, and 0xF4 + (1 << 8) gives 500 again.
        QCOMPARE(hop[10] | (hop[11] << 8), hop_count);
        QTRY_VERIFY(testLog().contains(line));
        QVERIFY(!testLog().contains(hop_count > 0 ? "Hop Time:" : "Tx Count:"));
        // A hop run stays on until it is stopped.
        QVERIFY(ctrl->isBusy());
    }

    void txKeepSendingStopSendsEnd() {
        // A count of 0 means sending without an end, so no count line is logged and no wait for an
        // end report begins.
        fx->configure({{FACE_I_RF_24G_T_MODE, 2}, {FACE_I_RF_24G_TX_COUNT, 0}});
        auto adapter = openAdapter();
        startBt()->click();
        QTRY_COMPARE_WITH_TIMEOUT(adapter->requests().size(), size_t(2), RUN_TIMEOUT_MS);
        QTRY_COMPARE(testLog().count("Success!"), 2);
        QVERIFY(ctrl->isBusy());
        QCOMPARE(startBt()->text(), QStringLiteral("Stop"));
        QVERIFY(!testLog().contains("Tx Count:"));
        // The End follows once the worker has returned from its sequence.
        startBt()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), RUN_TIMEOUT_MS);
        QCOMPARE(adapter->requests().back(), END_REQ);
        QVERIFY(!testLog().contains("[Wait End Command]"));
    }

    // The end report comes after tx_count packets of the set air time; tx_wait is 1 s.
    void countedTxEndWait_data() {
        // 1000 packets of 300 us take 0.3 s and end inside the 1 s wait; at 5000 us they take 5 s,
        // so the wait runs out first.
        QTest::addColumn<int>("packet_us");
        QTest::addColumn<QString>("result");
        QTest::newRow("report within the wait") << 300 << "Success!";
        QTest::newRow("no report") << 5000 << "No reply for timeout!";
    }
    void countedTxEndWait() {
        QFETCH(int, packet_us);
        QFETCH(QString, result);
        fx->configure(
            {{FACE_I_RF_24G_T_MODE, 2}, {FACE_I_RF_24G_TX_COUNT, 1000}, {FACE_I_RF_24G_TX_WAIT, 1}});
        auto adapter = openAdapter();
        adapter->setRf24gPacketTimeUs(packet_us, packet_us);
        adapter->clearReadTally();
        QElapsedTimer run;
        run.start();
        startBt()->click();
        QCOMPARE(startBt()->text(), QStringLiteral("Runing ..."));
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), RUN_TIMEOUT_MS);
        const qint64 run_ms = run.elapsed();
        // Only the wait for the end report reads without getting one: what its reads asked of
        // the adapter is that wait, counted there rather than on a clock that load stretches.
        const qint64 waited_ms = adapter->readTally().timed_out_wait_ms;
        const QString log = testLog();
        const int wait_at = log.indexOf("[Wait End Command]");
        QVERIFY(wait_at > log.indexOf("Tx Count: 1000"));
        // Start and the transmit command may already have logged "Success!", so the search begins
        // at the wait marker. First and last match being the same means one result after it; the
        // next check excludes the case where neither was found and both are -1.
        QCOMPARE(log.indexOf(result, wait_at), log.lastIndexOf(result));
        QVERIFY(log.indexOf(result, wait_at) > wait_at);
        // Neither the report nor the time-out makes a counted run send End by itself.
        QCOMPARE(endRequests(*adapter), 0);
        const QStringList received = tranLog().split('\n').filter("<-:");
        // Two replies answer Start and the transmit command; the end report is a third line, there
        // only when it came in time.
        if (result == "Success!") {
            QCOMPARE(received.size(), 3);
            // The wait ended with this report (a time-out would say so in the log).
            QVERIFY(received.last().endsWith("<-: 0A 31 1A 00 00"));
        } else {
            // The whole 1 s, and not one read beyond it.
            QCOMPARE(received.size(), 2);
            // The clock gives only the lower bound, because load can lengthen a run but not
            // shorten it.
            QVERIFY2(run_ms >= 1000, qPrintable(QString::number(run_ms)));
            QVERIFY2(waited_ms <= 1000, qPrintable(QString::number(waited_ms)));
        }
    }

    void yesDuringCountedTxEndsTheWait() {
        fx->configure(
            {{FACE_I_RF_24G_T_MODE, 2}, {FACE_I_RF_24G_TX_COUNT, 1000}, {FACE_I_RF_24G_TX_WAIT, 10}});
        auto adapter = openAdapter();
        // 1000 packets of 20 ms take 20 s and the wait is 10 s, so neither can end the run within
        // the 2 s allowed below: only the Yes can.
        adapter->setRf24gPacketTimeUs(20000, 20000);
        startBt()->click();
        QTRY_COMPARE_WITH_TIMEOUT(adapter->requests().size(), size_t(2), RUN_TIMEOUT_MS);
        BoxAnswerer boxes({QMessageBox::Yes});
        startBt()->click();
        QElapsedTimer after_yes;
        after_yes.start();
        // The scripted answer is used up, which shows that the question did appear.
        QCOMPARE(boxes.answers.size(), 0);
        QCOMPARE(boxes.informative_texts.value(0).contains("Do you want to stop?"), true);
        // The burst on air ends with End before the run does.
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), 2000);
        QVERIFY(testLog().contains("No reply for timeout!"));
        QVERIFY2(after_yes.elapsed() < 2000, qPrintable(QString::number(after_yes.elapsed())));
        QCOMPARE(endRequests(*adapter), 1);
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
        QVERIFY(testLog().indexOf("[Wait End Command]") < testLog().indexOf("No reply for timeout!"));
        QVERIFY(testLog().indexOf("No reply for timeout!") < testLog().indexOf("[End Command]"));
    }

    void questionStillOpenWhenTheEndReportComes() {
        fx->configure(
            {{FACE_I_RF_24G_T_MODE, 2}, {FACE_I_RF_24G_TX_COUNT, 1000}, {FACE_I_RF_24G_TX_WAIT, 5}});
        auto adapter = openAdapter();
        // 1000 packets of 1 ms end after about 1 s, well inside the 5 s wait, so the report
        // arrives while the question is open.
        adapter->setRf24gPacketTimeUs(1000, 1000);
        startBt()->click();
        QTRY_COMPARE_WITH_TIMEOUT(adapter->requests().size(), size_t(2), RUN_TIMEOUT_MS);
        // Yes only once the run has gone off by itself, with the question still open.
        DelayedAnswer yes(QMessageBox::Yes, [this] { return !ctrl->isBusy(); });
        // Returns only after the late Yes, while the run finishes underneath in the box's event
        // loop.
        startBt()->click();
        QVERIFY(yes.answered);
        QVERIFY(!ctrl->isBusy());
        // A Yes that comes after the end has nothing left to stop, so it must send no End.
        QCOMPARE(endRequests(*adapter), 0);
        const QString log = testLog();
        QVERIFY(log.indexOf("Success!", log.indexOf("[Wait End Command]")) > 0);
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
    }

    void rxCountdownRunsOutThenEnd() {
        fx->configure({{FACE_I_RF_24G_T_MODE, 3},
                       {FACE_I_RF_24G_RX_WAIT, 2},
                       {FACE_I_RF_24G_RX_OBJ, 1000},
                       {FACE_I_RF_24G_RX_V_MD, 0}});
        auto adapter = openAdapter();
        adapter->setRf24gRxCount(500);
        QSignalSpy updates(fx->page, &RfTestDlg::rf24g_rx_wait_updated);
        startBt()->click();
        QCOMPARE(startBt()->text(), QStringLiteral("Runing ..."));
        QTRY_VERIFY_WITH_TIMEOUT(fx->page->rf24gRxWaiTimeLabel->text() == oneOfTwoSecondsLeft(),
                                 RUN_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), RUN_TIMEOUT_MS);
        QStringList texts;
        for (const auto& args : updates) {
            texts << args.at(0).toString();
        }
        QVERIFY(texts.size() >= 3);
        QCOMPARE(texts.last(), QString());
        QCOMPARE(texts.at(texts.size() - 2), gol.font->formatColor("0", Palette::Rgb{255, 0, 0}));
        QVERIFY(texts.contains(oneOfTwoSecondsLeft()));
        QCOMPARE(fx->page->rf24gRxWaiTimeLabel->text(), QString());
        // Unlike a counted transmit run, a receive run that runs out sends an End: Start, the
        // receive command and End make three.
        QCOMPARE(adapter->requests().size(), size_t(3));
        QCOMPARE(adapter->requests().back(), END_REQ);
        QVERIFY(testLog().contains("[Rx Command]"));
        QVERIFY(testLog().contains("Rx Count: 500\n>>> Rx Count Target:1000 Rx Packet Percent:50 %"));
        QVERIFY(tranLog().contains("<-: 0A 31 1A 00 00"));
    }

    // The question, open for 1.5 s, holds the countdown where it was.
    void noAfterHoldKeepsTheSecondsLeft() {
        fx->configure({{FACE_I_RF_24G_T_MODE, 3}, {FACE_I_RF_24G_RX_WAIT, 2}});
        auto adapter = openAdapter();
        QElapsedTimer run;
        run.start();
        startBt()->click();
        QTRY_VERIFY_WITH_TIMEOUT(fx->page->rf24gRxWaiTimeLabel->text() == oneOfTwoSecondsLeft(),
                                 RUN_TIMEOUT_MS);
        QElapsedTimer held;
        held.start();
        DelayedAnswer no(QMessageBox::No, [&held] { return held.elapsed() >= 1500; });
        startBt()->click();
        QVERIFY(no.answered);
        // 1.5 s have gone by with 1 s left, so a countdown that kept running would have reached 0.
        QCOMPARE(fx->page->rf24gRxWaiTimeLabel->text(), oneOfTwoSecondsLeft());
        QCOMPARE(endRequests(*adapter), 0);
        QVERIFY(ctrl->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), RUN_TIMEOUT_MS);
        // 2 s of receiving plus 1.5 s of holding make 3.5 s; 100 ms are left as slack for the
        // timers.
        QVERIFY(run.elapsed() >= 3400);
        QCOMPARE(endRequests(*adapter), 1);
    }

    void yesDuringRxEndsOnce() {
        fx->configure({{FACE_I_RF_24G_T_MODE, 3}, {FACE_I_RF_24G_RX_WAIT, 5}, {FACE_I_RF_24G_RX_V_MD, 0}});
        auto adapter = openAdapter();
        adapter->setRf24gRxCount(250);
        startBt()->click();
        // Text in the label shows that the countdown is running, so the Yes falls into the receive
        // phase.
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->rf24gRxWaiTimeLabel->text().isEmpty(), RUN_TIMEOUT_MS);
        BoxAnswerer boxes({QMessageBox::Yes});
        startBt()->click();
        // The worker ends the receiver, and the run ends after it.
        QTRY_COMPARE(endRequests(*adapter), 1);
        QTRY_VERIFY(testLog().contains("Rx Packet Percent:25 %"));
        QTRY_VERIFY(!ctrl->isBusy());
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
        // The worker empties the label as it leaves, and sends nothing more.
        QTRY_COMPARE_WITH_TIMEOUT(fx->page->rf24gRxWaiTimeLabel->text(), QString(), 1000);
        // Counted again after the worker has left, since a second End could still have come from
        // its way out.
        QCOMPARE(endRequests(*adapter), 1);
        QCOMPARE(testLog().count("Rx Packet Percent:"), 1);
        QCOMPARE(startBt()->text(), QStringLiteral("Start"));
    }

    void stopInAutomaticModeDuringRx() {
        fx->configure({{FACE_I_RF_24G_T_MODE, 3}, {FACE_I_RF_24G_RX_WAIT, 5}});
        // Automatic mode is on before the plug, so the page opens the adapter itself and
        // openAdapter is not used.
        fx->page->autoOpenCBox->click();
        QVERIFY(fx->page->usb_setting_ctrl->auto_state);
        auto adapter = fx->plug("/dev/hidraw-24g");
        startBt()->click();
        QVERIFY(ctrl->isBusy());
        QCOMPARE(startBt()->text(), QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->rf24gRxWaiTimeLabel->text().isEmpty(), RUN_TIMEOUT_MS);
        QElapsedTimer stop;
        stop.start();
        startBt()->click();
        // The run is off as soon as the click returns, while the worker may still be on its way
        // out; hence the waits that follow.
        QVERIFY(!ctrl->isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(fx->page->rf24gRxWaiTimeLabel->text(), QString(), 2000);
        QVERIFY2(stop.elapsed() < 2000, qPrintable(QString::number(stop.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(adapter->openHandles(), 0, 2000);
        // No question, but the receiver is ended before the adapter closes.
        QCOMPARE(endRequests(*adapter), 1);
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
    }

    void quietRxShowsOnlyTheEndResult() {
        fx->configure({{FACE_I_RF_24G_T_MODE, 3}, {FACE_I_RF_24G_RX_WAIT, 1}, {FACE_I_RF_24G_RX_V_MD, 1}});
        auto adapter = openAdapter();
        adapter->setRf24gRxCount(999);
        startBt()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), RUN_TIMEOUT_MS);
        // The whole pane is compared, so any command or reply line in it would fail the test; 999
        // of 1000 gives 99.9 %.
        QCOMPARE(testLog().trimmed(),
                 QStringLiteral(">>> Rx Count: 999\n>>> Rx Count Target:1000 Rx Packet Percent:99.9 %"));
        // The quiet setting thins the test log only; all three requests and their replies stay in
        // the transfer log.
        QCOMPARE(tranLog().count("->:"), 3);
        QCOMPARE(tranLog().count("<-:"), 3);
    }

    void carrierChannelOutOfRangeIsRefused() {
        fx->configure({{FACE_I_RF_24G_T_MODE, 0}});
        // A stored 79 is replaced by the default on load, so the engine's own check is reached
        // through the field.
        ctrl->params.carrier_channel = 79;
        auto adapter = openAdapter();
        startBt()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!ctrl->isBusy(), RUN_TIMEOUT_MS);
        // The channel is checked after Start has gone out, so Start is the only request and the
        // refused run sends no End.
        const std::vector<sim::Bytes> expected = {START_REQ};
        QCOMPARE(adapter->requests(), expected);
        QVERIFY(!testLog().contains("[Carrier Command]"));
        QVERIFY(testLog().trimmed().endsWith(">>> Send failed!"));
        QCOMPARE(tranLog().count("->:"), 1);
    }
};

RFTOOL_TEST_MAIN(Rf24gTestTest)
#include "test_rf24g_test.moc"
