/*
 * Drives the Bluetooth part of the RF test page through its widgets and compares three places that
 * must agree: what the widget shows, the value in bt->params, and the setting stored in
 * gol.face_cfg. Every test gets its own page, built after the shared settings went back to their
 * defaults. Tests that start a run first open an adapter through openAdapter() and then follow the
 * Start button through its texts, colours and the controls it locks.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "combox/combox.h"
#include "combox/extended_combox.h"
#include "config/config.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "res/font.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/panels/bluetooth_rf_panel.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "test_main.h"

namespace {

// The result is dereferenced unchecked, so the key must name a setting that has a value.
int stored(const char* key) {
    return *gol.face_cfg->getIntCfg(key);
}

}  // namespace

class BluetoothRfPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;
    // Not owned: it points into the page held by fx, and init() sets it anew for each test.
    BluetoothRfTest* bt = nullptr;

    QLineEdit* packEdit() const { return fx->page->bluetoothTxPackNumLEdit; }
    QLineEdit* contEdit() const { return fx->page->bluetoothTxContLEdit; }

    // Replaces the text as a user would: select all, delete, then one key at a time, so that each
    // keystroke passes the edit's own input checks. With empty keys it just clears the edit.
    void typeInto(QLineEdit* edit, const QString& keys) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, keys);
    }

    // The order counts: the search can only find a device that is already plugged in, and the open
    // button acts on what the search found.
    void openAdapter() {
        fx->plug("/dev/hidraw-a");
        fx->page->usb_setting_ctrl->findUsbDeviceView();
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(fx->page->usb_setting_ctrl->isOpen());
    }

private slots:
    // The expected texts below are the English ones.
    void initTestCase() { gol.language->setModel(LGM_EN); }

    // The settings outlive a page, so they are reset before the new page is built and reads them;
    // otherwise a test would start with values stored by the one before it.
    void init() {
        FaceConfig::resetToDefaults();
        fx = std::make_unique<PageFixture>();
        bt = fx->page->bluetooth_rf_test.get();
    }

    void cleanup() { fx.reset(); }

    void comboBoxesAreReplacedAndFilled() {
        RfTestDlg* p = fx->page;
        // One row per box: whether it is the editable kind, the layout it must sit in, its item
        // count and its first text.
        const struct {
            QComboBox* box;
            bool extended;
            QLayout* layout;
            int items;
            const char* first;
        } boxes[] = {
            {p->bluetoothTxChCbx, true, p->bluetoothTxTabLayout, 40, "2402 MHz"},
            {p->bluetoothTxDataLenCbx, true, p->bluetoothTxTabLayout, 256, "0 Bytes"},
            {p->bluetoothTxPayloadCbx, false, p->bluetoothTxTabLayout, 8, "PRBS9"},
            {p->bluetoothTxPhyCbx, false, p->bluetoothTxTabLayout, 4, "1M PHY"},
            {p->bluetoothTxPowCbx, true, p->bluetoothTxTabLayout, 53, "-45 dBm"},
            {p->bluetoothRxChCbx, true, p->bluetoothRxGridLayout, 40, "2402 MHz"},
            {p->bluetoothRxPhyCbx, false, p->bluetoothRxGridLayout, 3, "1M PHY"},
            {p->bluetoothRxModuIdxCbx, false, p->bluetoothRxGridLayout, 2, "Standard Modulation Index"},
            {p->bluetoothCarrierChCbx, true, p->bluetoothCarrierTabLayout, 40, "2402 MHz"},
            {p->bluetoothCarrierPowCbx, true, p->bluetoothCarrierTabLayout, 53, "-45 dBm"},
        };
        for (const auto& b : boxes) {
            QVERIFY(b.extended ? qobject_cast<ExtendedComboBox*>(b.box) != nullptr
                               : qobject_cast<MyQComboBox*>(b.box) != nullptr);
            // indexOf gives -1 for a widget the layout does not hold, so this catches a
            // replacement box that was created but never put into the form.
            QVERIFY2(b.layout->indexOf(b.box) >= 0, qPrintable(b.box->objectName()));
            QCOMPARE(b.box->count(), b.items);
            QCOMPARE(b.box->itemText(0), QString::fromUtf8(b.first));
        }
        // Defaults on show: 37 bytes, RSSI and the quiet log on.
        QCOMPARE(p->bluetoothTxDataLenCbx->currentIndex(), 37);
        QVERIFY(p->bluetoothRdRssiCkBox->isChecked());
        QCOMPARE(packEdit()->text(), QStringLiteral("1000"));
        QCOMPARE(p->bluetoothTxPknExpLabel->text(), QStringLiteral("0: Keep Sending"));
        QCOMPARE(p->bluetoothRxReadRxCntBt->text(), QStringLiteral("Read Rx Cnt"));
        QCOMPARE(p->bluetoothStartBt->text(), QStringLiteral("Start"));
        QCOMPARE(p->bluetoothStartBt->styleSheet(),
                 buttonColorSheet(QStringLiteral("color: rgb(0, 200, 0);")));
        // No adapter is open at this point; openAdapter() is what makes Start clickable.
        QVERIFY(!p->bluetoothStartBt->isEnabled());
        QVERIFY(!p->bluetoothRxReadRxCntBt->isEnabled());
    }

    // The editable lists show the form's font in the box and its edit line from the start,
    // not only once their list has been opened.
    void editableListsHaveTheirFontFromTheStart() {
        const auto check = [this] {
            for (const char* name :
                 {"bluetoothTxChCbx", "bluetoothTxDataLenCbx", "bluetoothTxPowCbx", "bluetoothRxChCbx",
                  "bluetoothCarrierChCbx", "bluetoothCarrierPowCbx", "rf24gTxFreqCbx", "rf24gHopPowCbx"}) {
                auto* box = fx->page->findChild<ExtendedComboBox*>(name);
                QVERIFY2(box, name);
                QVERIFY2(box->font.bold(), name);
                // ExtendedComboBox has a field named font that hides the widget's font() method,
                // so the base class is named to reach the font Qt really uses. Both must match, as
                // must the edit line's.
                QVERIFY2(box->QComboBox::font() == box->font, name);
                QVERIFY2(box->lineEdit()->font() == box->font, name);
            }
        };
        check();
        // Showing a window polishes its widgets, which can change their fonts, so the same check
        // runs before and after.
        fx->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx->window.get()));
        check();
    }

    // What the Frequency box shows is the channel in force: editing that ends without Enter
    // takes a text naming one item as Enter would and otherwise shows the current item again.
    void frequencyShowsTheChannelInForce() {
        fx->window->show();
        // Leaving the box with Tab is part of the test, and keyboard focus moves as it does for a
        // user only in an active window.
        QApplication::setActiveWindow(fx->window.get());
        QVERIFY(QTest::qWaitForWindowActive(fx->window.get()));
        auto* box = fx->page->findChild<QComboBox*>("bluetoothTxChCbx");
        QVERIFY(box);
        // The old text is selected, not deleted, so the first typed key replaces it. An empty text
        // therefore leaves the old one in place, merely selected.
        const auto typeAndEnd = [box](const QString& text, Qt::Key end) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, text);
            QTest::keyClick(box, end);
        };

        // Channels start at 2402 MHz and go up by 2, so 2450 is the first entry containing a 5,
        // and its index is (2450 - 2402) / 2 = 24.
        typeAndEnd(QStringLiteral("5"), Qt::Key_Enter);
        QCOMPARE(box->currentText(), QStringLiteral("2450 MHz"));
        QCOMPARE(bt->params.tx_channel, 24);
        QCOMPARE(stored(FACE_I_BLUETOOTH_TX_CH), 24);

        // 246 fits 2460 through 2468, five entries, so it names no single one and the box returns
        // to channel 24.
        typeAndEnd(QStringLiteral("246"), Qt::Key_Tab);
        QVERIFY(!box->hasFocus());
        QCOMPARE(box->lineEdit()->text(), QStringLiteral("2450 MHz"));
        QCOMPARE(box->currentIndex(), 24);
        QCOMPARE(bt->params.tx_channel, 24);

        // This names one entry apart from upper and lower case: (2460 - 2402) / 2 = 29. Tab alone
        // takes it, and the box shows the list's own spelling.
        typeAndEnd(QStringLiteral("2460 mhz"), Qt::Key_Tab);
        QCOMPARE(box->lineEdit()->text(), QStringLiteral("2460 MHz"));
        QCOMPARE(box->currentIndex(), 29);
        QCOMPARE(bt->params.tx_channel, 29);
        QCOMPARE(stored(FACE_I_BLUETOOTH_TX_CH), 29);

        // Nothing is typed here: passing through the box must neither change its text nor the
        // stored channel.
        typeAndEnd(QString(), Qt::Key_Tab);
        QCOMPARE(box->lineEdit()->text(), QStringLiteral("2460 MHz"));
        QCOMPARE(stored(FACE_I_BLUETOOTH_TX_CH), 29);
    }

    void comboChangeIsStoredAtOnce() {
        fx->page->bluetoothRxPhyCbx->setCurrentIndex(2);
        QCOMPARE(bt->params.rx_phy, 2);
        QCOMPARE(stored(FACE_I_BLUETOOTH_RX_PHY), 2);
        // The box is checked by default, so one click turns it off, which is stored as 0.
        QTest::mouseClick(fx->page->bluetoothRxMegViewCkBox, Qt::LeftButton);
        QCOMPARE(bt->params.rx_only_view_read, false);
        QCOMPARE(stored(FACE_I_BLUETOOTH_RX_V_MD), 0);
    }

    void typedNumbers_data() {
        QTest::addColumn<bool>("pack");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("value");
        // The fifth key is refused because the number would be too large, not because of its
        // length: 00012 below also has five digits and is kept.
        QTest::newRow("packets 70000 cut back") << true << "70000"
                                                << "7000" << 7000;
        QTest::newRow("packets letter vanishes") << true << "5a"
                                                 << "5" << 5;
        // The edit stays empty, and an empty edit changes no value, so the default of 1000
        // remains.
        QTest::newRow("packets minus vanishes") << true << "-"
                                                << "" << 1000;
        // The text stays as typed; only the value loses the zeros.
        QTest::newRow("packets leading zeros") << true << "00012"
                                               << "00012" << 12;
        QTest::newRow("times letter vanishes") << false << "3x"
                                               << "3" << 3;
        QTest::newRow("times minus vanishes") << false << "-2"
                                              << "2" << 2;
        // A test count of 0 is not accepted, unlike a packet count of 0, so the edit is left empty
        // and the default of 1 remains.
        QTest::newRow("times 0 refused") << false << "0"
                                         << "" << 1;
        // The two edits have different upper limits: this one takes 99999, while the packet edit
        // refuses 70000.
        QTest::newRow("times 99999") << false << "99999"
                                     << "99999" << 99999;
    }

    void typedNumbers() {
        QFETCH(bool, pack);
        QFETCH(QString, typed);
        QLineEdit* edit = pack ? packEdit() : contEdit();
        const char* key = pack ? FACE_I_BLUETOOTH_TX_PK_N : FACE_I_BLUETOOTH_TX_CONT;
        typeInto(edit, typed);
        QTEST(edit->text(), "shown");
        QTEST(pack ? bt->params.tx_pk_num : bt->params.tx_cont, "value");
        QTEST(stored(key), "value");
    }

    void leavingAnEmptyEditShowsTheValueAgain_data() {
        QTest::addColumn<bool>("pack");
        QTest::newRow("packets") << true;
        QTest::newRow("times") << false;
    }

    void leavingAnEmptyEditShowsTheValueAgain() {
        QFETCH(bool, pack);
        const char* key = pack ? FACE_I_BLUETOOTH_TX_PK_N : FACE_I_BLUETOOTH_TX_CONT;
        // 250 is the default of neither edit (1000 and 1), so seeing it again later proves that
        // the value in force came back and not a default.
        gol.face_cfg->setIntCfg(key, 250);
        fx->page->resetFaceConfig();
        QLineEdit* edit = pack ? packEdit() : contEdit();
        QCOMPARE(edit->text(), QStringLiteral("250"));
        // Both ways end with an empty edit. The times edit gets there by refusing the 0; for
        // packets 0 is a valid number, so the edit is only cleared.
        typeInto(edit, pack ? QString() : QStringLiteral("0"));
        QCOMPARE(edit->text(), QString());
        QCOMPARE(stored(key), 250);
        // Return ends the editing, and only then does the number reappear.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QStringLiteral("250"));
        QCOMPARE(stored(key), 250);
    }

    void typingKeepsEveryStep() {
        QStringList seen;
        // Qt calls slots in the order they were connected. This one comes after those made while
        // the page was built, so it sees the value the panel has already taken from each key.
        connect(packEdit(), &QLineEdit::textChanged, this,
                [&] { seen << QString::number(bt->params.tx_pk_num); });
        typeInto(packEdit(), "120");
        // Only the last three are compared, since deleting the old text also reports a change
        // before the first digit arrives.
        QCOMPARE(seen.mid(seen.size() - 3), (QStringList{"1", "12", "120"}));
        QCOMPARE(stored(FACE_I_BLUETOOTH_TX_PK_N), 120);
    }

    void keepSendingRunDisablesTestTimesAndShowsStop() {
        // 0 packets means sending until stopped, so repeating the test has no meaning and the
        // times edit is locked even before a run.
        typeInto(packEdit(), "0");
        QVERIFY(!contEdit()->isEnabled());
        openAdapter();
        QPushButton* start = fx->page->bluetoothStartBt;
        QVERIFY(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(bt->isBusy());
        // An endless run has to be ended by the user, so the button offers Stop; a counted run
        // shows a different text.
        QCOMPARE(start->text(), QStringLiteral("Stop"));
        QCOMPARE(start->styleSheet(), buttonColorSheet(QStringLiteral("color: rgb(200, 0, 0);")));
        QVERIFY(!contEdit()->isEnabled());
        QVERIFY(!packEdit()->isEnabled());
        QVERIFY(!fx->page->bluetoothTxChCbx->isEnabled());
        QVERIFY(!fx->page->bluetoothRadioBt->isEnabled());

        // The mode tab snaps back and stores nothing.
        fx->page->bluetoothRfModeTab->setCurrentIndex(BluetoothRfTest::BLUETOOTH_RX_MODE);
        QCOMPARE(fx->page->bluetoothRfModeTab->currentIndex(), int(BluetoothRfTest::BLUETOOTH_TX_MODE));
        QCOMPARE(bt->params.rf_mode, int(BluetoothRfTest::BLUETOOTH_TX_MODE));
        QCOMPARE(stored(FACE_I_BLUETOOTH_T_MODE), 0);

        QTest::mouseClick(start, Qt::LeftButton);
        // The click only asks for the stop, so the end of the run is waited for.
        QTRY_VERIFY(!bt->isBusy());
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QVERIFY(packEdit()->isEnabled());
        // The run no longer locks this edit, but the packet count is still 0, which keeps it
        // disabled.
        QVERIFY(!contEdit()->isEnabled());
        QVERIFY(fx->page->bluetoothRadioBt->isEnabled());

        // Off the run the tab changes and stores.
        fx->page->bluetoothRfModeTab->setCurrentIndex(BluetoothRfTest::BLUETOOTH_RX_MODE);
        QCOMPARE(bt->params.rf_mode, int(BluetoothRfTest::BLUETOOTH_RX_MODE));
        QCOMPARE(stored(FACE_I_BLUETOOTH_T_MODE), 1);
    }

    void countedRunShowsRuning() {
        openAdapter();
        // Set directly in the parameters, past the widgets: ten packets let the run finish by
        // itself in a short time.
        bt->params.tx_pk_num = 10;
        bt->params.tx_phy = 1;
        QPushButton* start = fx->page->bluetoothStartBt;
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(start->text(), QStringLiteral("Runing ..."));
        QCOMPARE(start->styleSheet(), buttonColorSheet(QStringLiteral("color: rgb(255, 100, 0);")));
        QVERIFY(!contEdit()->isEnabled());
        // There is no second click here; the run must come to its end alone within five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!bt->isBusy(), 5000);
        QVERIFY(contEdit()->isEnabled());
    }

    void setFaceConfigViewShowsLoadedValuesAndWritesNothing() {
        const struct {
            const char* key;
            int loaded;
        } values[] = {
            {FACE_I_BLUETOOTH_T_MODE, 2},  {FACE_I_BLUETOOTH_TX_CH, 19},  {FACE_I_BLUETOOTH_TX_D_LEN, 200},
            {FACE_I_BLUETOOTH_TX_PLD, 3},  {FACE_I_BLUETOOTH_TX_PHY, 3},  {FACE_I_BLUETOOTH_TX_POW, 52},
            {FACE_I_BLUETOOTH_TX_PK_N, 0}, {FACE_I_BLUETOOTH_TX_CONT, 7}, {FACE_I_BLUETOOTH_RX_CH, 39},
            {FACE_I_BLUETOOTH_RX_PHY, 2},  {FACE_I_BLUETOOTH_RX_MODU, 1}, {FACE_I_BLUETOOTH_RX_RSSI, 0},
            {FACE_I_BLUETOOTH_RX_V_MD, 0}, {FACE_I_BLUETOOTH_CAR_CH, 5},  {FACE_I_BLUETOOTH_CAR_POW, 40},
        };
        for (const auto& v : values) {
            gol.face_cfg->setIntCfg(v.key, v.loaded);
        }
        // Reads the store into memory. It has to come before the marks are written, so that the
        // view can only get these values from what was loaded and not from the store.
        fx->page->bluetooth_rf_panel->initData();
        // A setter that wrote the store would overwrite these marks.
        for (const auto& v : values) {
            gol.face_cfg->setIntCfg(v.key, 1);
        }
        fx->page->bluetooth_rf_panel->setFaceConfigView();
        // Setting a widget normally stores its value at once, as comboChangeIsStoredAtOnce shows;
        // filling the view must not do so.
        for (const auto& v : values) {
            QCOMPARE(stored(v.key), 1);
        }
        RfTestDlg* p = fx->page;
        QCOMPARE(p->bluetoothRfModeTab->currentIndex(), 2);
        QCOMPARE(p->bluetoothTxChCbx->currentIndex(), 19);
        QCOMPARE(p->bluetoothTxDataLenCbx->currentIndex(), 200);
        QCOMPARE(p->bluetoothTxPayloadCbx->currentIndex(), 3);
        QCOMPARE(p->bluetoothTxPhyCbx->currentIndex(), 3);
        QCOMPARE(p->bluetoothTxPowCbx->currentIndex(), 52);
        QCOMPARE(packEdit()->text(), QStringLiteral("0"));
        // The loaded packet count of 0 locks the times edit, which still shows its loaded 7.
        QVERIFY(!contEdit()->isEnabled());
        QCOMPARE(contEdit()->text(), QStringLiteral("7"));
        QCOMPARE(p->bluetoothRxChCbx->currentIndex(), 39);
        QCOMPARE(p->bluetoothRxPhyCbx->currentIndex(), 2);
        QCOMPARE(p->bluetoothRxModuIdxCbx->currentIndex(), 1);
        QVERIFY(!p->bluetoothRdRssiCkBox->isChecked());
        QVERIFY(!p->bluetoothRxMegViewCkBox->isChecked());
        QCOMPARE(p->bluetoothCarrierChCbx->currentIndex(), 5);
        QCOMPARE(p->bluetoothCarrierPowCbx->currentIndex(), 40);
    }

    void anyNonZeroFlagChecksTheBox() {
        // 2 is neither 0 nor 1: code that compared the setting with 1 would leave the box
        // unchecked.
        gol.face_cfg->setIntCfg(FACE_I_BLUETOOTH_RX_RSSI, 2);
        fx->page->resetFaceConfig();
        QVERIFY(bt->params.rx_rssi);
        QVERIFY(fx->page->bluetoothRdRssiCkBox->isChecked());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it;
// without that its meta-object code is missing at link time.
RFTOOL_TEST_MAIN(BluetoothRfPanelTest)
#include "test_bluetooth_rf_panel.moc"
