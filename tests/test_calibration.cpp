// A slot's path is calibrated with a golden unit: production readings are judged through its
// offsets, a drift found by a check locks the slot until it is calibrated again, golden runs stay
// out of yield, checks fall due by the clock, the shift and the unit count, and all of it is read
// back from the records after a restart.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <variant>

#include "config/config.h"
#include "headless/test_plan.h"
#include "language/languge.h"
#include "records/calibration_judge.h"
#include "records/record_keeper.h"
#include "records/records_store.h"
#include "records/run_recorder.h"
#include "sim_bench.h"
#include "station/calibration_book.h"
#include "station/station.h"
#include "test_main.h"

namespace {

constexpr int RUN_TIMEOUT_MS = 60000;
// Units are plugged in at this one port, so they all land in the same slot and share its fixture
// and its calibration.
const QString PORT = QStringLiteral("1-1.1");
// The same address as the golden unit's text in goldenSettings(). By this match the station tells
// a golden run from a production run.
const sim::Mac GOLDEN_MAC = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
const sim::Mac UNIT_MAC = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// The channels a calibration and the production step visit: 2402, 2428, 2454 and 2480 MHz.
const QByteArray SWEEP_JSON = R"({"from": 0, "to": 39, "step": 13, "dwell_ms": 100})";

// Rounds to the nearest quarter: -41.3 * 4 = -165.2, which becomes -165 and so -41.25.
double quarterDb(double dbm) {
    return std::round(dbm * 4) / 4;
}
// What each unit truly reads on a path without loss.
double goldenTrueDbm(int freq_mhz) {
    return -40.0 - (freq_mhz - 2402) / 20.0;
}
// From -55.3 dBm at 2402 MHz to -57.9 at 2480, inside the plan's limits of -60 to -30. With the
// fixture's loss it reads about -61.3 to -64.9, so the unit passes only if the offsets are
// applied.
double unitTrueDbm(int freq_mhz) {
    return -55.3 - (freq_mhz - 2402) / 30.0;
}
// The slot's fixture: 6 dB, a little more at the top of the band.
double fixtureLossDb(int freq_mhz) {
    return 6.0 + (freq_mhz - 2402) / 78.0;
}

// Holds only what the unit itself reads; the loss of the path is set on the bench for each port,
// so the same unit can be tried on different paths.
sim::ChannelProfile profileOf(double (*true_dbm)(int)) {
    return [true_dbm](int freq_mhz) { return sim::ChannelLink{0.0, true_dbm(freq_mhz)}; };
}

GoldenSettings goldenSettings() {
    GoldenSettings golden;
    GoldenUnit unit;
    unit.mac = QStringLiteral("AA BB CC DD EE 01 ");
    unit.name = QStringLiteral("Golden A");
    // Channel n lies at 2402 + 2n MHz, so the sweep over channels 0, 13, 26 and 39 below visits
    // exactly these four. The two have to be changed together.
    for (int freq : {2402, 2428, 2454, 2480}) {
        // As the unit reads it on the reference fixture.
        unit.reference.append({freq, quarterDb(goldenTrueDbm(freq)), 0.0});
    }
    golden.units = {unit};
    golden.sweep.from = 0;
    golden.sweep.to = 39;
    golden.sweep.step = 13;
    golden.sweep.dwell_ms = 100;
    // 0 switches the time bound off, so no slot falls due by the clock unless a test sets a bound
    // itself.
    golden.schedule.every_hours = 0;
    return golden;
}

TestPlan productionPlan() {
    const QByteArray json = R"({"limits": {"rssi_min_dbm": -60, "rssi_max_dbm": -30},
        "steps": [{"mode": "bt_rx", "params": {"read_rssi": 1}, "sweep": )" +
                            SWEEP_JSON + "}]}";
    auto parsed = parseTestPlan(json, PlanDefaults());
    // A plan that does not parse stops the program with the parser's own text, before std::get
    // below would throw.
    if (const PlanError* error = std::get_if<PlanError>(&parsed)) {
        qFatal("%s", qPrintable(error->text(QStringLiteral("plan.json"))));
    }
    return std::get<TestPlan>(parsed);
}

// A fixed clock the test moves.
struct TestClock {
    // Given in local time because shift starts are local, and converted because the records keep
    // UTC.
    QDateTime now = QDateTime(QDate(2026, 12, 18), QTime(5, 0), Qt::LocalTime).toUTC();
    CalibrationBook::Clock function() {
        // Captures the struct by pointer: moving `now` takes effect at the next look, and the
        // clock has to outlive the book that uses it.
        return [this] { return now; };
    }
};

// `drift`: a check's drift at 2402 MHz.
Calibration passedCalibration(const QDateTime& at, RunKind kind = RunKind::Calibration,
                              std::optional<double> drift = std::nullopt) {
    Calibration c;
    // Made from the time in milliseconds, so records with different times get different ids.
    c.id = QStringLiteral("cal-%1").arg(at.toMSecsSinceEpoch());
    c.kind = kind;
    c.slot = QStringLiteral("Slot 1");
    c.time_utc = at;
    c.passed = true;
    // One channel only. The golden unit should read -40.0 and was read at -46.0, so the offset to
    // be added to a reading is 6.0 dB.
    c.channels = {{0, 2402, -40.0, -46.0, 0.0, 6.0, drift}};
    return c;
}

}  // namespace

class CalibrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Owns the open database in the temporary directory. cleanup() closes it before init()
    // replaces that directory.
    std::unique_ptr<RecordKeeper> records;

