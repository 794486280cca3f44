// The 2.4G test panel through its widgets: typed numbers, the settings they write, the
// widgets that depend on another parameter, enabling during runs and the start button's looks.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "combox/combox.h"
#include "combox/extended_combox.h"
#include "config/config.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "res/font.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "test_main.h"

namespace {
// A missing key reads as -1, a value that no test here expects, so it cannot pass for a stored
// number.
int stored(const char* key) {
    return gol.face_cfg->getIntCfg(QString::fromLatin1(key)).value_or(-1);
}
}  // namespace

class Rf24gPanelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PageFixture> fx;
    // Borrowed from the page inside fx, which keeps the ownership; use it only between init and
    // cleanup.
    Rf24gRfTest* ctrl = nullptr;

    QLineEdit* edit(const QString& name) const { return fx->page->findChild<QLineEdit*>(name); }

private slots:
    // The tests compare English literals such as "Start" and "1 s", so the language is fixed once
    // before any page is built.
    void initTestCase() { gol.language->setModel(LGM_EN); }

    void init() {
        // The settings are put in place before the page is built, so that it loads them and not
        // what the last test wrote.
        FaceConfig::resetToDefaults();
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
        fx = std::make_unique<PageFixture>();
        ctrl = fx->page->rf24g_rf_test.get();
        // A failure here makes Qt Test skip the test function, so no test runs with a null ctrl.
        QVERIFY(ctrl);
    }
    void cleanup() { fx.reset(); }

    void comboBoxesReplacedAndFilled() {
        RfTestDlg& page = *fx->page;
        QVERIFY(qobject_cast<ExtendedComboBox*>(page.rf24gCarrierPowCbx));
        QVERIFY(qobject_cast<MyQComboBox*>(page.rf24gHopTimeCbx));
        QCOMPARE(page.findChildren<QComboBox*>("rf24gRxPhyCbx").size(), 1);
        QCOMPARE(page.rf24gTxFreqCbx->count(), 79);
        QCOMPARE(page.rf24gTxPowCbx->itemText(0), QStringLiteral("-45 dbm"));
        // Item i stands for i + 1 seconds, so index 9 is 10 s.
        QCOMPARE(page.rf24gHopTimeCbx->itemText(9), QStringLiteral("10 s"));
        // Defaults shown: highest hop channel 2480 MHz, hop time 1 s.
        QCOMPARE(page.rf24gHopMaxChCbx->currentText(), QStringLiteral("2480 MHz"));
        QCOMPARE(page.rf24gHopTimeCbx->currentText(), QStringLiteral("1 s"));
        QCOMPARE(page.rf24gRxMegViewCkBox->text(), QStringLiteral("Only read information is displayed"));
        QCOMPARE(page.rf24gRfModeTab->tabText(1), QStringLiteral("Hop"));
    }

    // Each keystroke of 500 is stored under the hop count's own key; the transmit count keeps
    // its value, and both come back after a restart of the page.
    void typingTheHopCount() {
        fx->configure({{FACE_I_RF_24G_TX_COUNT, 7}});
        QLineEdit* hop_count = fx->page->rf24gHopTxCountEdit;
        hop_count->clear();
        // An empty count leaves the hop time in charge, so its box is still enabled; the first
        // digit below turns it off.
        QVERIFY(fx->page->rf24gHopTimeCbx->isEnabled());
        QList<int> seen;
        for (const QChar digit : QStringLiteral("500")) {
            QTest::keyClick(hop_count, digit.toLatin1());
            seen << stored(FACE_I_RF_24G_HOP_TX_COUNT);
            QVERIFY(!fx->page->rf24gHopTimeCbx->isEnabled());
        }
        QCOMPARE(seen, (QList<int>{5, 50, 500}));
        QCOMPARE(stored(FACE_I_RF_24G_TX_COUNT), 7);
        QCOMPARE(ctrl->params.tx_count, 7);
        fx->page->resetFaceConfig();
        QCOMPARE(hop_count->text(), QStringLiteral("500"));
        QCOMPARE(fx->page->rf24gTxCountLEdit->text(), QStringLiteral("7"));
        QVERIFY(!fx->page->rf24gHopTimeCbx->isEnabled());
    }

    void typedNumbers_data() {
        // The text in typed is sent key by key, shown is what the edit keeps of it, and value is
        // the number stored under key at the end.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("value");
        QTest::newRow("leading zero, six characters")
            << "rf24gTxCountLEdit" << FACE_I_RF_24G_TX_COUNT << "065535"
            << "065535" << 65535;
        QTest::newRow("target above 100000 cut back") << "rf24gRxContEdit" << FACE_I_RF_24G_RX_OBJ << "123456"
                                                      << "12345" << 12345;
        // Here the length decides and not the value: 000123 is cut to 00012, which is stored as
        // 12.
        QTest::newRow("hop count: five characters")
            << "rf24gHopTxCountEdit" << FACE_I_RF_24G_HOP_TX_COUNT << "000123"
            << "00012" << 12;
        QTest::newRow("receive time 0 rejected") << "rf24gRxTimeEdit" << FACE_I_RF_24G_RX_WAIT << "0"
                                                 << "" << 5;
        // 1000 is accepted, but the last 1 would give 10001, so the edit stays at 1000.
        QTest::newRow("transmit wait above 10000") << "rf24gTxWaitLEdit" << FACE_I_RF_24G_TX_WAIT << "10001"
                                                   << "1000" << 1000;
    }
    void typedNumbers() {
        QFETCH(QString, edit);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, value);
        // The transmit wait takes input only with a counted transmit run.
        fx->configure({{FACE_I_RF_24G_TX_COUNT, 1}});
        // The fetched string named edit hides the method of the same name, hence the explicit
        // this.
        QLineEdit* line = this->edit(edit);
        QVERIFY(line);
        QVERIFY(line->isEnabled());
        line->clear();
        QTest::keyClicks(line, typed);
        QCOMPARE(line->text(), shown);
        QCOMPARE(gol.face_cfg->getIntCfg(key).value_or(-1), value);
        // Leaving an emptied edit shows the stored value again.
        line->clear();
        // Emitted by hand because QLineEdit does not emit it on Return while its validator rejects
        // the text, as it may for an empty one.
        emit line->editingFinished();
        QCOMPARE(line->text(), QString::number(value));
    }

    void transmitWaitFollowsTheCount() {
        fx->configure({{FACE_I_RF_24G_TX_COUNT, 10}});
        QVERIFY(fx->page->rf24gTxWaitLEdit->isEnabled());
        QLineEdit* count = fx->page->rf24gTxCountLEdit;
        // Without this the 0 would be added to the old text, and 10 would become 100, still a
        // counted run.
        count->clear();
        QTest::keyClick(count, '0');
        QCOMPARE(stored(FACE_I_RF_24G_TX_COUNT), 0);
        QVERIFY(!fx->page->rf24gTxWaitLEdit->isEnabled());
    }

    // Runs on an open adapter: the looks, the enabling, and the tab that snaps back.
    void runLooks_data() {
        // The mode is at once the stored setting, the tab index and the place in groups below.
        // Runs that go on until stopped show a red Stop; runs that end by themselves show an
        // orange text, except that RX in automatic mode shows the red Stop too.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tx_count");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::newRow("carrier") << 0 << 0 << false << "Stop"
                                 << "color: rgb(200, 0, 0);";
        QTest::newRow("hop") << 1 << 0 << false << "Stop"
                             << "color: rgb(200, 0, 0);";
        QTest::newRow("keep-sending TX") << 2 << 0 << false << "Stop"
                                         << "color: rgb(200, 0, 0);";
        QTest::newRow("counted TX") << 2 << 65535 << false << "Runing ..."
                                    << "color: rgb(255, 100, 0);";
        QTest::newRow("RX") << 3 << 0 << false << "Runing ..."
                            << "color: rgb(255, 100, 0);";
        QTest::newRow("RX, automatic") << 3 << 0 << true << "Stop"
                                       << "color: rgb(200, 0, 0);";
    }
    void runLooks() {
        QFETCH(int, mode);
        QFETCH(int, tx_count);
        QFETCH(bool, automatic);
        QFETCH(QString, text);
        QFETCH(QString, style);
        // A hop count of 0 leaves the hop time box enabled outside hop runs, and 30 s of receiving
        // outlasts the checks below.
        fx->configure({{FACE_I_RF_24G_T_MODE, mode},
                       {FACE_I_RF_24G_TX_COUNT, tx_count},
                       {FACE_I_RF_24G_HOP_TX_COUNT, 0},
                       {FACE_I_RF_24G_RX_WAIT, 30}});
        RfTestDlg& page = *fx->page;
        QPushButton* start = page.rf24gStartBt;
        QVERIFY(!start->isEnabled());
        fx->plug("/dev/hidraw-24g");
        if (automatic) {
            page.autoOpenCBox->click();
        } else {
            page.usb_setting_ctrl->findUsbDeviceView();
            page.usbOpenCtrlBt->click();
        }
        QVERIFY(start->isEnabled());
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QCOMPARE(start->styleSheet(), buttonColorSheet(QStringLiteral("color: rgb(0, 200, 0);")));

        start->click();
        QVERIFY(ctrl->isBusy());
        QCOMPARE(start->text(), text);
        QCOMPARE(start->styleSheet(), buttonColorSheet(style));
        QVERIFY(!page.rf24gRadioBt->isEnabled());
        // Ordered by mode, one widget for each tab, so groups[i] belongs to mode i and only the
        // running mode's entry is disabled.
        QWidget* const groups[] = {page.rf24gCarrierChCbx, page.rf24gHopPowCbx, page.rf24gTxPhyCbx,
                                   page.rf24gRxContEdit};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(groups[i]->isEnabled(), i != mode);
        }
        // This binds only in mode 2; there the counted row had the edit enabled before the start,
        // so the run itself must disable it.
        QVERIFY(!page.rf24gTxWaitLEdit->isEnabled() || mode != 2);
        QCOMPARE(page.rf24gRxMegViewCkBox->isEnabled(), mode != 3);
        QCOMPARE(page.rf24gHopTimeCbx->isEnabled(), mode != 1);

        // The next tab, with 3 wrapping to 0, so it always differs from the running one.
        const int other = (mode + 1) % 4;
        page.rf24gRfModeTab->setCurrentIndex(other);
        QCOMPARE(page.rf24gRfModeTab->currentIndex(), mode);
        QCOMPARE(stored(FACE_I_RF_24G_T_MODE), mode);

        // Ending the run by closing the adapter (or stopping automatic mode) restores the panel.
        if (automatic) {
            // Automatic mode asks no question, so this click ends the run at once.
            start->click();
        } else {
            page.usbOpenCtrlBt->click();
        }
        QVERIFY(!ctrl->isBusy());
        QCOMPARE(start->styleSheet(), buttonColorSheet(QStringLiteral("color: rgb(0, 200, 0);")));
        QVERIFY(page.rf24gRadioBt->isEnabled());
        for (QWidget* widget : groups) {
            QVERIFY(widget->isEnabled());
        }
        // The wait edit goes back to its own rule, enabled for 65535 and disabled for 0, and is
        // not simply switched on.
        QCOMPARE(page.rf24gTxWaitLEdit->isEnabled(), tx_count > 0);
        // With no run on, the same tab change is accepted and stored.
        page.rf24gRfModeTab->setCurrentIndex(other);
        QCOMPARE(stored(FACE_I_RF_24G_T_MODE), other);
    }
};

RFTOOL_TEST_MAIN(Rf24gPanelTest)
#include "test_rf24g_panel.moc"
