/*
 * Tests the summary arithmetic, the CSV writer, the results view and the verdict banner of a
 * test-record tool. An in-memory record source filters, sorts and counts queries, so a test can
 * drive the view's controls and then compare the filter that arrived, the rows in the model and
 * the number of queries. CSV output is checked by reading it back through a strict parser written
 * here, not by the writer's own rules. The tests share one source and one global language setting;
 * both are put back before a test runs, so the order of the tests does not matter. The view and
 * the banner are given time in the event loop where their result may come later than the call.
 */
#include <QBuffer>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <optional>

#include "gol/gol.h"
#include "language/languge.h"
#include "records/record_csv.h"
#include "records/record_filter.h"
#include "records/record_summary.h"
#include "records/results_model.h"
#include "records/results_view.h"
#include "records/verdict_banner.h"
#include "res/palette.h"
#include "res/qt_color.h"
#include "test_main.h"
#include "widget_lookup.h"

namespace {

// Records in memory, filtered the way the store filters them, newest first.
class FakeRecordSource : public RecordSource {
public:
    // Counts the call and keeps the filter before delegating to matching(). Tests read both
    // members to prove how often the view asked and with what. They are mutable because the
    // interface makes this method const.
    QVector<TestResult> query(const RecordFilter& filter) const override {
        ++queries;
        last_filter = filter;
        return matching(filter);
    }

    // One refresh asks for the rows and the summary: only the rows are counted as a query.
    RecordSummary summarize(const RecordFilter& filter) const override {
        // The row limit is dropped, since a summary covers the whole selection and not just the
        // rows listed. With 100000 records and a limited table, tested must still be 100000.
        RecordFilter all = filter;
        all.limit = 0;
        return summarizeRecords(matching(all));
    }

    // Groups the same unlimited selection by slot. Like summarize() it leaves the query counter
    // and last_filter alone, so a refresh still counts as one query.
    QVector<SlotYield> slotYields(const RecordFilter& filter) const override {
        RecordFilter all = filter;
        all.limit = 0;
        return slotYieldsOf(matching(all));
    }

    // Applies the criteria as a conjunction: a record is dropped at the first one it misses. An
    // unset criterion (invalid time, empty optional, empty mode, empty MAC text) lets the record
    // through. A set but empty slot is a real criterion and selects the records without a slot.
    QVector<TestResult> matching(const RecordFilter& filter) const {
        QVector<TestResult> found;
        for (const TestResult& record : records) {
            // The time range is half open: a record at exactly from_utc is kept, one at exactly
            // to_utc is dropped. The upper bound therefore has to lie past the last wanted record.
            if ((filter.from_utc.isValid() && record.start_utc < filter.from_utc) ||
                (filter.to_utc.isValid() && record.start_utc >= filter.to_utc) ||
                (filter.verdict && record.verdict != *filter.verdict) ||
                (!filter.mode.isEmpty() && record.mode != filter.mode) ||
                !record.mac.contains(filter.mac_text, Qt::CaseInsensitive) ||
                (filter.slot && record.slot != *filter.slot)) {
                continue;
            }
            found << record;
        }
        // The sort is stable, so records with the same start time keep their order in the list.
        std::stable_sort(found.begin(), found.end(),
                         [](const TestResult& a, const TestResult& b) { return a.start_utc > b.start_utc; });
        // Cutting comes after sorting, so the newest records are the ones that stay. A limit of 0
        // means no limit, which summarize() and slotYields() rely on.
        if (filter.limit > 0) {
            found.resize(std::min(filter.limit, found.size()));
        }
        return found;
    }

    QVector<TestResult> records;
    // Calls of query() since init(); tests compare it to show that several changes were served by
    // one refresh, or that a step asked for nothing.
    mutable int queries = 0;
    mutable RecordFilter last_filter;
};

// The odd seconds and milliseconds are useful: they show whether the CSV keeps the fraction
// (08:05:09.042) and whether the custom range works in whole minutes.
const QDateTime BASE_UTC(QDate(2026, 3, 1), QTime(8, 5, 9, 42), Qt::UTC);

// Builds a record with fixed duration, station and firmware and no RSSI or slot. A negative minute
// count gives a record before BASE_UTC, which the large-store test uses to count backwards.
TestResult makeRecord(const QString& id, const QString& mac, Verdict verdict, int minutes_after_base,
                      const char* mode = TestModeId::BT_RX) {
    TestResult record;
    record.id = id;
    record.mac = mac;
    record.verdict = verdict;
    record.start_utc = BASE_UTC.addSecs(60 * minutes_after_base);
    record.mode = QLatin1String(mode);
    record.duration_ms = 1500;
    record.station = QStringLiteral("line-1");
    record.firmware_version = QStringLiteral("1.2.0");
    return record;
}

// "mac|P|minutes" (P, F or E) per record.
TestResult withRssi(TestResult record, int rssi_dbm) {
    record.rssi_dbm = rssi_dbm;
    return record;
}

// Turns short texts into records in the order given, without sorting, so a test can place a later
// record before or after an earlier one. The position becomes the id: the first record is "0". An
// item needs all three parts, since they are indexed without a check.
QVector<TestResult> recordsFromText(const QStringList& lines) {
    QVector<TestResult> records;
    for (const QString& item : lines) {
        // split() keeps empty parts, so "|F|1" still gives three of them with an empty MAC in
        // front. Blanks are kept too, which the row with " AA:BB " depends on.
        const QStringList parts = item.split(QLatin1Char('|'));
        // Whatever is neither P nor F becomes Error, so a mistyped letter would count as a failed
        // test instead of stopping the run.
        const Verdict verdict = parts[1] == QLatin1String("P")   ? Verdict::Pass
                                : parts[1] == QLatin1String("F") ? Verdict::Fail
                                                                 : Verdict::Error;
        records << makeRecord(QString::number(records.size()), parts[0], verdict, parts[2].toInt());
    }
    return records;
}

// A strict RFC 4180 reader: records end in CRLF, quoted fields may hold anything, a bare CR or
// LF outside quotes or a stray quote is an error.
std::optional<QVector<QStringList>> parseCsv(const QString& text) {
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool field_started = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, two quotes in a row stand for one. The second is skipped here,
                // otherwise it would be taken for the closing quote on the next pass.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    // field_started stays true after the closing quote. That is how the next
                    // character is recognised as misplaced unless it is a comma or a CR.
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // A quote may only open a field. This rejects both ab"c and a further quote after a
            // field has been closed.
            if (field_started) {
                return std::nullopt;
            }
            quoted = true;
            field_started = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            field_started = false;
        } else if (c == QLatin1Char('\r')) {
            // Outside quotes a CR must be followed at once by an LF. The length is tested first so
            // that a CR at the very end does not read past the text.
            if (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n')) {
                return std::nullopt;
            }
            ++i;
            row << field;
            rows << row;
            row.clear();
            field.clear();
            field_started = false;
        } else if (c == QLatin1Char('\n')) {
            return std::nullopt;
        } else {
            // In a field that has started outside quotes, the previous character can be a quote
            // only if it closed the field, so this catches "ab"c. The index i - 1 is valid because
            // a started field has consumed at least one character.
            if (field_started && text[i - 1] == QLatin1Char('"')) {
                return std::nullopt;
            }
            field += c;
            field_started = true;
        }
    }
    // Three leftovers show an unfinished record: an open quote, a field in progress, or fields
    // already in row. The last one catches a text ending in "a,", where the new field has not
    // started.
    if (quoted || field_started || !row.isEmpty()) {
        return std::nullopt;  // the last record lacks its CRLF
    }
    return rows;
}

