/*
 * Drives the log view of the test page inside a real MainDlg: command, reply and result entries,
 * their transfer from worker threads through LogBatcher, and saving both panes to a file. A test
 * calls LogViewCtrl, then compares the signals the page emitted, as recorded by spies, with the
 * text the panes show. The dialog is built once and shared, while init() empties the panes and
 * renews the spies before each test. Tests that swap the file chooser put the default back at
 * their end, and init() replaces the file opener each time.
 */
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "gol/gol.h"
#include "language/languge.h"
#include "main_face/main_dlg.h"
#include "platform/platform_services.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/log_batcher.h"
#include "rf_test/panels/log_view_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "test_main.h"

namespace {

// Matches the grey time stamp with six digits of a second's fraction. It has no anchors, so each
// pattern built from it adds its own ^ and the text that follows.
const QString STAMP =
    QStringLiteral(R"(<font color=#969696>\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\]</font>)");
const QString SAVE_FAILED = QStringLiteral("<b><font color=#c80000 size=4>Save failed!</font></b>");

// Takes int so that a braced value above 0x7F, such as 0xFF, compiles without a narrowing error;
// the cast keeps its low eight bits.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray data;
    for (int v : values) {
        data.append(static_cast<char>(v));
    }
    return data;
}

// The marker text makes an absent file differ from an empty one, so a comparison fails with a
// readable reason.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("<missing>");
    }
    return QString::fromUtf8(file.readAll());
}

// A desktop on which no application can be started for any file.
class NoLauncherPlatform : public PlatformServices {
public:
    // Notes the path before refusing it, so a test can tell a refused attempt from none at all.
    bool openPath(const QString& path) override {
        opened << path;
        return false;
    }
    bool startProgram(const QString&) override { return false; }
    bool showInFileManager(const QString&) override { return false; }
    int runAndWait(const QString&, const QStringList&) override { return -1; }
    QStringList runningImageNames() override { return {}; }
    int killByImageName(const QString&) override { return 0; }
    int killByExecutable(const QString&) override { return 0; }
    bool shellOpenScript(const QString&) override { return false; }

    QStringList opened;
};

}  // namespace

class LogViewTest : public QObject {
    Q_OBJECT

private:
    // Owns the dialog through which page and log are reached; those two are plain pointers and
    // must not be used after it is gone. It is declared before the spies, so they are destroyed
    // first.
    std::unique_ptr<MainDlg> main;
    RfTestDlg* page = nullptr;
    LogViewCtrl* log = nullptr;
    // Spy on the information pane's entries: argument 0 is the HTML text, argument 1 whether the
    // pane is cleared first. The tran spy has the same layout for the communication pane.
    std::unique_ptr<QSignalSpy> info;
    std::unique_ptr<QSignalSpy> tran;
    // Recorded message boxes, with title, button mode, icon, text and detail as arguments 0 to 4.
    std::unique_ptr<QSignalSpy> boxes;
    // Paths handed to the opener that init() installs, so no application starts for them.
    QStringList opened;
    LogViewCtrl::SaveFileChooser default_chooser;
    LogViewCtrl::FileOpener default_opener;

private slots:
    void initTestCase() {
        // The expected texts in these tests are English, so the language is set before the dialog
        // is built.
        gol.language->setModel(LGM_EN);
        main = std::make_unique<MainDlg>();
        page = main->rf_test_face;
        page->initFace();
        log = page->log_view_ctrl.get();
        // The real chooser and opener are kept before init() first overwrites the opener; tests
        // put them back from here.
        default_chooser = log->save_file_chooser;
        default_opener = log->file_opener;
        // Message boxes are recorded instead of shown.
        disconnect(main.get(), &MainDlg::message_box_view, main.get(), &MainDlg::viewMessageBox);
    }

    // QtTest calls this before every test and every data row. New spies start their counts at 0,
    // and the emptied panes let a test compare whole texts.
    void init() {
        page->rfTestLogPTE->clear();
        page->rfTranLogPTE->clear();
        info = std::make_unique<QSignalSpy>(page, &RfTestDlg::rf_test_log_view);
        tran = std::make_unique<QSignalSpy>(page, &RfTestDlg::rf_test_tran_log_view);
        boxes = std::make_unique<QSignalSpy>(main.get(), &MainDlg::message_box_view);
        opened.clear();
        log->file_opener = [this](const QString& path) {
            opened << path;
            // True reports the file as opened, so saving ends without a message box.
            return true;
        };
    }

