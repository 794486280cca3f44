/*
 * Runs a real MainDlg and checks its placement and styling, its status line, its message boxes
 * called from the GUI thread and from workers, and what closing or exiting does to the settings
 * file. The cases share process-wide state: the settings behind gol.face_cfg, the current
 * directory and HOME. Settings are reset before a case, and the directory and HOME are put back
 * after it. A modal box blocks the call that opens it, so a case queues its answer first, with
 * pressInNextModal or a BoxAnswerer, and only then triggers the box.
 */
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>

#include "box_answerer.h"
#include "config/config.h"
#include "gol/gol.h"
#include "language/view_str.h"
#include "main_face/main_dlg.h"
#include "records/records_store.h"
#include "res/font.h"
#include "rf_test/records_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "test_main.h"

namespace {

// Presses `key` in the next modal box that opens.
void pressInNextModal(int key) {
    // Call this before the code that opens the box: the zero timer only fires once an event loop
    // runs, and the blocking box supplies that loop itself.
    QTimer::singleShot(0, [key] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QTest::keyClick(QApplication::activeModalWidget(), static_cast<Qt::Key>(key));
    });
}

// Both names are relative, so they mean a file in whatever folder is current, or are joined to a
// folder explicitly.
const char* const SETTINGS_FILE = "ZEL417xMouseRFTool.temp";
const char* const RECORDS_FILE = "ZEL417xMouseRFTool.records.sqlite";

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QString canonical(const QString& path) {
    // Resolves symbolic links, so two spellings of one folder compare equal. A path that does not
    // exist gives an empty string.
    return QDir(path).canonicalPath();
}

// Working folders that cannot take the settings and records files, for root as well: root
// writes into any folder whatever its mode bits, so a chmod would test nothing in CI.
void addUnwritableFolders() {
    QTest::addColumn<QString>("kind");
    // The kernel's process folder takes no new file from anyone.
    QTest::newRow("read-only file system") << "proc";
    // Folders hold the two names: nothing can be written over them.
    QTest::newRow("names taken by folders") << "folders";
}

QString makeUnwritableFolder(const QString& kind, const QTemporaryDir& scratch) {
    if (kind == QLatin1String("proc")) {
        return QStringLiteral("/proc");
    }
    const QString folder = scratch.filePath("work");
    // mkpath also creates the "work" folder itself. A directory with the file's name makes opening
    // that name for writing fail for every user.
    QDir().mkpath(QDir(folder).filePath(SETTINGS_FILE));
    QDir().mkpath(QDir(folder).filePath(RECORDS_FILE));
    return folder;
}

QString str(const char* id) {
    return viewStr(id);
}

}  // namespace

class TestMainDlg : public QObject {
    Q_OBJECT

    QString start_dir;
    QByteArray start_home;
    // Both folders are deleted from disk when these pointers are reset, so they have to outlive
    // the window that works in them.
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<QTemporaryDir> home;

    // Enters an unwritable working folder of `kind`, with HOME a fresh folder of its own.
    QString enterUnwritableFolder(const QString& kind) {
        scratch = std::make_unique<QTemporaryDir>();
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toUtf8());
        const QString folder = makeUnwritableFolder(kind, *scratch);
        // Reports failure as an empty string, because QVERIFY cannot be used in a function that
        // returns a value. The callers check for it.
        if (!QDir::setCurrent(folder)) {
            return QString();
        }
        return folder;
    }

