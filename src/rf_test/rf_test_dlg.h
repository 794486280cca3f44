#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <vector>

#include "records/production_settings.h"
#include "records/test_result.h"
#include "rf_test/engine/rf_test_host.h"
#include "rf_test/panels/panel_page.h"
#include "sweep/sweep_start.h"
#include "ui_rf_test.h"

class BluetoothRfPanel;
class BluetoothRfTest;
class HidDeviceControl;
class LogViewCtrl;
class RecordsCtrl;
class SweepChartCtrl;
class RfTestCtrl;
class Rf24gRfPanel;
class Rf24gRfTest;
class RfTestPanel;
class Splitter;
class UsbSettingCtrl;
class UserNotices;

// The RF test page: the RF test form laid out on itself, the device-mode choice between
// Bluetooth and 2.4G, the main window's status line for the adapter's state, and the signals
// through which worker threads reach the widgets. It owns the USB connection panel, the two test
// controllers with their panels, the log view and the splitter between the left column and the
// log panes, and it is the controllers' host: what they report reaches the widgets from here.
//
// Every signal may be emitted from any thread; they are connected with Qt's automatic kind, so
// the slots run on the GUI thread.
class RfTestDlg : public QDialog, public Ui_rf_face, public RfTestHost, public PanelPage {
    Q_OBJECT

public:
    // Device modes, also the page indexes of the form's stackedWidget.
    static constexpr int BLUETOOTH_DEVICE = 0;
    static constexpr int RF_24G_DEVICE = 1;
    // `notices`: where the page and its panels tell the user things (the main window); none
    // in tests that build the page alone.
    explicit RfTestDlg(QWidget* parent = nullptr, UserNotices* notices = nullptr);
    UserNotices* notices() const override { return user_notices; }
    void setNotices(UserNotices* notices) { user_notices = notices; }
    ~RfTestDlg() override;

    // Completes the page once, from the main window's delayed start.
    void initFace();
    void initData();
    void initFaceView();
    // Redraws every text in the current language.
    void reflashView();
    // After a parameter-set file was loaded: the stored settings into the widgets again.
    void resetFaceConfig();

    // GUI thread: after an open (true) or close (false) by hand.
    void usbOpenCallback(bool state);
    void setUsbDisconnect();
    // Any thread: the status line goes through the main window's queued relay.
    void reflashStatusView();
    // Any thread.
    void usbDisconnect();

    // --- the controllers' host ---
    HidDeviceControl& adapter() override;
    TestLog& testLog() override;
    void sendUsbOpenView(bool en, const QString& name = QString()) override;
    void sendDeviceVersionView(const QVariantList& datas) override;
    void sendStatus(int status) override;
    void sendRunRecord(const TestResult& result) override;
    void sendSweepStarted(const SweepStart& start) override;
    void sendSweepChannel(const ChannelResult& result) override;
    void sendTestOver(ChannelBand band) override;
    void sendRxWait(const QString& text) override;
    bool automaticMode() const override;
    bool adapterOpen() const override;
    UnitIdentity openUnit() const override;
    RunRecorder::Start recordContext() const override;
    SweepPlan sweepPlan(ChannelBand band) const override;
    void askStop(std::function<void(bool stop)> answer) override;
    void runStateChanged(RfTestCtrl& ctrl, bool automatic_changed) override;

    // What the test panels see of the page.
    Ui_rf_face& form() override { return *this; }
    QWidget& pageWidget() override { return *this; }
    ProductionSettings& productionSettings() override { return production; }
    // GUI thread: the production settings into their own file; false when it cannot be written.
    bool saveProductionSettings() override;
    // GUI thread: after an automatic run started or ended in either controller.
    void reflashAutomaticRun();

    void setDeviceModeEvent(bool en = true);
    void bluetoothRadioClicked(bool ck);
    void rf24gRadioClicked(bool ck);
    void setDeviceModeView(int mode, bool init_md = false);
    void setRfTestModeEnable(bool en) override;
    // False while the adapter is open; a parameter-set file must not be loaded then.
    bool checkAllowOpen() const;

    // Start buttons of both test controllers: enabled only when a test can start.
    void setStartButtonsEnable(bool en);
    // Stops the workers of both controllers; the program calls it before it ends.
    void stopWorkers();
    // Both test controllers, for what the page does to each alike.
    std::vector<RfTestCtrl*> testControllers() const;
    // Both panels, likewise.
    std::vector<RfTestPanel*> testPanels() const;

    // The only access object to the adapter, shared by the USB panel and both controllers.
    std::unique_ptr<HidDeviceControl> usb_ctrl;
    std::unique_ptr<UsbSettingCtrl> usb_setting_ctrl;
    // Written by the GUI thread in hand mode and by an automatic-open worker in automatic mode.
    std::atomic<int> status_state{STATUS_NOT_OPEN};
    int device_mode = BLUETOOTH_DEVICE;
    std::unique_ptr<BluetoothRfTest> bluetooth_rf_test;
    std::unique_ptr<Rf24gRfTest> rf24g_rf_test;
    std::unique_ptr<BluetoothRfPanel> bluetooth_rf_panel;
    std::unique_ptr<Rf24gRfPanel> rf24g_rf_panel;
    std::unique_ptr<LogViewCtrl> log_view_ctrl;
    Splitter* splitter = nullptr;
    // Limits and record settings; GUI thread (workers take a copy when they start).
    ProductionSettings production;
    // The chart of channel sweeps.
    std::unique_ptr<SweepChartCtrl> sweep_chart_ctrl;
    // Declared last: gone first, after the workers have stopped, writing what is queued.
    std::unique_ptr<RecordsCtrl> records_ctrl;

signals:
    void usb_disconnected();
    void usb_open_view(bool en, const QString& name);
    void device_version_view(const QVariantList& datas);
    void rf_test_log_view(const QString& html_txt, bool clear);
    void rf_test_tran_log_view(const QString& html_txt, bool clear);
    void bluetooth_rf_test_overed();
    void rf24g_rf_test_overed();
    void rf24g_rx_wait_updated(const QString& text);
    void run_recorded(const TestResult& result);
    void sweep_started(const SweepStart& start);
    void sweep_channel_done(const ChannelResult& result);

private:
    UserNotices* user_notices = nullptr;
    QMetaObject::Connection bluetooth_radio_connection;
    QMetaObject::Connection rf24g_radio_connection;
    // The test-over signals are connected by the first initFaceView only.
    bool test_over_connected = false;
};