    // With log_view false an entry is quiet: success adds no line of its own and leaves just the
    // result text, if there is one. A quiet failure has to name its command, and the last two rows
    // pin down when: both unknown codes read as a timeout, but -5 puts the command name in front
    // and 7 does not.
    void resultEntry_data() {
        QTest::addColumn<int>("ret");
        QTest::addColumn<bool>("log_view");
        QTest::addColumn<QString>("ret_str");
        QTest::addColumn<QString>("expected");  // empty: nothing is logged
        const QString name = QStringLiteral("<font color=#0000ff>Reset Command</font><br>");
        const QString ok = QStringLiteral(">>> <font color=#00c800>Success!</font>");
        const QString send = QStringLiteral(">>> <font color=#c80000>Send failed!</font><br>");
        const QString reply = QStringLiteral("<font color=#c80000>Reply failed!</font><br>");
        const QString timeout = QStringLiteral(">>> <font color=#c87f00>No reply for timeout!</font><br>");
        QTest::newRow("ok") << CMD_OK << true << QString() << ok + "<br>";
        QTest::newRow("ok with text") << CMD_OK << true << "RSSI: -40" << ok + "<br>>>> RSSI: -40<br>";
        QTest::newRow("ok quiet") << CMD_OK << false << QString() << QString();
        QTest::newRow("ok quiet with text")
            << CMD_OK << false << "Rx: 12" << QStringLiteral(">>> Rx: 12<br>");
        // The text passed along with a failed send does not appear in the expected entry.
        QTest::newRow("send fail") << CMD_SEND_FAIL << true << "ignored" << send;
        QTest::newRow("send fail quiet") << CMD_SEND_FAIL << false << QString() << name + send;
        QTest::newRow("reply fail") << CMD_RPT_FAIL << true << QString() << reply;
        QTest::newRow("reply fail quiet") << CMD_RPT_FAIL << false << QString() << name + reply;
        QTest::newRow("timeout") << CMD_TIMEOUT_NO_RPT << true << QString() << timeout;
        QTest::newRow("timeout quiet") << CMD_TIMEOUT_NO_RPT << false << QString() << timeout;
        QTest::newRow("other code") << 7 << false << QString() << timeout;
        QTest::newRow("other negative code") << -5 << false << QString() << name + timeout;
    }
    void resultEntry() {
        QFETCH(int, ret);
        QFETCH(bool, log_view);
        QFETCH(QString, ret_str);
        QFETCH(QString, expected);
        // Stands in the other pane to show that a result entry neither clears it nor adds to it.
        page->rfTranLogPTE->appendPlainText(QStringLiteral("kept"));
        log->setResultLogView(ret, ret_str, QStringLiteral("Reset Command"), log_view);
        QCOMPARE(tran->count(), 0);
        if (expected.isEmpty()) {
            QCOMPARE(info->count(), 0);
            QVERIFY(page->rfTestLogPTE->toPlainText().isEmpty());
            // A quiet success emits no signal, so reading the spy's first record below would be
            // out of range.
            return;
        }
        QCOMPARE(info->count(), 1);
        QCOMPARE(info->at(0).at(0).toString(), expected);
        // A result must not clear the pane, or it would wipe the command entry it belongs to.
        QCOMPARE(info->at(0).at(1).toBool(), false);
        QVERIFY(!page->rfTestLogPTE->toPlainText().isEmpty());
        QCOMPARE(page->rfTranLogPTE->toPlainText(), QStringLiteral("kept"));
    }