// The file's rows without its byte-order mark; fails the test when the bytes are not a
// well-formed file.
QVector<QStringList> csvRows(const QByteArray& bytes) {
    // Both failure paths return an empty list, so a caller that goes on to compare the row count
    // or the ids fails there as well.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        qWarning("no byte-order mark");
        return {};
    }
    // The mark takes three bytes in UTF-8. Left in place it would become part of the first header
    // name.
    const auto rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    if (!rows) {
        qWarning("not RFC 4180");
        return {};
    }
    return *rows;
}

// A file that cannot be opened gives an empty array, just as an empty file does. Callers compare
// with content that is not empty, so a missing file still fails them.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Changes the language for the whole process. Widgets that already exist are relabelled in these
// tests by a following call of reflashView(), so set the language before building a widget or call
// that afterwards.
void setLanguage(int model) {
    gol.language->setModel(model);
}

// Chooses an entry by its data and not by its text, so the tests do not depend on the language or
// the order of entries. QVERIFY2 returns from this helper alone: after a failure the test is
// marked as failed but its remaining lines still run, with the old choice in place.
void selectData(QComboBox* combo, const QVariant& data) {
    const int index = combo->findData(data);
    QVERIFY2(index >= 0, qPrintable(data.toString()));
    combo->setCurrentIndex(index);
}

QStringList columnTexts(const ResultsModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.data(model.index(row, column)).toString();
    }
    return texts;
}

// Reduces records to their ids so that one comparison checks both which records are there and
// their order.
QStringList ids(const QVector<TestResult>& records) {
    QStringList list;
    for (const TestResult& record : records) {
        list << record.id;
    }
    return list;
}

}  // namespace

// Qt Test runs the private slots in turn. A slot named X_data fills a table and X then runs once
// for a row of it, reading the columns by name with QFETCH or QTEST. init() and cleanup() surround
// each of these runs, data rows included.
class TestResultsView : public QObject {
    Q_OBJECT

private slots:
    // Replaces the whole source, which resets the query counter and the last filter together with
    // the records. Tests may therefore change the records freely, and a view built first in a test
    // causes query number 1.
    void init() {
        setLanguage(LGM_CN);
        source = FakeRecordSource();
        // Newest first: units A (fail then pass), B (pass), C (error), one record without MAC.
        source.records = {
            makeRecord(QStringLiteral("r5"), QString(), Verdict::Pass, 50, TestModeId::RF24G_RX),
            withRssi(makeRecord(QStringLiteral("r4"), QStringLiteral("AA:00:00:00:00:01"), Verdict::Pass, 40),
                     -45),
            makeRecord(QStringLiteral("r3"), QStringLiteral("AA:00:00:00:00:03"), Verdict::Error, 30,
                       TestModeId::RF24G_RX),
            withRssi(makeRecord(QStringLiteral("r2"), QStringLiteral("AA:00:00:00:00:02"), Verdict::Pass, 20),
                     -70),
            makeRecord(QStringLiteral("r1"), QStringLiteral("AA:00:00:00:00:01"), Verdict::Fail, 10),
        };
    }

    // The language outlives a test because it is global, so tests that switch to English must not
    // leave it behind, even when they stop early at a failed check.
    void cleanup() { setLanguage(LGM_CN); }

    // --- summary ---

