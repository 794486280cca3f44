// Panel half of Rf24gRfTest: the 2.4G page's widgets bound to the test parameters, typed
// numbers checked as they are typed, enabling by mode and run, the texts and the start
// button's looks. Everything here runs on the GUI thread. The engine half is rf24g_test.cpp.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "combox/combox.h"
#include "combox/extended_combox.h"
#include "config/config.h"
#include "fun/fun.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "rf_test/panel_bindings.h"
#include "rf_test/rf24g_test.h"
#include "rf_test/rf_test_dlg.h"
#include "rf_test/usb_setting_ctrl.h"

namespace {
// These bounds and lengths are handed to the number bindings in createBindings. A length counts
// characters and does not replace the range: the largest hop count, 65535, fills its five
// characters exactly, while the six allowed for a transmit count leave room for 100000, which only
// the upper bound COUNT_MAX rules out.
constexpr int HOP_TX_COUNT_MAX_LEN = 5;
constexpr int TX_COUNT_MAX_LEN = 6;
constexpr int TX_WAIT_MIN_S = 1;
constexpr int TX_WAIT_MAX_S = 10000;
constexpr int TX_WAIT_MAX_LEN = 6;
constexpr int RX_WAIT_MIN_S = 1;
constexpr int RX_WAIT_MAX_S = 99999;
constexpr int RX_WAIT_MAX_LEN = 5;
constexpr int RX_COUNT_MIN = 1;
constexpr int RX_COUNT_MAX = 100000;
constexpr int RX_COUNT_MAX_LEN = 6;

}  // namespace

// The order matters. replaceComboBoxes stores new box pointers in the page, createBindings then
// ties the parameters to those boxes, and createSweepPanel dereferences the receive PHY box, so it
// too must come after the replacement. Bindings made first would hold on to the boxes that were
// replaced.
Rf24gRfTest::Rf24gRfTest(RfTestDlg& page) : RfTestCtrl(page) {
    replaceComboBoxes();
    createBindings();
    connect(face.rf24gStartBt, &QPushButton::clicked, this, [this] { startBtClicked(); });
    // The countdown text travels as a signal of the page instead of a direct call on the label.
    // With Qt's automatic connection an emit from a worker thread is queued to the label's thread,
    // so the widget is touched on the GUI thread only.
    connect(&face, &RfTestDlg::rf24g_rx_wait_updated, face.rf24gRxWaiTimeLabel, &QLabel::setText);
    createSweepPanel(page.rf24gRfModeTab, page.rf24gRfPageLayout, page.rf24gStartLayout, *page.rf24gRxPhyCbx);
}

// Names the channel box that belongs to the swept mode. The two cases match the modes sweepable()
// accepts; carrier and hop give null, so a caller must check the result. A mode added to
// sweepable() needs its box here as well.
QWidget* Rf24gRfTest::sweptChannelBox() const {
    switch (rf_mode) {
        case RF_24G_TX_MODE:
            return face.rf24gTxFreqCbx;
        case RF_24G_RX_MODE:
            return face.rf24gRxChCbx;
        default:
            return nullptr;
    }
}

// The shutdown is done here and not left to the base destructor, because by then the overrides and
// the bindings of this class no longer exist.
Rf24gRfTest::~Rf24gRfTest() {
    // The worker reads the fields and the page: it must be gone before they are.
    shutdown();
}

