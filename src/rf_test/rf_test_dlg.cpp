/*
 * Builds the RF test page and joins its parts: one adapter access object, a controller and a panel
 * for each band, the USB panel, the logs, the sweep chart and the records. Reports of the
 * controllers come in through the send functions, which emit signals so that the widgets are
 * touched on the GUI thread; the finished record is the exception and is stored on the thread that
 * reports it. Settings take two steps, initData to read them and initFaceView to show them, in
 * that order, while reflashView redraws the texts. The adapter's state is kept in one atomic,
 * status_state, from which the status line is redrawn.
 */
#include "rf_test/rf_test_dlg.h"

#include <QLabel>
#include <QMessageBox>

#include "config/config.h"
#include "gol/gol.h"
#include "hid_access/hid_device_control.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "notice/user_notices.h"
#include "res/font.h"
#include "res/palette.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/engine/rf_test_ctrl.h"
#include "rf_test/panels/bluetooth_rf_panel.h"
#include "rf_test/panels/log_view_ctrl.h"
#include "rf_test/panels/rf24g_panel.h"
#include "rf_test/panels/sweep_chart_ctrl.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/records_ctrl.h"
#include "splitter/splitter.h"
#include "sweep/sweep_panel.h"
#include "version/version.h"

namespace {
constexpr int SPLITTER_HANDLE_PX = 6;
// Starting width of the left column. The log side takes the rest, so a form 1000 pixels wide is
// split 300 to 700.
constexpr int LEFT_PANE_PX = 300;
}  // namespace

// The order of construction matters. Controllers take the page as their host, and each panel takes
// a reference to its controller, so the controllers come first. Signals that need the log view,
// the USB panel or the chart are connected later, in initFace.
RfTestDlg::RfTestDlg(QWidget* parent, UserNotices* notices) : QDialog(parent), user_notices(notices) {
    if (parent != nullptr) {
        // A page inside its parent, not a dialog window; made one before the form exists.
        setWindowFlags(Qt::Widget);
    }
    setupUi(this);
    // These types are arguments of signals that workers emit. A queued connection copies its
    // arguments into an event, and Qt needs the types registered for that.
    qRegisterMetaType<TestResult>();
    qRegisterMetaType<ChannelResult>();
    qRegisterMetaType<SweepStart>();
    production = ProductionSettings::load(productionSettingsPath());
    usb_ctrl = std::make_unique<HidDeviceControl>();
    // An unplug seen by any exchange: the running test's record says so at once, from the thread
    // that saw it (in automatic mode too, where the unit's record ends with its failed commands
    // before the enumeration sees the adapter gone); the panel follows on the GUI thread.
    usb_ctrl->setLostHandler([this] {
        // The controllers are looked up when the loss happens, not when the handler is set,
        // because they are built further down in this constructor.
        for (RfTestCtrl* controller : testControllers()) {
            controller->noteDeviceLost();
        }
        QMetaObject::invokeMethod(
            this, [this] { usb_setting_ctrl->setUsbLost(); }, Qt::QueuedConnection);
    });
    usb_setting_ctrl = std::make_unique<UsbSettingCtrl>(*this);
    status_state = STATUS_NOT_OPEN;
    device_mode = BLUETOOTH_DEVICE;
    // Both controllers receive the half-built page. The panels, the log view and the chart do not
    // exist yet at this point, so a controller's constructor must not call back for them.
    bluetooth_rf_test = std::make_unique<BluetoothRfTest>(*this);
    rf24g_rf_test = std::make_unique<Rf24gRfTest>(*this);
    bluetooth_rf_panel = std::make_unique<BluetoothRfPanel>(*this, *bluetooth_rf_test);
    rf24g_rf_panel = std::make_unique<Rf24gRfPanel>(*this, *rf24g_rf_test);
    connect(this, &RfTestDlg::rf24g_rx_wait_updated, rf24gRxWaiTimeLabel, &QLabel::setText);
    log_view_ctrl = std::make_unique<LogViewCtrl>(*this);
    sweep_chart_ctrl = std::make_unique<SweepChartCtrl>(*this);
    records_ctrl = std::make_unique<RecordsCtrl>(*this);
    // Direct: the record is stored from the thread that finished it, even while the program ends.
    connect(this, &RfTestDlg::run_recorded, records_ctrl.get(), &RecordsCtrl::addRecord,
            Qt::DirectConnection);

    splitter = new Splitter(this);
    splitter->setHandleWidth(SPLITTER_HANDLE_PX);
    // The form's layout has to give up both columns before the splitter takes them as its
    // children; the splitter then fills the place they left in the same layout.
    rfFaceLayout->removeWidget(rfLeftWidget);
    rfFaceLayout->removeWidget(rfRightWidget);
    splitter->addWidget(rfLeftWidget);
    splitter->addWidget(rfRightWidget);
    // The page is not shown yet: its width is still the form's.
    splitter->setSizes({LEFT_PANE_PX, width() - LEFT_PANE_PX});
    rfFaceLayout->addWidget(splitter);
}