    // Builds a station that tests whatever is plugged in, with the golden settings given. Calling
    // it a second time with the same keeper acts as a restart, because the calibration state is
    // then read from the records.
    std::unique_ptr<Station> makeStation(const GoldenSettings& golden) {
        Station::Setup setup;
        setup.plan = productionPlan();
        setup.options.adapter = AdapterChoice{0x046D, 0xC077, QStringLiteral("&MI_02"), QByteArray()};
        setup.options.station = QStringLiteral("station-cal");
        // The station borrows the keeper, so it has to be gone before cleanup() resets it; the
        // test holds it in a local variable for that.
        setup.options.records = records.get();
        setup.layout.automatic = true;
        setup.golden = golden;
        auto station = std::make_unique<Station>(setup);
        station->setAllAutomatic(true);
        station->begin();
        return station;
    }

    // Plugs a unit into the slot's place and waits for its test to end; its records' outcomes.
    QVector<StepOutcome> testAt(Station& station, const sim::Mac& mac, double (*true_dbm)(int),
                                int* status = nullptr) {
        QVector<StepOutcome> outcomes;
        // The slot writes into a local vector by reference, so it is disconnected again before
        // this function returns.
        const auto collect = connect(&station, &Station::stepFinished, this,
                                     [&](int, const StepOutcome& outcome) { outcomes << outcome; });
        // Set up before plugging, so that the end of the test cannot be missed. It also fires for
        // a refused unit, which then returns no outcomes.
        QSignalSpy finished(&station, &Station::unitFinished);
        sim::AdapterInfo info;
        info.port_path = PORT.toStdString();
        // The address and readings are set in the callback of plug(), so the station does not meet
        // a half-configured adapter.
        auto adapter = sim::Bench::instance().plug(info, [&](sim::Adapter& a) {
            a.setMac(mac);
            a.setChannelProfile(profileOf(true_dbm));
            a.setLeRxCount(1000);
        });
        [&] { QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, RUN_TIMEOUT_MS); }();
        disconnect(collect);
        if (status != nullptr && !finished.isEmpty()) {
            *status = finished.first().at(2).toInt();
        }
        sim::Bench::instance().unplug(adapter->info().path);
        // The slot has to be seen as empty before the next unit comes, or the following test could
        // start while the old one still counts as present.
        [&] { QTRY_VERIFY(!station.status(0).present); }();
        return outcomes;
    }