    // One call feeds both panes: the bytes go to the communication pane, the title and the info
    // lines to the information pane. Old text is put in both first, so that the clear flag, the
    // fourth argument, has something to remove.
    void commandEntry() {
        page->rfTestLogPTE->appendPlainText(QStringLiteral("old run"));
        page->rfTranLogPTE->appendPlainText(QStringLiteral("old frames"));
        log->setCmdSendLogView(bytes({0x0A, 0x30, 0x01, 0x03, 0x0C, 0x00}), QStringLiteral("[Reset Command]"),
                               {QStringLiteral("<font color=#0000ff>CH: 0</font>"), QStringLiteral("PHY")},
                               true);
        QCOMPARE(info->count(), 1);
        // The brackets of the title are escaped, since the pattern would otherwise read them as a
        // set of characters. Each info line follows a <br> and the >>> mark.
        const QRegularExpression info_entry(
            "^" + STAMP +
            " <font color=#0000ff>\\[Reset Command\\]</font><br>>>> <font color=#0000ff>CH: 0</font>" +
            "<br>>>> PHY$");
        QVERIFY2(info_entry.match(info->at(0).at(0).toString()).hasMatch(),
                 qPrintable(info->at(0).at(0).toString()));
        QCOMPARE(info->at(0).at(1).toBool(), true);
        QCOMPARE(tran->count(), 1);
        // Bytes appear as two upper-case hex digits with a space between them, so 0x0A, 0x30 reads
        // 0A 30. The arrow's > is written as &gt; because the entry is HTML.
        const QRegularExpression tran_entry(
            "^" + STAMP + "<font color=#ff7f00>-&gt;:</font> <font color=#0000ff>0A 30 01 03 0C 00</font>$");
        QVERIFY2(tran_entry.match(tran->at(0).at(0).toString()).hasMatch(),
                 qPrintable(tran->at(0).at(0).toString()));
        QCOMPARE(tran->at(0).at(1).toBool(), true);
        // Both panes were cleared first; the pane shows the arrow as text.
        const QRegularExpression shown(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\]->: 0A 30 01 03 0C 00$)");
        QVERIFY2(shown.match(page->rfTranLogPTE->toPlainText()).hasMatch(),
                 qPrintable(page->rfTranLogPTE->toPlainText()));
        // The pane turns each <br> into a line break. Just the end is compared, because the time
        // stamp in front changes with every run.
        QVERIFY(page->rfTestLogPTE->toPlainText().endsWith(
            QStringLiteral("[Reset Command]\n>>> CH: 0\n>>> PHY")));
        QVERIFY(!page->rfTestLogPTE->toPlainText().contains(QStringLiteral("old run")));
    }

    // Without bytes there is no communication entry, and the clear flag then leaves that pane
    // alone: the old frames stay although the flag is true.
    void commandEntryWithoutBytesOrInfo() {
        page->rfTranLogPTE->appendPlainText(QStringLiteral("old frames"));
        log->setCmdSendLogView(QByteArray(), QStringLiteral("[Read RSSI]"), {}, true);
        QCOMPARE(info->count(), 1);
        QCOMPARE(tran->count(), 0);
        QCOMPARE(page->rfTranLogPTE->toPlainText(), QStringLiteral("old frames"));

        // Quiet first command: the information pane is only cleared.
        page->rfTestLogPTE->appendPlainText(QStringLiteral("old run"));
        log->setCmdSendLogView(bytes({0x01}), QStringLiteral("[Read RSSI]"), {}, true, false);
        QCOMPARE(info->count(), 2);
        // The clearing travels as an entry with an empty text and the clear flag set, so it keeps
        // its place among the other entries.
        QCOMPARE(info->at(1).at(0).toString(), QString());
        QCOMPARE(info->at(1).at(1).toBool(), true);
        QVERIFY(page->rfTestLogPTE->toPlainText().isEmpty());
        QCOMPARE(tran->count(), 1);

        // Quiet later command without bytes: nothing at all.
        log->setCmdSendLogView(QByteArray(), QStringLiteral("[Read RSSI]"), {}, false, false);
        QCOMPARE(info->count(), 2);
        QCOMPARE(tran->count(), 1);
    }

    // A received frame is added below what was sent, without clearing. Unlike a command without
    // bytes, an empty frame still gets an entry, with the stamp and the arrow alone.
    void receiveEntry() {
        page->rfTranLogPTE->appendPlainText(QStringLiteral("sent"));
        log->setRxLogView(bytes({0x04, 0x0E, 0xFF}));
        log->setRxLogView(QByteArray());
        QCOMPARE(tran->count(), 2);
        const QRegularExpression with_bytes(
            "^" + STAMP + "<font color=#00cd00>&lt;-:</font> <font color=#00cd00>04 0E FF</font>$");
        QVERIFY2(with_bytes.match(tran->at(0).at(0).toString()).hasMatch(),
                 qPrintable(tran->at(0).at(0).toString()));
        QVERIFY(QRegularExpression("^" + STAMP + "<font color=#00cd00>&lt;-:</font>$")
                    .match(tran->at(1).at(0).toString())
                    .hasMatch());
        QCOMPARE(tran->at(0).at(1).toBool(), false);
        QCOMPARE(page->rfTranLogPTE->blockCount(), 3);  // "sent" and the two entries
        QVERIFY(page->rfTranLogPTE->toPlainText().startsWith(QStringLiteral("sent\n")));
    }

    // Several workers write at once: every entry reaches its pane, each worker's in its order, and
    // the whole burst reaches the panes in one batch. The workers finish before the GUI thread
    // runs at all, so none of them waited for the panes.
    void entriesFromSeveralWorkersComeInOneBatch() {
        // 4 workers with 50 entries each give 200 in total, 25 from each worker for each pane.
        constexpr int WORKERS = 4;
        constexpr int ENTRIES = 50;
        const int batches_before = log->batcher().batchesDelivered();
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < WORKERS; ++w) {
            // w is copied because the loop changes it while the threads run. The rest is captured
            // by reference, which holds since every worker is joined before those variables go
            // away.
            workers.emplace_back([&, w] {
                ++ready;
                // Holds each worker until all four have started, so that their writes really
                // overlap instead of running one after another.
                while (ready.load() < WORKERS) {
                }
                for (int i = 0; i < ENTRIES; ++i) {
                    const QString entry = QStringLiteral("w%1 e%2").arg(w).arg(i);
                    // Even entries go to the information pane and odd ones to the communication
                    // pane; the check further down relies on this split.
                    if (i % 2 == 0) {
                        log->logViewUpdateView(entry);
                    } else {
                        log->tranLogUpdateView(entry);
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        QCOMPARE(info->count() + tran->count(), 0);  // nothing is shown from a worker's thread
        // Waiting here runs the event loop, which gives the queued batch its first chance to be
        // delivered.
        QTRY_COMPARE_WITH_TIMEOUT(info->count() + tran->count(), WORKERS * ENTRIES, 5000);
        // The batcher is shared by all tests and its count keeps growing, so the difference is
        // compared.
        QCOMPARE(log->batcher().batchesDelivered() - batches_before, 1);

        QMap<int, QList<int>> seen;  // worker -> its entries in the order the panes show them
        for (QPlainTextEdit* pane : {page->rfTestLogPTE, page->rfTranLogPTE}) {
            for (const QString& line : pane->toPlainText().split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch m = QRegularExpression(R"(^w(\d) e(\d+)$)").match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line));
                const int i = m.captured(2).toInt();
                // An even number must stand in the information pane and an odd one in the other,
                // which catches an entry sent to the wrong pane.
                QCOMPARE(pane == page->rfTestLogPTE, i % 2 == 0);
                seen[m.captured(1).toInt()] << i;
            }
        }
        QCOMPARE(seen.size(), WORKERS);
        for (QList<int>& entries : seen) {
            QCOMPARE(entries.size(), ENTRIES);
            // Each pane keeps the worker's order; merged, the two panes give 0..ENTRIES-1 once each.
            QList<int> even;
            QList<int> odd;
            for (int i : entries) {
                (i % 2 == 0 ? even : odd) << i;
            }
            QVERIFY(std::is_sorted(even.begin(), even.end()));
            QVERIFY(std::is_sorted(odd.begin(), odd.end()));
            // The panes were read one after the other, so a full list runs 0, 2, ... 48, 1, 3, ...
            // 49. Sorting it lets the loop find a lost or doubled entry as the first index that
            // differs.
            std::sort(entries.begin(), entries.end());
            for (int i = 0; i < ENTRIES; ++i) {
                QCOMPARE(entries[i], i);
            }
        }
    }

    // Queued entries keep their clears; an entry written on the GUI thread is shown at once,
    // after what workers queued before it.
    void guiThreadEntryFollowsQueuedOnes() {
        page->rfTestLogPTE->appendPlainText(QStringLiteral("old run"));
        page->rfTranLogPTE->appendPlainText(QStringLiteral("old frames"));
        const int batches_before = log->batcher().batchesDelivered();
        std::thread worker([&] {
            log->logViewUpdateView(QStringLiteral("a"));
            log->logViewUpdateView(QStringLiteral("b"), true);
            log->tranLogUpdateView(QStringLiteral("x"));
            log->logViewUpdateView(QStringLiteral("c"));
        });
        worker.join();
        // The event loop has not run since the worker queued its entries, so the pane still shows
        // the old text.
        QCOMPARE(page->rfTestLogPTE->toPlainText(), QStringLiteral("old run"));
        log->logViewUpdateView(QStringLiteral("gui"));
        // The clear that came with b removes both the old text and a, which was shown just before
        // it. Then c follows, and the GUI thread's own entry comes last.
        QCOMPARE(page->rfTestLogPTE->toPlainText(), QStringLiteral("b\nc\ngui"));
        QCOMPARE(page->rfTranLogPTE->toPlainText(), QStringLiteral("old frames\nx"));
        // These are a, b, c and gui; x went to the other spy. Entry a is still signalled although
        // b wipes it at once.
        QCOMPARE(info->count(), 4);
        QCOMPARE(info->at(1).at(1).toBool(), true);
        // Flushing the worker's entries and showing the GUI entry together count as one delivery.
        QCOMPARE(log->batcher().batchesDelivered() - batches_before, 1);
        // The drain asked for by the worker finds nothing left.
        QTest::qWait(2 * LogBatcher::FRAME_MS);
        QCOMPARE(log->batcher().batchesDelivered() - batches_before, 1);
        QCOMPARE(info->count(), 4);
    }

    // Whoever sees a run over sees its whole log: the run's end shows what its worker queued.
    void aRunsEndShowsItsWholeLog() {
        std::thread worker([&] {
            log->logViewUpdateView(QStringLiteral("last words"));
            log->tranLogUpdateView(QStringLiteral("last frame"));
        });
        worker.join();
        // Reports the run's end directly. The event loop does not run between the join and the
        // checks, so the text can reach the panes only if this call flushes the queue itself.
        page->runStateChanged(*page->bluetooth_rf_test, false);
        QVERIFY(page->rfTestLogPTE->toPlainText().endsWith(QLatin1String("last words")));
        QVERIFY(page->rfTranLogPTE->toPlainText().endsWith(QLatin1String("last frame")));
    }

    // A writer that outruns the display by the whole queue loses the excess, never silently:
    // the batch ends with a gap entry per pane, which keeps a clear that was among the lost.
    void overfullQueueEndsWithGaps() {
        std::vector<LogBatcher::Batch> batches;
        // A batcher of its own with room for 3 entries, so the limit is reached quickly and the
        // page's log is not involved. The callback copies each batch for the checks below.
        LogBatcher batcher([&](const LogBatcher::Batch& batch) { batches.push_back(batch); }, 3);
        std::thread worker([&] {
            // Fills all three places; the event loop is not running meanwhile, so nothing is taken
            // out and the three posts after the loop find the queue full.
            for (int i = 0; i < 3; ++i) {
                batcher.post(LogPane::TestInfo, QString::number(i), false);
            }
            batcher.post(LogPane::Communication, QStringLiteral("lost"), false);
            batcher.post(LogPane::TestInfo, QStringLiteral("lost"), false);
            batcher.post(LogPane::TestInfo, QStringLiteral("lost"), true);
        });
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(int(batches.size()), 1, 5000);
        const LogBatcher::Batch& batch = batches[0];
        // Three kept entries plus one gap entry for each of the two panes.
        QCOMPARE(int(batch.size()), 5);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(batch[i].html, QString::number(i));
            // A count of 0 marks an ordinary entry; a gap entry carries the number of lost ones
            // instead.
            QCOMPARE(batch[i].dropped, 0);
        }
        // The information pane's gap comes first although the communication entry was lost before
        // it, so gaps do not follow the order of the losses.
        QCOMPARE(batch[3].pane, LogPane::TestInfo);
        QCOMPARE(batch[3].dropped, 2);
        // One of the two lost entries asked for a clear, and the gap takes that over; otherwise
        // text meant to be wiped would stay in the pane.
        QCOMPARE(batch[3].clear, true);
        QCOMPARE(batch[4].pane, LogPane::Communication);
        QCOMPARE(batch[4].dropped, 1);
        QCOMPARE(batch[4].clear, false);

        // Drained, the queue takes entries again.
        std::thread later([&] { batcher.post(LogPane::TestInfo, QStringLiteral("next"), false); });
        later.join();
        QTRY_COMPARE_WITH_TIMEOUT(int(batches.size()), 2, 5000);
        // Just the new entry arrives: the loss counts were used up by the first batch and are not
        // reported again.
        QCOMPARE(int(batches[1].size()), 1);
        QCOMPARE(batches[1][0].html, QStringLiteral("next"));
    }

    // The .txt ending is added when the typed name has none; an ending the user chose, such as
    // .log, is kept.
    void savedFile_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "report"
                                      << "report.txt";
        QTest::newRow("own extension") << "report.log"
                                       << "report.log";
    }
    // Through the real chooser, answered by a timer that finds it.
    void savedFile() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        log->setCmdSendLogView(bytes({0x0A, 0x30, 0x01, 0x03, 0x0C, 0x00}), QStringLiteral("[Reset Command]"),
                               {}, true);
        log->setRxLogView(bytes({0x04, 0x0E}));
        log->setResultLogView(CMD_OK, QStringLiteral("done"));
        // A full path is typed later, so the folder in which the chooser starts does not matter.
        const QString folder = QDir::currentPath();
        QString chooser_title;
        QString proposed;
        QTimer answer;
        // saveLogToFile() blocks while the modal chooser is open, so the answer has to come from a
        // timer that fires inside the chooser's own event loop.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // A tick may come before the chooser is up; it then does nothing and the next one, 20
            // ms later, looks again.
            if (!dlg) {
                return;
            }
            // Stopped before the dialog is accepted, so that no later tick handles it a second
            // time.
            answer.stop();
            chooser_title = dlg->windowTitle();
            proposed = QFileInfo(dlg->selectedFiles().value(0)).fileName();
            // As the user would: type the name into the dialog's file name field.
            auto* name_edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name_edit) {
                name_edit->setText(folder + QLatin1Char('/') + typed);
            }
            // Called by name because accept() is protected in QFileDialog.
            QMetaObject::invokeMethod(dlg, "accept");
        });
        answer.start(20);
        log->saveLogToFile();
        QCOMPARE(chooser_title, QStringLiteral("Save To File"));
        QCOMPARE(proposed, QStringLiteral("log.txt"));
        QCOMPARE(boxes->count(), 0);
        const QString path = folder + QLatin1Char('/') + written;
        // The saved file is opened exactly once, under the name with its ending completed.
        QCOMPARE(opened, QStringList{path});
        const QString dashes = QString(66, QLatin1Char('-')) + QLatin1Char('\n');
        const QString info_text = page->rfTestLogPTE->toPlainText();
        const QString tran_text = page->rfTranLogPTE->toPlainText();
        // The result entry ends with a <br>, so this text already ends with a line break. The next
        // row of dashes in the file therefore starts on its own line without an extra one.
        QVERIFY(info_text.endsWith(QStringLiteral("Success!\n>>> done\n")));
        QVERIFY(tran_text.contains(QStringLiteral("<-: 04 0E")));
        // Compares the whole file: each pane's text below its title, which stands between two rows
        // of 66 dashes. Nothing follows the communication text.
        QCOMPARE(readFile(path), dashes + "Test Information\n" + dashes + info_text + dashes +
                                     "Test Communication Information\n" + dashes + tran_text);
    }

    // The answer column is what the replaced chooser returns, with an empty string for a cancelled
    // one. With nothing to save the chooser must not be called, hence 0 calls in that row.
    void saveFailures_data() {
        QTest::addColumn<bool>("info_empty");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("chooser_calls");
        QTest::newRow("nothing to save") << true << "x.txt"
                                         << "No data can be saved!" << 0;
        QTest::newRow("chooser cancelled") << false << QString() << QString() << 1;
        // On Linux no file can be created at this path: the folder does not exist and /proc does
        // not let one be made.
        QTest::newRow("file cannot be opened") << false << "/proc/no_such_folder/x" << QString() << 1;
    }
    void saveFailures() {
        QFETCH(bool, info_empty);
        QFETCH(QString, answer);
        QFETCH(QString, detail);
        QFETCH(int, chooser_calls);
        if (!info_empty) {
            page->rfTestLogPTE->appendPlainText(QStringLiteral("[Reset Command]"));
        }
        // The communication pane has text in every row, so the first row shows that an empty
        // information pane alone is enough to refuse saving.
        page->rfTranLogPTE->appendPlainText(QStringLiteral("->: 0A 30"));
        int calls = 0;
        log->save_file_chooser = [&](const FileFilters& filters, const QString& name, const QString&) {
            ++calls;
            const bool txt_filter = filters.size() == 1 && filters[0].first == QLatin1String("File") &&
                                    filters[0].second == QLatin1String(".txt");
            // Answers as the row says only if asked with the single .txt filter and the name
            // log.txt. Otherwise it returns a different path, so that the row does not end as
            // expected.
            return txt_filter && name == QLatin1String("log.txt") ? answer : QStringLiteral("<bad request>");
        };
        log->saveLogToFile();
        QCOMPARE(calls, chooser_calls);
        QVERIFY(opened.isEmpty());
        // Each of the three cases, a cancelled chooser included, ends in exactly one critical box
        // with the same text; the detail is filled only when there was nothing to save.
        QCOMPARE(boxes->count(), 1);
        const QList<QVariant> box = boxes->at(0);
        QCOMPARE(box.at(0).toString(), QStringLiteral("Save To File"));
        QCOMPARE(box.at(1).toInt(), MSG_MODE_OK);
        QCOMPARE(box.at(2).toInt(), int(QMessageBox::Critical));
        QCOMPARE(box.at(3).toString(), SAVE_FAILED);
        QCOMPARE(box.at(4).toString(), detail);
        // The replacement refers to local variables of this slot, so it must not stay installed
        // after they are gone.
        log->save_file_chooser = default_chooser;
    }

    // A desktop without an application for text files opens nothing; the box then tells
    // where the log went.
    void savedLogWithoutAnApplicationShowsWhereItIs() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The & has to become &amp; in the box's HTML text, which the check on the escaped path
        // relies on. The space shows that such a name is written and handed on unchanged.
        const QString path = dir.filePath(QStringLiteral("a&b log.txt"));
        page->rfTestLogPTE->appendPlainText(QStringLiteral("[Reset Command]"));
        log->save_file_chooser = [&](const FileFilters&, const QString&, const QString&) { return path; };
        // init() put in an opener that reports success. The default one is needed here, as it
        // passes the path on to the platform services replaced below.
        log->file_opener = default_opener;
        NoLauncherPlatform platform;
        {
            // The replacement holds until the closing brace. The platform object is declared
            // outside it, so it outlives this scope and its recorded paths can be read afterwards.
            ScopedPlatformServices scoped(platform);
            log->saveLogToFile();
        }
        log->save_file_chooser = default_chooser;
        QVERIFY(readFile(path).contains(QStringLiteral("[Reset Command]")));
        QCOMPARE(platform.opened, QStringList{path});
        QCOMPARE(boxes->count(), 1);
        const QList<QVariant> box = boxes->at(0);
        QCOMPARE(box.at(0).toString(), QStringLiteral("Save To File"));
        QCOMPARE(box.at(1).toInt(), MSG_MODE_OK);
        // An information box rather than a critical one, since the log was written and just the
        // opening failed.
        QCOMPARE(box.at(2).toInt(), int(QMessageBox::Information));
        QVERIFY(box.at(3).toString().contains(path.toHtmlEscaped()));
        QCOMPARE(
            box.at(4).toString(),
            QStringLiteral("<b><font color=#ff6400 size=4>No default application could open the file; it is "
                           "at the path above.</font></b>"));
    }

    // Without the custom policy Qt would not emit customContextMenuRequested on a right click, and
    // the emit further down would not show that, as it bypasses the policy.
    void contextMenuOffersSaving() {
        QCOMPARE(page->rfTestLogPTE->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(page->rfTranLogPTE->contextMenuPolicy(), Qt::CustomContextMenu);
        QStringList entries;
        // Queued before the signal is emitted, because the menu runs its own event loop and the
        // emit returns when it closes. The callback runs inside that loop, reads the entries and
        // closes the menu.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                return;
            }
            for (QAction* action : menu->actions()) {
                entries << action->text();
            }
            menu->close();
        });
        emit page->rfTranLogPTE->customContextMenuRequested(QPoint(5, 5));
        // If no menu came up, the list would be empty and this fails.
        QCOMPARE(entries, QStringList{QStringLiteral("Save To File")});
    }
};

RFTOOL_TEST_MAIN(LogViewTest)
#include "test_log_view.moc"
