#include <QFile>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <thread>

#include "config/config.h"
#include "gol/gol.h"
#include "main_face/main_dlg.h"
#include "res/font.h"
#include "rf_test/rf_test_dlg.h"
#include "test_main.h"

namespace {

// Presses `key` in the next modal box that opens.
void pressInNextModal(int key) {
    QTimer::singleShot(0, [key] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QTest::keyClick(QApplication::activeModalWidget(), static_cast<Qt::Key>(key));
    });
}

const char* const SETTINGS_FILE = "ZEL417xMouseRFTool.temp";

}  // namespace

class TestMainDlg : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QFile::remove(SETTINGS_FILE);
        FaceConfig::resetToDefaults();
    }

    void placement_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("window");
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
        QVERIFY(page->rfLogTabWidget->style()->inherits("QStyleSheetStyle"));
        QVERIFY(!window.menubar->style()->inherits("QStyleSheetStyle"));
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void statusLine() {
        MainDlg window;
        window.setStatusView("Ready!", Palette::Rgb{0, 200, 0});
        QCOMPARE(window.statusLabel->text(),
                 QStringLiteral(">> <b><font color=#00c800 size=4>Ready!</font></b>"));
        window.setStatusView("");
        QCOMPARE(window.statusLabel->text(), QString());
        // From a worker the text arrives through the event loop.
        std::thread worker([&window] {
            window.statusUpdateView("Device lost connection!", Palette::Rgb{200, 0, 0});
        });
        worker.join();
        QTRY_VERIFY(window.statusLabel->text().contains("#c80000 size=4>Device lost connection!"));
    }

    void messageBoxAnswers_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("result");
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
        QCOMPARE(calls, 1);
        QCOMPARE(answer, result);
    }

    void throwingCallbackIsContained() {
        MainDlg window;
        pressInNextModal(Qt::Key_Return);
        QVERIFY(window.viewMessageBox("t", MSG_MODE_OK, 0, "x", "", [](bool) { throw 1; }));
    }

    void relayFromWorkerAnswersOnGuiThread() {
        MainDlg window;
        std::atomic<bool> returned{false};
        std::optional<bool> answer;
        QThread* answer_thread = nullptr;
        std::thread worker([&] {
            window.setViewMessageBox("t", MSG_MODE_YES_NO, QMessageBox::Question, "stop?", "", [&](bool r) {
                answer = r;
                answer_thread = QThread::currentThread();
            });
            returned = true;
        });
        worker.join();
        QVERIFY(returned);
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
        QCOMPARE(content.count('\n'), 41);
        QVERIFY(content.contains("\nDEV_MODE=1\n"));
    }

    void setExitLeavesWithoutWriting() {
        MainDlg window;
        window.show();
        QTimer::singleShot(0, &window, [&window] { window.setExit(true); });
        QCOMPARE(qApp->exec(), 0);
        QVERIFY(window.exit_flag);
        QVERIFY(!QFile::exists(SETTINGS_FILE));
    }
};

RFTOOL_TEST_MAIN(TestMainDlg)
#include "test_main_dlg.moc"