RfTestDlg::~RfTestDlg() {
    stopWorkers();
}

// Raw pointers into the page's own unique_ptrs, valid only while the page lives. Bluetooth comes
// first, as in testPanels().
std::vector<RfTestCtrl*> RfTestDlg::testControllers() const {
    std::vector<RfTestCtrl*> controllers;
    controllers.push_back(bluetooth_rf_test.get());
    controllers.push_back(rf24g_rf_test.get());
    return controllers;
}

std::vector<RfTestPanel*> RfTestDlg::testPanels() const {
    return {bluetooth_rf_panel.get(), rf24g_rf_panel.get()};
}

void RfTestDlg::stopWorkers() {
    for (RfTestCtrl* controller : testControllers()) {
        controller->shutdownIdle();
    }
}

void RfTestDlg::initFace() {
    log_view_ctrl->initFaceView();
    connect(this, &RfTestDlg::rf_test_log_view, log_view_ctrl.get(), &LogViewCtrl::setLogView,
            Qt::UniqueConnection);
    connect(this, &RfTestDlg::rf_test_tran_log_view, log_view_ctrl.get(), &LogViewCtrl::setTranLogView,
            Qt::UniqueConnection);
    connect(this, &RfTestDlg::usb_disconnected, this, &RfTestDlg::setUsbDisconnect, Qt::UniqueConnection);
    connect(this, &RfTestDlg::usb_open_view, usb_setting_ctrl.get(), &UsbSettingCtrl::setOpenView,
            Qt::UniqueConnection);
    connect(this, &RfTestDlg::device_version_view, usb_setting_ctrl.get(),
            &UsbSettingCtrl::setDeviceVersionDatasView, Qt::UniqueConnection);
    // Qt cannot check a lambda for uniqueness, so this connection has no UniqueConnection and a
    // second initFace would run it twice per signal. Only identifications in automatic mode that
    // carry data count as a new unit; an empty list is ignored.
    connect(this, &RfTestDlg::device_version_view, records_ctrl.get(), [this](const QVariantList& datas) {
        if (!datas.isEmpty() && usb_setting_ctrl->auto_state) {
            records_ctrl->unitIdentified();
        }
    });
    records_ctrl->initFace();
    sweep_chart_ctrl->initFace();
    connect(this, &RfTestDlg::sweep_started, sweep_chart_ctrl.get(), &SweepChartCtrl::sweepStarted,
            Qt::UniqueConnection);
    connect(this, &RfTestDlg::sweep_channel_done, sweep_chart_ctrl.get(), &SweepChartCtrl::channelDone,
            Qt::UniqueConnection);
    // A sweep's record opens its chart.
    connect(records_ctrl.get(), &RecordsCtrl::recordOpened, sweep_chart_ctrl.get(),
            &SweepChartCtrl::showRecord, Qt::UniqueConnection);
    // Data first, then widgets, then texts: initFaceView shows the device_mode that initData has
    // just read.
    initData();
    initFaceView();
    reflashView();
}

