/*
 * Runs the RF page inside a real main window and checks that stored settings, mode buttons, page
 * index, status line and log panes agree. Each test gets a new MainDlg, and the page is reached
 * through it. The settings in gol.face_cfg are global and outlive that window, so a value stored
 * by one test is still there for the next unless it is set again. Most tests that need a finished
 * page call initFace themselves instead of waiting for the delayed start, which has a test of its
 * own.
 */
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <thread>

#include "config/config.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "main_face/main_dlg.h"
#include "res/font.h"
#include "rf_test/panels/log_view_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "splitter/splitter.h"
#include "test_main.h"

namespace {

// Builds the label's full text, markup included, with the same formatter that the page's output is
// compared against. The comparison is exact, so a change to the prefix, the colour or the other
// format arguments on the page has to be made here too.
QString statusText(const QString& text, const Palette::Rgb& color) {
    return QStringLiteral(">> ") + gol.font->formatHtml(text, 4, color, true);
}

}  // namespace

class RfTestDlgTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainDlg> main;
    // Not owned: the page is a child of main's central widget and dies with main. The pointer is
    // stale after cleanup until init sets it again.
    RfTestDlg* page = nullptr;

private slots:
    // The texts expected below are the English ones, so the model is set before the first window
    // is built.
    void initTestCase() { gol.language->setModel(LGM_EN); }

    // Runs before each test function and each data row. The mode is stored before the window is
    // built, so the page starts from Bluetooth whatever an earlier test left in the shared
    // settings.
    void init() {
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 0);
        main = std::make_unique<MainDlg>();
        page = main->rf_test_face;
    }
    void cleanup() { main.reset(); }

    // A hand-edited settings file or parameter set may hold values that no widget can show.
    // Such a value is replaced by its default when loaded: the widget shows the default, and
    // the file written next is the file of defaults, byte for byte.
    void storedValuesBeyondTheWidgetsBecomeTheDefault_data() {
        // Each row gives a settings line that replaces the one with the same key, the widget and
        // property that show the setting, and the default expected there.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("shown");
        QTest::newRow("negative vendor id") << "USB_VID=-5"
                                            << "usbVidLineEdit"
                                            << "text" << QVariant("046D");
        // The largest id with four hex digits is FFFF, or 65535; 70000 is 11170 in hex and needs
        // five.
        QTest::newRow("product id above four digits") << "USB_PID=70000"
                                                      << "usbPidLineEdit"
                                                      << "text" << QVariant("C077");
        QTest::newRow("channel past the list") << "BLUETOOTH_TX_CH=999"
                                               << "bluetoothTxChCbx"
                                               << "currentText" << QVariant("2402 MHz");
        // For a combo box, index -1 means that nothing is selected, so an unchecked value would
        // leave the box blank.
        QTest::newRow("negative power") << "BLUETOOTH_CAR_POW=-1"
                                        << "bluetoothCarrierPowCbx"
                                        << "currentIndex" << QVariant(0);
        // The Bluetooth tabs have the indexes 0 to 2, so 7 names none of them.
        QTest::newRow("mode without a tab") << "BLUETOOTH_T_MODE=7"
                                            << "bluetoothRfModeTab"
                                            << "currentIndex" << QVariant(0);
        QTest::newRow("negative packet count") << "BLUETOOTH_TX_PK_N=-1"
                                               << "bluetoothTxPackNumLEdit"
                                               << "text" << QVariant("1000");
        QTest::newRow("receive target below its minimum") << "RF_24G_RX_OBJ=0"
                                                          << "rf24gRxContEdit"
                                                          << "text" << QVariant("1000");
        // The default here is entry 78, so code that falls back to the first entry instead of the
        // setting's own default fails this row.
        QTest::newRow("hop channel past the list") << "RF_24G_HOP_MAX_CH=200"
                                                   << "rf24gHopMaxChCbx"
                                                   << "currentIndex" << QVariant(78);
    }
    // Saves the defaults, swaps one line for the bad one, loads the result and looks at both the
    // widget and a newly saved file. For "USB_VID=-5" the edit must show 046D, and the saved file
    // must equal the first.
    void storedValuesBeyondTheWidgetsBecomeTheDefault() {
        QFETCH(QString, line);
        QFETCH(QString, widget);
        QFETCH(QString, property);
        QFETCH(QVariant, shown);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Earlier tests and rows may have changed the shared settings, and the file saved next has
        // to hold the defaults alone.
        FaceConfig::resetToDefaults();
        const QString defaults_path = dir.filePath("defaults.ini");
        QVERIFY(gol.face_cfg->saveConfig(defaults_path));
        QFile defaults_file(defaults_path);
        QVERIFY(defaults_file.open(QIODevice::ReadOnly));
        const QByteArray defaults = defaults_file.readAll();
        // Takes the part before the first equals sign: "USB_PID=70000" gives "USB_PID".
        const QString key = line.section('=', 0, 0);
        QByteArray edited;
        for (const QByteArray& row : defaults.split('\n')) {
            // Splitting at newlines leaves an empty piece after the last one; skipping it avoids
            // adding a blank line to the edited file.
            if (!row.isEmpty()) {
                // The equals sign is part of the match, so a longer key that merely begins with
                // this one is left alone.
                edited += (row.startsWith(key.toUtf8() + '=') ? line.toUtf8() : row) + '\n';
            }
        }
        // Fails if the key was not found in the file. Otherwise the test would load plain defaults
        // and pass without testing anything.
        QVERIFY(edited != defaults);
        const QString edited_path = dir.filePath("edited.ini");
        QFile edited_file(edited_path);
        QVERIFY(edited_file.open(QIODevice::WriteOnly));
        edited_file.write(edited);
        // Closing flushes the text to disk before loadConfig opens the same path.
        edited_file.close();

        QVERIFY(gol.face_cfg->loadConfig(edited_path));
        page->resetFaceConfig();
        // Looking the widget up as a QObject and reading its property by name lets one test body
        // serve line edits, combo boxes and tab widgets.
        QObject* shown_by = page->findChild<QObject*>(widget);
        QVERIFY(shown_by);
        // An unknown property name gives an invalid QVariant, so a mistyped row fails here.
        QCOMPARE(shown_by->property(property.toLatin1().constData()), shown);

        const QString written_path = dir.filePath("written.ini");
        QVERIFY(gol.face_cfg->saveConfig(written_path));
        QFile written(written_path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), defaults);
        // Leaves the global settings at their defaults for the tests that follow.
        FaceConfig::resetToDefaults();
    }

    void pageLayout() {
        QVERIFY(page);
        QCOMPARE(page->parentWidget(), main->centralwidget);
        QCOMPARE(main->faceLayout->indexOf(page), 0);
        QCOMPARE(page->rfFaceLayout->count(), 1);
        QCOMPARE(page->rfFaceLayout->itemAt(0)->widget(), page->splitter);
        QCOMPARE(page->splitter->orientation(), Qt::Horizontal);
        QCOMPARE(page->splitter->count(), 2);
        QCOMPARE(page->splitter->widget(0), page->rfLeftWidget);
        QCOMPARE(page->splitter->widget(1), page->rfRightWidget);
        QCOMPARE(page->splitter->handleWidth(), 6);
        // handle(1) is the bar between the two columns; QSplitter keeps handle(0) hidden. It must
        // not be of the SplitterHandle class.
        QVERIFY(!qobject_cast<SplitterHandle*>(page->splitter->handle(1)));
        // Shown on its own at the form's width, the left column gets its 300 px (less its share
        // of the handle) and the right column the rest.
        RfTestDlg alone;
        alone.show();
        // The splitter's sizes are settled once the window has been laid out and shown, so they
        // are read after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&alone));
        QCOMPARE(alone.width(), 1037);
        const QList<int> sizes = alone.splitter->sizes();
        QCOMPARE(sizes.size(), 2);
        // Half of the 6 px handle is 3 px, which gives the lower bound of 297. The message adds
        // the column's minimum width, because a larger minimum would push the column past 300.
        QVERIFY2(sizes[0] >= 297 && sizes[0] <= 300,
                 qPrintable(QString::number(sizes[0]) + " min " +
                            QString::number(alone.rfLeftWidget->minimumSizeHint().width())));
        // The handle takes 6 of the 1037 px, which leaves 1031: a left column of 300 leaves 731
        // for the right one.
        QCOMPARE(sizes[0] + sizes[1], 1037 - 6);
    }

    // The stored mode selects the button and the page; no handler runs, so nothing is stored.
    void deviceModeAtStart_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("Bluetooth") << 0 << 0;
        QTest::newRow("2.4G") << 1 << 1;
        QTest::newRow("unknown value shows 2.4G") << 5 << 1;
    }
    // With 5 stored, the page must come up in mode 1 with the 2.4G button checked, while the
    // setting still reads 5 afterwards.
    void deviceModeAtStart() {
        QFETCH(int, stored);
        QFETCH(int, mode);
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, stored);
        page->initFace();
        QCOMPARE(page->device_mode, mode);
        QCOMPARE(page->bluetoothRadioBt->isChecked(), mode == RfTestDlg::BLUETOOTH_DEVICE);
        QCOMPARE(page->rf24gRadioBt->isChecked(), mode == RfTestDlg::RF_24G_DEVICE);
        QCOMPARE(page->stackedWidget->currentIndex(), mode);
        // A missing setting reads as -1, which no row expects, so it can't pass for a stored mode.
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_DEV_MODE).value_or(-1), stored);
        QCOMPARE(page->bluetoothRadioBt->text(), QStringLiteral("Bluetooth Mode"));
        QCOMPARE(page->rf24gRadioBt->text(), QStringLiteral("2.4G Mode"));
        QCOMPARE(page->rfLogTabWidget->tabText(0), QStringLiteral("Test Information"));
        QCOMPARE(page->rfLogTabWidget->tabText(1), QStringLiteral("Test Communication Information"));
    }

    void clicksSwitchAndStore() {
        page->initFace();
        page->rf24gRadioBt->click();
        QCOMPARE(page->device_mode, 1);
        QCOMPARE(page->stackedWidget->currentIndex(), 1);
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_DEV_MODE).value_or(-1), 1);
        page->bluetoothRadioBt->click();
        QCOMPARE(page->device_mode, 0);
        QCOMPARE(page->stackedWidget->currentIndex(), 0);
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_DEV_MODE).value_or(-1), 0);

        // A loaded parameter set is shown again without a click and without storing.
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
        // Unlike a click, this goes from the settings to the widgets.
        page->resetFaceConfig();
        QVERIFY(page->rf24gRadioBt->isChecked());
        QCOMPARE(page->stackedWidget->currentIndex(), 1);

        // Handlers detached by hand stay off until attached again.
        page->setDeviceModeEvent(false);
        // The second call checks that detaching twice does no harm and that a single attach is
        // enough to undo both.
        page->setDeviceModeEvent(false);
        // The button changes its own state, but with no handler attached the mode and the setting
        // both stay at 1.
        page->bluetoothRadioBt->click();
        QCOMPARE(page->device_mode, 1);
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_DEV_MODE).value_or(-1), 1);
        page->setDeviceModeEvent(true);
        // The previous click left Bluetooth checked, so this is a real change of button and brings
        // it back in line with the mode.
        page->rf24gRadioBt->click();
        QCOMPARE(page->device_mode, 1);
        QCOMPARE(page->stackedWidget->currentIndex(), 1);

        page->setRfTestModeEnable(false);
        QVERIFY(!page->bluetoothRadioBt->isEnabled());
        QVERIFY(!page->rf24gRadioBt->isEnabled());
        page->setRfTestModeEnable(true);
        QVERIFY(page->bluetoothRadioBt->isEnabled() && page->rf24gRadioBt->isEnabled());
    }

    void statusLine_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Palette::Rgb>("color");
        QTest::newRow("ready") << 1 << "Ready!" << Palette::Rgb{0, 200, 0};
        QTest::newRow("not open") << -1 << "Device not connected!" << Palette::Rgb{200, 0, 0};
        QTest::newRow("lost") << -2 << "Device lost connection!" << Palette::Rgb{200, 0, 0};
        // An unknown state expects an empty label, so this row's colour is not used.
        QTest::newRow("other") << 3 << QString() << Palette::Rgb{0, 0, 0};
    }
    void statusLine() {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(Palette::Rgb, color);
        // Puts old text in the label, so that an empty label afterwards proves it was cleared and
        // not just never set.
        main->statusLabel->setText(QStringLiteral("stale"));
        page->status_state = state;
        page->reflashStatusView();
        // The empty case has no prefix or markup either, so it is compared with an empty string
        // and not passed through statusText.
        QCOMPARE(main->statusLabel->text(), text.isEmpty() ? QString() : statusText(text, color));
    }

    // Calls the USB callbacks directly, so no device is needed. They run on the GUI thread, and
    // the label is expected to be up to date as soon as each call returns. A failed open and a
    // lost connection are different states with different texts.
    void statusTransitions() {
        page->initFace();
        QCOMPARE(page->status_state.load(), RfTestDlg::STATUS_NOT_OPEN);
        QCOMPARE(main->statusLabel->text(),
                 statusText(QStringLiteral("Device not connected!"), Palette::Rgb{200, 0, 0}));
        page->usbOpenCallback(true);
        QCOMPARE(page->status_state.load(), RfTestDlg::STATUS_READY);
        QCOMPARE(main->statusLabel->text(), statusText(QStringLiteral("Ready!"), Palette::Rgb{0, 200, 0}));
        page->usbOpenCallback(false);
        QCOMPARE(page->status_state.load(), RfTestDlg::STATUS_NOT_OPEN);
        QCOMPARE(main->statusLabel->text(),
                 statusText(QStringLiteral("Device not connected!"), Palette::Rgb{200, 0, 0}));
        page->setUsbDisconnect();
        QCOMPARE(page->status_state.load(), RfTestDlg::STATUS_LOST);
        QCOMPARE(main->statusLabel->text(),
                 statusText(QStringLiteral("Device lost connection!"), Palette::Rgb{200, 0, 0}));
    }

    // Workers reach the status line and the panes only through queued signals.
    void fromAWorkerThread() {
        page->initFace();
        std::thread worker([this] {
            page->status_state = RfTestDlg::STATUS_READY;
            page->reflashStatusView();
            page->log_view_ctrl->logViewUpdateView(QStringLiteral("from the worker"), true);
            page->usbDisconnect();
        });
        // The worker is done after this, but the GUI thread has not run its event loop since, so
        // the pane must still be empty. Text in it would mean that the worker had touched the
        // widget directly.
        worker.join();
        QCOMPARE(page->rfTestLogPTE->toPlainText(), QString());
        // Runs the event loop until the label matches or 2 s pass. Queued calls arrive in the
        // order they were posted, so the disconnect's text is the last to reach the label and the
        // log line is already in its pane.
        QTRY_COMPARE_WITH_TIMEOUT(
            main->statusLabel->text(),
            statusText(QStringLiteral("Device lost connection!"), Palette::Rgb{200, 0, 0}), 2000);
        QCOMPARE(page->rfTestLogPTE->toPlainText(), QStringLiteral("from the worker"));
        QCOMPARE(page->status_state.load(), RfTestDlg::STATUS_LOST);
    }

    // Does not call initFace. The mode is changed after init has built the window, so the 2.4G
    // button can become checked only if the page reads the setting later, from the event loop.
    void delayedStartCompletesThePage() {
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
        QTRY_VERIFY_WITH_TIMEOUT(page->rf24gRadioBt->isChecked(), 3000);
        QCOMPARE(page->rfLogTabWidget->tabText(0), QStringLiteral("Test Information"));
        // With this policy the pane emits a signal on a right click instead of opening its
        // standard menu; here it shows that the log panes were set up as well.
        QCOMPARE(page->rfTestLogPTE->contextMenuPolicy(), Qt::CustomContextMenu);
    }
};

RFTOOL_TEST_MAIN(RfTestDlgTest)
#include "test_rf_test_dlg.moc"