private slots:
    void initTestCase() { gol.language->setModel(LGM_EN); }

    void init() {
        FaceConfig::resetToDefaults();
        sim::Bench::instance().unplugAll();
        // Fixtures stay on the shared bench until cleared; a loss left by one test would shift the
        // readings of the next.
        sim::Bench::instance().clearFixtures();
        dir = std::make_unique<QTemporaryDir>();
        records = std::make_unique<RecordKeeper>();
        QString error;
        QVERIFY2(records->open(StoreOptions{dir->filePath(QStringLiteral("records.sqlite")), {}}, &error),
                 qPrintable(error));
    }

    void cleanup() {
        sim::Bench::instance().unplugAll();
        sim::Bench::instance().clearFixtures();
        records.reset();
        QCOMPARE(sim::Bench::instance().misuseCount(), 0);
    }

    void aCalibratedSlotJudgesThroughItsPathAndADriftLocksIt() {
        sim::Bench& bench = sim::Bench::instance();
        bench.setFixture(PORT.toStdString(), fixtureLossDb);
        auto station = makeStation(goldenSettings());

        // Never calibrated: a production unit is not tested there.
        int status = -1;
        // Refused before any step ran: the unit ends with an error status and leaves no outcome,
        // so there is nothing that could count as a test.
        QVERIFY(testAt(*station, UNIT_MAC, unitTrueDbm, &status).isEmpty());
        QCOMPARE(status, RUN_ERROR);
        QCOMPARE(station->status(0).calibration.status, SlotCalibrationState::Status::Uncalibrated);
        QCOMPARE(station->status(0).calibration.lockReason(), QStringLiteral("Calibration due"));

        // The golden unit calibrates the slot: its offsets are the fixture's loss.
        QVector<StepOutcome> golden = testAt(*station, GOLDEN_MAC, goldenTrueDbm);
        QCOMPARE(golden.size(), 1);
        const TestResult& calibration_record = golden.first().result;
        QCOMPARE(calibration_record.run_kind, RunKind::Calibration);
        QCOMPARE(verdictName(calibration_record.verdict), QStringLiteral("PASS"));
        QVERIFY(calibration_record.calibration && calibration_record.calibration->passed);
        // Copied, because `golden` is assigned again further down and references into the old
        // vector would then be invalid.
        const Calibration calibration = *calibration_record.calibration;
        QCOMPARE(calibration.channels.size(), 4);
        for (const CalibrationChannel& c : calibration.channels) {
            // The reference and the reading are each rounded by up to 0.125 dB, so an offset can
            // be off by 0.25. At 2428 MHz the reference is -41.25 and the true reading -47.63, or
            // -47.75 in quarters: the offset is 6.5 against a loss of 6.33.
            QVERIFY2(std::abs(*c.offset_db - fixtureLossDb(c.freq_mhz)) <= 0.25,
                     qPrintable(QString::number(c.freq_mhz)));
        }
        QCOMPARE(calibration_record.calibration_id, calibration.id);
        QCOMPARE(station->status(0).calibration.status, SlotCalibrationState::Status::Ok);

        // A production unit now reads its true figure on every channel, within the adapter's
        // resolution (and the reference's own rounding), and carries both readings.
        QVector<StepOutcome> unit = testAt(*station, UNIT_MAC, unitTrueDbm);
        QCOMPARE(unit.size(), 1);
        const TestResult& production = unit.first().result;
        QCOMPARE(production.run_kind, RunKind::Production);
        QCOMPARE(production.calibration_id, calibration.id);
        QCOMPARE(production.channels.size(), 4);
        for (const ChannelResult& ch : production.channels) {
            QVERIFY(ch.rssi_dbm && ch.rssi_corrected_dbm);
            // 0.25 dB for the error of the offset and 0.125 dB for the rounding of this unit's own
            // reading.
            QVERIFY2(std::abs(*ch.rssi_corrected_dbm - unitTrueDbm(ch.freq_mhz)) <= 0.25 + 0.125,
                     qPrintable(QStringLiteral("%1 MHz: %2").arg(ch.freq_mhz).arg(*ch.rssi_corrected_dbm)));
            // As read, the fixture's 6 dB and more are in it: below the -60 dBm limit everywhere.
            QVERIFY(*ch.rssi_dbm < -60);
        }
        // Judged through the path, the unit passes.
        QCOMPARE(verdictName(production.verdict), QStringLiteral("PASS"));

        // 3 dB more loss on one channel: the next check fails there and locks the slot.
        bench.setFixture(PORT.toStdString(),
                         [](int freq) { return fixtureLossDb(freq) + (freq == 2428 ? 3.0 : 0.0); });
        golden = testAt(*station, GOLDEN_MAC, goldenTrueDbm);
        QCOMPARE(golden.size(), 1);
        // The same unit in a slot that already has a calibration gives a check: it is compared
        // with the stored offsets, whose id it carries, and does not replace them.
        QCOMPARE(golden.first().result.run_kind, RunKind::Check);
        QCOMPARE(golden.first().result.calibration_id, calibration.id);
        QCOMPARE(verdictName(golden.first().result.verdict), QStringLiteral("FAIL"));
        const SlotCalibrationState locked = station->status(0).calibration;
        QCOMPARE(locked.status, SlotCalibrationState::Status::Failed);
        // The drift comes out as exactly 3.0 because 3 dB is a whole number of quarter steps, so
        // the rounding is the same in both readings.
        QCOMPARE(locked.lockReason(), QStringLiteral("Drift 3.0 dB at 2428 MHz"));
        QVERIFY(testAt(*station, UNIT_MAC, unitTrueDbm, &status).isEmpty());
        QCOMPARE(status, RUN_ERROR);

        // A restart reads the lock back from the records.
        station.reset();
        station = makeStation(goldenSettings());
        // A new station knows no slots. The slot appears when something is plugged in at its
        // place, and only then is its saved state visible.
        QTRY_COMPARE(station->slotCount(), 0);
        sim::AdapterInfo info;
        info.port_path = PORT.toStdString();
        QSignalSpy refused(station.get(), &Station::unitFinished);
        auto empty_probe = bench.plug(info, [](sim::Adapter& a) { a.setMac(UNIT_MAC); });
        QTRY_COMPARE(station->slotCount(), 1);
        QCOMPARE(station->status(0).calibration.status, SlotCalibrationState::Status::Failed);
        // The unit is turned away with a finished signal and no test, just as it was before the
        // restart.
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, RUN_TIMEOUT_MS);
        bench.unplug(empty_probe->info().path);
        QTRY_VERIFY(!station->status(0).present);

        // Calibrated again on the drifted path: unlocked, and units judged through the new offsets.
        station->setCalibrateNext(0, true);
        golden = testAt(*station, GOLDEN_MAC, goldenTrueDbm);
        QCOMPARE(golden.first().result.run_kind, RunKind::Calibration);
        QVERIFY(golden.first().result.calibration->passed);
        QCOMPARE(station->status(0).calibration.status, SlotCalibrationState::Status::Ok);
        QVERIFY(!station->status(0).calibration.calibrate_next);
        unit = testAt(*station, UNIT_MAC, unitTrueDbm);
        QCOMPARE(unit.size(), 1);
        // Second in the sweep, 2428 MHz: the channel with the added 3 dB, so its figure is right
        // only if the new offsets have replaced the old ones.
        const ChannelResult& drifted = unit.first().result.channels.at(1);
        QCOMPARE(drifted.freq_mhz, 2428);
        QVERIFY(std::abs(*drifted.rssi_corrected_dbm - unitTrueDbm(2428)) <= 0.375);

        // Golden runs never count: two production units, four golden runs in the file.
        QVERIFY(records->waitWritten(RUN_TIMEOUT_MS));
        const RecordSummary summary = records->store().summarize(RecordFilter());
        QCOMPARE(summary.tested, qint64(2));
        // Both production runs used the same address, so they are two tests of one unit.
        QCOMPARE(summary.units, qint64(1));
        // Calibration, production, failed check, calibration, production. The refused units have
        // left no record.
        QCOMPARE(records->store().query(RecordFilter()).size(), 5);
        const QVector<SlotYield> yields = records->store().slotYields(RecordFilter());
        QCOMPARE(yields.size(), 1);
        QCOMPARE(yields.first().tested, qint64(2));
        QCOMPARE(
            records->store().calibrations(QStringLiteral("station-cal"), QStringLiteral("Slot 1"), 10).size(),
            3);
    }

    // A long row of failed checks after the slot's calibration does not hide its offsets.
    void theLastCalibrationIsFoundBehindManyFailedChecks() {
        // A day back, so that the checks added below, one minute apart, all lie in the past.
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        const auto golden_record = [&](const Calibration& calibration) {
            TestResult record;
            record.id = QStringLiteral("record-") + calibration.id;
            record.start_utc = calibration.time_utc;
            record.station = QStringLiteral("station-cal");
            record.slot = calibration.slot;
            record.run_kind = calibration.kind;
            record.calibration = calibration;
            return record;
        };
        Calibration calibration = passedCalibration(start);
        calibration.station = QStringLiteral("station-cal");
        records->keep(golden_record(calibration));
        // Puts the calibration at the far end of a newest-first reading, so a load that stopped
        // after a fixed small number of records would lose the offsets.
        constexpr int FAILED_CHECKS = 70;
        for (int i = 1; i <= FAILED_CHECKS; ++i) {
            Calibration check = passedCalibration(start.addSecs(60 * i), RunKind::Check, 2.5);
            check.station = calibration.station;
            check.passed = false;
            check.reason = driftText(2.5, 2402);
            records->keep(golden_record(check));
        }
        QVERIFY(records->waitWritten(RUN_TIMEOUT_MS));
        const CalibrationHistory history =
            loadCalibrationHistory(records->store(), calibration.station, calibration.slot);
        QCOMPARE(history.newest_first.size(), FAILED_CHECKS + 1);
        CalibrationBook book(goldenSettings());
        book.restore(calibration.slot, history);
        const SlotCalibrationState state = book.state(calibration.slot);
        QVERIFY(state.base);
        QCOMPARE(state.base->id, calibration.id);
        // The offsets come from the oldest record, the lock from the newest: a failed check locks
        // the slot but leaves its base calibration in place.
        QCOMPARE(state.lockReason(), QStringLiteral("Drift 2.5 dB at 2402 MHz"));
    }

    // A channel the calibration did not measure is never judged raw in a calibrated slot.
    void anUncalibratedChannelIsAnError() {
        RunRecorder recorder;
        RunRecorder::Start start;
        start.mode = QString::fromLatin1(TestModeId::BT_RX);
        Calibration calibration = passedCalibration(QDateTime::currentDateTimeUtc());
        // Holds an offset for 2402 MHz alone, so 2440 MHz has nothing to be corrected with.
        start.correction = RssiCorrection::of(calibration);
        start.freq_mhz = 2440;
        recorder.begin(start);
        recorder.noteReceived(1000);
        recorder.noteRssi(-60);
        const std::optional<TestResult> result = recorder.finish();
        QVERIFY(result);
        // An error and not a failure: the unit's own quality is not known. No corrected figure may
        // be stored either.
        QCOMPARE(verdictName(result->verdict), QStringLiteral("ERROR"));
        QCOMPARE(result->reason, QStringLiteral("2440 MHz is not calibrated in this slot"));
        QVERIFY(!result->rssi_corrected_dbm);

        start.freq_mhz = 2402;
        recorder.begin(start);
        recorder.noteReceived(1000);
        recorder.noteRssi(-60);
        const std::optional<TestResult> judged = recorder.finish();
        // The raw -60 plus the offset of 6.0 gives -54.0. These values are exact in binary, so a
        // plain comparison is enough.
        QCOMPARE(*judged->rssi_corrected_dbm, -54.0);
        QCOMPARE(judged->calibration_id, calibration.id);
    }

    void checksFallDueByTimeShiftAndUnits_data() {
        QTest::addColumn<int>("every_hours");
        QTest::addColumn<QString>("shifts");
        QTest::addColumn<int>("every_units");
        QTest::addColumn<int>("units");   // production units after the pass at 05:00
        QTest::addColumn<QString>("at");  // local time of the look
        QTest::addColumn<bool>("due");
        QTest::newRow("hours: before") << 8 << "" << 0 << 0 << "12:59" << false;
        // The pass at 05:00 plus 8 hours is 13:00, and the bound itself already counts as due.
        QTest::newRow("hours: at") << 8 << "" << 0 << 0 << "13:00" << true;
        // The starts are given out of order on purpose: after 05:00 the next one is 06:00,
        // although 14:00 is listed first.
        QTest::newRow("shift: before") << 0 << "14:00,06:00" << 0 << 0 << "05:59" << false;
        QTest::newRow("shift: at its start") << 0 << "06:00,14:00" << 0 << 0 << "06:00" << true;
        // 24 hours would last until 05:00 the next day; the shift start at 22:00 comes earlier and
        // decides.
        QTest::newRow("shift: first of both bounds") << 24 << "22:00" << 0 << 0 << "22:00" << true;
        QTest::newRow("units: one short") << 0 << "" << 3 << 2 << "23:00" << false;
        QTest::newRow("units: reached") << 0 << "" << 3 << 3 << "06:00" << true;
        // With no bound set, neither the hour nor 500 units make a check due.
        QTest::newRow("no bound") << 0 << "" << 0 << 500 << "23:59" << false;
    }

    void checksFallDueByTimeShiftAndUnits() {
        QFETCH(int, every_hours);
        QFETCH(QString, shifts);
        QFETCH(int, every_units);
        QFETCH(int, units);
        QFETCH(QString, at);
        QFETCH(bool, due);
        GoldenSettings golden = goldenSettings();
        golden.schedule.every_hours = every_hours;
        // The result is dereferenced unchecked, so an empty text has to parse as well, to a list
        // without shifts.
        golden.schedule.shift_starts = *shiftStartsFromText(shifts);
        golden.schedule.every_units = every_units;
        TestClock clock;
        CalibrationBook book(golden, clock.function());
        const QString slot = QStringLiteral("Slot 1");
        QCOMPARE(book.state(slot).status, SlotCalibrationState::Status::Uncalibrated);
        const Calibration calibration = passedCalibration(clock.now);
        book.record(calibration);
        for (int i = 0; i < units; ++i) {
            book.noteProductionUnit(slot);
        }
        // Keeps the local day of the calibration and changes only the time of day, then goes back
        // to UTC, in which the book's clock runs.
        clock.now = QDateTime(clock.now.toLocalTime().date(), QTime::fromString(at, QStringLiteral("HH:mm")),
                              Qt::LocalTime)
                        .toUTC();
        const SlotCalibrationState state = book.state(slot);
        QCOMPARE(state.status == SlotCalibrationState::Status::Due, due);
        QCOMPARE(state.locked(), due);
        // The refusal of a unit has to agree with the displayed state, so both are checked against
        // the same flag.
        QCOMPARE(book.forUnit(slot, PlanStep()).lock_reason.isEmpty(), !due);

        // A passed check starts the count again; the calibration's offsets stay.
        book.record(passedCalibration(clock.now, RunKind::Check));
        QCOMPARE(book.state(slot).status, SlotCalibrationState::Status::Ok);
        QCOMPARE(book.state(slot).units_since, 0);
        QCOMPARE(book.state(slot).base->id, calibration.id);
    }

    // The same state from the records after a restart as before it.
    void theBookIsRestoredFromTheHistory() {
        TestClock clock;
        GoldenSettings golden = goldenSettings();
        golden.schedule.every_units = 5;
        CalibrationBook book(golden, clock.function());
        const Calibration calibration = passedCalibration(clock.now);
        Calibration failed_check = passedCalibration(clock.now.addSecs(3600), RunKind::Check, 2.5);
        failed_check.passed = false;
        failed_check.reason = driftText(2.5, 2402);
        CalibrationBook restored(golden, clock.function());
        // Newest first, as the store returns it, with two production units since the last pass.
        // The calls on `book` below build up the same past step by step.
        restored.restore(QStringLiteral("Slot 1"), CalibrationHistory{{failed_check, calibration}, 2});
        book.record(calibration);
        book.noteProductionUnit(QStringLiteral("Slot 1"));
        book.noteProductionUnit(QStringLiteral("Slot 1"));
        book.record(failed_check);
        QVERIFY(book.state(QStringLiteral("Slot 1")) == restored.state(QStringLiteral("Slot 1")));
        QCOMPARE(restored.state(QStringLiteral("Slot 1")).lockReason(),
                 QStringLiteral("Drift 2.5 dB at 2402 MHz"));
        // Five units allowed, two used. The failed check does not start the count again; only a
        // pass does.
        QCOMPARE(restored.state(QStringLiteral("Slot 1")).units_left, 3);
        // Without golden units nothing is locked.
        CalibrationBook off(GoldenSettings(), clock.function());
        off.restore(QStringLiteral("Slot 1"), CalibrationHistory{{failed_check}, 0});
        QCOMPARE(off.state(QStringLiteral("Slot 1")).status, SlotCalibrationState::Status::Off);
        QVERIFY(off.forUnit(QStringLiteral("Slot 1"), PlanStep()).lock_reason.isEmpty());
    }
};

RFTOOL_TEST_MAIN(CalibrationTest)
#include "test_calibration.moc"