// Each result is written back into the page's own pointer, so later code that reads the page finds
// the new box; a pointer copied before this call is out of date. The lists come from Rf24gCommand,
// whose parameters are list positions: entry 0 of the channels is 2402 MHz and entry 78 is 2480
// MHz, and entry 45 of the powers is 0 dBm. Reordering a list would therefore change what is sent.
void Rf24gRfTest::replaceComboBoxes() {
    const QStringList channels = Rf24gCommand::getChannelItems();
    const QStringList powers = Rf24gCommand::getPowItems();
    const QStringList phys = Rf24gCommand::getPhyItems();
    RfTestDlg& f = face;
    f.rf24gCarrierChCbx = takeOverWithExtendedBox(f.rf24gCarrierChCbx, f.rf24gCarrierTabLayout, channels);
    f.rf24gCarrierPowCbx = takeOverWithExtendedBox(f.rf24gCarrierPowCbx, f.rf24gCarrierTabLayout, powers);
    f.rf24gHopMinChCbx = takeOverWithExtendedBox(f.rf24gHopMinChCbx, f.rf24gHopTabLayout, channels);
    f.rf24gHopMaxChCbx = takeOverWithExtendedBox(f.rf24gHopMaxChCbx, f.rf24gHopTabLayout, channels);
    f.rf24gHopPowCbx = takeOverWithExtendedBox(f.rf24gHopPowCbx, f.rf24gHopTabLayout, powers);
    f.rf24gHopPhyCbx = takeOverWithShortListBox(f.rf24gHopPhyCbx, f.rf24gHopTabLayout, phys);
    f.rf24gHopTimeCbx =
        takeOverWithShortListBox(f.rf24gHopTimeCbx, f.rf24gHopTabLayout, Rf24gCommand::getHopTimeItems());
    f.rf24gTxFreqCbx = takeOverWithExtendedBox(f.rf24gTxFreqCbx, f.rf24gTxTabLayout, channels);
    f.rf24gTxPowCbx = takeOverWithExtendedBox(f.rf24gTxPowCbx, f.rf24gTxTabLayout, powers);
    f.rf24gTxPhyCbx = takeOverWithShortListBox(f.rf24gTxPhyCbx, f.rf24gTxTabLayout, phys);
    f.rf24gRxChCbx = takeOverWithExtendedBox(f.rf24gRxChCbx, f.rf24gRxGridLayout, channels);
    f.rf24gRxPhyCbx = takeOverWithShortListBox(f.rf24gRxPhyCbx, f.rf24gRxGridLayout, phys);
}