// Reads stored settings without touching the radio buttons or the stacked page. A missing device
// mode becomes Bluetooth through value_or, while a stored 7, for example, becomes RF_24G_DEVICE.
void RfTestDlg::initData() {
    // Only two modes exist; any other stored value selects 2.4G, as the radio buttons show it.
    device_mode = gol.face_cfg->getIntCfg(FACE_I_DEV_MODE).value_or(BLUETOOTH_DEVICE) == BLUETOOTH_DEVICE
                      ? BLUETOOTH_DEVICE
                      : RF_24G_DEVICE;
    usb_setting_ctrl->initData();
    for (RfTestPanel* panel : testPanels()) {
        panel->initData();
    }
}

void RfTestDlg::initFaceView() {
    usb_setting_ctrl->setFaceConfigView();
    setDeviceModeView(device_mode, true);
    for (RfTestPanel* panel : testPanels()) {
        panel->setFaceConfigView();
        panel->setSweepConfigView();
    }
    // resetFaceConfig runs this function again after a parameter-set file was loaded. Without the
    // flag each load would add another connection, and one test-over signal would call setStopTest
    // several times.
    if (!test_over_connected) {
        connect(this, &RfTestDlg::bluetooth_rf_test_overed, bluetooth_rf_test.get(),
                &RfTestCtrl::setStopTest);
        connect(this, &RfTestDlg::rf24g_rf_test_overed, rf24g_rf_test.get(), &RfTestCtrl::setStopTest);
    }
    test_over_connected = true;
}

void RfTestDlg::reflashView() {
    // Entries written from now on follow the window's language.
    log_view_ctrl->setLanguage(gol.language->getModel());
    usb_setting_ctrl->reflashFaceView();
    bluetoothRadioBt->setText(viewStr(BLUETOOTH_STR));
    rf24gRadioBt->setText(viewStr(RF_24G_STR));
    rfLogTabWidget->setTabText(0, viewStr(LOG_VIEW_STR));
    rfLogTabWidget->setTabText(1, viewStr(TRAN_LOG_VIEW_STR));
    for (RfTestPanel* panel : testPanels()) {
        panel->reflashView();
        panel->sweepPanel()->reflashView();
    }
    sweep_chart_ctrl->reflashView();
    records_ctrl->reflashView();
    reflashStatusView();
}

// Repeats the two settings steps of initFace but leaves out reflashView, since loading parameters
// does not change the language.
void RfTestDlg::resetFaceConfig() {
    initData();
    initFaceView();
}

// An open only updates the status line and enables the start buttons. A close also ends the run of
// each busy controller in its panel, because the adapter the run needs is gone.
void RfTestDlg::usbOpenCallback(bool state) {
    if (state) {
        sendStatus(STATUS_READY);
        setStartButtonsEnable(true);
        return;
    }
    sendStatus(STATUS_NOT_OPEN);
    for (RfTestCtrl* controller : testControllers()) {
        if (controller->isBusy()) {
            controller->setStopTest();
        }
    }
    setStartButtonsEnable(false);
}

void RfTestDlg::setUsbDisconnect() {
    sendStatus(STATUS_LOST);
    // Ends in usbOpenCallback(false) when the panel had the adapter open.
    usb_setting_ctrl->setUsbDisconnect();
    bluetooth_rf_panel->setStartEnable(false);
}