    void summary_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qint64>("tested");
        QTest::addColumn<qint64>("passed");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<double>("yield");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<double>("first_pass");
        QTest::newRow("nothing") << QStringList() << 0LL << 0LL << 0LL << 0.0 << 0LL << 0.0;
        QTest::newRow("all pass") << QStringList{"A|P|1", "B|P|2"} << 2LL << 2LL << 0LL << 100.0 << 2LL
                                  << 100.0;
        // Two of three records passed, so the yield is 200 / 3. Of the two units, A failed at
        // minute 1 and only B passed at its first test, so the first-pass yield is 1 / 2.
        QTest::newRow("failed then passed on retest")
            << QStringList{"A|P|5", "B|P|3", "A|F|1"} << 3LL << 2LL << 1LL << 200.0 / 3 << 2LL << 50.0;
        QTest::newRow("earliest by time, not by place in the list")
            << QStringList{"A|F|5", "A|P|1"} << 2LL << 1LL << 1LL << 50.0 << 1LL << 100.0;
        QTest::newRow("error counts as failed")
            << QStringList{"A|E|1", "B|F|2", "C|P|3"} << 3LL << 1LL << 2LL << 100.0 / 3 << 3LL << 100.0 / 3;
        QTest::newRow("MAC case and blanks are one unit")
            << QStringList{"aa:bb|P|2", " AA:BB |F|1"} << 2LL << 1LL << 1LL << 50.0 << 1LL << 0.0;
        // Records without a MAC still count as tested, passed or failed, but cannot be assigned to
        // a unit. Here that leaves the one unit A, which passed, hence 100 % against a yield of 2
        // / 3.
        QTest::newRow("records without MAC are no unit")
            << QStringList{"|F|1", "|P|2", "A|P|3"} << 3LL << 2LL << 1LL << 200.0 / 3 << 1LL << 100.0;
        // With no units there is nothing to divide by, and the first-pass yield is defined as 0
        // although the yield is 100 %.
        QTest::newRow("only records without MAC")
            << QStringList{"|P|1"} << 1LL << 1LL << 0LL << 100.0 << 0LL << 0.0;
        // Lists come newest first, so among equal start times the later entry is taken as the
        // older one. Here that is the failed record, which makes the first-pass yield 0.
        QTest::newRow("same start time: the later in the list is the first")
            << QStringList{"A|P|1", "A|F|1"} << 2LL << 1LL << 1LL << 50.0 << 1LL << 0.0;
    }

    void summary() {
        QFETCH(QStringList, lines);
        const RecordSummary summary = summarizeRecords(recordsFromText(lines));
        QTEST(summary.tested, "tested");
        QTEST(summary.passed, "passed");
        QTEST(summary.failed, "failed");
        QTEST(summary.yield_percent, "yield");
        QTEST(summary.units, "units");
        QTEST(summary.first_pass_yield_percent, "first_pass");
    }

    // --- CSV ---

    void csvField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "line-1"
                               << "line-1";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("Chinese") << "工位一"
                                 << "工位一";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("quote doubled") << "say \"hi\""
                                       << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        QTest::newRow("carriage return inside") << "a\rb"
                                                << "\"a\rb\"";
        QTest::newRow("formula") << "=1+2"
                                 << "'=1+2";
        QTest::newRow("plus") << "+cmd"
                              << "'+cmd";
        QTest::newRow("minus text") << "-no reply"
                                    << "'-no reply";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\tx"
                             << "'\tx";
        // The order of the two rules shows here: the apostrophe is put in front of the text first
        // and the result is quoted afterwards, so the apostrophe stands inside the quotes.
        QTest::newRow("leading CR guarded and quoted") << "\rx"
                                                       << "\"'\rx\"";
        QTest::newRow("formula with quotes and commas") << "=HYPERLINK(\"http://x\",\"y\")"
                                                        << "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"";
        QTest::newRow("lone minus") << "-"
                                    << "'-";
        QTest::newRow("negative integer stays a number") << "-45"
                                                         << "-45";
        QTest::newRow("negative decimal stays a number") << "-12.5"
                                                         << "-12.5";
        QTest::newRow("exponent stays a number") << "-1e-05"
                                                 << "-1e-05";
        // The exemption asks whether the whole text is a number, not whether it begins like one.
        // -45 passes unchanged while -45+A1 is guarded.
        QTest::newRow("number then text is text") << "-45+A1"
                                                  << "'-45+A1";
    }

    void csvField() {
        QFETCH(QString, text);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it.
        QTEST(::csvField(text), "field");
    }

    // Writes one record with its fields filled and one left at its defaults, then reads both back.
    // The filled one carries a comma, quotes, a line break and Chinese text, so that a mistake in
    // quoting or encoding shifts or alters a column.
    void csvFileIsWellFormedAndReadsBack() {
        TestResult full = makeRecord(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                     QStringLiteral("AA:BB:CC:DD:EE:FF"), Verdict::Fail, 0);
        full.station = QStringLiteral("产线 1, 工位 \"东\"");
        full.tool_version = QStringLiteral("0.0.7");
        full.paired_mac = QStringLiteral("11:22:33:44:55:66");
        full.automatic = true;
        full.parameters = {{QStringLiteral("频率"), QStringLiteral("2402")},
                           {QStringLiteral("PHY"), QStringLiteral("1M")}};
        full.received = 9500;
        full.expected = 10000;
        full.per_percent = 5.0;
        full.received_percent = 95.25;
        full.rssi_dbm = -45;
        full.rssi_corrected_dbm = -38.75;
        full.slot = QStringLiteral("Slot 2");
        full.calibration_id = QStringLiteral("cal-7");
        full.reason = QStringLiteral("PER over limit,\r\nsee \"limits\"");
        TestResult bare;  // every optional absent, no start time
        bare.id = QStringLiteral("bare");
        bare.reason = QStringLiteral("=cmd|' /C calc'!A0");

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(writeRecordsCsv(buffer, {full, bare}));
        const QByteArray bytes = buffer.data();
        // The raw bytes are checked before parsing: the mark has to stand directly before the
        // first header name, without a line or a blank between them.
        QVERIFY(
            bytes.startsWith("\xEF\xBB\xBF"
                             "id,start_utc,duration_ms,"));
        QVERIFY(bytes.endsWith("\r\n"));

        const QVector<QStringList> rows = csvRows(bytes);
        // The header and two records. The CRLF inside the first record's reason must not add a
        // fourth row.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], recordCsvHeader());
        QCOMPARE(rows[0].size(), 22);
        // Numbers are written in their shortest form, so 5.0 becomes 5 and 95.25 stays. Parameters
        // are joined as name=value with "; " between them, in the order they were given.
        QCOMPARE(rows[1], (QStringList{full.id,
                                       "2026-03-01T08:05:09.042Z",
                                       "1500",
                                       full.station,
                                       "0.0.7",
                                       "1.2.0",
                                       full.mac,
                                       full.paired_mac,
                                       "bt_rx",
                                       "true",
                                       "频率=2402; PHY=1M",
                                       "9500",
                                       "10000",
                                       "5",
                                       "95.25",
                                       "-45",
                                       "FAIL",
                                       full.reason,
                                       "Slot 2",
                                       "production",
                                       "cal-7",
                                       "-38.75"}));
        // Absent optional values and an invalid start time become empty fields, so the row keeps
        // its 22 columns. A default record writes 0, false, ERROR and production. The apostrophe
        // before the reason is part of the stored text and therefore survives the reading.
        QCOMPARE(rows[2],
                 (QStringList{"bare",  "",           "0", "", "", "", "", "",      "",
                              "false", "",           "",  "", "", "", "", "ERROR", "'=cmd|' /C calc'!A0",
                              "",      "production", "",  ""}));
    }

    void csvStartTimeIsUtcWhateverItsZone() {
        // 16:05:09.042 at eight hours ahead of UTC is 08:05:09.042 UTC. Writing the local digits
        // with a Z at the end would fail here.
        const QDateTime local(QDate(2026, 3, 1), QTime(16, 5, 9, 42), Qt::OffsetFromUTC, 8 * 3600);
        TestResult record;
        record.start_utc = local;
        QCOMPARE(recordCsvFields(record).at(1), QStringLiteral("2026-03-01T08:05:09.042Z"));
    }

    void csvWriteFailureIsReported() {
        // A buffer opened for reading refuses writes, which exercises the failure path without a
        // file system.
        QBuffer read_only;
        read_only.open(QIODevice::ReadOnly);
        QVERIFY(!writeRecordsCsv(read_only, {makeRecord("x", "A", Verdict::Pass, 0)}));

        QTemporaryDir dir;
        QString reason;
        // The folder "missing" does not exist. The list of records is empty on purpose: the
        // failure has to come from the place, not from the records.
        QVERIFY(!saveRecordsCsv(dir.filePath(QStringLiteral("missing/out.csv")), {}, &reason));
        QVERIFY(!reason.isEmpty());
        // A folder in the place of the file: nothing is written and the folder stays.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
        QVERIFY(!saveRecordsCsv(dir.filePath(QStringLiteral("taken.csv")), {}, &reason));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.csv"))).isDir());
    }

    void csvSaveReplacesOlderFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is much longer than the new. If it were overwritten in place without
        // being cut, the remaining x bytes would make the comparison at the end fail.
        old.write(QByteArray(10000, 'x'));
        old.close();
        const QVector<TestResult> records = recordsFromText({"A|P|1"});
        QVERIFY(saveRecordsCsv(path, records));
        QBuffer expected;
        expected.open(QIODevice::WriteOnly);
        QVERIFY(writeRecordsCsv(expected, records));
        QCOMPARE(readFile(path), expected.data());
    }

    // --- results view ---

    void showsTheSourceNewestFirstWithItsSummary() {
        ResultsView view(source);
        // QTRY_COMPARE runs the event loop and tries again until the value fits or a timeout
        // passes, so the test does not assume that the constructor has already loaded the rows.
        QTRY_COMPARE(view.model().rowCount(), 5);
        QCOMPARE(ids(view.model().records()), (QStringList{"r5", "r4", "r3", "r2", "r1"}));
        // 5 tested, 3 passed; units A, B, C: only B passed first.
        QCOMPARE(view.summaryText(), QStringLiteral("测试 5，通过 3，失败 2，良率 60.0 %，直通率 33.3 %"));
        const ResultsModel& model = view.model();
        // Row 0 is r5, the record without a MAC in the 2.4G receive mode.
        QCOMPARE(model.data(model.index(0, ResultsModel::COL_MODE)).toString(), QStringLiteral("2.4G 接收"));
        QCOMPARE(model.data(model.index(0, ResultsModel::COL_START_TIME)).toString(),
                 BASE_UTC.addSecs(50 * 60).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Verdict colours: PASS green, FAIL red, ERROR orange.
        QCOMPARE(model.data(model.index(1, ResultsModel::COL_VERDICT), Qt::ForegroundRole).value<QColor>(),
                 toQColor(Palette::SUCCESS));
        QCOMPARE(model.data(model.index(4, ResultsModel::COL_VERDICT), Qt::ForegroundRole).value<QColor>(),
                 toQColor(Palette::FAILURE));
        QCOMPARE(model.data(model.index(2, ResultsModel::COL_VERDICT), Qt::ForegroundRole).value<QColor>(),
                 toQColor(Palette::TEST_ERROR));
        // r5 has no RSSI. The cell has to be an invalid QVariant, not 0, which would read as a
        // measured value.
        QCOMPARE(model.data(model.index(0, ResultsModel::COL_RSSI)), QVariant());
    }

    void filterControlsMakeTheFilter() {
        ResultsView view(source);
        // Waits for the initial load first. Otherwise the changes below could be merged into it
        // and the count of 2 would not be reached.
        QTRY_COMPARE(source.queries, 1);
        selectData(child<QComboBox>(view, "verdictCombo"), int(Verdict::Pass));
        selectData(child<QComboBox>(view, "modeCombo"), QString::fromLatin1(TestModeId::BT_RX));
        QTest::keyClicks(child<QLineEdit>(view, "macEdit"), QStringLiteral(" aa:00:00:00:00:0 "));
        // Every change asks for a refresh; they are served by one query.
        QTRY_COMPARE(source.queries, 2);
        // Gives a surplus query time to arrive. Without the wait the check below could pass merely
        // because it came too early.
        QTest::qWait(20);
        QCOMPARE(source.queries, 2);

        const RecordFilter filter = source.last_filter;
        QCOMPARE(filter.verdict, std::optional<Verdict>(Verdict::Pass));
        QCOMPARE(filter.mode, QStringLiteral("bt_rx"));
        // The typed blanks at both ends are gone. The lower-case text still finds the upper-case
        // addresses, because the source compares without regard to case.
        QCOMPARE(filter.mac_text, QStringLiteral("aa:00:00:00:00:0"));
        QVERIFY(!filter.from_utc.isValid());
        QVERIFY(!filter.to_utc.isValid());
        QCOMPARE(ids(view.model().records()), (QStringList{"r4", "r2"}));
        // The first-pass yield refers to the filtered records. The failed first test r1 of unit A
        // is excluded by the PASS filter, so r4 counts as its first test and the result is 100 %.
        QCOMPARE(view.summaryText(), QStringLiteral("测试 2，通过 2，失败 0，良率 100.0 %，直通率 100.0 %"));
    }

    // Records of a station's slots: chosen by slot, and the slot whose yield falls behind the
    // others' is named (its fixture is the first suspect).
    void slotsFilterAndCompare() {
        source.records.clear();
        // Appends tested records for a slot, the first passed of them as PASS. The current size of
        // the list serves as the minute, which gives the records different start times.
        const auto add = [&](const QString& slot, int tested, int passed) {
            for (int i = 0; i < tested; ++i) {
                TestResult record =
                    makeRecord(QStringLiteral("%1-%2").arg(slot).arg(i), QStringLiteral("AA"),
                               i < passed ? Verdict::Pass : Verdict::Fail, source.records.size());
                record.slot = slot;
                source.records << record;
            }
        };
        add(QStringLiteral("Slot 10"), 10, 9);
        add(QStringLiteral("Slot 2"), 10, 6);
        add(QString(), 4, 4);
        ResultsView view(source);
        QTRY_COMPARE(view.model().rowCount(), 24);
        QComboBox* slot_combo = child<QComboBox>(view, "slotCombo");
        QStringList choices;
        for (int i = 0; i < slot_combo->count(); ++i) {
            choices << slot_combo->itemText(i);
        }
        // Slots are ordered by number, so Slot 2 comes before Slot 10, although Slot 10 was added
        // first and would also be first in plain text order. Records without a slot have their own
        // entry.
        QCOMPARE(choices, (QStringList{"全部", "单机测试", "Slot 2", "Slot 10"}));
        // The yields are 4 / 4, 6 / 10 and 9 / 10, so Slot 2 with 60 % is the one named.
        QCOMPARE(view.laggingSlot(), std::optional<QString>(QStringLiteral("Slot 2")));
        QCOMPARE(view.slotSummaryText(),
                 QStringLiteral("各槽位：单机测试 良率 100.0 %（共 4 条） · Slot 2 良率 60.0 %（共 10 条） · "
                                "Slot 10 良率 90.0 %（共 10 条）"));

        selectData(slot_combo, QStringLiteral("Slot 2"));
        QTRY_COMPARE(view.model().rowCount(), 10);
        QCOMPARE(source.last_filter.slot, std::optional<QString>(QStringLiteral("Slot 2")));
        // The choices stay whole while one is chosen.
        QCOMPARE(slot_combo->count(), 4);
        // An empty text selects the records without a slot. Getting 4 rows and not 24 proves that
        // it is kept apart from the entry for all slots.
        selectData(slot_combo, QString());
        QTRY_COMPARE(view.model().rowCount(), 4);

        // Records of one place only: nothing to compare.
        source.records.resize(0);
        add(QString(), 3, 1);
        // The records were changed behind the view's back, so the test has to ask for the refresh
        // itself.
        view.refresh();
        QTRY_VERIFY(view.slotSummaryText().isEmpty());
        QVERIFY(!view.laggingSlot());
    }

    void timeRanges_data() {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("days_back");  // -1: the start of today
        QTest::newRow("today") << int(ResultsView::TimeRange::TODAY) << -1;
        QTest::newRow("last 7 days") << int(ResultsView::TimeRange::LAST_7_DAYS) << 7;
        QTest::newRow("last 30 days") << int(ResultsView::TimeRange::LAST_30_DAYS) << 30;
    }

    // The range is turned into a start time in UTC and an open end. The date editors stay disabled
    // before and after, since they belong to the custom range.
    void timeRanges() {
        QFETCH(int, range);
        QFETCH(int, days_back);
        ResultsView view(source);
        QVERIFY(!child<QDateTimeEdit>(view, "fromEdit")->isEnabled());
        selectData(child<QComboBox>(view, "timeRangeCombo"), range);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const RecordFilter filter = view.currentFilter();
        QCOMPARE(filter.from_utc.timeSpec(), Qt::UTC);
        QVERIFY(!filter.to_utc.isValid());
        if (days_back < 0) {
            // Today begins at local midnight, which is then converted; UTC midnight would be a
            // different moment in most time zones.
            QCOMPARE(filter.from_utc, QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC());
        } else {
            // The clock moves on between the two readings, so up to two seconds of difference are
            // accepted.
            QVERIFY(qAbs(filter.from_utc.secsTo(now.addDays(-days_back))) <= 2);
        }
        QVERIFY(!child<QDateTimeEdit>(view, "fromEdit")->isEnabled());
    }

    void customRangeTakesWholeMinutes() {
        ResultsView view(source);
        selectData(child<QComboBox>(view, "timeRangeCombo"), int(ResultsView::TimeRange::CUSTOM));
        auto* from = child<QDateTimeEdit>(view, "fromEdit");
        auto* to = child<QDateTimeEdit>(view, "toEdit");
        QVERIFY(from->isEnabled() && to->isEnabled());
        // Records r2 (minute 20) to r4 (minute 40) inclusive.
        from->setDateTime(BASE_UTC.addSecs(20 * 60).toLocalTime());
        to->setDateTime(BASE_UTC.addSecs(40 * 60).toLocalTime());
        QTRY_COMPARE(ids(view.model().records()), (QStringList{"r4", "r3", "r2"}));
        const RecordFilter filter = view.currentFilter();
        QCOMPARE(filter.from_utc, QDateTime(QDate(2026, 3, 1), QTime(8, 25), Qt::UTC));
        // The upper editor shows 08:45 in UTC terms and the filter gets 08:46. As the end is
        // exclusive, this keeps the whole shown minute: r4 started at 08:45:09 and would be lost
        // with 08:45.
        QCOMPARE(filter.to_utc, QDateTime(QDate(2026, 3, 1), QTime(8, 46), Qt::UTC));
    }

    void sortingByColumnSurvivesRefresh() {
        ResultsView view(source);
        QTRY_COMPARE(view.model().rowCount(), 5);
        auto* table = child<QTableView>(view, "resultsTable");
        table->sortByColumn(ResultsModel::COL_RSSI, Qt::AscendingOrder);
        // Absent values first, then in rising order; equal keys keep newest first.
        const QStringList by_rssi{"r5", "r3", "r1", "r2", "r4"};
        QCOMPARE(ids(view.model().records()), by_rssi);
        source.records.prepend(withRssi(
            makeRecord(QStringLiteral("r6"), QStringLiteral("AA:00:00:00:00:04"), Verdict::Pass, 60), -50));
        view.refresh();
        QTRY_COMPARE(view.model().rowCount(), 6);
        // The new record with -50 belongs between r2 (-70) and r4 (-45). Had the refresh returned
        // to the source's order, r6 would stand first as the newest.
        QCOMPARE(ids(view.model().records()), (QStringList{"r5", "r3", "r1", "r2", "r6", "r4"}));
        table->sortByColumn(ResultsModel::COL_START_TIME, Qt::AscendingOrder);
        QCOMPARE(ids(view.model().records()), (QStringList{"r1", "r2", "r3", "r4", "r5", "r6"}));
        table->sortByColumn(ResultsModel::COL_MODE, Qt::DescendingOrder);
        QCOMPARE(columnTexts(view.model(), ResultsModel::COL_MODE).first(), QStringLiteral("蓝牙接收"));
    }

    void sortKeepsTheSelectedRecord() {
        ResultsView view(source);
        QTRY_COMPARE(view.model().rowCount(), 5);
        auto* table = child<QTableView>(view, "resultsTable");
        // The selection is made by row but must follow the record: after the ascending sort r4
        // stands in row 3, and row 1 holds r2.
        table->selectRow(1);  // r4
        table->sortByColumn(ResultsModel::COL_START_TIME, Qt::AscendingOrder);
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(view.model().records().at(selected.first().row()).id, QStringLiteral("r4"));
    }

    void exportWritesExactlyTheRowsShown() {
        QTemporaryDir dir;
        ResultsView view(source);
        selectData(child<QComboBox>(view, "modeCombo"), QString::fromLatin1(TestModeId::BT_RX));
        QTRY_COMPARE(view.model().rowCount(), 3);
        QStringList offered;
        // The two callbacks take the place of the user's choice of a file and of the message about
        // the result. The chosen name has no suffix on purpose, to show that ".csv" is added.
        view.save_file_chooser = [&](const FileFilters& filters, const QString& name, const QString&,
                                     const QString&) {
            offered << filters.front().second << name;
            return dir.filePath(QStringLiteral("results"));
        };
        QVector<std::tuple<bool, QString, QString>> notices;
        view.export_notice = [&](bool ok, const QString& path, const QString& reason) {
            notices.append({ok, path, reason});
        };
        // The first export goes through the button, which also proves that it is connected; the
        // later ones call exportCsv() directly.
        QTest::mouseClick(child<QPushButton>(view, "exportCsvBt"), Qt::LeftButton);

        QCOMPARE(offered.at(0), QStringLiteral(".csv"));
        QVERIFY(offered.at(1).endsWith(QStringLiteral(".csv")));
        const QString path = dir.filePath(QStringLiteral("results.csv"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0], std::make_tuple(true, path, QString()));
        const QVector<QStringList> rows = csvRows(readFile(path));
        QStringList exported;
        // Starts at 1 to leave out the header. The first column is the id, so this compares the
        // records and their order with the table.
        for (int i = 1; i < rows.size(); ++i) {
            exported << rows[i].first();
        }
        QCOMPARE(exported, (QStringList{"r4", "r2", "r1"}));

        // A place that cannot be written is reported, with its reason.
        view.save_file_chooser = [&](const FileFilters&, const QString&, const QString&, const QString&) {
            return dir.filePath(QStringLiteral("missing/results.csv"));
        };
        view.exportCsv();
        QCOMPARE(notices.size(), 2);
        QCOMPARE(std::get<0>(notices[1]), false);
        QVERIFY(!std::get<2>(notices[1]).isEmpty());

        // Cancelled: nothing written, nothing reported.
        view.save_file_chooser = [](const FileFilters&, const QString&, const QString&, const QString&) {
            return QString();
        };
        view.exportCsv();
        QCOMPARE(notices.size(), 2);
    }

    void languageSwitchRelabelsAndKeepsTheFilter() {
        ResultsView view(source);
        // Sets a non-default value in four controls, since rebuilding the entries of a combo box
        // for another language could easily drop its choice.
        selectData(child<QComboBox>(view, "timeRangeCombo"), int(ResultsView::TimeRange::LAST_30_DAYS));
        selectData(child<QComboBox>(view, "verdictCombo"), int(Verdict::Fail));
        selectData(child<QComboBox>(view, "modeCombo"), QString::fromLatin1(TestModeId::RF24G_HOP));
        child<QLineEdit>(view, "macEdit")->setText(QStringLiteral("ee:ff"));
        // The MAC text is the last change, so its arrival in the source shows that the pending
        // refresh is done and the count taken next is settled.
        QTRY_COMPARE(source.last_filter.mac_text, QStringLiteral("ee:ff"));
        const int queries = source.queries;

        setLanguage(LGM_EN);
        view.reflashView();
        auto* time_range = child<QComboBox>(view, "timeRangeCombo");
        auto* mode = child<QComboBox>(view, "modeCombo");
        QCOMPARE(time_range->currentText(), QStringLiteral("Last 30 days"));
        QCOMPARE(child<QComboBox>(view, "verdictCombo")->currentText(), QStringLiteral("FAIL"));
        QCOMPARE(child<QComboBox>(view, "verdictCombo")->itemText(0), QStringLiteral("All"));
        QCOMPARE(mode->currentText(), QStringLiteral("2.4G hop"));
        QCOMPARE(child<QLineEdit>(view, "macEdit")->text(), QStringLiteral("ee:ff"));
        QCOMPARE(child<QLabel>(view, "macLabel")->text(), QStringLiteral("MAC contains:"));
        QCOMPARE(child<QPushButton>(view, "exportCsvBt")->text(), QStringLiteral("Export CSV"));
        QCOMPARE(view.model().headerData(ResultsModel::COL_START_TIME, Qt::Horizontal).toString(),
                 QStringLiteral("Start time"));
        // The filter matches none of the records. Both yields have to appear as 0.0 although there
        // is nothing to divide by.
        QCOMPARE(view.summaryText(),
                 QStringLiteral("tested 0, passed 0, failed 0, yield 0.0 %, first-pass yield 0.0 %"));
        const RecordFilter filter = view.currentFilter();
        QCOMPARE(filter.verdict, std::optional<Verdict>(Verdict::Fail));
        QCOMPARE(filter.mode, QStringLiteral("24g_hop"));
        // Relabelling is no new choice: no query.
        QTest::qWait(20);
        QCOMPARE(source.queries, queries);

        setLanguage(LGM_CN);
        view.reflashView();
        QCOMPARE(mode->currentText(), QStringLiteral("2.4G 跳频"));
        QCOMPARE(time_range->currentText(), QStringLiteral("最近 30 天"));
    }

    // What keeps the tab quick on a large store (its speed is measured by bench/records_bench):
    // the table asks for the newest records only, in one query; the summary still counts all of
    // them; sorting happens in the model without asking again; no cell is a widget.
    void hundredThousandRows() {
        source.records.clear();
        source.records.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            // Minutes run backwards, so record 0 is the newest and the list is already in the
            // source's order. The addresses repeat after 5000 records.
            TestResult record = makeRecord(QString::number(i), QStringLiteral("AA:00:00:%1").arg(i % 5000),
                                           i % 7 == 0 ? Verdict::Fail : Verdict::Pass, -i);
            record.rssi_dbm = -(i % 90);
            source.records << record;
        }
        const int queries = source.queries;
        ResultsView view(source);
        view.resize(1200, 600);
        view.show();
        QTRY_COMPARE(view.model().rowCount(), ResultsView::TABLE_ROW_LIMIT);
        // Shows that filling the table took one query. The summary is obtained separately and is
        // not counted by the source.
        QCOMPARE(source.queries, queries + 1);
        QCOMPARE(source.last_filter.limit, ResultsView::TABLE_ROW_LIMIT);
        // The text starts with the full count, because the source ignores the limit when it
        // summarises, and ends with a note that the table holds fewer.
        QVERIFY(view.summaryText().startsWith(QStringLiteral("测试 100000，")));
        QVERIFY(view.summaryText().endsWith(
            QStringLiteral(" (表中仅列出最新的 %1 条)").arg(ResultsView::TABLE_ROW_LIMIT)));
        auto* table = child<QTableView>(view, "resultsTable");
        table->sortByColumn(ResultsModel::COL_MAC, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        // Record 0 has this address and is among the newest, so it is in the limited table and
        // comes first in ascending text order.
        QCOMPARE(view.model().records().first().mac, QStringLiteral("AA:00:00:0"));
        QCOMPARE(view.model().rowCount(), ResultsView::TABLE_ROW_LIMIT);
        QCOMPARE(source.queries, queries + 1);
        QVERIFY(table->viewport()->findChildren<QWidget*>().isEmpty());

        // The export takes every matching record, not only the rows the table holds.
        QTemporaryDir dir;
        view.save_file_chooser = [&](const FileFilters&, const QString&, const QString&, const QString&) {
            return dir.filePath(QStringLiteral("all.csv"));
        };
        bool exported = false;
        view.export_notice = [&](bool ok, const QString&, const QString&) { exported = ok; };
        view.exportCsv();
        QVERIFY(exported);
        // 100000 records and the header. An export of the model's rows would give no more than the
        // table limit and one.
        QCOMPARE(csvRows(readFile(dir.filePath(QStringLiteral("all.csv")))).size(), 100001);
    }

    // --- verdict banner ---

    void banner_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("verdict");  // -1: cleared
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("retest");
        QTest::addColumn<QString>("word");
        QTest::addColumn<Palette::Rgb>("background");
        QTest::addColumn<QString>("mac_line");  // empty: hidden
        QTest::addColumn<QString>("retest_line");
        const QString mac = QStringLiteral("AA:BB:CC:DD:EE:FF");
        const QString mac_line = QStringLiteral("MAC: AA:BB:CC:DD:EE:FF");
        QTest::newRow("pass, first test")
            << LGM_EN << int(Verdict::Pass) << mac << 0 << "PASS" << Palette::VERDICT_PASS << mac_line << "";
        QTest::newRow("fail, retest en") << LGM_EN << int(Verdict::Fail) << mac << 2 << "FAIL"
                                         << Palette::VERDICT_FAIL << mac_line << "Retest 2";
        QTest::newRow("fail, retest cn") << LGM_CN << int(Verdict::Fail) << mac << 2 << "FAIL"
                                         << Palette::VERDICT_FAIL << mac_line << "第 2 次重测";
        // An error has the same background as a failure here, whereas the results table gives
        // ERROR a colour of its own.
        QTest::newRow("error in failure red") << LGM_CN << int(Verdict::Error) << mac << 0 << "ERROR"
                                              << Palette::VERDICT_FAIL << mac_line << "";
        QTest::newRow("no MAC read") << LGM_EN << int(Verdict::Error) << "" << 1 << "ERROR"
                                     << Palette::VERDICT_FAIL << ""
                                     << "Retest 1";
        QTest::newRow("markup in a MAC shows as text") << LGM_EN << int(Verdict::Pass) << "<b>x</b>" << 0
                                                       << "PASS" << Palette::VERDICT_PASS << "MAC: <b>x</b>"
                                                       << "";
        QTest::newRow("waiting en") << LGM_EN << -1 << mac << 3 << "Waiting for the next unit"
                                    << Palette::VERDICT_WAITING << ""
                                    << "";
        QTest::newRow("waiting cn") << LGM_CN << -1 << mac << 3 << "等待下一个产品"
                                    << Palette::VERDICT_WAITING << ""
                                    << "";
    }

    void banner() {
        QFETCH(int, language);
        QFETCH(int, verdict);
        QFETCH(QString, mac);
        QFETCH(int, retest);
        setLanguage(language);
        VerdictBanner banner;
        banner.resize(640, 360);
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        // Shows another unit with a retest number first. Text left over from it would then turn up
        // in the checks for a cleared banner, a missing MAC or a first test.
        banner.showVerdict(Verdict::Pass, QStringLiteral("00:00:00:00:00:01"), 5);
        if (verdict < 0) {
            banner.clearVerdict();
        } else {
            banner.showVerdict(Verdict(verdict), mac, retest);
        }
        auto* word = child<QLabel>(banner, "verdictLabel");
        auto* mac_label = child<QLabel>(banner, "macLabel");
        auto* retest_label = child<QLabel>(banner, "retestLabel");
        QTEST(word->text(), "word");
        QTEST(banner.backgroundColor(), "background");
        // Plain text format is what keeps a MAC such as <b>x</b> from being drawn as bold x.
        QCOMPARE(mac_label->textFormat(), Qt::PlainText);
        QFETCH(QString, mac_line);
        QFETCH(QString, retest_line);
        // A hidden label counts as an empty text, whatever it still holds. isVisible() is true
        // only if the window is shown as well, hence the wait above.
        QCOMPARE(mac_label->isVisible() ? mac_label->text() : QString(), mac_line);
        QCOMPARE(retest_label->isVisible() ? retest_label->text() : QString(), retest_line);
        QCOMPARE(banner.verdict().has_value(), verdict >= 0);
        if (verdict >= 0) {
            // pixelSize() returns -1 for a font set in points, so this also requires the size to
            // be given in pixels.
            QVERIFY(word->font().pixelSize() >= 64);
            QVERIFY(word->font().bold());
        }
        // As drawn: the background colour around the words, the words in white.
        const QImage image = banner.grab().toImage();
        QFETCH(Palette::Rgb, background);
        // The point lies in the corner, away from the centred words, so it shows the plain
        // background.
        QCOMPARE(image.pixelColor(2, 2), toQColor(background));
        bool white_text = false;
        const QRect word_area = word->geometry();
        // Looks for one pixel of pure white and stops at the first. Smoothed edges of letters are
        // mixed with the background, so it takes a stroke wide enough to cover a pixel fully.
        for (int y = word_area.top(); y <= word_area.bottom() && !white_text; ++y) {
            for (int x = word_area.left(); x <= word_area.right() && !white_text; ++x) {
                white_text = image.pixelColor(x, y) == QColor(Qt::white);
            }
        }
        QVERIFY(white_text);
    }

    // Relabelling has to work from the stored verdict and retest number, as nothing is passed in
    // again. It is checked in both states: with a verdict, where the retest line changes its
    // language, and cleared, where the waiting text does.
    void bannerRelabelsKeepingItsVerdict() {
        setLanguage(LGM_EN);
        VerdictBanner banner;
        banner.show();
        banner.showVerdict(Verdict::Fail, QStringLiteral("AA:BB"), 1);
        setLanguage(LGM_CN);
        banner.reflashView();
        QCOMPARE(child<QLabel>(banner, "retestLabel")->text(), QStringLiteral("第 1 次重测"));
        QCOMPARE(child<QLabel>(banner, "verdictLabel")->text(), QStringLiteral("FAIL"));
        banner.clearVerdict();
        setLanguage(LGM_EN);
        banner.reflashView();
        QCOMPARE(child<QLabel>(banner, "verdictLabel")->text(), QStringLiteral("Waiting for the next unit"));
    }

private:
    // Shared by the test slots and filled anew by init(). The views are local to a test, so they
    // are gone before the source is replaced.
    FakeRecordSource source;
};

// Supplies the program's entry point for the class. Because the Q_OBJECT class is defined in a
// .cpp file, the moc output has to be included after it.
RFTOOL_TEST_MAIN(TestResultsView)
#include "test_results_view.moc"