// Ties each widget to one field and one configuration key. initData and setFaceConfigView use
// every binding without a null check, so all of them must be created here. The hop and transmit
// counts also pass a callback, since 0 has a meaning of its own there (hop by time, keep sending)
// and decides whether a neighbouring field applies.
void Rf24gRfTest::createBindings() {
    RfTestDlg& f = face;
    // The tab index is the mode value itself, so the order of the tabs must stay that of the
    // RF_24G_*_MODE constants, 0 to 3.
    mode_binding = std::make_unique<TabBinding>(f.rf24gRfModeTab, rf_mode, FACE_I_RF_24G_T_MODE,
                                                [this] { return isBusy(); });
    carrier_channel_binding =
        std::make_unique<ComboBinding>(f.rf24gCarrierChCbx, carrier_channel, FACE_I_RF_24G_CAR_CH);
    carrier_pow_binding =
        std::make_unique<ComboBinding>(f.rf24gCarrierPowCbx, carrier_pow, FACE_I_RF_24G_CAR_POW);
    hop_min_channel_binding =
        std::make_unique<ComboBinding>(f.rf24gHopMinChCbx, hop_min_channel, FACE_I_RF_24G_HOP_MIN_CH);
    hop_max_channel_binding =
        std::make_unique<ComboBinding>(f.rf24gHopMaxChCbx, hop_max_channel, FACE_I_RF_24G_HOP_MAX_CH);
    hop_pow_binding = std::make_unique<ComboBinding>(f.rf24gHopPowCbx, hop_pow, FACE_I_RF_24G_HOP_POW);
    hop_phy_binding = std::make_unique<ComboBinding>(f.rf24gHopPhyCbx, hop_phy, FACE_I_RF_24G_HOP_PHY);
    hop_time_binding = std::make_unique<ComboBinding>(f.rf24gHopTimeCbx, hop_time, FACE_I_RF_24G_HOP_TIME);
    // The hop count has its own key, independent of the transmit count.
    hop_tx_count_binding = std::make_unique<NumberEditBinding>(
        f.rf24gHopTxCountEdit, hop_tx_count, FACE_I_RF_24G_HOP_TX_COUNT, 0, Rf24gCommand::COUNT_MAX,
        HOP_TX_COUNT_MAX_LEN, [this] { reflashRf24gHopTimeCbxEnable(); });
    tx_channel_binding = std::make_unique<ComboBinding>(f.rf24gTxFreqCbx, tx_channel, FACE_I_RF_24G_TX_CH);
    tx_pow_binding = std::make_unique<ComboBinding>(f.rf24gTxPowCbx, tx_pow, FACE_I_RF_24G_TX_POW);
    tx_phy_binding = std::make_unique<ComboBinding>(f.rf24gTxPhyCbx, tx_phy, FACE_I_RF_24G_TX_PHY);
    tx_count_binding = std::make_unique<NumberEditBinding>(
        f.rf24gTxCountLEdit, tx_count, FACE_I_RF_24G_TX_COUNT, 0, Rf24gCommand::COUNT_MAX, TX_COUNT_MAX_LEN,
        [this] { reflashRf24gTxWaitEnable(); });
    tx_wait_binding = std::make_unique<NumberEditBinding>(f.rf24gTxWaitLEdit, tx_wait, FACE_I_RF_24G_TX_WAIT,
                                                          TX_WAIT_MIN_S, TX_WAIT_MAX_S, TX_WAIT_MAX_LEN);
    rx_channel_binding = std::make_unique<ComboBinding>(f.rf24gRxChCbx, rx_channel, FACE_I_RF_24G_RX_CH);
    rx_phy_binding = std::make_unique<ComboBinding>(f.rf24gRxPhyCbx, rx_phy, FACE_I_RF_24G_RX_PHY);
    rx_wait_binding = std::make_unique<NumberEditBinding>(f.rf24gRxTimeEdit, rx_wait, FACE_I_RF_24G_RX_WAIT,
                                                          RX_WAIT_MIN_S, RX_WAIT_MAX_S, RX_WAIT_MAX_LEN);
    // The target starts at 1, not 0, because the received packets are shown as a share of it, and
    // a share of zero has no value.
    rx_count_binding = std::make_unique<NumberEditBinding>(f.rf24gRxContEdit, rx_count, FACE_I_RF_24G_RX_OBJ,
                                                           RX_COUNT_MIN, RX_COUNT_MAX, RX_COUNT_MAX_LEN);
    rx_only_info_binding =
        std::make_unique<CheckBinding>(f.rf24gRxMegViewCkBox, rx_only_info, FACE_I_RF_24G_RX_V_MD);
}

void Rf24gRfTest::initData() {
    // The element type is spelled out because the pointers are of different binding classes, from
    // which the compiler could not deduce a common type. A new parameter has to be added to this
    // list and to setFaceConfigView.
    for (ParamBinding* binding : std::initializer_list<ParamBinding*>{
             mode_binding.get(), carrier_channel_binding.get(), carrier_pow_binding.get(),
             hop_min_channel_binding.get(), hop_max_channel_binding.get(), hop_pow_binding.get(),
             hop_phy_binding.get(), hop_time_binding.get(), hop_tx_count_binding.get(),
             tx_channel_binding.get(), tx_pow_binding.get(), tx_phy_binding.get(), tx_count_binding.get(),
             tx_wait_binding.get(), rx_channel_binding.get(), rx_phy_binding.get(), rx_wait_binding.get(),
             rx_count_binding.get(), rx_only_info_binding.get()}) {
        binding->load();
    }
}

