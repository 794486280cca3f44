// A slot's calibration as the station view shows it: the tile's calibration line and lock, the
// offsets window over the records with its CSV export, and the golden units dialog's checks.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include "box_answerer.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "records/production_settings.h"
#include "records/records_store.h"
#include "station_view/calibration_dialog.h"
#include "station_view/golden_units_dialog.h"
#include "station_view/slot_tile.h"
#include "test_main.h"
#include "widget_lookup.h"

// Checks the calibration part of the station view by driving real widgets and comparing what they
// show. The helpers at the top build calibration runs and slot states. The tile tests feed these
// straight into a tile, while the offsets tests first write them to a temporary records store that
// the dialog then reads. The golden units tests type into the dialog's table and fields, press its
// buttons and look at the error text or the resulting settings. The tests share one global, the
// interface language, which is put back to English before each of them.
QT_CHARTS_USE_NAMESPACE

Q_DECLARE_METATYPE(SlotCalibrationState)

namespace {

// Upper bound for waitWritten(); a store that has not finished by then fails the test instead of
// hanging it.
constexpr int WRITE_TIMEOUT_MS = 10000;
const QString STATION = QStringLiteral("line-1");
const QString SLOT = QStringLiteral("Slot 3");
// Looked for with contains(), so a label may carry other styling around it. In the tile test its
// presence is what tells a locked slot from an open one.
const QString FAILURE_SHEET = Palette::textColorSheet(Palette::FAILURE);

// Takes wall-clock time in the machine's zone, because the expected texts are in local time. At
// UTC+2, 08:05 is stored as 06:05 UTC and reads 08:05 again on the tile, so the tests hold in any
// zone.
QDateTime localUtc(const QDate& date, const QTime& time) {
    return QDateTime(date, time).toUTC();
}

// The offset is reference minus measured, so a path that reads too low gets a positive one: -40 -
// (-41.25) = 1.25 dB. The drift is taken as given and not derived from the other values.
CalibrationChannel channel(int number, int freq_mhz, double reference, std::optional<double> measured,
                           std::optional<double> drift = std::nullopt) {
    CalibrationChannel c;
    c.channel = number;
    c.freq_mhz = freq_mhz;
    c.reference_rssi_dbm = reference;
    c.measured_rssi_dbm = measured;
    // An empty optional must not be dereferenced; a channel that was not heard keeps its offset
    // unset.
    if (measured) {
        c.offset_db = reference - *measured;
    }
    c.drift_db = drift;
    return c;
}

// Leaves channels, base_id and record_id to the caller. The time is the same for each run made
// here, so a test that depends on the order of runs has to shift time_utc itself.
Calibration calibration(const QString& id, RunKind kind, bool passed, const QString& reason = QString()) {
    Calibration c;
    c.id = id;
    c.kind = kind;
    c.station = STATION;
    c.slot = SLOT;
    c.time_utc = QDateTime(QDate(2026, 3, 2), QTime(7, 30), Qt::UTC);
    c.golden_mac = QStringLiteral("A4:C1:38:00:00:AA");
    c.golden_name = QStringLiteral("Gold 1");
    c.tool_version = QStringLiteral("3.1.0");
    c.passed = passed;
    c.reason = reason;
    return c;
}

// A check that found the path moved 3.14 dB at 2440 MHz, more than its limit.
Calibration driftedCheck() {
    // The reason carries the drift rounded to one decimal, 3.14 as 3.1. It is written out by hand,
    // so it has to be kept in step with the channel values below.
    Calibration check = calibration(QStringLiteral("chk-1"), RunKind::Check, false,
                                    QStringLiteral("Drift 3.1 dB at 2440 MHz"));
    check.channels = {channel(0, 2402, -40, -41, 0.4), channel(19, 2440, -41, -45.5, 3.14),
                      channel(39, 2480, -42, -43, 0.2)};
    return check;
}

// Sets the status alone; the base and last runs and the bounds stay at their defaults.
SlotCalibrationState state(SlotCalibrationState::Status status) {
    SlotCalibrationState s;
    s.status = status;
    return s;
}

// A null next_check_utc stands for no time bound and -1 units for no unit bound; the tile leaves
// that part out of its line. Zero units is a real bound and is shown.
SlotCalibrationState calibratedState(const QDateTime& next_check_utc, int units_left) {
    SlotCalibrationState s = state(SlotCalibrationState::Status::Ok);
    Calibration base = calibration(QStringLiteral("cal-1"), RunKind::Calibration, true);
    // Replaces the helper's fixed UTC time, which would read differently in each time zone, with
    // 08:05 local time.
    base.time_utc = localUtc(QDate(2026, 3, 2), QTime(8, 5));
    s.base = base;
    s.last = base;
    s.last_pass_utc = base.time_utc;
    s.next_check_utc = next_check_utc;
    s.units_left = units_left;
    return s;
}

}  // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, which supplies its rows. Tests that need a store or files make their own temporary
// folder, so they can run in any order.
class TestCalibrationView : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row. Two tests switch the global language
    // to Chinese; without the reset, the English texts expected after them would not match.
    void init() { gol.language->setModel(LGM_EN); }

    void theTileSaysHowTheSlotIsCalibrated_data() {
        using Status = SlotCalibrationState::Status;
        // A custom type can be a column only because it is declared as a metatype above. The
        // column names have to match the QFETCH variables in the test.
        QTest::addColumn<SlotCalibrationState>("calibration");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("locked");

        // Read at run time because the line depends on it: a check due today is shown with its
        // time alone, one on another day with month and day in front.
        const QDate today = QDate::currentDate();
        QTest::newRow("next check today, units bound")
            << calibratedState(localUtc(today, QTime(23, 59)), 120)
            << "Calibrated 03-02 08:05 · next check 23:59 · check in 120 units" << false;
        QTest::newRow("next check another day")
            << calibratedState(localUtc(today.addDays(2), QTime(6, 0)), -1)
            << "Calibrated 03-02 08:05 · next check " + today.addDays(2).toString(QStringLiteral("MM-dd")) +
                   " 06:00"
            << false;
        QTest::newRow("no bound") << calibratedState(QDateTime(), -1) << "Calibrated 03-02 08:05" << false;
        // The status is still Ok, so zero units left does not lock the slot by itself; compare the
        // "due" row, which has the same data and another status.
        QTest::newRow("units only") << calibratedState(QDateTime(), 0)
                                    << "Calibrated 03-02 08:05 · check in 0 units" << false;
        QTest::newRow("uncalibrated") << state(Status::Uncalibrated) << "Calibration due" << true;
        SlotCalibrationState due = calibratedState(QDateTime(), 0);
        due.status = Status::Due;
        QTest::newRow("due") << due << "Calibration due" << true;

        // A failed check whose reason is a drift is shown as the bare reason, with no "Check
        // failed" in front.
        SlotCalibrationState drifted = state(Status::Failed);
        drifted.last = driftedCheck();
        QTest::newRow("drift") << drifted << "Drift 3.1 dB at 2440 MHz" << true;
        SlotCalibrationState bad_check = state(Status::Failed);
        bad_check.last = driftedCheck();
        // Only the reason changes; the channels still hold the 3.14 dB drift. The line therefore
        // has to follow the reason and not the channel values.
        bad_check.last->reason = QStringLiteral("PER 35.0 % above 10.0 % at 2440 MHz");
        QTest::newRow("check failed otherwise")
            << bad_check << "Check failed: PER 35.0 % above 10.0 % at 2440 MHz" << true;
        // The kind of the last run picks the prefix: "Calibration failed" here, "Check failed" in
        // the row before.
        SlotCalibrationState bad_calibration = state(Status::Failed);
        bad_calibration.last = calibration(QStringLiteral("cal-2"), RunKind::Calibration, false,
                                           QStringLiteral("No RSSI at 2402 MHz"));
        QTest::newRow("calibration failed")
            << bad_calibration << "Calibration failed: No RSSI at 2402 MHz" << true;
    }

    // Built from the status alone: no station or adapter involved.
    void theTileSaysHowTheSlotIsCalibrated() {
        // This local hides the calibration() helper for the rest of the function.
        QFETCH(SlotCalibrationState, calibration);
        QFETCH(QString, line);
        QFETCH(bool, locked);
        SlotTile tile(2);
        SlotStatus status;
        status.name = SLOT;
        status.calibration = calibration;
        tile.showStatus(status, TestPlan{});
        // isHidden() and not isVisible(): the tile is never shown, so isVisible() would be false
        // for its children whatever the tile decided.
        QVERIFY(!tile.calibrationLabel->isHidden());
        QCOMPARE(tile.calibrationLabel->text(), line);
        // Compares in both directions: a locked slot must have the failure colour and an open one
        // must not.
        QCOMPARE(tile.calibrationLabel->styleSheet().contains(FAILURE_SHEET), locked);
        QVERIFY(!tile.calibrateBt->isHidden() && !tile.offsetsBt->isHidden());
        QVERIFY(!tile.calibrateBt->isChecked());
        QVERIFY(tile.calibrateNextLabel->isHidden());
    }

    void aSlotWithoutGoldenUnitsShowsNoCalibration() {
        SlotTile tile(0);
        SlotStatus status;
        status.calibration.status = SlotCalibrationState::Status::Off;
        // Set on purpose: the Off status has to win over a pending request, or the "next golden
        // unit" label would appear.
        status.calibration.calibrate_next = true;
        tile.showStatus(status, TestPlan{});
        QVERIFY(tile.calibrationLabel->isHidden());
        QVERIFY(tile.calibrateNextLabel->isHidden());
        QVERIFY(tile.calibrateBt->isHidden());
        QVERIFY(tile.offsetsBt->isHidden());
    }

    void theTileFollowsTheLanguageAndTheNextCalibration() {
        SlotTile tile(0);
        SlotStatus status;
        status.calibration = state(SlotCalibrationState::Status::Failed);
        status.calibration.last = driftedCheck();
        status.calibration.calibrate_next = true;
        tile.showStatus(status, TestPlan{});
        // The button mirrors calibrate_next, so it starts out pressed and the click below releases
        // it.
        QVERIFY(tile.calibrateBt->isChecked());
        QVERIFY(!tile.calibrateNextLabel->isHidden());
        QCOMPARE(tile.calibrateNextLabel->text(), QStringLiteral("Next golden unit calibrates"));
        // The signal carries the index the tile was built with and the state now wanted. The
        // button was pressed, so one click has to give 0 and false, which withdraws the request.
        QSignalSpy clicked(&tile, &SlotTile::calibrateClicked);
        QTest::mouseClick(tile.calibrateBt, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 0);
        QCOMPARE(clicked.at(0).at(1).toBool(), false);

        gol.language->setModel(LGM_CN);
        // showStatus() is not called again, so the tile has to rebuild its texts from the status
        // it was last given.
        tile.reflashView();
        // The stored reason is English, yet its drift form comes out translated with the numbers
        // 2440 and 3.1 kept.
        QCOMPARE(tile.calibrationLabel->text(), QStringLiteral("2440 MHz 处漂移 3.1 dB"));
        QCOMPARE(tile.calibrateNextLabel->text(), QStringLiteral("下一个金机将重新校准"));
        QCOMPARE(tile.calibrateBt->text(), QStringLiteral("校准"));
        QCOMPARE(tile.offsetsBt->text(), QStringLiteral("偏移…"));
    }

    // The last passed calibration of the slot, the drift of the check that came after it, and
    // its channels as CSV, whatever the locale's decimal point; older and other slots' runs stay out.
    void theOffsetsWindowShowsTheLastCalibrationAndExportsIt() {
        // Declared before the store so that it is destroyed after it; the database is closed by
        // the time its folder is removed.
        QTemporaryDir dir;
        RecordsStore store;
        QString error;
        QVERIFY2(store.open(StoreOptions{dir.filePath(QStringLiteral("records.sqlite")), {}}, &error),
                 qPrintable(error));
        Calibration older = calibration(QStringLiteral("cal-0"), RunKind::Calibration, true);
        older.time_utc = older.time_utc.addDays(-1);
        // Its offset would be -40 - (-30) = -10 dB, a value found nowhere in the expected points,
        // so choosing the wrong run shows at once.
        older.channels = {channel(0, 2402, -40, -30)};
        Calibration base = calibration(QStringLiteral("cal-1"), RunKind::Calibration, true);
        // Gives offsets of 1.25 and -2.5 dB with a gap at 2440 MHz, where nothing was measured.
        base.channels = {channel(0, 2402, -40, -41.25), channel(19, 2440, -41, std::nullopt),
                         channel(39, 2480, -42, -39.5)};
        Calibration check = driftedCheck();
        // Ties the check to the calibration it was measured against and places it an hour later,
        // making it the slot's last run but not its calibration.
        check.base_id = base.id;
        check.time_utc = base.time_utc.addSecs(3600);
        Calibration other_slot = calibration(QStringLiteral("cal-9"), RunKind::Calibration, true);
        other_slot.slot = QStringLiteral("Slot 4");
        other_slot.channels = {channel(0, 2402, -40, -40)};
        // The newest run of all, a minute after the check; a lookup that forgot to filter by slot
        // would pick it.
        other_slot.time_utc = check.time_utc.addSecs(60);
        int n = 0;
        for (const Calibration& run : {older, base, check, other_slot}) {
            TestResult record;
            record.id = QStringLiteral("rec-%1").arg(++n);
            record.start_utc = run.time_utc;
            record.station = STATION;
            record.slot = run.slot;
            record.mode = TestModeId::BT_RX;
            record.run_kind = run.kind;
            record.verdict = run.passed ? Verdict::Pass : Verdict::Fail;
            record.calibration = run;
            // Has to follow the assignment above, which fills the optional and would overwrite an
            // id set earlier.
            record.calibration->record_id = record.id;
            store.add(record);
        }
        // The dialogs below read these records back, so all of them have to be written first.
        QVERIFY(store.waitWritten(WRITE_TIMEOUT_MS));

        CalibrationDialog dialog(store, STATION, SLOT);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Calibration offsets: Slot 3"));
        QVERIFY(dialog.calibration());
        QCOMPARE(dialog.calibration()->id, QStringLiteral("cal-1"));
        // The channel the golden unit was not heard on has no offset to draw.
        QCOMPARE(dialog.offsetSeries()->pointsVector(), (QVector<QPointF>{{2402, 1.25}, {2480, -2.5}}));
        // The drift comes from the check, which heard all three channels, so 2440 MHz has a drift
        // point although it has no offset point.
        QCOMPARE(dialog.driftSeries()->pointsVector(),
                 (QVector<QPointF>{{2402, 0.4}, {2440, 3.14}, {2480, 0.2}}));
        // Visibility of a chart series is its own property, so this holds although the dialog is
        // never shown.
        QVERIFY(dialog.driftSeries()->isVisible());
        const QString info = child<QLabel>(dialog, "calibrationInfoLabel")->text();
        for (const QString& part :
             {QStringLiteral("Gold 1"), QStringLiteral("A4:C1:38:00:00:AA"), QStringLiteral("3.1.0"),
              QStringLiteral("cal-1"),
              base.time_utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}) {
            QVERIFY2(info.contains(part), qPrintable(info));
        }
        // Only the end of the text is compared; what comes before the outcome is left open.
        QVERIFY(child<QLabel>(dialog, "calibrationLastRunLabel")
                    ->text()
                    .endsWith(QStringLiteral("failed: Drift 3.1 dB at 2440 MHz")));

        // Has no extension; the dialog is expected to add .csv, as the notice and the file opened
        // below show.
        const QString path = dir.filePath(QStringLiteral("offsets"));
        QStringList notices;
        // Answers in place of a modal file window, which would block the test. It also checks the
        // suggested name, with the space in "Slot 3" turned into an underscore: any other name
        // gets an empty path, and the notice comparison fails.
        dialog.save_file_chooser = [&](const FileFilters&, const QString& name, const QString&,
                                       const QString&) {
            return name.startsWith(QStringLiteral("offsets_Slot_3_")) ? path : QString();
        };
        // Flattens each notice into one string, with the flag as 1 or 0. A success has an empty
        // reason, which is why the expected text ends in a space.
        dialog.export_notice = [&](bool ok, const QString& where, const QString& reason) {
            notices << QStringLiteral("%1 %2 %3").arg(ok).arg(where, reason);
        };
        // A default-constructed QLocale holds the current default. It is put back right after the
        // click, before any check can leave the function early with German still set.
        const QLocale before;
        // German writes 1,25 for 1.25; a comma inside a number would split the CSV column.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QTest::mouseClick(child<QPushButton>(dialog, "calibrationExportCsvBt"), Qt::LeftButton);
        QLocale::setDefault(before);
        QCOMPARE(notices, QStringList{QStringLiteral("1 %1.csv ").arg(path)});
        QFile written(path + QStringLiteral(".csv"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Each row joins two runs: reference, measured and offset from the calibration, drift from
        // the check. At 2440 MHz the two missing values leave empty fields, so the drift stays in
        // the sixth column.
        QCOMPARE(QString::fromUtf8(written.readAll()),
                 QStringLiteral("freq_mhz,channel,reference_rssi_dbm,measured_rssi_dbm,offset_db,drift_db\n"
                                "2402,0,-40.00,-41.25,1.25,0.40\n"
                                "2440,19,-41.00,,,3.14\n"
                                "2480,39,-42.00,-39.50,-2.50,0.20\n"));

        // A file that cannot be written is told, and leaves nothing behind.
        const QString unwritable = dir.filePath(QStringLiteral("no/such/folder/offsets.csv"));
        dialog.save_file_chooser = [&](const FileFilters&, const QString&, const QString&, const QString&) {
            return unwritable;
        };
        QTest::mouseClick(child<QPushButton>(dialog, "calibrationExportCsvBt"), Qt::LeftButton);
        QCOMPARE(notices.size(), 2);
        // The "0 " in front and the space after the path make three characters, so a longer text
        // proves that a reason was given.
        QVERIFY2(notices.at(1).startsWith(QStringLiteral("0 ") + unwritable + QLatin1Char(' ')) &&
                     notices.at(1).size() > unwritable.size() + 3,
                 qPrintable(notices.at(1)));
        QVERIFY(!QFile::exists(unwritable));

        // A calibration without a check after it: no drift to show or export.
        CalibrationDialog other(store, STATION, QStringLiteral("Slot 4"));
        QCOMPARE(other.calibration()->id, QStringLiteral("cal-9"));
        // Slot 4 has no check of its own, and the one recorded for Slot 3 must not be used for it.
        QVERIFY(!other.check());
        QVERIFY(other.driftSeries()->pointsVector().isEmpty());
        QVERIFY(!other.driftSeries()->isVisible());
        // An offset of -40 - (-40) is written as 0.00, unlike a missing one, which is left empty.
        // Without a check the drift field is empty too, hence the comma at the end of the row.
        QCOMPARE(CalibrationDialog::offsetsCsv(*other.calibration(), other.check()),
                 QStringLiteral("freq_mhz,channel,reference_rssi_dbm,measured_rssi_dbm,offset_db,drift_db\n"
                                "2402,0,-40.00,-40.00,0.00,\n"));
    }

    // The slot's only run is a failed calibration: it counts as the last run, and its reason is
    // told, but it never supplies offsets, so there is nothing to draw or export.
    void aSlotNeverCalibratedHasAnEmptyChart() {
        QTemporaryDir dir;
        RecordsStore store;
        QString error;
        QVERIFY(store.open(StoreOptions{dir.filePath(QStringLiteral("records.sqlite")), {}}, &error));
        TestResult failed;
        failed.id = QStringLiteral("rec-1");
        failed.start_utc = QDateTime::currentDateTimeUtc();
        failed.station = STATION;
        failed.slot = SLOT;
        failed.mode = TestModeId::BT_RX;
        failed.run_kind = RunKind::Calibration;
        failed.verdict = Verdict::Fail;
        failed.calibration = calibration(QStringLiteral("cal-x"), RunKind::Calibration, false,
                                         QStringLiteral("No RSSI at 2402 MHz"));
        failed.calibration->record_id = failed.id;
        store.add(failed);
        QVERIFY(store.waitWritten(WRITE_TIMEOUT_MS));

        CalibrationDialog dialog(store, STATION, SLOT);
        QVERIFY(!dialog.calibration());
        QVERIFY(dialog.offsetSeries()->pointsVector().isEmpty());
        QCOMPARE(dialog.chartView()->chart()->title(), QStringLiteral("No calibration yet"));
        QVERIFY(!child<QPushButton>(dialog, "calibrationExportCsvBt")->isEnabled());
        QVERIFY(child<QLabel>(dialog, "calibrationLastRunLabel")
                    ->text()
                    .endsWith(QStringLiteral("failed: No RSSI at 2402 MHz")));

        gol.language->setModel(LGM_CN);
        // Repeats the empty-chart title and the window title in the new language; the slot's name
        // is data and stays as it is.
        dialog.reflashView();
        QCOMPARE(dialog.chartView()->chart()->title(), QStringLiteral("尚未校准"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("校准偏移：Slot 3"));
    }

    // Each MAC becomes one table row, while name and reference are put in all of them. The faulty
    // row is the last one, which the test relies on when it checks the selected cell.
    void theGoldenDialogRefusesAFaultyRow_data() {
        QTest::addColumn<QStringList>("macs");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shifts");
        QTest::addColumn<QString>("said");
        // The table column expected to be selected, or -1 when the fault lies outside the table.
        QTest::addColumn<int>("column");
        // Entries are frequency, RSSI and PER joined by colons, with semicolons between them.
        const QString good = QStringLiteral("2402:-40:0;2440:-41.5:0.5");
        // Qt Test requires a value's type to equal the column's exactly, hence a plain int here
        // and the int() casts below.
        const int mac = GoldenUnitsDialog::MAC_COLUMN;
        QTest::newRow("MAC too short") << QStringList{"11:22:33:44:55"} << good << ""
                                       << ""
                                       << "Row 1: the MAC must be 12 hexadecimal digits." << mac;
        QTest::newRow("MAC not hexadecimal") << QStringList{"A4C138000001", "11:22:33:44:55:GG"} << good << ""
                                             << ""
                                             << "Row 2: the MAC must be 12 hexadecimal digits." << mac;
        QTest::newRow("MAC empty") << QStringList{""} << good << ""
                                   << ""
                                   << "Row 1: the MAC must be 12 hexadecimal digits." << mac;
        // MACs are compared without case and separators: a4:c1:38:00:00:01 and A4C138000001 are
        // the same unit. The later row is blamed and the message points to the earlier one.
        QTest::newRow("MAC twice, written otherwise")
            << QStringList{"a4:c1:38:00:00:01", "11-22-33-44-55-66", "A4C138000001"} << good << ""
            << ""
            << "Row 3: this MAC is already in row 1." << mac;
        QTest::newRow("reference empty")
            << QStringList{"A4C138000001"} << ""
            << ""
            << ""
            << "Row 1: the reference must be" << int(GoldenUnitsDialog::REFERENCE_COLUMN);
        // The entry lacks its third field, the PER.
        QTest::newRow("reference malformed")
            << QStringList{"A4C138000001"} << "2402:-40"
            << ""
            << ""
            << "Row 1: the reference must be" << int(GoldenUnitsDialog::REFERENCE_COLUMN);
        QTest::newRow("reference frequency twice")
            << QStringList{"A4C138000001"} << "2402:-40:0;2402:-41:0"
            << ""
            << ""
            << "Row 1: the reference must be" << int(GoldenUnitsDialog::REFERENCE_COLUMN);
        QTest::newRow("name too long")
            << QStringList{"A4C138000001"} << good << QString(41, QLatin1Char('x')) << ""
            << "Row 1: the name is longer than 40 characters." << int(GoldenUnitsDialog::NAME_COLUMN);
        // The first time is valid and the second is not, so one bad entry is enough to refuse the
        // whole list.
        QTest::newRow("shift start") << QStringList{"A4C138000001"} << good << ""
                                     << "06:00,25:00"
                                     << "The shift starts must be times such as 06:00" << -1;
    }

    // OK with a faulty field names it and keeps the dialog open with the edits; the settings it
    // was given stay what it gives.
    void theGoldenDialogRefusesAFaultyRow() {
        QFETCH(QStringList, macs);
        QFETCH(QString, reference);
        QFETCH(QString, name);
        QFETCH(QString, shifts);
        QFETCH(QString, said);
        QFETCH(int, column);
        GoldenUnitsDialog dialog(GoldenSettings{});
        auto* table = child<QTableWidget>(dialog, "goldenUnitsTable");
        for (const QString& mac : macs) {
            QTest::mouseClick(child<QPushButton>(dialog, "goldenAddBt"), Qt::LeftButton);
            // A new row goes to the end, and its cells must already hold items for the setText()
            // calls below.
            const int row = table->rowCount() - 1;
            table->item(row, GoldenUnitsDialog::MAC_COLUMN)->setText(mac);
            table->item(row, GoldenUnitsDialog::NAME_COLUMN)->setText(name);
            table->item(row, GoldenUnitsDialog::REFERENCE_COLUMN)->setText(reference);
        }
        child<QLineEdit>(dialog, "goldenShiftStartsEdit")->setText(shifts);
        // Needed for the isVisible() check after OK, which would be false for a dialog that was
        // never shown.
        dialog.show();
        QTest::mouseClick(child<QPushButton>(dialog, "goldenOkBt"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        // Rejected is also the result a dialog starts with, so this only shows that it was not
        // accepted; the visibility check above shows that it stayed open.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY2(dialog.errorText().startsWith(said), qPrintable(dialog.errorText()));
        QVERIFY(!child<QLabel>(dialog, "goldenErrorLabel")->isHidden());
        // The cursor is moved to the faulty cell. With three MACs, for example, the current row
        // has to be 2, counted from zero.
        if (column >= 0) {
            QCOMPARE(table->currentRow(), macs.size() - 1);
            QCOMPARE(table->currentColumn(), column);
        }
        QVERIFY(dialog.settings().units.isEmpty());
    }

    void theGoldenDialogTakesSoundUnitsAndSchedule() {
        GoldenSettings given;
        given.sweep.from = 2;
        given.sweep.to = 30;
        given.sweep.step = 4;
        given.sweep.dwell_ms = 750;
        GoldenUnit kept;
        kept.mac = QStringLiteral("A4:C1:38:00:00:01");
        kept.name = QStringLiteral("Gold 1");
        kept.per_max_percent = 12.5;
        kept.reference = *referenceFromText(QStringLiteral("2402:-40:0"));
        // Two copies of one unit, told apart by the MAC set on the next line, since a MAC may
        // appear only once.
        given.units = {kept, kept};
        given.units[1].mac = QStringLiteral("A4:C1:38:00:00:02");
        GoldenUnitsDialog dialog(given);
        auto* table = child<QTableWidget>(dialog, "goldenUnitsTable");
        QCOMPARE(table->rowCount(), 2);
        // The reference is shown in a fixed form, two decimals for the RSSI and one for the PER,
        // however it was typed.
        QCOMPARE(table->item(0, GoldenUnitsDialog::REFERENCE_COLUMN)->text(),
                 QStringLiteral("2402:-40.00:0.0"));
        auto* sweep_from = child<QComboBox>(dialog, "goldenSweepFromBox");
        auto* sweep_to = child<QComboBox>(dialog, "goldenSweepToBox");
        auto* sweep_step = child<QSpinBox>(dialog, "goldenSweepStepSpin");
        auto* sweep_dwell = child<QSpinBox>(dialog, "goldenSweepDwellSpin");
        // One entry for each index from 0 to 39, at 2402 + 2 × index MHz: 2 gives 2406 and 30
        // gives 2462.
        QCOMPARE(sweep_from->count(), 40);
        QCOMPARE(sweep_from->currentText(), QStringLiteral("2 (2406 MHz)"));
        QCOMPARE(sweep_to->currentText(), QStringLiteral("30 (2462 MHz)"));
        QCOMPARE(sweep_step->value(), 4);
        QCOMPARE(sweep_dwell->value(), 750);

        // The second goes, a new one comes with its reference from a file.
        table->setCurrentCell(1, GoldenUnitsDialog::NAME_COLUMN);
        // Removes the row of the current cell, chosen just above. The added unit then takes the
        // freed row 1, so the count is two again.
        QTest::mouseClick(child<QPushButton>(dialog, "goldenRemoveBt"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(dialog, "goldenAddBt"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 2);
        table->item(1, GoldenUnitsDialog::MAC_COLUMN)->setText(QStringLiteral("11-22-33-44-55-66"));
        table->item(1, GoldenUnitsDialog::NAME_COLUMN)->setText(QStringLiteral("Gold 2"));
        // The PER limit sits in a spin box placed in the cell, not in the cell's text.
        qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, GoldenUnitsDialog::PER_COLUMN))->setValue(5);
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("reference.csv"));
        {
            // The inner scope closes the file, and so flushes it, before the dialog reads it.
            QFile file(csv);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Puts several harmless oddities into one file: a byte order mark, a header, CRLF line
            // ends, a blank line and falling frequencies. The import has to accept them all and
            // sort by frequency.
            file.write(
                "\xEF\xBB\xBF"
                "freq_mhz,rssi_dbm,per_percent\r\n2440,-41.25,0.5\r\n\r\n2402,-40,0\r\n");
        }
        dialog.open_file_chooser = [&](const FileFilters&, const QString&, const QString&) { return csv; };
        QTest::mouseClick(qobject_cast<QPushButton*>(table->cellWidget(1, GoldenUnitsDialog::IMPORT_COLUMN)),
                          Qt::LeftButton);
        QCOMPARE(table->item(1, GoldenUnitsDialog::REFERENCE_COLUMN)->text(),
                 QStringLiteral("2402:-40.00:0.0;2440:-41.25:0.5"));
        child<QSpinBox>(dialog, "goldenEveryHoursSpin")->setValue(8);
        // Given out of order, with a space and a one-digit hour; it has to come back as
        // "06:00,22:00".
        child<QLineEdit>(dialog, "goldenShiftStartsEdit")->setText(QStringLiteral("22:00, 6:00"));
        child<QSpinBox>(dialog, "goldenEveryUnitsSpin")->setValue(500);
        child<QDoubleSpinBox>(dialog, "goldenDriftMaxSpin")->setValue(1.5);
        // Swept downwards, from the band's top.
        sweep_from->setCurrentIndex(39);
        sweep_to->setCurrentIndex(0);
        QCOMPARE(sweep_from->currentText(), QStringLiteral("39 (2480 MHz)"));
        sweep_step->setValue(3);
        sweep_dwell->setValue(2500);
        dialog.show();
        QTest::mouseClick(child<QPushButton>(dialog, "goldenOkBt"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const GoldenSettings& taken = dialog.settings();
        QCOMPARE(taken.units.size(), 2);
        QCOMPARE(taken.units[0].mac, kept.mac);
        QCOMPARE(taken.units[0].per_max_percent, 12.5);
        // The MAC is kept as typed, dashes included; it is normalized only for comparing.
        QCOMPARE(taken.units[1].mac, QStringLiteral("11-22-33-44-55-66"));
        QCOMPARE(taken.units[1].name, QStringLiteral("Gold 2"));
        QCOMPARE(taken.units[1].per_max_percent, 5.0);
        QCOMPARE(referenceText(taken.units[1].reference), QStringLiteral("2402:-40.00:0.0;2440:-41.25:0.5"));
        QCOMPARE(taken.schedule.every_hours, 8);
        QCOMPARE(shiftStartsText(taken.schedule.shift_starts), QStringLiteral("06:00,22:00"));
        QCOMPARE(taken.schedule.every_units, 500);
        QCOMPARE(taken.schedule.drift_max_db, 1.5);

        // What the station keeps on file is what the dialog took.
        ProductionSettings production;
        production.golden = taken;
        const QString ini = dir.filePath(QStringLiteral("production.ini"));
        QVERIFY(production.save(ini));
        // Loaded afresh from the file, so the values below have been through both writing and
        // reading.
        const SweepPlan saved = ProductionSettings::load(ini).golden.sweep;
        // No line of this test sets the flag, yet the sweep has to come back enabled.
        QVERIFY(saved.enabled);
        QCOMPARE(saved.from, 39);
        QCOMPARE(saved.to, 0);
        QCOMPARE(saved.step, 3);
        QCOMPARE(saved.dwell_ms, 2500);
    }

    void aReferenceFileThatIsNoneIsRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("said");
        QTest::newRow("text in a value")
            << QByteArray("2402,-40,0\n2440,strong,0\n")
            << "Cannot import ref.csv: line 2 is not freq_mhz,rssi_dbm,per_percent";
        QTest::newRow("two fields") << QByteArray("2402,-40\n")
                                    << "Cannot import ref.csv: line 1 is not freq_mhz,rssi_dbm,per_percent";
        // This row and the next share one message, which covers both a repeated frequency and a
        // value out of range; here only its first half is compared. The next row's PER of 150
        // percent is the value out of range.
        QTest::newRow("frequency twice")
            << QByteArray("2402,-40,0\n2402,-41,0\n") << "Cannot import ref.csv: a frequency appears twice";
        QTest::newRow("out of range")
            << QByteArray("2402,-40,150\n")
            << "Cannot import ref.csv: a frequency appears twice or a value is out of range";
        // A header is accepted as such, but a file with nothing after it gives no reference.
        QTest::newRow("header only") << QByteArray("freq_mhz,rssi_dbm,per_percent\n")
                                     << "Cannot import ref.csv: no reference lines";
        // Empty content means that the file is not created at all. Only the start of the message
        // is fixed, because the rest is the reason for the failed opening.
        QTest::newRow("missing") << QByteArray() << "Cannot import ref.csv: ";
    }

    void aReferenceFileThatIsNoneIsRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        GoldenUnit unit;
        unit.mac = QStringLiteral("A4C138000001");
        // A reference the unit already has, different from those in the files, to show that a
        // refused import leaves it alone.
        unit.reference = *referenceFromText(QStringLiteral("2480:-42:0"));
        GoldenSettings given;
        given.units = {unit};
        GoldenUnitsDialog dialog(given);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ref.csv"));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Called directly with the row and path, so no file chooser is involved.
        QVERIFY(!dialog.importReference(0, path));
        QVERIFY2(dialog.errorText().startsWith(said), qPrintable(dialog.errorText()));
        QCOMPARE(child<QTableWidget>(dialog, "goldenUnitsTable")
                     ->item(0, GoldenUnitsDialog::REFERENCE_COLUMN)
                     ->text(),
                 QStringLiteral("2480:-42.00:0.0"));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
RFTOOL_TEST_MAIN(TestCalibrationView)
#include "test_calibration_view.moc"