// Redraws from the stored status, so it also serves a change of language, when the state is the
// same but its text is not. A page without notices shows nothing.
void RfTestDlg::reflashStatusView() {
    if (user_notices == nullptr) {
        return;
    }
    switch (status_state.load()) {
        case STATUS_READY:
            user_notices->statusUpdateView(viewStr(DEV_REDAY_STR), Palette::SUCCESS);
            break;
        case STATUS_NOT_OPEN:
            user_notices->statusUpdateView(viewStr(DEV_NO_OPEN_STR), Palette::FAILURE);
            break;
        case STATUS_LOST:
            user_notices->statusUpdateView(viewStr(DEV_LOSE_STR), Palette::FAILURE);
            break;
        // A status with no text of its own empties the line rather than leaving the previous
        // message there.
        default:
            user_notices->statusUpdateView(QString(), Palette::TEXT);
            break;
    }
}

// Callable from a worker because it only emits: setUsbDisconnect then runs on the GUI thread. The
// connection is made in initFace, so a call before that has no effect.
void RfTestDlg::usbDisconnect() {
    emit usb_disconnected();
}

HidDeviceControl& RfTestDlg::adapter() {
    return *usb_ctrl;
}

TestLog& RfTestDlg::testLog() {
    return *log_view_ctrl;
}

// The status is stored before the redraw because reflashStatusView reads it back from
// status_state. It is kept even when there are no notices to show it.
void RfTestDlg::sendStatus(int status) {
    status_state = status;
    reflashStatusView();
}

// The signal of a band reaches setStopTest of that band's controller only, so the end of a
// Bluetooth run leaves a 2.4G run alone.
void RfTestDlg::sendTestOver(ChannelBand band) {
    if (band == ChannelBand::Bluetooth) {
        emit bluetooth_rf_test_overed();
    } else {
        emit rf24g_rf_test_overed();
    }
}

void RfTestDlg::sendRxWait(const QString& text) {
    emit rf24g_rx_wait_updated(text);
}

bool RfTestDlg::automaticMode() const {
    return usb_setting_ctrl->auto_state;
}

bool RfTestDlg::adapterOpen() const {
    return usb_setting_ctrl->isOpen();
}

UnitIdentity RfTestDlg::openUnit() const {
    const UsbSettingCtrl& usb = *usb_setting_ctrl;
    return UnitIdentity{usb.dev_version, usb.dev_mac, usb.dev_pair_mac};
}

// Returned by value: a worker goes on with the limits it started with when the production settings
// are edited during its run.
RunRecorder::Start RfTestDlg::recordContext() const {
    RunRecorder::Start context;
    context.limits = production.limits;
    context.station = production.stationName();
    context.tool_version = gol.version->calcVersionStr();
    return context;
}

SweepPlan RfTestDlg::sweepPlan(ChannelBand band) const {
    return production.sweepPlan(band);
}

// Needs the page to have notices, which are used here without a check; a page built alone must not
// reach this question. The answer callback is handed on to the message box, and nothing is
// returned to the caller.
void RfTestDlg::askStop(std::function<void(bool stop)> answer) {
    const Font& font = *gol.font;
    user_notices->setViewMessageBox(viewStr(STOP_TEST_STR), MSG_MODE_YES_NO, QMessageBox::Question,
                                    font.formatHtml(viewStr(TEST_RUNING_STR), 4, Palette::WARNING, true),
                                    font.formatHtml(viewStr(STOP_ASK_STR), 4, Palette::FAILURE, true),
                                    std::move(answer));
}

void RfTestDlg::runStateChanged(RfTestCtrl& ctrl, bool automatic_changed) {
    // The run's log is whole in the panes before its buttons say it is over.
    log_view_ctrl->flush();
    // Opening by hand is given back only when an automatic run ends. For a hand run the flag is
    // false, and the USB panel is left as it is.
    if (automatic_changed) {
        usb_setting_ctrl->usbOpenEnable(!ctrl.run_state);
        reflashAutomaticRun();
    }
    // The controller's address tells which panel belongs to it. The casts are needed because the
    // two panel types differ and the conditional operator wants one common type.
    RfTestPanel& panel = &ctrl == bluetooth_rf_test.get() ? static_cast<RfTestPanel&>(*bluetooth_rf_panel)
                                                          : static_cast<RfTestPanel&>(*rf24g_rf_panel);
    panel.reflashRunState();
}

