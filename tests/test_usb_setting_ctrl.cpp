/*
 * Drives the USB panel of the RF test page through its real controls and checks what the user
 * sees, what the panel remembers and what is stored in the configuration. Simulated adapters are
 * plugged into a shared bench, the panel enumerates and opens them, and a test then compares
 * widgets, panel fields and bench counters. Work that a worker thread reports, or that is posted
 * to the GUI thread, is awaited with the QTRY macros, while plain comparisons demand a result that
 * is already there when the click returns. Message boxes need their BoxAnswerer created before the
 * click that raises them.
 */
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include "box_answerer.h"
#include "config/config.h"
#include "gol/gol.h"
#include "hid_access/hid_device_control.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "test_main.h"

namespace {

// The result is dereferenced at once, so the key must name an integer entry that the configuration
// holds.
int storedInt(const char* key) {
    return *gol.face_cfg->getIntCfg(key);
}
QString storedStr(const char* key) {
    return *gol.face_cfg->getStrCfg(key);
}

// Pixels of the button's rendering in a clearly coloured (not grey) shade: its text colour
// shows; a disabled button's grey text has none.
int colouredPixels(QWidget* button) {
    // Renders the widget with its current style sheet into an image, so the check sees the colour
    // painted and not just the enabled flag.
    const QImage image = button->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison is evaluated last, so each pixel adds 1 or 0. Grey (160, 160, 160)
            // has a spread of 0 and is not counted; green (0, 200, 0) has a spread of 200 and is.
            // Text edges blended half and half with white come out near (128, 228, 128), a spread
            // of 100, and are left out.
            count +=
                std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100;
        }
    }
    return count;
}

}  // namespace

// QtTest runs init before and cleanup after every test slot and every data row, so no test sees
// the page of another.
class TestUsbSettingCtrl : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;
    // Not owned: it points into the page held by the fixture, so it is set again in init and must
    // not be used once cleanup has dropped the fixture.
    UsbSettingCtrl* panel = nullptr;

    // Sends the keys one at a time through the widget's own key handling, so a refused character
    // is dropped while the ones after it still arrive.
    void typeInto(QLineEdit* edit, const QString& keys) {
        edit->setFocus();
        QTest::keyClicks(edit, keys);
    }