// Passes the current fields to their bindings, so it belongs after initData, or the defaults of
// the header would be shown instead of the loaded values.
void Rf24gRfTest::setFaceConfigView() {
    mode_binding->set(rf_mode);
    carrier_channel_binding->set(carrier_channel);
    carrier_pow_binding->set(carrier_pow);
    hop_min_channel_binding->set(hop_min_channel);
    hop_max_channel_binding->set(hop_max_channel);
    hop_pow_binding->set(hop_pow);
    hop_phy_binding->set(hop_phy);
    hop_time_binding->set(hop_time);
    hop_tx_count_binding->set(hop_tx_count);
    tx_channel_binding->set(tx_channel);
    tx_pow_binding->set(tx_pow);
    tx_phy_binding->set(tx_phy);
    tx_count_binding->set(tx_count);
    tx_wait_binding->set(tx_wait);
    rx_channel_binding->set(rx_channel);
    rx_phy_binding->set(rx_phy);
    rx_wait_binding->set(rx_wait);
    rx_count_binding->set(rx_count);
    rx_only_info_binding->set(rx_only_info);
    // In hand mode the start button waits for the adapter to be opened.
    setStartBtEnable(face.usb_setting_ctrl->auto_state);
    // These two depend on hop_tx_count and tx_count and therefore run last. Calling them outright
    // makes the two fields match the counts even if setting a binding did not run its callback.
    reflashRf24gHopTimeCbxEnable();
    reflashRf24gTxWaitEnable();
}

void Rf24gRfTest::reflashView() {
    RfTestDlg& f = face;
    f.rf24gRfModeTab->setTabText(RF_24G_CARRIER_MODE, viewStr(CARRIER_STR));
    f.rf24gRfModeTab->setTabText(RF_24G_HOP_MODE, viewStr(HOP_STR));
    f.rf24gRfModeTab->setTabText(RF_24G_TX_MODE, viewStr(TX_STR));
    f.rf24gRfModeTab->setTabText(RF_24G_RX_MODE, viewStr(RX_STR));
    for (QLabel* label : {f.rf24gCarrierFreqLabel, f.rf24gTxFreqLabel, f.rf24gRxFreqLabel}) {
        label->setText(viewStr(CH_FREQ_STR));
    }
    for (QLabel* label : {f.rf24gCarrierPowerLabel, f.rf24gHopPowerLabel, f.rf24gTxPowLabel}) {
        label->setText(viewStr(POWER_STR));
    }
    f.rf24gHopMinFreqLabel->setText(viewStr(MIN_CH_FREQ_STR));
    f.rf24gMaxFreqLabel->setText(viewStr(MAX_CH_FREQ_STR));
    for (QLabel* label : {f.rf24gHopPhyLabel, f.rf24gTxPhyLabel, f.rf24gRxPhyLabel}) {
        label->setText(viewStr(PHY_STR));
    }
    f.rf24gHopTimeLabel->setText(viewStr(HOP_TIME_STR));
    f.rf24gHopTxCountLabel->setText(viewStr(SEND_PKN_STR));
    f.rf24gTxPknLabel->setText(viewStr(SEND_PKN_STR));
    f.rf24gTxCountRxpLabel->setText(viewStr(KEEP_SEND_STR));
    f.rf24gTxWaitLabel->setText(viewStr(SEND_TIMEOUT_STR));
    f.rf24gRxTimeLabel->setText(viewStr(WAIT_RX_STR));
    f.rf24gRxContLabel->setText(viewStr(RX_OBJ_COUNT_STR));
    f.rf24gRxMegViewCkBox->setText(viewStr(ONLY_READ_INFO_STR));
    // The button's look depends on the run state, so it is left to reflashStartBtView; a fixed
    // text set here would be wrong during a run.
    reflashStartBtView();
}

