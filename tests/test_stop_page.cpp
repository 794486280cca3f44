// Every stop on the RF test page leaves the adapter idle: a stop press (Yes to the question where
// one is asked) in hand mode, a stop press in automatic mode and closing the window during a run,
// on one channel and in a sweep. The last request the adapter heard ends the test, and its radio
// is idle, before the start button reads "Start" again.

#include <QVector>
#include <utility>

#include "box_answerer.h"
#include "config/config.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "radio_wire.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "test_main.h"

namespace {

using Settings = QVector<std::pair<const char*, int>>;
// Upper limit in milliseconds for the long waits below. The QTRY macros return as soon as their
// condition holds, so the full time is spent only when a row fails.
constexpr int RUN_TIMEOUT_MS = 10000;

// Hand and Close open the adapter first and then press start; Automatic presses start first and
// plugs the adapter afterwards.
enum class Way { Hand, Automatic, Close };

}  // namespace

// QTest carries column values in a QVariant, so both types must be declared to the meta-object
// system. The alias is needed because the comma inside std::pair would split the macro's argument
// in two.
Q_DECLARE_METATYPE(Settings)
Q_DECLARE_METATYPE(Way)

class StopPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> fx;

private slots:
    // The start button's text is compared with the English word, so the language is fixed before a
    // page is built.
    void initTestCase() { gol.language->setModel(LGM_EN); }

    // Rows write to the global settings, so each one starts from the defaults and with nothing
    // plugged in.
    void init() {
        FaceConfig::resetToDefaults();
        sim::Bench::instance().unplugAll();
    }

    // The page goes first, while the adapter is still plugged in, so the misuse count checked last
    // also covers what the page does while it is destroyed.
    void cleanup() {
        fx.reset();
        sim::Bench::instance().unplugAll();
        QCOMPARE(sim::Bench::instance().misuseCount(), 0);
    }

    // Nine modes times three ways give 27 rows on one channel; the six modes that sweep add 18
    // more, which makes 45.
    void stopLeavesTheRadioIdle_data() {
        QTest::addColumn<bool>("bluetooth");
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<bool>("sweep");
        QTest::addColumn<Way>("way");
        // 1: while the first test is on air; 2: on a sweep's second channel.
        QTest::addColumn<int>("moment");
        using B = BluetoothRfTest;
        using R = Rf24gRfTest;
        // A packet count of 0 means sending goes on until it is stopped, so only the stop can end
        // this run.
        const Settings bt_keep = {{FACE_I_BLUETOOTH_T_MODE, B::BLUETOOTH_TX_MODE},
                                  {FACE_I_BLUETOOTH_TX_PK_N, 0}};
        // The count is large so that the burst is still on air when the stop arrives. For a sweep
        // the test body lowers it to 1000.
        const Settings bt_counted = {{FACE_I_BLUETOOTH_T_MODE, B::BLUETOOTH_TX_MODE},
                                     {FACE_I_BLUETOOTH_TX_PK_N, 8000}};
        const Settings bt_rx = {{FACE_I_BLUETOOTH_T_MODE, B::BLUETOOTH_RX_MODE},
                                {FACE_I_BLUETOOTH_RX_RSSI, 0}};
        const Settings bt_carrier = {{FACE_I_BLUETOOTH_T_MODE, B::BLUETOOTH_CARRIER_MODE}};
        const Settings rf_carrier = {{FACE_I_RF_24G_T_MODE, R::RF_24G_CARRIER_MODE}};
        const Settings rf_hop = {{FACE_I_RF_24G_T_MODE, R::RF_24G_HOP_MODE}};
        const Settings rf_keep = {{FACE_I_RF_24G_T_MODE, R::RF_24G_TX_MODE}, {FACE_I_RF_24G_TX_COUNT, 0}};
        const Settings rf_counted = {{FACE_I_RF_24G_T_MODE, R::RF_24G_TX_MODE},
                                     {FACE_I_RF_24G_TX_COUNT, 10000},
                                     {FACE_I_RF_24G_TX_WAIT, 60}};
        const Settings rf_rx = {{FACE_I_RF_24G_T_MODE, R::RF_24G_RX_MODE}, {FACE_I_RF_24G_RX_WAIT, 5}};
        struct Mode {
            const char* name;
            bool bluetooth;
            Settings settings;
            bool sweeps;
        };
        const QVector<Mode> modes = {{"bt_tx keep sending", true, bt_keep, true},
                                     {"bt_tx counted", true, bt_counted, true},
                                     {"bt_rx", true, bt_rx, true},
                                     {"bt_carrier", true, bt_carrier, false},
                                     {"24g_carrier", false, rf_carrier, false},
                                     {"24g_hop", false, rf_hop, false},
                                     {"24g_tx keep sending", false, rf_keep, true},
                                     {"24g_tx counted", false, rf_counted, true},
                                     {"24g_rx", false, rf_rx, true}};
        const QVector<std::pair<const char*, Way>> ways = {
            {"hand", Way::Hand}, {"automatic", Way::Automatic}, {"window closed", Way::Close}};
        for (const Mode& mode : modes) {
            for (const auto& [way_name, way] : ways) {
                QTest::addRow("%s, %s", mode.name, way_name)
                    << mode.bluetooth << mode.settings << false << way << 1;
                if (mode.sweeps) {
                    QTest::addRow("%s sweep, %s", mode.name, way_name)
                        << mode.bluetooth << mode.settings << true << way << 2;
                }
            }
        }
    }

    void stopLeavesTheRadioIdle() {
        QFETCH(bool, bluetooth);
        QFETCH(Settings, settings);
        QFETCH(bool, sweep);
        QFETCH(Way, way);
        QFETCH(int, moment);
        // The device mode is stored before the page is built: 0 shows Bluetooth, 1 shows 2.4G.
        gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, bluetooth ? 0 : 1);
        for (const auto& [key, value] : settings) {
            gol.face_cfg->setIntCfg(QString::fromLatin1(key), value);
        }
        fx = std::make_unique<PageFixture>();
        const ChannelBand band = bluetooth ? ChannelBand::Bluetooth : ChannelBand::Rf24g;
        // Short channels, so a sweep reaches its second one soon: counted bursts and receive
        // runs of a channel are made short too.
        fx->page->production.sweepPlan(band) = SweepPlan{sweep, 0, 5, 1, 300};
        if (sweep) {
            for (const char* key : {FACE_I_BLUETOOTH_TX_PK_N, FACE_I_RF_24G_TX_COUNT}) {
                // Only a count above 0 is lowered, for example 8000 to 1000. Replacing a 0 would
                // turn a keep-sending row into a counted one.
                if (gol.face_cfg->getIntCfg(key).value_or(0) > 0) {
                    gol.face_cfg->setIntCfg(key, 1000);
                }
            }
            gol.face_cfg->setIntCfg(FACE_I_RF_24G_RX_WAIT, 1);
        }
        // The plan and the shortened values were set after the page was built, so this call has to
        // follow them and come before the start press.
        fx->page->resetFaceConfig();
        RfTestCtrl& ctrl = bluetooth ? static_cast<RfTestCtrl&>(*fx->page->bluetooth_rf_test)
                                     : static_cast<RfTestCtrl&>(*fx->page->rf24g_rf_test);
        QPushButton* start = bluetooth ? fx->page->bluetoothStartBt : fx->page->rf24gStartBt;

        std::shared_ptr<sim::Adapter> adapter;
        // In automatic mode the run is started with no adapter present and the plugged unit is
        // picked up later. Otherwise the adapter must be found and opened before start is pressed.
        if (way == Way::Automatic) {
            fx->page->autoOpenCBox->click();
            QTest::mouseClick(start, Qt::LeftButton);
            adapter = fx->plug("/dev/hidraw-stop");
        } else {
            adapter = fx->plug("/dev/hidraw-stop");
            fx->page->usb_setting_ctrl->findUsbDeviceView();
            QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
            QVERIFY(fx->page->usb_setting_ctrl->isOpen());
            QTest::mouseClick(start, Qt::LeftButton);
        }
        QVERIFY(ctrl.isBusy());
        // Stopping any earlier would test a run that has not reached the air, or a sweep still on
        // its first channel.
        QTRY_VERIFY_WITH_TIMEOUT(radio_wire::onAirFor(*adapter, moment), RUN_TIMEOUT_MS);

        switch (way) {
            case Way::Hand: {
                // Yes where the stop question is asked.
                BoxAnswerer yes({QMessageBox::Yes});
                // The answerer is created before this press, because a modal question would hold
                // the press until somebody answers it.
                QTest::mouseClick(start, Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!ctrl.isBusy(), RUN_TIMEOUT_MS);
                // The run is over only once the radio is.
                QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
                QCOMPARE(start->text(), QStringLiteral("Start"));
                break;
            }
            case Way::Automatic:
                QTest::mouseClick(start, Qt::LeftButton);
                // Automatic mode is done with the unit when it has released the adapter, so the
                // open handles are awaited instead of the busy state.
                QTRY_COMPARE_WITH_TIMEOUT(adapter->openHandles(), 0, RUN_TIMEOUT_MS);
                break;
            case Way::Close:
                // No wait follows, so the close itself must have ended the test and sent the last
                // request by the time it returns.
                QVERIFY(fx->window->close());
                break;
        }
        // Common to all three ways. On failure the message lists the last requests the adapter
        // heard.
        QVERIFY2(radio_wire::endsTheTest(adapter->requests().back()),
                 qPrintable(radio_wire::lastRequests(*adapter)));
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
RFTOOL_TEST_MAIN(StopPageTest)
#include "test_stop_page.moc"
