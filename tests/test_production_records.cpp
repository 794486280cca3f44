// Production records from the engines: the verdict rules, and the record each kind of run
// leaves when it is driven through the page on the simulated bench.

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>

#include "box_answerer.h"
#include "config/config.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "records/production_limits.h"
#include "records/production_settings.h"
#include "records/records_store.h"
#include "records/results_model.h"
#include "records/results_view.h"
#include "records/run_recorder.h"
#include "records/store_schema.h"
#include "records/verdict_banner.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/bluetooth_rf_panel.h"
#include "rf_test/panels/sweep_chart_ctrl.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/records_ctrl.h"
#include "sweep/sweep_chart_view.h"
#include "sweep/sweep_panel.h"
#include "test_main.h"

namespace {

// Upper bound for the polling waits, not a delay: each wait ends as soon as its condition holds.
// Tests also lean on its size. In handRunErrors 1000 packets at 10000 us would take 10 s, so a
// record that comes within these 8 s cannot be the run's normal end.
constexpr int RUN_TIMEOUT_MS = 8000;

// Builds a run that has not been judged yet. The verdict starts as Pass, as for a run without a
// failed command, so what evaluateResult changes comes from the figures alone. A nullopt count
// means "not read" or "not set", which the verdict rules treat differently from 0.
TestResult resultOf(const char* mode, std::optional<qint64> received, std::optional<qint64> expected,
                    std::optional<double> rssi = std::nullopt) {
    TestResult r;
    r.mode = QString::fromLatin1(mode);
    r.received = received;
    r.expected = expected;
    r.rssi_dbm = rssi;
    r.verdict = Verdict::Pass;
    return r;
}

// One channel of 1000 expected packets, judged as a run on that channel alone.
ChannelResult judged(const QString& mode, int freq_mhz, qint64 received,
                     std::optional<double> rssi = std::nullopt) {
    // The expected count is fixed at 1000, so the tables can be read directly: 650 received is a
    // PER of 35.0 % or a received share of 65.0 %.
    TestResult single = resultOf(mode.toLatin1().constData(), received, 1000, rssi);
    // Judged with the same default limits that sweepNamesItsWorstChannel passes to evaluateSweep.
    // With other limits here, a channel's own verdict and reason could disagree with the ranking
    // of the sweep.
    evaluateResult(single, ProductionLimits());
    ChannelResult ch;
    ch.freq_mhz = freq_mhz;
    ch.received = single.received;
    ch.expected = single.expected;
    ch.per_percent = single.per_percent;
    ch.received_percent = single.received_percent;
    ch.rssi_dbm = single.rssi_dbm;
    ch.verdict = single.verdict;
    ch.reason = single.reason;
    return ch;
}

// A channel whose command failed. Its counts and RSSI stay unset, so a sweep has nothing but the
// verdict to rank it by, and the reason must come through unchanged behind the frequency.
ChannelResult erred(int freq_mhz, const QString& reason) {
    ChannelResult ch;
    ch.freq_mhz = freq_mhz;
    ch.verdict = Verdict::Error;
    ch.reason = reason;
    return ch;
}

}  // namespace

// The verdict table has columns of these types, and QTest::addColumn and QFETCH carry values by
// meta-type. The declarations specialise a global Qt template, so they have to stay outside any
// namespace and ahead of the test class.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<double>)

class ProductionRecordsTest : public QObject {
    Q_OBJECT

private:
    // Built inside each test that needs a page, not in init, because some tests first change the
    // configuration or put a file in place that the page must find while it is built.
    std::unique_ptr<PageFixture> fx;

    // Plugs a simulated adapter and opens it through the page's own button, as an operator does
    // without automatic mode. On return the request log is empty, so a test that counts requests
    // sees just those of its own run.
    std::shared_ptr<sim::Adapter> openByHand() {
        auto adapter = fx->plug("/dev/hidraw-unit");
        fx->page->usb_setting_ctrl->findUsbDeviceView();
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        // On failure QVERIFY executes a plain "return;", which does not compile in a function that
        // returns a value, hence the lambda. The failure is recorded, but the helper itself goes
        // on.
        [&] { QVERIFY(fx->page->usb_setting_ctrl->isOpen()); }();
        adapter->clearRequests();
        return adapter;
    }

    // The one record the page reported, once it came.
    TestResult onlyRecord(QSignalSpy& records) {
        // Create the spy before the click that starts the run, or the signal may be missed. The
        // lambda is needed for the same reason as in openByHand.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(records.size(), 1, RUN_TIMEOUT_MS); }();
        // After a timeout the list may be empty and first() would be invalid, so a default
        // TestResult goes back and the caller's comparisons fail normally.
        return records.isEmpty() ? TestResult() : records.first().first().value<TestResult>();
    }

    // Joins the texts of the labels that are not hidden. isHidden() asks about the label itself,
    // while isVisible() would also be false whenever a parent is not on screen, and would then
    // drop text the banner means to show.
    static QString bannerText(const QWidget& banner) {
        QStringList texts;
        for (const QLabel* label : banner.findChildren<QLabel*>()) {
            if (!label->isHidden()) {
                texts << label->text();
            }
        }
        return texts.join('\n');
    }

    static QString parameter(const TestResult& r, const QString& name) {
        for (const auto& [key, value] : r.parameters) {
            if (key == name) {
                return value;
            }
        }
        return QStringLiteral("<none>");
    }

private slots:
    // Reasons, parameter names, log lines and message boxes are compared with literal English
    // text, so the language is fixed once before the first test.
    void initTestCase() { gol.language->setModel(LGM_EN); }