private slots:
    void initTestCase() {
        start_dir = QDir::currentPath();
        start_home = qgetenv("HOME");
    }

    void init() {
        // closingWritesTheSettingsFile leaves this file in the start folder, and the cases that
        // expect no file would fail if it stayed.
        QFile::remove(SETTINGS_FILE);
        FaceConfig::resetToDefaults();
    }

    void cleanup() {
        // Leave the temporary folder first, so the process does not stand in a directory that is
        // being deleted.
        QDir::setCurrent(start_dir);
        qputenv("HOME", start_home);
        scratch.reset();
        home.reset();
    }

    void placement_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("window");
        // The window takes 60% of each side and is centred: 1920 * 0.6 = 1152, and (1920 - 1152) /
        // 2 = 384. On the second screen the offset adds to the screen's own origin: 1920 + 200 =
        // 2120.
        QTest::newRow("full hd") << QRect(0, 0, 1920, 1080) << QRect(384, 216, 1152, 648);
        QTest::newRow("second screen") << QRect(1920, 0, 1000, 800) << QRect(2120, 160, 600, 480);
        QTest::newRow("odd sizes floor") << QRect(0, 0, 1001, 801) << QRect(200, 160, 600, 480);
    }

    void placement() {
        QFETCH(QRect, screen);
        QTEST(mainWindowPlacement(screen), "window");
    }

    void formMinimumStillApplies() {
        MainDlg window;
        // The placement for 1000x800 is 600x480, which is below the form's minimum, so resize()
        // ends at 700x600.
        window.resize(mainWindowPlacement(QRect(0, 0, 1000, 800)).size());
        QCOMPARE(window.size(), QSize(700, 600));
        QCOMPARE(window.windowTitle(), QStringLiteral("ZEL417xMouseRFTool_V0.0.007"));
    }

    // The page sits in the central widget as a plain child, styled by the central widget's
    // tab look; the window around it and the menus keep the plain style.
    void pageIsEmbeddedUnderTheTabLook() {
        MainDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        RfTestDlg* page = window.rf_test_face;
        QCOMPARE(page->parentWidget(), window.centralwidget);
        QVERIFY(!page->isWindow());
        QCOMPARE(page->windowType(), Qt::Widget);
        QCOMPARE(window.centralwidget->styleSheet(), QString::fromLatin1(tab_widget_content));
        // Qt wraps the style of a widget reached by a style sheet in a QStyleSheetStyle, so the
        // class of style() tells whether a sheet applies to the widget.
        QVERIFY(page->rfLogTabWidget->style()->inherits("QStyleSheetStyle"));
        QVERIFY(!window.menubar->style()->inherits("QStyleSheetStyle"));
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void statusLine() {
        MainDlg window;
        // The colour is written as hex digits: 200 is c8, giving #00c800.
        window.setStatusView("Ready!", Palette::Rgb{0, 200, 0});
        QCOMPARE(window.statusLabel->text(),
                 QStringLiteral(">> <b><font color=#00c800 size=4>Ready!</font></b>"));
        // Empty text clears the label completely, without leaving the ">>" prefix behind.
        window.setStatusView("");
        QCOMPARE(window.statusLabel->text(), QString());
        // From a worker the text arrives through the event loop.
        std::thread worker([&window] {
            window.statusUpdateView("Device lost connection!", Palette::Rgb{200, 0, 0});
        });
        // No events are processed during join(), so statusUpdateView has to return without waiting
        // for the GUI thread, or this would deadlock.
        worker.join();
        QTRY_VERIFY(window.statusLabel->text().contains("#c80000 size=4>Device lost connection!"));
    }

    void messageBoxAnswers_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("result");
        // Escape means false where the box offers a refusal and true where OK is the only button.
        // Mode 9 matches none of the modes and behaves like OK.
        QTest::newRow("yes/no escape") << MSG_MODE_YES_NO << int(Qt::Key_Escape) << false;
        QTest::newRow("yes/no enter") << MSG_MODE_YES_NO << int(Qt::Key_Return) << true;
        QTest::newRow("ok/cancel escape") << MSG_MODE_OK_CANCEL << int(Qt::Key_Escape) << false;
        QTest::newRow("ok escape") << MSG_MODE_OK << int(Qt::Key_Escape) << true;
        QTest::newRow("unknown mode is ok") << 9 << int(Qt::Key_Escape) << true;
    }

    void messageBoxAnswers() {
        QFETCH(int, mode);
        QFETCH(int, key);
        MainDlg window;
        int calls = 0;
        bool answer = false;
        pressInNextModal(key);
        const bool result =
            window.viewMessageBox("t", mode, QMessageBox::Question, "text", "detail", [&](bool r) {
                ++calls;
                answer = r;
            });
        QTEST(result, "result");
        // The callback runs exactly once, before viewMessageBox returns, and receives the same
        // value as the return.
        QCOMPARE(calls, 1);
        QCOMPARE(answer, result);
    }

    void throwingCallbackIsContained() {
        MainDlg window;
        pressInNextModal(Qt::Key_Return);
        // The thrown value is an int, so a handler for std::exception alone would not stop it. The
        // box's answer must still come back as true.
        QVERIFY(window.viewMessageBox("t", MSG_MODE_OK, 0, "x", "", [](bool) { throw 1; }));
    }

    void relayFromWorkerAnswersOnGuiThread() {
        MainDlg window;
        std::atomic<bool> returned{false};
        std::optional<bool> answer;
        QThread* answer_thread = nullptr;
        std::thread worker([&] {
            // The callback runs after the worker has ended. It refers to locals of this function,
            // which stay alive because the wait below lasts until the answer is there.
            window.setViewMessageBox("t", MSG_MODE_YES_NO, QMessageBox::Question, "stop?", "", [&](bool r) {
                answer = r;
                answer_thread = QThread::currentThread();
            });
            returned = true;
        });
        worker.join();
        QVERIFY(returned);
        // The GUI thread has handled no events yet, so the box cannot have opened although the
        // worker's call has already returned.
        QVERIFY(!answer.has_value());
        pressInNextModal(Qt::Key_Escape);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
        QCOMPARE(answer_thread, qApp->thread());
    }

    void closingWritesTheSettingsFile() {
        MainDlg window;
        window.show();
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
        window.close();
        QFile file(SETTINGS_FILE);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The line count shows that the full set is written and not just the changed value.
        QCOMPARE(content.count('\n'), 41);
        QVERIFY(content.contains("\nDEV_MODE=1\n"));
    }

    // One question, once the window is complete: the page built, the update check's turn over.
    // Yes: the home folder becomes the working folder; records and settings go there.
    void unwritableFolderYesMovesToHome_data() { addUnwritableFolders(); }

    void unwritableFolderYesMovesToHome() {
        QFETCH(QString, kind);
        const QString folder = enterUnwritableFolder(kind);
        QVERIFY(!folder.isEmpty());
        // Really unwritable for this user, root included.
        QVERIFY(!QFile(QDir(folder).filePath(SETTINGS_FILE)).open(QIODevice::WriteOnly));
        // Settings an earlier session kept at home are taken over.
        QVERIFY(writeFile(QDir(home->path()).filePath(SETTINGS_FILE), "DEV_MODE=1\n"));

        // Spare answers: a second box would be answered and counted, not hang the test.
        BoxAnswerer answerer({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok});
        MainDlg window;
        bool complete_at_box = false;
        answerer.on_box = [&](QMessageBox*) {
            // The titles list must still be empty here, so a second box would turn the flag back
            // to false.
            complete_at_box =
                answerer.titles.isEmpty() && window.isVisible() && window.version_update != nullptr;
        };
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.rf_test_face->records_ctrl->store().isOpen(), 5000);

        QCOMPARE(answerer.titles, QStringList{str(WORK_DIR_STR)});
        QVERIFY(complete_at_box);
        QCOMPARE(answerer.icons.first(), QMessageBox::Warning);
        QVERIFY(answerer.texts.first().contains(str(WORK_DIR_UNWRITABLE_STR).arg(folder)));
        QVERIFY(answerer.informative_texts.first().contains(str(WORK_DIR_USE_HOME_STR).arg(home->path())));
        QCOMPARE(canonical(QDir::currentPath()), canonical(home->path()));
        QCOMPARE(canonical(QFileInfo(window.rf_test_face->records_ctrl->store().path()).absolutePath()),
                 canonical(home->path()));
        QVERIFY(QFileInfo(QDir(home->path()).filePath(RECORDS_FILE)).isFile());
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_DEV_MODE), std::optional<int>(1));

        // Changed after the move, so the saved file must hold both the value taken over from home
        // and this new one.
        gol.face_cfg->setIntCfg(FACE_I_BLUETOOTH_TX_CH, 7);
        window.close();
        QVERIFY(window.isHidden());
        QCOMPARE(answerer.titles.size(), 1);
        QFile saved(QDir(home->path()).filePath(SETTINGS_FILE));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray content = saved.readAll();
        QCOMPARE(content.count('\n'), 41);
        QVERIFY(content.contains("\nDEV_MODE=1\n"));
        QVERIFY(content.contains("\nBLUETOOTH_TX_CH=7\n"));
    }

    // No: the program runs on in the folder; closing says once where the settings were not saved.
    void unwritableFolderNoReportsUnsavedSettings_data() { addUnwritableFolders(); }

    void unwritableFolderNoReportsUnsavedSettings() {
        QFETCH(QString, kind);
        const QString folder = enterUnwritableFolder(kind);
        QVERIFY(!folder.isEmpty());
        BoxAnswerer answerer({QMessageBox::No, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
        MainDlg window;
        window.show();
        // Wait for the folder question before closing, so that the box about unsaved settings is
        // clearly the second one.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.titles.size(), 1, 5000);
        QCOMPARE(canonical(QDir::currentPath()), canonical(folder));
        QVERIFY(!window.rf_test_face->records_ctrl->store().isOpen());

        window.close();
        QVERIFY(window.isHidden());
        QCOMPARE(answerer.titles, (QStringList{str(WORK_DIR_STR), str(SETTINGS_FILE_STR)}));
        QCOMPARE(answerer.icons.last(), QMessageBox::Warning);
        QVERIFY(answerer.texts.last().contains(
            str(SETTINGS_NOT_SAVED_STR).arg(QDir(folder).absoluteFilePath(SETTINGS_FILE))));
        // After a No, the settings must not be written to the home folder either.
        QVERIFY(!QFile::exists(QDir(home->path()).filePath(SETTINGS_FILE)));
    }

    void setExitLeavesWithoutWriting() {
        MainDlg window;
        window.show();
        // The exit has to be requested from inside exec(), because quitting has no effect on an
        // event loop that has not started.
        QTimer::singleShot(0, &window, [&window] { window.setExit(true); });
        QCOMPARE(qApp->exec(), 0);
        QVERIFY(window.exit_flag);
        QVERIFY(!QFile::exists(SETTINGS_FILE));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
RFTOOL_TEST_MAIN(TestMainDlg)
#include "test_main_dlg.moc"