void RfTestDlg::sendUsbOpenView(bool en, const QString& name) {
    emit usb_open_view(en, name);
}

void RfTestDlg::sendDeviceVersionView(const QVariantList& datas) {
    emit device_version_view(datas);
}

// The connection to RecordsCtrl is direct, so addRecord runs inside this emit, on the calling
// thread, and has returned when this function returns.
void RfTestDlg::sendRunRecord(const TestResult& result) {
    emit run_recorded(result);
}

void RfTestDlg::sendSweepStarted(const SweepStart& start) {
    emit sweep_started(start);
}

void RfTestDlg::sendSweepChannel(const ChannelResult& result) {
    emit sweep_channel_done(result);
}

bool RfTestDlg::saveProductionSettings() {
    return production.save(productionSettingsPath());
}

// Looks at both controllers, not just the one that changed: when one automatic run ends while the
// other is still on, the records stay in their automatic state.
void RfTestDlg::reflashAutomaticRun() {
    bool on = false;
    for (RfTestCtrl* controller : testControllers()) {
        on = on || controller->auto_start;
    }
    records_ctrl->setAutomaticRun(on);
}

// Disconnects first in either case, so a repeated call with true never stacks two handlers on a
// button. Disconnecting an empty connection, as on the first call, does nothing.
void RfTestDlg::setDeviceModeEvent(bool en) {
    disconnect(bluetooth_radio_connection);
    disconnect(rf24g_radio_connection);
    if (en) {
        bluetooth_radio_connection =
            connect(bluetoothRadioBt, &QRadioButton::clicked, this, &RfTestDlg::bluetoothRadioClicked);
        rf24g_radio_connection =
            connect(rf24gRadioBt, &QRadioButton::clicked, this, &RfTestDlg::rf24gRadioClicked);
    }
}

// Only a click that leaves the button checked counts. The choice is written to the settings, so
// the next initData reads the same mode back.
void RfTestDlg::bluetoothRadioClicked(bool ck) {
    if (!ck) {
        return;
    }
    device_mode = BLUETOOTH_DEVICE;
    gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, device_mode);
    setDeviceModeView(device_mode);
}

void RfTestDlg::rf24gRadioClicked(bool ck) {
    if (!ck) {
        return;
    }
    device_mode = RF_24G_DEVICE;
    gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, device_mode);
    setDeviceModeView(device_mode);
}

// With init_md the radio buttons are set to match the mode as well. A click leaves it out, since
// the button already shows the choice and only the page has to change.
void RfTestDlg::setDeviceModeView(int mode, bool init_md) {
    if (init_md) {
        setDeviceModeEvent(false);
        // Auto-exclusive buttons refuse to be unchecked directly: check the chosen one first.
        QRadioButton* selected = mode == BLUETOOTH_DEVICE ? bluetoothRadioBt : rf24gRadioBt;
        QRadioButton* other = mode == BLUETOOTH_DEVICE ? rf24gRadioBt : bluetoothRadioBt;
        selected->setChecked(true);
        other->setChecked(false);
        setDeviceModeEvent(true);
    }
    stackedWidget->setCurrentIndex(mode == BLUETOOTH_DEVICE ? BLUETOOTH_DEVICE : RF_24G_DEVICE);
}

void RfTestDlg::setRfTestModeEnable(bool en) {
    bluetoothRadioBt->setEnabled(en);
    rf24gRadioBt->setEnabled(en);
}

bool RfTestDlg::checkAllowOpen() const {
    return !usb_setting_ctrl->isOpen();
}

void RfTestDlg::setStartButtonsEnable(bool en) {
    for (RfTestPanel* panel : testPanels()) {
        panel->setStartEnable(en);
    }
}