    void init() {
        FaceConfig::resetToDefaults();
        // Some tests write this file, for example a PER limit of 20 % or an expected count of
        // 1500. Left in place, it would change how later tests judge their runs.
        QFile::remove(productionSettingsPath());
        // Each test starts with no records of the ones before.
        const QString records = ProductionSettings().store.sqlite_path;
        // SQLite keeps a write-ahead log and a shared-memory file beside the database. They belong
        // to the database file, so they are removed together with it; a leftover log could
        // otherwise meet a fresh database.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(records + suffix);
        }
    }

    // Runs after failed tests too. The page is destroyed here, before the next init removes the
    // settings and records files that it was using.
    void cleanup() { fx.reset(); }

    // Each row is one rule for a single run. The reason is compared as a whole string, so the rows
    // pin the rounding and the units as well as the verdict.
    void verdicts_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::optional<qint64>>("received");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::addColumn<std::optional<double>>("rssi");
        QTest::addColumn<double>("per_max");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        using O64 = std::optional<qint64>;
        using OD = std::optional<double>;
        // The default limit, 30.8 % as the expected reasons show. It is a column so that one row
        // can set a limit with more decimals.
        const double per = ProductionLimits().bt_rx_per_max_percent;
        // 308 of 1000 packets lost is exactly 30.8 %. The limit itself still passes; only a value
        // above it fails.
        QTest::newRow("PER at the limit passes") << "bt_rx" << O64(692) << O64(1000) << OD() << per << "PASS"
                                                 << "";
        QTest::newRow("PER over the limit fails") << "bt_rx" << O64(659) << O64(1000) << OD() << per << "FAIL"
                                                  << "PER 34.1 % > 30.8 %";
        // 2075 of 3000 is 30.83 %: one decimal would read "30.8 % > 30.8 %".
        QTest::newRow("PER just over shows the digits that tell")
            << "bt_rx" << O64(2075) << O64(3000) << OD() << per << "FAIL"
            << "PER 30.83 % > 30.8 %";
        // 32 of 1000 lost is 3.2 %. One decimal is enough to tell it from 3.15 %, and the limit
        // keeps both of its decimals instead of being rounded to 3.2 %.
        QTest::newRow("a limit is shown as set") << "bt_rx" << O64(968) << O64(1000) << OD() << 3.15 << "FAIL"
                                                 << "PER 3.2 % > 3.15 %";
        // Plain arithmetic would give a PER of -20 % here. Extra packets must neither fail the run
        // nor leave a reason.
        QTest::newRow("more than expected is no error")
            << "bt_rx" << O64(1200) << O64(1000) << OD() << per << "PASS"
            << "";
        // Without an expected count no rate can be formed, so even 3 packets pass. The next row is
        // the opposite case: a count was expected but none was read, so nothing was measured and
        // the result is ERROR, not FAIL.
        QTest::newRow("no expected count: no PER") << "bt_rx" << O64(3) << O64() << OD() << per << "PASS"
                                                   << "";
        QTest::newRow("expected but never read") << "bt_rx" << O64() << O64(1000) << OD() << per << "ERROR"
                                                 << "No receive count read";
        // The RSSI rows receive all 1000 packets, which leaves the signal level as the one thing
        // that can fail.
        QTest::newRow("RSSI below the window")
            << "bt_rx" << O64(1000) << O64(1000) << OD(-101) << per << "FAIL"
            << "RSSI -101.00 dBm < -100 dBm";
        QTest::newRow("RSSI above the window") << "bt_rx" << O64(1000) << O64(1000) << OD(1) << per << "FAIL"
                                               << "RSSI 1.00 dBm > 0 dBm";
        // Readings in the adapter's quarter dB are judged as read, not rounded onto the window.
        QTest::newRow("RSSI a quarter dB below")
            << "bt_rx" << O64(1000) << O64(1000) << OD(-100.25) << per << "FAIL"
            << "RSSI -100.25 dBm < -100 dBm";
        QTest::newRow("RSSI half a dB below")
            << "bt_rx" << O64(1000) << O64(1000) << OD(-100.5) << per << "FAIL"
            << "RSSI -100.50 dBm < -100 dBm";
        QTest::newRow("RSSI a quarter dB above")
            << "bt_rx" << O64(1000) << O64(1000) << OD(0.25) << per << "FAIL"
            << "RSSI 0.25 dBm > 0 dBm";
        // -100 dBm equals the lower limit and passes, so the window includes that edge.
        QTest::newRow("RSSI at the window's edges")
            << "bt_rx" << O64(1000) << O64(1000) << OD(-100) << per << "PASS"
            << "";
        // In this mode the test runs the other way round: the received share has a minimum of 90.0
        // %, where bt_rx has a maximum for the loss. The PER column has no part in the outcome.
        QTest::newRow("2.4G share below the limit")
            << "24g_rx" << O64(500) << O64(1000) << OD() << per << "FAIL"
            << "Received 50.0 % < 90.0 %";
        // With one decimal this would read "90.0 % < 90.0 %", so a second digit is shown, as for a
        // PER just over its limit.
        QTest::newRow("2.4G share just below the limit")
            << "24g_rx" << O64(8999) << O64(10000) << OD() << per << "FAIL"
            << "Received 89.99 % < 90.0 %";
        QTest::newRow("2.4G share at the limit") << "24g_rx" << O64(900) << O64(1000) << OD() << per << "PASS"
                                                 << "";
        QTest::newRow("2.4G receive without a count")
            << "24g_rx" << O64() << O64(1000) << OD() << per << "ERROR"
            << "No receive count read";
        // Neither count is set, and for a transmitter that is no error: the starting Pass stays
        // because there is no figure to judge.
        QTest::newRow("transmitter: commands decide") << "bt_tx" << O64() << O64() << OD() << per << "PASS"
                                                      << "";
    }

    void verdicts() {
        QFETCH(QString, mode);
        QFETCH(std::optional<qint64>, received);
        QFETCH(std::optional<qint64>, expected);
        QFETCH(std::optional<double>, rssi);
        QFETCH(double, per_max);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        TestResult r = resultOf(mode.toLatin1().constData(), received, expected, rssi);
        ProductionLimits limits;
        // Only the PER limit comes from the row. The RSSI window of -100 to 0 dBm and the 90 %
        // share keep their defaults, which the expected reasons rely on.
        limits.bt_rx_per_max_percent = per_max;
        evaluateResult(r, limits);
        QCOMPARE(verdictName(r.verdict), verdict);
        QCOMPARE(r.reason, reason);
        // The record keeps the reading as read.
        QCOMPARE(r.rssi_dbm, rssi);
    }

    // A sweep's reason names its worst channel: an erred one before a failed one, then the one
    // furthest past its limit (a packet figure before an RSSI), the first of equals.
    void sweepNamesItsWorstChannel_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVector<ChannelResult>>("channels");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        const QString bt = QStringLiteral("bt_rx");
        const QString rf = QStringLiteral("24g_rx");
        const QString no_reply = QStringLiteral("No reply for timeout! (LE Receiver Command)");
        // The PERs are 35 %, 50 % and 40 %. The worst stands in the middle, so a rule that took
        // the first or the last failing channel would name the wrong one.
        QTest::newRow("worst PER, not the first failing")
            << bt << QVector{judged(bt, 2402, 650), judged(bt, 2404, 500), judged(bt, 2406, 600)} << "FAIL"
            << "2404 MHz: PER 50.0 % > 30.8 %";
        // The first channel lost 90 % of its packets, far over the limit, and still ranks behind
        // the channel that gave no result at all.
        QTest::newRow("an error before any failure")
            << bt << QVector{judged(bt, 2402, 100), erred(2404, no_reply)} << "ERROR"
            << "2404 MHz: " + no_reply;
        // The RSSI is 10 dB outside its window and the PER only 0.2 points over its limit. The PER
        // is still named, so the two kinds are ranked by kind first and not by size.
        QTest::newRow("lost packets before a weak RSSI")
            << bt << QVector{judged(bt, 2402, 1000, -110), judged(bt, 2404, 690)} << "FAIL"
            << "2404 MHz: PER 31.0 % > 30.8 %";
        // -101 dBm is 1 dB below the window and 3.5 dBm is 3.5 dB above it. Distance is measured
        // from the edge that was crossed, so the second channel is the worse one.
        QTest::newRow("the RSSI furthest outside the window")
            << bt << QVector{judged(bt, 2402, 1000, -101), judged(bt, 2404, 1000, 3.5)} << "FAIL"
            << "2404 MHz: RSSI 3.50 dBm > 0 dBm";
        QTest::newRow("2.4G: the share furthest below")
            << rf << QVector{judged(rf, 2410, 850), judged(rf, 2420, 800), judged(rf, 2430, 950)} << "FAIL"
            << "2420 MHz: Received 80.0 % < 90.0 %";
        // Both channels lose 50 %, so only their order can decide. The earlier one must win to
        // keep the reason the same from run to run.
        QTest::newRow("equal failures: the first")
            << bt << QVector{judged(bt, 2402, 500), judged(bt, 2404, 500)} << "FAIL"
            << "2402 MHz: PER 50.0 % > 30.8 %";
        QTest::newRow("every channel passes")
            << bt << QVector{judged(bt, 2402, 1000), judged(bt, 2404, 950)} << "PASS"
            << "";
    }

    void sweepNamesItsWorstChannel() {
        QFETCH(QString, mode);
        QFETCH(QVector<ChannelResult>, channels);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        TestResult sweep;
        sweep.mode = mode;
        sweep.verdict = Verdict::Pass;
        sweep.channels = channels;
        // The channels arrive already judged. What is tested here is the step from their verdicts
        // to one verdict and one reason for the whole sweep.
        evaluateSweep(sweep, ProductionLimits());
        QCOMPARE(verdictName(sweep.verdict), verdict);
        QCOMPARE(sweep.reason, reason);
    }

    // Drives RunRecorder without a page: begin opens a run, the note calls collect what happened,
    // and finish judges it and hands over the record. Three runs in a row use one recorder, so
    // state left over from an earlier run would show.
    void errorsStayAndFiguresStillCount() {
        RunRecorder recorder;
        RunRecorder::Start start;
        start.mode = QString::fromLatin1(TestModeId::RF24G_RX);
        start.expected = 1000;
        // The trailing spaces are there on purpose; the MAC is expected without them in the
        // record.
        start.unit = UnitIdentity{"1.0.0.7 ", "11 22 33 44 55 66 ", ""};
        recorder.begin(start);
        recorder.noteError("No reply for timeout! (End Command)");
        // The first error is the reason that stays. Later ones are often just consequences of it,
        // so this call must not replace "No reply for timeout!".
        recorder.noteError("Send failed! (End Command)");
        // 990 of 1000 is 99.0 %, which would pass by itself. The record must keep that figure and
        // still be an ERROR.
        recorder.noteReceived(990);
        const std::optional<TestResult> r = recorder.finish();
        QVERIFY(r);
        QCOMPARE(r->verdict, Verdict::Error);
        QCOMPARE(r->reason, QStringLiteral("No reply for timeout! (End Command)"));
        QCOMPARE(r->received_percent.value_or(-1), 99.0);
        QCOMPARE(r->mac, QStringLiteral("11 22 33 44 55 66"));
        QVERIFY(!r->id.isEmpty());
        // finish closes the run, so a second call without a new begin gives nothing. This keeps
        // one run from leaving two records.
        QVERIFY(!recorder.finish());

        // A lost adapter explains the failures before it; a counted run without its end errs.
        start.mode = QString::fromLatin1(TestModeId::RF24G_TX);
        start.expected.reset();
        // Such a run has to be told of its end before finish. No end is noted in either of the two
        // runs below, so both finish with an error.
        start.needs_end = true;
        recorder.begin(start);
        recorder.noteError("Send failed! (Tx Command)");
        // The second argument lets this error replace an earlier one. Without it "Send failed!"
        // would stay the reason, as the first error did in the run above.
        recorder.noteError(RecordReason::DEVICE_LOST, true);
        QCOMPARE(recorder.finish()->reason, QStringLiteral("Device lost connection!"));
        // The same start again with no errors noted. The lost adapter of the previous run must be
        // forgotten, which leaves the missing end as the reason.
        recorder.begin(start);
        QCOMPARE(recorder.finish()->reason, QStringLiteral("Stopped before the end of the test"));
    }

    // First every changed value must survive a save and a load, then a file of bad values must
    // fall back to usable ones. The non-ASCII station and slot names also check the text encoding
    // of the file.
    void settingsFileRoundTripAndBadValues() {
        ProductionSettings s;
        s.limits.bt_rx_per_max_percent = 12.5;
        s.limits.rssi_min_dbm = -80;
        s.bt_rx_expected_packets = 1500;
        s.station = QStringLiteral("线体 3");
        // Differs from the default, which is automatic, so reading false back proves that the
        // value was stored.
        s.slot_layout.automatic = false;
        s.slot_layout.places = {{QStringLiteral("左 1"), QStringLiteral("1-1.4")},
                                {QString(), QStringLiteral("1-1.2")}};
        s.station_plan = QStringLiteral("plans/line 3.json");
        QVERIFY(s.save("p.ini"));
        const ProductionSettings back = ProductionSettings::load("p.ini");
        QCOMPARE(back.slot_layout.automatic, false);
        QCOMPARE(back.slot_layout.places.size(), 2);
        QCOMPARE(back.slot_layout.places[0].name, QStringLiteral("左 1"));
        QCOMPARE(back.slot_layout.places[1].port, QStringLiteral("1-1.2"));
        QCOMPARE(back.station_plan, s.station_plan);
        QCOMPARE(back.limits.bt_rx_per_max_percent, 12.5);
        QCOMPARE(back.limits.rssi_min_dbm, -80);
        QCOMPARE(back.bt_rx_expected_packets, 1500);
        QCOMPARE(back.stationName(), QStringLiteral("线体 3"));

        QFile file("bad.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each entry is wrong in its own way: a PER limit above 100 %, an RSSI window whose
        // minimum of 10 lies above its maximum of -10, and a packet count and a port that are not
        // accepted. Loading must replace them one by one and not give up on the file.
        file.write(
            "[limits]\nbt_rx_per_max_percent=150\nrssi_min_dbm=10\nrssi_max_dbm=-10\n"
            "[bluetooth]\nrx_expected_packets=70000\n[server]\nport=0\n"
            // A place named twice is one slot; a slot without a place is none.
            "[station_slots]\nsize=3\n1\\port=1-1.1\n2\\port=1-1.1\n2\\name=again\n3\\name=nowhere\n");
        file.close();
        const ProductionSettings bad = ProductionSettings::load("bad.ini");
        const ProductionSettings defaults;
        QCOMPARE(bad.limits.bt_rx_per_max_percent, defaults.limits.bt_rx_per_max_percent);
        // Both ends of the upside-down window return to their defaults together. Keeping one of
        // them could still leave a minimum above the maximum.
        QCOMPARE(bad.limits.rssi_min_dbm, defaults.limits.rssi_min_dbm);
        QCOMPARE(bad.limits.rssi_max_dbm, defaults.limits.rssi_max_dbm);
        QCOMPARE(bad.bt_rx_expected_packets, 0);
        QCOMPARE(bad.store.server.port, 5432);
        QVERIFY(!bad.stationName().isEmpty());
        // Of three slots one remains: the second repeats port 1-1.1 and the third has no port. The
        // first entry wins, so its empty name stays and "again" is dropped.
        QCOMPARE(bad.slot_layout.places.size(), 1);
        QCOMPARE(bad.slot_layout.places[0].name, QString());
        QVERIFY(bad.slot_layout.automatic);
    }

    // QSettings would build an object from a value that starts with "@Variant(" however it is
    // spelt, and a crafted one exhausts memory: such a file is not read (its settings keep their
    // defaults) and a save replaces it. A "@" the tool writes itself still comes back.
    void settingsFileWithEncodedObjectsIsNotRead_data() {
        QTest::addColumn<QByteArray>("value");
        // A list of 2^32 - 1 elements, as a fuzzer found it.
        const QByteArray list = "@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)";
        QTest::newRow("plain") << list;
        QTest::newRow("quoted") << "\"" + list + "\"";
        QTest::newRow("in a list") << "a, " + list;
        // The value no longer starts with a literal "@" in the file; the character appears only
        // once the escape is resolved. A check of the raw text alone would miss this row and the
        // two after it.
        QTest::newRow("hex escape") << QByteArray("\\x40Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)");
        QTest::newRow("long hex escape") << QByteArray("\\x10040Variant(\\0)");
        // This row also uses another type name, so refusing "@Variant(" alone is not enough.
        QTest::newRow("octal escape") << QByteArray("\\100DateTime(\\0)");
    }

    void settingsFileWithEncodedObjectsIsNotRead() {
        QFETCH(QByteArray, value);
        QFile file("encoded.ini");
        // All rows share one file name, and the previous row ended by saving good settings there,
        // so the old content has to be cut off.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The packet count is valid and stands ahead of the encoded value. Reading 0 for it below
        // shows that the whole file is skipped and not just the one entry.
        file.write("[bluetooth]\nrx_expected_packets=1500\n[records]\nstation=" + value + "\n");
        file.close();
        QCOMPARE(ProductionSettings::load("encoded.ini").bt_rx_expected_packets, 0);

        ProductionSettings s;
        // Written as "@@line 3" and as "@String(...)": plain text both, read back as it was.
        s.station = QStringLiteral("@line 3");
        // QStringLiteral takes its length from the literal, so the NUL is part of the string and
        // does not end it.
        s.store.sqlite_path = QStringLiteral("records\0.sqlite");
        s.store.server.user = QStringLiteral("qa@line");
        QVERIFY(s.save("encoded.ini"));
        const ProductionSettings back = ProductionSettings::load("encoded.ini");
        QCOMPARE(back.station, s.station);
        QCOMPARE(back.store.sqlite_path, s.store.sqlite_path);
        QCOMPARE(back.store.server.user, s.store.server.user);
    }

    // The receiver's expected count is typed on the RX tab, kept in the production file (never
    // in the settings file), turned into the PER of the result line and of the record.
    void handBluetoothRxRecordsPer() {
        fx = std::make_unique<PageFixture>();
        BluetoothRfTest* bt = fx->page->bluetooth_rf_test.get();
        bt->params.rx_rssi = true;
        bt->params.rf_mode = BluetoothRfTest::BLUETOOTH_RX_MODE;
        // The params were set directly on the engine, so the panel is refreshed before the test
        // types into its fields.
        fx->page->bluetooth_rf_panel->setFaceConfigView();
        QTest::keyClicks(fx->page->bluetoothRxExpectedLEdit, "1500");
        // No button has been pressed yet: typing alone must have stored the count.
        QCOMPARE(ProductionSettings::load(productionSettingsPath()).bt_rx_expected_packets, 1500);
        QVERIFY(gol.face_cfg->saveConfig("settings.temp"));
        QFile settings("settings.temp");
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("1500"));

        auto adapter = openByHand();
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        // The same button starts and stops. The second click below ends the run, and the record
        // comes only after that.
        QTest::mouseClick(fx->page->bluetoothStartBt, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(adapter->radioState(), sim::RadioState::LeRx, RUN_TIMEOUT_MS);
        // The field is locked during the run, so the expected count cannot change between the
        // start and the judgement.
        QVERIFY(!fx->page->bluetoothRxExpectedLEdit->isEnabled());
        adapter->setLeRxCount(1035);
        adapter->setRssi(0x3F10);  // -60 dBm
        QTest::mouseClick(fx->page->bluetoothStartBt, Qt::LeftButton);
        const TestResult r = onlyRecord(records);
        QCOMPARE(r.mode, QStringLiteral("bt_rx"));
        QVERIFY(!r.automatic);
        QCOMPARE(r.received.value_or(-1), 1035);
        QCOMPARE(r.expected.value_or(-1), 1500);
        QCOMPARE(r.rssi_dbm.value_or(0), -60);
        QCOMPARE(r.verdict, Verdict::Fail);
        // 465 of 1500 packets are missing, which is 31.0 %, just over the default limit of 30.8 %.
        QCOMPARE(r.reason, QStringLiteral("PER 31.0 % > 30.8 %"));
        QCOMPARE(r.mac, fx->page->usb_setting_ctrl->dev_mac.trimmed());
        QVERIFY(!r.mac.isEmpty());
        QCOMPARE(r.firmware_version, fx->page->usb_setting_ctrl->dev_version.trimmed());
        QCOMPARE(parameter(r, "Expected Packets"), QStringLiteral("1500"));
        QCOMPARE(parameter(r, "Frequency"), QStringLiteral("2402 MHz"));
        QVERIFY(fx->page->rfTestLogPTE->toPlainText().contains("Rx Count: 1035, PER: 31.0 %"));
    }

    void handRunErrors_data() {
        // Selects the fault, not a radio mode: 0 silences the adapter, 1 leaves it answering so
        // that the run gets as far as waiting for its end.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no reply") << 0 << false << "No reply for timeout! (Start Command)";
        QTest::newRow("adapter lost during the end wait") << 1 << true << "Device lost connection!";
    }

    // A failing hand run ends with an ERROR record naming what failed.
    void handRunErrors() {
        QFETCH(int, mode);
        QFETCH(bool, unplug);
        QFETCH(QString, reason);
        // Set before the fixture exists, so the page is built with this mode. 1 selects 2.4G and 0
        // Bluetooth, as automaticUnplugDuringCommands shows.
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
        fx = std::make_unique<PageFixture>();
        fx->configure(
            {{FACE_I_RF_24G_T_MODE, 2}, {FACE_I_RF_24G_TX_COUNT, 1000}, {FACE_I_RF_24G_TX_WAIT, 5}});
        auto adapter = openByHand();
        adapter->setRf24gPacketTimeUs(10000, 10000);  // the end report would come after 10 s
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        if (mode == 0) {
            // Only after openByHand: opening the adapter needs its replies, and the silence is
            // meant for the run's commands.
            adapter->setNoReply(true);
        }
        QTest::mouseClick(fx->page->rf24gStartBt, Qt::LeftButton);
        if (unplug) {
            // openByHand emptied the request log, so 2 means that both commands of this run have
            // gone out. Unplugging earlier would hit a command and not the wait for the end.
            QTRY_COMPARE_WITH_TIMEOUT(adapter->requests().size(), size_t(2), RUN_TIMEOUT_MS);
            sim::Bench::instance().unplug("/dev/hidraw-unit");
        }
        const TestResult r = onlyRecord(records);
        QCOMPARE(r.mode, QStringLiteral("24g_tx"));
        QCOMPARE(r.verdict, Verdict::Error);
        QCOMPARE(r.reason, reason);
        QCOMPARE(parameter(r, "Tx Count"), QStringLiteral("1000"));
    }

    void automaticUnplugDuringCommands_data() {
        QTest::addColumn<bool>("bluetooth");
        // Identification is three exchanges; the test's second command is the fifth write.
        QTest::addColumn<int>("writes");
        QTest::newRow("Bluetooth receiver, during LE Receiver") << true << 5;
        QTest::newRow("2.4G receive, during Rx") << false << 5;
        QTest::newRow("2.4G receive, during Start") << false << 4;
    }

    // A unit pulled while its commands are on the wire is a lost adapter, not a unit that does
    // not answer.
    void automaticUnplugDuringCommands() {
        QFETCH(bool, bluetooth);
        QFETCH(int, writes);
        // The device mode decides which start button is used below. Receive modes for both radios
        // are configured in either case; the one not selected has no effect on the row.
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, bluetooth ? 0 : 1);
        fx = std::make_unique<PageFixture>();
        fx->configure({{FACE_I_BLUETOOTH_T_MODE, BluetoothRfTest::BLUETOOTH_RX_MODE},
                       {FACE_I_RF_24G_T_MODE, Rf24gRfTest::RF_24G_RX_MODE},
                       {FACE_I_RF_24G_RX_WAIT, 1}});
        fx->page->autoOpenCBox->click();
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(bluetooth ? fx->page->bluetoothStartBt : fx->page->rf24gStartBt, Qt::LeftButton);
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-pulled";
        // The callback sets the adapter up while it is being plugged in, so the count includes the
        // identification. With 5, three writes identify the unit, the fourth is the first test
        // command and the unit vanishes at the second.
        sim::Bench::instance().plug(info, [&](sim::Adapter& adapter) { adapter.unplugAfterWrites(writes); });
        const TestResult r = onlyRecord(records);
        QCOMPARE(r.verdict, Verdict::Error);
        QCOMPARE(r.reason, QStringLiteral("Device lost connection!"));
        // In automatic mode the page goes on waiting for the next unit after a record, so the test
        // stops it explicitly.
        QTest::mouseClick(bluetooth ? fx->page->bluetoothStartBt : fx->page->rf24gStartBt, Qt::LeftButton);
    }

    // Automatic mode: one record per plugged unit, with that unit's MAC, stored and shown on the
    // banner (a MAC seen before is a retest); the simulated reference transmitter's loss shows
    // in the received share.
    void automaticModeRecordsEachUnit() {
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
        fx = std::make_unique<PageFixture>();
        fx->configure({{FACE_I_RF_24G_T_MODE, 3}, {FACE_I_RF_24G_RX_WAIT, 1}, {FACE_I_RF_24G_RX_OBJ, 1000}});
        RecordsCtrl& records_ctrl = *fx->page->records_ctrl;
        VerdictBanner* banner = records_ctrl.banner();
        QVERIFY(banner->isHidden());
        fx->page->autoOpenCBox->click();
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(fx->page->rf24gStartBt, Qt::LeftButton);
        QVERIFY(!banner->isHidden());
        // The banner appears with the start of the run but without a verdict, as no unit has been
        // tested yet.
        QVERIFY(!banner->verdict());

        struct Unit {
            sim::Mac mac;
            double loss;
            Verdict verdict;
        };
        // Losses of 2 % and 50 % fall well to either side of the 90 % limit. The third unit has
        // the MAC of the first, which makes it the retest.
        const std::array<Unit, 3> units = {Unit{{1, 2, 3, 4, 5, 6}, 0.02, Verdict::Pass},
                                           Unit{{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}, 0.5, Verdict::Fail},
                                           Unit{{1, 2, 3, 4, 5, 6}, 0.02, Verdict::Pass}};
        for (size_t i = 0; i < units.size(); ++i) {
            sim::AdapterInfo info;
            info.path = "/dev/hidraw-auto";
            sim::Bench::instance().plug(info, [&](sim::Adapter& adapter) {
                adapter.setMac(units[i].mac);
                adapter.setLossRate(units[i].loss, 1000, 7);
            });
            QTRY_COMPARE_WITH_TIMEOUT(records.size(), int(i) + 1, RUN_TIMEOUT_MS);
            // An empty verdict reads as Error here, which no unit expects, so a banner without a
            // verdict cannot match by accident.
            QTRY_COMPARE(banner->verdict().value_or(Verdict::Error), units[i].verdict);
            QCOMPARE(bannerText(*banner).contains("Retest 1"), i == 2);
            sim::Bench::instance().unplug("/dev/hidraw-auto");
            // All units use the same path. The page has to notice the loss before the next one is
            // plugged in, or it could take the new unit for the old one.
            QTRY_COMPARE_WITH_TIMEOUT(fx->page->status_state.load(), int(RfTestDlg::STATUS_LOST),
                                      RUN_TIMEOUT_MS);
            // The verdict stays until the next unit is identified.
            QCOMPARE(banner->verdict().value_or(Verdict::Error), units[i].verdict);
        }
        QTest::mouseClick(fx->page->rf24gStartBt, Qt::LeftButton);
        QVERIFY(banner->isHidden());
        // Stopping after the last unit has left must not add a record.
        QCOMPARE(records.size(), 3);
        const TestResult first = records.at(0).first().value<TestResult>();
        const TestResult second = records.at(1).first().value<TestResult>();
        QVERIFY(first.automatic && second.automatic);
        QCOMPARE(first.mac, QStringLiteral("01 02 03 04 05 06"));
        QCOMPARE(second.mac, QStringLiteral("0A 0B 0C 0D 0E 0F"));
        // The simulated loss is random, so the bounds leave room around the expected 98 % and 50
        // %. The fallback values 0 and 100 make a missing share fail the check.
        QVERIFY(first.received_percent.value_or(0) >= 95.0);
        QVERIFY(second.received_percent.value_or(100) < 60.0);
        QVERIFY(second.reason.startsWith("Received "));

        // Every record is in the store, once; the results tab shows them when first opened.
        RecordsStore& store = records_ctrl.store();
        // The store writes in the background. Without this wait the query could run before the
        // last record is in the file.
        QVERIFY(store.waitIdle(5000));
        const QVector<TestResult> stored = store.query(RecordFilter());
        QCOMPARE(stored.size(), 3);
        // The query returns the newest record first, so the third unit stands at the front.
        QCOMPARE(stored.first().id, records.at(2).first().value<TestResult>().id);
        QCOMPARE(store.countForMac(first.mac), 2);
        // The view is built only when its tab is first opened, so it is still null here.
        QVERIFY(!records_ctrl.resultsView());
        fx->page->rfLogTabWidget->setCurrentIndex(2);
        QVERIFY(records_ctrl.resultsView());
        QTRY_COMPARE(records_ctrl.resultsView()->model().rowCount(), 3);

        // Records that come while the tab is hidden are listed when it is shown again.
        fx->page->rfLogTabWidget->setCurrentIndex(0);
        TestResult later = first;
        // A new id makes the copy a record of its own; with the old one it would stand for a
        // record that is already stored.
        later.id = QStringLiteral("later");
        fx->page->sendRunRecord(later);
        QVERIFY(store.waitIdle(5000));
        // Lets pending events run, so a model that wrongly refreshed while hidden would have the
        // chance to show 4 rows before the check.
        QTest::qWait(50);
        QCOMPARE(records_ctrl.resultsView()->model().rowCount(), 3);
        fx->page->rfLogTabWidget->setCurrentIndex(2);
        QTRY_COMPARE(records_ctrl.resultsView()->model().rowCount(), 4);
    }

    // An automatic receiver runs on after its commands: its record ends with the first count
    // read, or with the unit's unplug when none was read.
    void automaticBluetoothReceiverEndsWithItsCount() {
        fx = std::make_unique<PageFixture>();
        BluetoothRfTest* bt = fx->page->bluetooth_rf_test.get();
        bt->params.rx_rssi = false;
        bt->params.rf_mode = BluetoothRfTest::BLUETOOTH_RX_MODE;
        fx->page->production.bt_rx_expected_packets = 1000;
        fx->page->bluetooth_rf_panel->setFaceConfigView();
        fx->page->autoOpenCBox->click();
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(fx->page->bluetoothStartBt, Qt::LeftButton);

        auto adapter = fx->plug("/dev/hidraw-rx");
        adapter->setLeRxCount(990);
        QTRY_COMPARE_WITH_TIMEOUT(adapter->radioState(), sim::RadioState::LeRx, RUN_TIMEOUT_MS);
        // Gives a record that comes too early time to appear. The commands have succeeded, but for
        // a receiver in automatic mode that is not yet the end.
        QTest::qWait(200);
        QCOMPARE(records.size(), 0);
        // Reading the counter ends the record: 990 of 1000 is a PER of 1.0 %. The receiver itself
        // goes on running.
        QTest::mouseClick(fx->page->bluetoothRxReadRxCntBt, Qt::LeftButton);
        const TestResult read = onlyRecord(records);
        QCOMPARE(read.verdict, Verdict::Pass);
        QCOMPARE(read.received.value_or(-1), 990);
        QCOMPARE(read.per_percent.value_or(-1), 1.0);
        sim::Bench::instance().unplug("/dev/hidraw-rx");
        QTRY_COMPARE_WITH_TIMEOUT(fx->page->status_state.load(), int(RfTestDlg::STATUS_LOST), RUN_TIMEOUT_MS);
        // The record of this unit is already out, so its unplug must not produce a second one.
        QCOMPARE(records.size(), 1);

        // The second unit is never read. Its unplug is what ends the record, and with an expected
        // count but no reading the verdict is ERROR.
        adapter = fx->plug("/dev/hidraw-rx");
        QTRY_COMPARE_WITH_TIMEOUT(adapter->radioState(), sim::RadioState::LeRx, RUN_TIMEOUT_MS);
        sim::Bench::instance().unplug("/dev/hidraw-rx");
        QTRY_COMPARE_WITH_TIMEOUT(records.size(), 2, RUN_TIMEOUT_MS);
        const TestResult unread = records.at(1).first().value<TestResult>();
        QCOMPARE(unread.verdict, Verdict::Error);
        QCOMPARE(unread.reason, QStringLiteral("No receive count read"));
        QTest::mouseClick(fx->page->bluetoothStartBt, Qt::LeftButton);
        QCOMPARE(records.size(), 2);
    }

    // A double-click on a stored sweep in the results tab brings its chart to the front; a
    // record of one channel has no chart and leaves the tab as it is.
    void doubleClickedSweepOpensItsChart() {
        fx = std::make_unique<PageFixture>();
        TestResult one_channel;
        one_channel.id = QStringLiteral("one");
        one_channel.mode = QLatin1String(TestModeId::BT_RX);
        // The start times lie 60 s apart, which fixes the row order the clicks below depend on.
        one_channel.start_utc = QDateTime::currentDateTimeUtc().addSecs(-60);
        TestResult sweep = one_channel;
        sweep.id = QStringLiteral("sweep");
        sweep.start_utc = QDateTime::currentDateTimeUtc();
        for (int channel : {0, 1}) {
            ChannelResult result;
            result.channel = channel;
            result.freq_mhz = bandFreqMhz(ChannelBand::Bluetooth, channel);
            result.received = 1000;
            result.expected = 1000;
            result.per_percent = 0.0;
            result.verdict = Verdict::Pass;
            sweep.channels << result;
        }
        RecordsStore& store = fx->page->records_ctrl->store();
        store.add(one_channel);
        store.add(sweep);
        QVERIFY(store.waitIdle(5000));
        QTabWidget* tabs = fx->page->rfLogTabWidget;
        const int results_index = 2;
        tabs->setCurrentIndex(results_index);
        ResultsView* view = fx->page->records_ctrl->resultsView();
        QVERIFY(view);
        QTRY_COMPARE(view->model().rowCount(), 2);
        auto* table = view->findChild<QTableView*>();
        QVERIFY(table);
        // visualRect gives viewport coordinates, so the events go to the viewport and not to the
        // table. A single click on the cell comes before the double-click, as with a real mouse.
        const auto doubleClickRow = [table](int row) {
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        };
        // Newest first: the sweep, then the record of one channel.
        QCOMPARE(view->model().records().at(1).id, QStringLiteral("one"));
        // The record without a chart goes first, while the results tab is still in front. After
        // the sweep's click the tab has changed and "stays as it is" could no longer be checked.
        doubleClickRow(1);
        QCOMPARE(tabs->currentIndex(), results_index);
        doubleClickRow(0);
        QTRY_VERIFY(tabs->currentIndex() != results_index);
        QVERIFY(fx->page->sweep_chart_ctrl->chartView());
        // The chart's tab is found through the view's parent widget, so the test does not depend
        // on the tab's position.
        QCOMPARE(tabs->currentWidget(), fx->page->sweep_chart_ctrl->chartView()->parentWidget());
    }

    // The settings button of the results tab edits the limits and where records go; OK writes
    // the production file, and the next run is judged by the new limit.
    void settingsDialogStoresAndTheNextRunUsesIt() {
        fx = std::make_unique<PageFixture>();
        fx->page->production.bt_rx_expected_packets = 1000;
        fx->page->rfLogTabWidget->setCurrentIndex(2);
        ResultsView* view = fx->page->records_ctrl->resultsView();
        QVERIFY(view);
        QTest::mouseClick(view->findChild<QPushButton*>("settingsBt"), Qt::LeftButton);
        // The click returns while the dialog is still open, so it can be looked up as a child of
        // the page and filled in like any other widget.
        auto* dlg = fx->page->findChild<QDialog*>("productionSettingsDlg");
        QVERIFY(dlg);
        QVERIFY(!dlg->findChild<QLineEdit*>("hostEdit")->isEnabled());
        dlg->findChild<QDoubleSpinBox*>("perMaxSpin")->setValue(20.0);
        dlg->findChild<QSpinBox*>("rssiMaxSpin")->setValue(-30);
        // Lowering the maximum also caps the minimum field, so the dialog cannot produce a window
        // whose minimum is above its maximum.
        QCOMPARE(dlg->findChild<QSpinBox*>("rssiMinSpin")->maximum(), -30);
        dlg->findChild<QCheckBox*>("serverCheck")->setChecked(true);
        QVERIFY(dlg->findChild<QLineEdit*>("hostEdit")->isEnabled());
        // The spaces around the host name must be gone in the saved file.
        dlg->findChild<QLineEdit*>("hostEdit")->setText(" db.line ");
        dlg->findChild<QLineEdit*>("stationEdit")->setText("Station 7");
        // Meanwhile on the test panel: the dialog's OK keeps it.
        fx->page->bluetooth_rf_panel->sweepPanel()->setChecked(true);
        dlg->accept();

        // Read from the file and not from the page, so the values are known to have been written.
        const ProductionSettings saved = ProductionSettings::load(productionSettingsPath());
        QCOMPARE(saved.limits.bt_rx_per_max_percent, 20.0);
        QCOMPARE(saved.limits.rssi_max_dbm, -30);
        QVERIFY(saved.store.server.enabled);
        QCOMPARE(saved.store.server.host, QStringLiteral("db.line"));
        QCOMPARE(saved.bt_rx_expected_packets, 1000);
        QVERIFY(saved.bt_sweep.enabled);
        // Switched off again so that the run below is a plain run on one channel.
        fx->page->bluetooth_rf_panel->sweepPanel()->setChecked(false);

        BluetoothRfTest* bt = fx->page->bluetooth_rf_test.get();
        bt->params.rx_rssi = false;
        bt->params.rf_mode = BluetoothRfTest::BLUETOOTH_RX_MODE;
        fx->page->bluetooth_rf_panel->setFaceConfigView();
        auto adapter = openByHand();
        // 250 of 1000 lost is 25.0 %. That passes the default of 30.8 % and fails the new 20 %, so
        // the verdict shows which limit was used.
        adapter->setLeRxCount(750);
        QSignalSpy records(fx->page, &RfTestDlg::run_recorded);
        QTest::mouseClick(fx->page->bluetoothStartBt, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(adapter->radioState(), sim::RadioState::LeRx, RUN_TIMEOUT_MS);
        QTest::mouseClick(fx->page->bluetoothStartBt, Qt::LeftButton);
        const TestResult r = onlyRecord(records);
        QCOMPARE(r.reason, QStringLiteral("PER 25.0 % > 20.0 %"));
        QCOMPARE(r.station, QStringLiteral("Station 7"));
    }

    // Records that the file cannot take yet (here: another program holds its write lock) stay
    // in memory; closing the tool then asks first, and No keeps it open until they are written.
    // The banner shows a unit's verdict only once its record is in the file: while the file is
    // locked the verdict waits (the operator is told of the write failure), and it appears with
    // the commit.
    void verdictShowsOnlyOnceDurable() {
        fx = std::make_unique<PageFixture>();
        RecordsCtrl& records_ctrl = *fx->page->records_ctrl;
        // Puts the banner in automatic mode without starting a run; the record is then sent to the
        // page by hand.
        records_ctrl.setAutomaticRun(true);
        VerdictBanner* banner = records_ctrl.banner();
        QVERIFY(!banner->isHidden());
        const QString path = fx->page->production.store.sqlite_path;
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker.setDatabaseName(path);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            // BEGIN IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would take it only
            // at the first write and would not hold the store back.
            QVERIFY(lock.exec("BEGIN IMMEDIATE"));
            TestResult r = resultOf(TestModeId::RF24G_RX, 500, 1000);
            evaluateResult(r, ProductionLimits());
            r.automatic = true;
            r.mac = QStringLiteral("0A 0B 0C 0D 0E 0F");
            // Has to exist before the record is sent, because the box about the failed write opens
            // on its own and needs an answer waiting.
            BoxAnswerer boxes({QMessageBox::Ok});
            QSignalSpy failed(&records_ctrl.store(), &RecordsStore::writeFailed);
            fx->page->sendRunRecord(r);
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
            QTRY_COMPARE(boxes.texts.size(), 1);
            // The failure has been reported and the box answered, yet the banner must still show
            // no verdict.
            QVERIFY(!banner->verdict());
            QVERIFY(lock.exec("ROLLBACK"));
            locker.close();
        }
        // Only after the block has ended: Qt wants no QSqlDatabase or QSqlQuery in use when their
        // connection is removed.
        QSqlDatabase::removeDatabase("locker");
        // The record is not sent again, so the store must retry by itself once the lock is free.
        // An empty verdict reads as Pass here and cannot match the expected Fail.
        QTRY_COMPARE_WITH_TIMEOUT(banner->verdict().value_or(Verdict::Pass), Verdict::Fail, 15000);
        // Read through a connection of its own: the record the banner speaks of is in the file.
        records_schema::Connection reader;
        QString error;
        QVERIFY2(reader.openLocal(path, true, &error), qPrintable(error));
        QSqlQuery q(reader.database());
        QVERIFY(q.exec("SELECT verdict, mac FROM records") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("FAIL"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("0A 0B 0C 0D 0E 0F"));
    }

    void closingAsksWhileRecordsAreUnwritten() {
        fx = std::make_unique<PageFixture>();
        RecordsCtrl& records_ctrl = *fx->page->records_ctrl;
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker.setDatabaseName(fx->page->production.store.sqlite_path);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec("BEGIN IMMEDIATE"));
            TestResult r = resultOf(TestModeId::BT_TX, std::nullopt, std::nullopt);
            r.id = QStringLiteral("held");
            // The user is told of the failed write; then the close question.
            BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::No});
            QSignalSpy failed(&records_ctrl.store(), &RecordsStore::writeFailed);
            fx->page->sendRunRecord(r);
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
            QCOMPARE(records_ctrl.unwrittenRecords(), 1);
            QTRY_COMPARE(boxes.texts.size(), 1);
            QVERIFY(boxes.texts.first().startsWith("Test records cannot be written now"));
            // The No makes close() return false, so the window stays and the record is not lost.
            QVERIFY(!fx->window->close());
            QCOMPARE(boxes.texts.size(), 2);
            QVERIFY(boxes.texts.last().startsWith("1 test records are not written yet"));
            QVERIFY(lock.exec("ROLLBACK"));
            locker.close();
        }
        QSqlDatabase::removeDatabase("locker");
        // With the lock released, the held record must reach the file without any further action,
        // and exactly once.
        QVERIFY(records_ctrl.store().waitIdle(15000));
        QCOMPARE(records_ctrl.store().query(RecordFilter()).size(), 1);
        // No answers are prepared, since nothing is unwritten any more and closing must not ask.
        BoxAnswerer none({});
        QVERIFY(fx->window->close());
        QVERIFY(none.texts.isEmpty());
    }

    // A records file that is not a records database is refused and left as it is; the user is
    // told, and records stay in memory (closing asks first) instead of overwriting it.
    void foreignRecordsFileIsLeftAloneAndReported() {
        const QByteArray foreign("not a database, but somebody's notes\n");
        QFile file(ProductionSettings().store.sqlite_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(foreign);
        file.close();
        // Created before the fixture, because the page tries to open the records file while it is
        // being built and reports the refusal then. The Yes is for the close question further
        // down.
        BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Yes});
        fx = std::make_unique<PageFixture>();
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().contains("cannot be opened"));
        QVERIFY(!boxes.informative_texts.first().isEmpty());
        fx->page->sendRunRecord(resultOf(TestModeId::BT_TX, std::nullopt, std::nullopt));
        QCOMPARE(fx->page->records_ctrl->unwrittenRecords(), 1);
        QVERIFY(fx->window->close());
        QCOMPARE(boxes.texts.size(), 2);
        // Destroys the page first, so that anything it might still write on its way out is
        // included in the comparison below.
        fx.reset();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), foreign);
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so its moc output has to be included at the
// end, after the class is complete.
RFTOOL_TEST_MAIN(ProductionRecordsTest)
#include "test_production_records.moc"