private slots:
    void init() {
        // The defaults must be in place before the page is built, because
        // startShowsStoredIdsAndNotConnected reads them from the page just as its construction
        // left it.
        FaceConfig::resetToDefaults();
        fx = std::make_unique<PageFixture>();
        panel = fx->page->usb_setting_ctrl.get();
        // Clicks land where the laid-out page shows its controls, as for a user.
        fx->window->show();
        // A failure here keeps the test slot from running, so no click is sent to a window that
        // never appeared.
        QVERIFY(QTest::qWaitForWindowExposed(fx->window.get()));
    }

    void cleanup() { fx.reset(); }

    void startShowsStoredIdsAndNotConnected() {
        QCOMPARE(fx->page->usbVidLineEdit->text(), QStringLiteral("046D"));
        QCOMPARE(fx->page->usbPidLineEdit->text(), QStringLiteral("C077"));
        QCOMPARE(fx->page->usbFilterLineEdit->text(), QStringLiteral("&MI_02"));
        QVERIFY(fx->window->statusLabel->text().contains("#c80000 size=4>设备未连接！"));
        QCOMPARE(fx->page->usbOpenCtrlBt->text(), QStringLiteral("打开设备"));
    }

    void emptyVendorIdMeansZero() {
        sim::AdapterInfo info;
        info.vendor_id = 0;
        info.path = "/dev/hidraw-zero";
        sim::Bench::instance().plug(info);
        // The adapter is plugged before the field is cleared, and nothing here calls
        // findUsbDeviceView: the one entry in the list shows that the edit itself refreshes it. An
        // empty field counts as id 0 rather than keeping the former id.
        fx->page->usbVidLineEdit->clear();
        QCOMPARE(panel->usb_vid, 0);
        QCOMPARE(storedInt(FACE_I_USB_VID), 0);
        QCOMPARE(fx->page->usbDevCBox->count(), 1);
    }

    // The field takes hexadecimal digits, four at most, and stores their value: "046G" loses the G
    // and 046 is stored as 0x46, which is 70. A refused key does not end the typing, so "-1"
    // leaves "1". Lower case is shown as typed but has the same value.
    void idTyping_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("stored");
        QTest::newRow("G after 046") << "046G"
                                     << "046" << 0x46;
        QTest::newRow("fifth digit") << "12345"
                                     << "1234" << 0x1234;
        QTest::newRow("lower case") << "c0f"
                                    << "c0f" << 0xC0F;
        QTest::newRow("minus") << "-1"
                               << "1" << 1;
    }

    void idTyping() {
        QFETCH(QString, typed);
        // The default id already fills the field with four digits, so without clearing it the
        // typed keys would have no room.
        fx->page->usbPidLineEdit->clear();
        typeInto(fx->page->usbPidLineEdit, typed);
        QTEST(fx->page->usbPidLineEdit->text(), "shown");
        QTEST(storedInt(FACE_I_USB_PID), "stored");
    }

    void pastedTextIsCutBack() {
        // Text set in one go bypasses the key handling, yet it is cut to its first four digits and
        // the cut value is what gets stored.
        fx->page->usbVidLineEdit->setText(QStringLiteral("12345"));
        QCOMPARE(fx->page->usbVidLineEdit->text(), QStringLiteral("1234"));
        QCOMPARE(storedInt(FACE_I_USB_VID), 0x1234);
    }

    void rememberedDeviceFollowsTheList() {
        // A name that no plugged adapter has. The refresh must replace it with an entry of the
        // list, and memory, configuration and combo box must then agree.
        panel->usb_device = QStringLiteral("gone adapter");
        fx->plug("/dev/hidraw-a");
        panel->findUsbDeviceView();
        QVERIFY(!panel->usb_device.isEmpty());
        QCOMPARE(storedStr(FACE_S_USB_DEV), panel->usb_device);
        QCOMPARE(fx->page->usbDevCBox->currentText(), panel->usb_device);

        // With nothing left to list, the remembered name is emptied in the configuration too, so a
        // later start does not look for it.
        sim::Bench::instance().unplugAll();
        panel->findUsbDeviceView();
        QCOMPARE(panel->usb_device, QString());
        QCOMPARE(storedStr(FACE_S_USB_DEV), QString());
    }

    void openByHandIdentifiesTheAdapter() {
        auto adapter = fx->plug("/dev/hidraw-a");
        // The four numbers are shown with widths of 2, 2, 4 and 8 digits, so 1, 2, 3, 4 becomes
        // 01-02-0003-00000004.
        adapter->setVersion(1, 2, 3, 4);
        adapter->setMac({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        panel->findUsbDeviceView();
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        // Checked without waiting: opening by hand and the identification queries are over when
        // the click returns. Only the status label is updated later and needs a QTRY.
        QVERIFY(panel->isOpen());
        QCOMPARE(panel->dev_version, QStringLiteral("01-02-0003-00000004"));
        // Every byte is followed by a space, the last one too, so the text ends with a space.
        QCOMPARE(panel->dev_mac, QStringLiteral("11 22 33 44 55 66 "));
        QVERIFY(!fx->page->usbVidLineEdit->isEnabled());
        QVERIFY(!fx->page->autoOpenCBox->isEnabled());
        QCOMPARE(fx->page->usbOpenCtrlBt->text(), QStringLiteral("关闭设备"));
        QTRY_VERIFY(fx->window->statusLabel->text().contains("#00c800 size=4>准备就绪！"));
        QVERIFY(!fx->page->checkAllowOpen());

        // The same button closes again. The ids become editable once more, which they are not
        // while a device is open.
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(!panel->isOpen());
        QVERIFY(fx->page->usbVidLineEdit->isEnabled());
        QTRY_VERIFY(fx->window->statusLabel->text().contains("#c80000 size=4>设备未连接！"));
    }

    void openTriesRememberedFirstThenEnumeratesAgain() {
        const std::string paths[] = {"/dev/hidraw-a", "/dev/hidraw-b", "/dev/hidraw-c"};
        for (const auto& path : paths) {
            // These adapters can be opened but do not answer, so every candidate fails and the
            // panel has to go through the whole list.
            fx->plug(path)->setNoReply(true);
        }
        panel->findUsbDeviceView();
        fx->page->usbDevCBox->setCurrentIndex(2);
        // Drops attempts recorded before the click, since the list below is compared entry by
        // entry.
        sim::Bench::instance().clearOpenAttempts();
        BoxAnswerer boxes({QMessageBox::Ok});
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        const auto attempts = sim::Bench::instance().openAttempts();
        // The selected adapter at index 2 goes first, then the others in list order: c, a, b.
        // After that round fails the devices are enumerated once more and the same order is tried
        // again, which makes six attempts.
        const std::vector<std::string> expected = {paths[2], paths[0], paths[1],
                                                   paths[2], paths[0], paths[1]};
        QCOMPARE(attempts, expected);
        QVERIFY(!panel->isOpen());
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts.first(), gol.language->getStr("USB_OPEN_FAIL_STR"));
        QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
        // Only the last candidate's failure is logged.
        QCOMPARE(fx->page->rfTestLogPTE->toPlainText(), QStringLiteral("读取设备版本号失败！"));
    }

    void openWithoutAdapterSaysNotFound() {
        BoxAnswerer boxes({QMessageBox::Ok});
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QTRY_COMPARE(boxes.texts.size(), 1);
        // An empty list has its own message, different from the one for adapters that were found
        // but could not be opened.
        QCOMPARE(boxes.texts.first(), gol.language->getStr("NO_SEL_USB_DEV_STR"));
        QCOMPARE(boxes.titles.first(), gol.language->getStr("OPEN_DEV_STR"));
        QVERIFY(!panel->isOpen());
    }

    // The list refreshed on the GUI thread while the automatic worker enumerates: hidapi never
    // sees two calls at once (slow enumerations make them meet if nothing keeps them apart).
    void enumerationsOfTwoThreadsNeverMeet() {
        sim::Bench::instance().resetMisuseCount();
        sim::Bench::instance().setEnumerateDelayMs(5);
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QTest::mouseClick(fx->page->bluetoothStartBt, Qt::LeftButton);
        // The worker must be running before the loop starts, otherwise the refreshes below would
        // have nothing to collide with and the test would prove nothing.
        QVERIFY(fx->page->bluetooth_rf_test->isBusy());
        QElapsedTimer clock;
        clock.start();
        // With 5 ms or more per enumeration, one second leaves room for up to about 200 refreshes
        // on this thread while the worker enumerates on its own.
        while (clock.elapsed() < 1000) {
            panel->findUsbDeviceView();
        }
        // The bench is one shared object, so the delay is taken off again rather than left behind
        // by this test.
        sim::Bench::instance().setEnumerateDelayMs(0);
        QCOMPARE(sim::Bench::instance().misuseCount(), 0);
    }

    void unpluggedAdapterClosesCleanly() {
        fx->plug("/dev/hidraw-a");
        panel->findUsbDeviceView();
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(panel->isOpen());
        sim::Bench::instance().unplugAll();
        // Removing the adapter from the bench does not notify the page; this call plays the
        // disconnect notice. The closing may come later, hence the wait that follows.
        fx->page->usbDisconnect();
        QTRY_VERIFY(!panel->isOpen());
        QCOMPARE(fx->page->status_state.load(), int(RfTestDlg::STATUS_NOT_OPEN));
        // The button must stay usable, or the user could not open a device plugged in afterwards.
        QVERIFY(fx->page->usbOpenCtrlBt->isEnabled());
        QVERIFY(fx->window->statusLabel->text().contains("设备未连接！"));
    }

    // A button that does nothing on a click shows grey text; an enabled one its colour.
    void disabledButtonsLookDisabled() {
        fx->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx->window.get()));
        // findChild looks the button up by object name and gives null if none matches, so both
        // pointers are checked before use.
        QPushButton* start = fx->page->findChild<QPushButton*>("bluetoothStartBt");
        QPushButton* open = fx->page->findChild<QPushButton*>("usbOpenCtrlBt");
        QVERIFY(start && open);
        QVERIFY(!start->isEnabled());
        QVERIFY(open->isEnabled());
        QCOMPARE(colouredPixels(start), 0);
        QVERIFY(colouredPixels(open) > 0);

        // Automatic mode swaps the two buttons: start becomes usable and opening by hand is
        // locked, and the painted colours must follow.
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QVERIFY(start->isEnabled());
        QVERIFY(!open->isEnabled());
        QVERIFY(colouredPixels(start) > 0);
        QCOMPARE(colouredPixels(open), 0);
    }

    void automaticModeDisablesTheButton() {
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QVERIFY(panel->auto_state);
        // The choice is written to the configuration at the click, not when the program ends.
        QCOMPARE(storedInt(FACE_I_AUTO_OPEN), 1);
        QCOMPARE(fx->page->autoOpenCBox->text(), QStringLiteral("自动"));
        QVERIFY(!fx->page->usbOpenCtrlBt->isEnabled());
    }

    // Automatic mode stopped with an adapter open: the panel shows the closed state as a
    // hand close does, with no identification left of the closed adapter.
    void stoppingAutomaticModeClearsTheIdentification() {
        auto adapter = fx->plug("/dev/hidraw-a");
        adapter->setVersion(1, 2, 3, 4);
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QPushButton* start = fx->page->findChild<QPushButton*>("bluetoothStartBt");
        QVERIFY(start);
        QTest::mouseClick(start, Qt::LeftButton);
        // A worker thread does the opening here, so everything from this point is awaited. Version
        // and ready state must have reached the panel before the stop, or there would be no
        // identification to clear.
        QTRY_VERIFY(panel->isOpen());
        QTRY_VERIFY(fx->page->devVersionLabel->text().contains("01-02-0003-00000004"));
        QTRY_VERIFY(fx->window->statusLabel->text().contains("准备就绪！"));

        // The start button is also the stop button while the run is on.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(!panel->isOpen());
        // The panel's state and the adapter's handle are checked separately, because a panel that
        // shows closed could still leave the handle open.
        QTRY_COMPARE(adapter->openHandles(), 0);
        QTRY_VERIFY(fx->window->statusLabel->text().contains("#c80000 size=4>设备未连接！"));
        QTRY_COMPARE(panel->dev_version, QString());
        QCOMPARE(panel->dev_mac, QString());
        QCOMPARE(panel->dev_pair_mac, QString());
        QVERIFY(!fx->page->devVersionLabel->text().contains("01-02-0003-00000004"));
        QCOMPARE(fx->page->usbOpenCtrlBt->text(), QStringLiteral("打开设备"));
    }

    // A hand open after automatic mode works on a fresh enumeration: the adapter it opens is
    // the one selected and stored, even when the remembered one fails.
    void handOpenAfterAutomaticModeSelectsAndStoresTheOpenedAdapter() {
        auto first = fx->plug("/dev/hidraw-a");
        auto second = fx->plug("/dev/hidraw-b");
        panel->findUsbDeviceView();
        QCOMPARE(fx->page->usbDevCBox->count(), 2);
        const QString first_name = fx->page->usbDevCBox->itemText(0);
        const QString second_name = fx->page->usbDevCBox->itemText(1);
        QCOMPARE(storedStr(FACE_S_USB_DEV), first_name);

        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QPushButton* start = fx->page->findChild<QPushButton*>("bluetoothStartBt");
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(panel->isOpen());
        // A worker's report leaves just the opened adapter in the list, so the second one is gone
        // from it although it is still plugged.
        QTRY_COMPARE(fx->page->usbDevCBox->count(), 1);
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(!panel->isOpen());
        QTRY_COMPARE(first->openHandles(), 0);
        // The second click leaves automatic mode, which makes the hand button usable again.
        QTest::mouseClick(fx->page->autoOpenCBox, Qt::LeftButton);
        QVERIFY(!panel->auto_state);

        // The list still holds only the first adapter, which now refuses to open. Success
        // therefore needs a new enumeration that brings the second one back.
        first->setOpenFails(true);
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(panel->isOpen());
        QCOMPARE(second->openHandles(), 1);
        QCOMPARE(fx->page->usbDevCBox->count(), 2);
        QCOMPARE(fx->page->usbDevCBox->currentText(), second_name);
        QCOMPARE(panel->usb_device, second_name);
        QCOMPARE(storedStr(FACE_S_USB_DEV), second_name);
    }

    void identificationTimeoutLeavesNothingOpen_data() {
        // Each row silences one query while the others are answered. The log is compared as a
        // whole, so exactly one failure line may appear, even though a failed opening is tried
        // again after a new enumeration.
        QTest::addColumn<int>("silent_channel");
        QTest::addColumn<QString>("log");
        QTest::newRow("version") << 0x00 << QStringLiteral("读取设备版本号失败！");
        QTest::newRow("MAC") << 0x35 << QStringLiteral("读取设备 MAC 地址失败！");
        QTest::newRow("paired MAC") << 0x36 << QStringLiteral("读取设备配对 MAC 地址失败！");
    }

    // An adapter that opens but does not answer one of the identification queries: the panel
    // stays closed, says which query failed, and no handle is left behind.
    void identificationTimeoutLeavesNothingOpen() {
        QFETCH(int, silent_channel);
        QFETCH(QString, log);
        auto adapter = fx->plug("/dev/hidraw-a");
        adapter->setSilentChannel(silent_channel);
        panel->findUsbDeviceView();
        BoxAnswerer boxes({QMessageBox::Ok});
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(!panel->isOpen());
        QCOMPARE(fx->page->rfTestLogPTE->toPlainText(), log);
        QCOMPARE(adapter->openHandles(), 0);
        // The device object below the panel must be closed as well, not just the panel's own
        // state.
        QVERIFY(!fx->page->usb_ctrl->isOpen());
        QTRY_COMPARE(boxes.texts.size(), 1);
    }

    void workerReportsShowInThePanel() {
        // Calls the page's reporting functions directly, with no adapter plugged, so only the path
        // from a report to the widgets is tested. The name need not come from an enumeration.
        fx->page->sendUsbOpenView(true, QStringLiteral("Adapter X"));
        DeviceInfo info;
        info.version = {1, 2, 3, 4};
        info.mac = QByteArray::fromHex("112233445566");
        info.pair_mac = QByteArray::fromHex("AABBCCDDEEFF");
        fx->page->sendDeviceVersionView(info.toViewDatas());
        QTRY_VERIFY(panel->isOpen());
        QTRY_COMPARE(panel->dev_pair_mac, QStringLiteral("AA BB CC DD EE FF "));
        QCOMPARE(fx->page->usbDevCBox->count(), 1);
        QCOMPARE(fx->page->usbDevCBox->currentText(), QStringLiteral("Adapter X"));
        QVERIFY(fx->page->devVersionLabel->text().contains(
            "<font color=#6400ff size=3>AA BB CC DD EE FF </font>"));

        // An empty report is how the identification is taken back: the texts are cleared rather
        // than left at their last values.
        fx->page->sendDeviceVersionView({});
        QTRY_COMPARE(panel->dev_version, QString());
        QCOMPARE(panel->dev_mac, QString());
    }
};

// The class has its Q_OBJECT in a .cpp file, so the meta-object code has to be included at the end
// of this same file.
RFTOOL_TEST_MAIN(TestUsbSettingCtrl)
#include "test_usb_setting_ctrl.moc"