// The run state is looked at first: without a run the button shows Start in either mode. During an
// automatic run it shows Stop even when stopAsks() is true, because the question is asked in hand
// mode only.
void Rf24gRfTest::reflashStartBtView() {
    QPushButton* button = face.rf24gStartBt;
    const bool hand_mode = !face.usb_setting_ctrl->auto_state;
    // "Runing ..." marks exactly the runs whose stop press asks the stop question.
    setStartButtonLook(button, !run_state                  ? StartButtonLook::Start
                               : (hand_mode && stopAsks()) ? StartButtonLook::Running
                                                           : StartButtonLook::Stop);
}

// Locks the parameters while a run is on, since the worker reads these plain, unsynchronised
// fields. Only the widgets of the current mode are switched, so rf_mode has to be the same when
// they are locked and when they are released; otherwise the first mode's widgets would stay
// disabled.
void Rf24gRfTest::reflashEnable() {
    const bool en = !run_state;
    switch (rf_mode) {
        case RF_24G_CARRIER_MODE:
            setCarrierEnable(en);
            break;
        case RF_24G_HOP_MODE:
            setHopEnable(en);
            break;
        case RF_24G_TX_MODE:
            setTxEnable(en);
            break;
        case RF_24G_RX_MODE:
            setRxEnable(en);
            break;
        default:
            break;
    }
    face.setRfTestModeEnable(en);
    reflashSweepView();
}

void Rf24gRfTest::setCarrierEnable(bool en) {
    face.rf24gCarrierChCbx->setEnabled(en);
    face.rf24gCarrierPowCbx->setEnabled(en);
}

void Rf24gRfTest::setHopEnable(bool en) {
    for (QWidget* widget :
         std::initializer_list<QWidget*>{face.rf24gHopMinChCbx, face.rf24gHopMaxChCbx, face.rf24gHopPowCbx,
                                         face.rf24gHopPhyCbx, face.rf24gHopTxCountEdit}) {
        widget->setEnabled(en);
    }
    // Kept out of the loop because the end of a run alone must not release it. With a count of 500
    // the box stays disabled after the run, as the hop time applies only when the count is 0.
    face.rf24gHopTimeCbx->setEnabled(en && hop_tx_count == 0);
}

void Rf24gRfTest::setTxEnable(bool en) {
    for (QWidget* widget : std::initializer_list<QWidget*>{face.rf24gTxFreqCbx, face.rf24gTxPowCbx,
                                                           face.rf24gTxPhyCbx, face.rf24gTxCountLEdit}) {
        widget->setEnabled(en);
    }
    // The wait limits a counted run. With a count of 0 the transmission has no end to wait for, so
    // the field stays disabled even when no run is on.
    face.rf24gTxWaitLEdit->setEnabled(en && tx_count > 0);
}

void Rf24gRfTest::setRxEnable(bool en) {
    // The quiet-log box too: the engine reads it at every step of a receive run.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{face.rf24gRxChCbx, face.rf24gRxPhyCbx, face.rf24gRxTimeEdit,
                                         face.rf24gRxContEdit, face.rf24gRxMegViewCkBox}) {
        widget->setEnabled(en);
    }
}

// Looks at the count alone and not at run_state, so it is meant for an idle panel: called during a
// run with count 0, it would enable the box that setHopEnable(false) has locked.
void Rf24gRfTest::reflashRf24gHopTimeCbxEnable() {
    face.rf24gHopTimeCbx->setEnabled(hop_tx_count == 0);
}

void Rf24gRfTest::reflashRf24gTxWaitEnable() {
    face.rf24gTxWaitLEdit->setEnabled(tx_count != 0);
    // The sweep view is refreshed too because sweepHasOwnLength() depends on the transmit count:
    // in transmit mode, going from 0 to 100 turns its answer from false to true.
    reflashSweepView();
}

void Rf24gRfTest::setStartBtEnable(bool en) {
    face.rf24gStartBt->setEnabled(en);
}

// The override through which the base class reaches the button. It sets the same property as
// setStartBtEnable and neither remembers a reason, so the last call of the two wins.
void Rf24gRfTest::setStartEnable(bool en) {
    face.rf24gStartBt->setEnabled(en);
}
