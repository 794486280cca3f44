// Panel half of BluetoothRfTest: the widgets of the form's Bluetooth page, their bindings to
// the test parameters, the texts, the enabling and the start button's looks. The engine half is
// bluetooth_rf_test.cpp.
#include <QCheckBox>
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
#include "records/production_settings.h"
#include "rf_test/bluetooth_rf_test.h"
#include "rf_test/panel_bindings.h"
#include "rf_test/rf_test_dlg.h"
#include "rf_test/usb_setting_ctrl.h"

namespace {}  // namespace

// The order matters. createComboBoxes overwrites the form's box pointers, and createBindings then
// hands those pointers to the bindings; the other way round the bindings would hold the earlier
// boxes. The sweep panel comes last for the same reason, as it is given the receive PHY box by
// reference.
BluetoothRfTest::BluetoothRfTest(RfTestDlg& page) : RfTestCtrl(page) {
    createComboBoxes();
    createBindings();
    createSweepPanel(page.bluetoothRfModeTab, page.bluetoothPageLayout, page.bluetoothStartLayout,
                     *page.bluetoothRxPhyCbx);
}

QWidget* BluetoothRfTest::sweptChannelBox() const {
    switch (rf_mode) {
        case BLUETOOTH_TX_MODE:
            return face.bluetoothTxChCbx;
        case BLUETOOTH_RX_MODE:
            return face.bluetoothRxChCbx;
        default:
            // The carrier mode ends up here as well, so a caller has to be ready for a null
            // pointer.
            return nullptr;
    }
}

void BluetoothRfTest::createComboBoxes() {
    RfTestDlg& f = face;
    // Each call takes the form's box, the layout it sits in and the item list, and its result
    // replaces the form's pointer. Code that runs later reaches the new box through the same form
    // member, but a pointer copied before this point may not be the box in use.
    f.bluetoothTxChCbx =
        takeOverWithExtendedBox(f.bluetoothTxChCbx, f.bluetoothTxTabLayout, HciLeTxV2::channel_items);
    f.bluetoothTxDataLenCbx =
        takeOverWithExtendedBox(f.bluetoothTxDataLenCbx, f.bluetoothTxTabLayout, HciLeTxV2::data_len_items);
    f.bluetoothTxPayloadCbx =
        takeOverWithShortListBox(f.bluetoothTxPayloadCbx, f.bluetoothTxTabLayout, HciLeTxV2::payload_items);
    f.bluetoothTxPhyCbx =
        takeOverWithShortListBox(f.bluetoothTxPhyCbx, f.bluetoothTxTabLayout, HciLeTxV2::phy_items);
    f.bluetoothTxPowCbx =
        takeOverWithExtendedBox(f.bluetoothTxPowCbx, f.bluetoothTxTabLayout, HciTxPower::power_items);
    f.bluetoothRxChCbx =
        takeOverWithExtendedBox(f.bluetoothRxChCbx, f.bluetoothRxGridLayout, HciLeRxV2::channel_items);
    f.bluetoothRxPhyCbx =
        takeOverWithShortListBox(f.bluetoothRxPhyCbx, f.bluetoothRxGridLayout, HciLeRxV2::phy_items);
    f.bluetoothRxModuIdxCbx =
        takeOverWithShortListBox(f.bluetoothRxModuIdxCbx, f.bluetoothRxGridLayout, HciLeRxV2::modu_items);
    // Connected once, from the constructor. Running this method a second time would add a second
    // connection and call the slot twice for one click.
    connect(f.bluetoothRxReadRxCntBt, &QPushButton::clicked, this, &BluetoothRfTest::readRxCntBtClicked);
    f.bluetoothCarrierChCbx = takeOverWithExtendedBox(f.bluetoothCarrierChCbx, f.bluetoothCarrierTabLayout,
                                                      HciDebugConstantToneV1::channel_items);
    f.bluetoothCarrierPowCbx = takeOverWithExtendedBox(f.bluetoothCarrierPowCbx, f.bluetoothCarrierTabLayout,
                                                       HciTxPower::power_items);
    connect(f.bluetoothStartBt, &QPushButton::clicked, this, &BluetoothRfTest::startBtClicked);
}

void BluetoothRfTest::createBindings() {
    RfTestDlg& f = face;
    // The handlers are connected by the first setter call (setFaceConfigView).
    mode_binding = std::make_unique<TabBinding>(f.bluetoothRfModeTab, rf_mode, FACE_I_BLUETOOTH_T_MODE,
                                                [this] { return isBusy(); });
    tx_ch_binding = std::make_unique<ComboBinding>(f.bluetoothTxChCbx, tx_channel, FACE_I_BLUETOOTH_TX_CH);
    tx_data_len_binding =
        std::make_unique<ComboBinding>(f.bluetoothTxDataLenCbx, tx_data_len, FACE_I_BLUETOOTH_TX_D_LEN);
    tx_payload_binding =
        std::make_unique<ComboBinding>(f.bluetoothTxPayloadCbx, tx_payload, FACE_I_BLUETOOTH_TX_PLD);
    tx_phy_binding = std::make_unique<ComboBinding>(f.bluetoothTxPhyCbx, tx_phy, FACE_I_BLUETOOTH_TX_PHY);
    tx_pow_binding = std::make_unique<ComboBinding>(f.bluetoothTxPowCbx, tx_pow, FACE_I_BLUETOOTH_TX_POW);
    // Zero is within the range and stands for an uncounted run. The callback brings the
    // repetitions field in line with the new count.
    tx_pk_num_binding = std::make_unique<NumberEditBinding>(
        f.bluetoothTxPackNumLEdit, tx_pk_num, FACE_I_BLUETOOTH_TX_PK_N, 0, TX_PK_NUM_MAX, NUMBER_EDIT_MAX_LEN,
        [this] { reflashBluetoothTxCountEditView(); });
    tx_cont_binding =
        std::make_unique<NumberEditBinding>(f.bluetoothTxContLEdit, tx_cont, FACE_I_BLUETOOTH_TX_CONT,
                                            TX_CONT_MIN, TX_CONT_MAX, NUMBER_EDIT_MAX_LEN);
    rx_ch_binding = std::make_unique<ComboBinding>(f.bluetoothRxChCbx, rx_channel, FACE_I_BLUETOOTH_RX_CH);
    rx_phy_binding = std::make_unique<ComboBinding>(f.bluetoothRxPhyCbx, rx_phy, FACE_I_BLUETOOTH_RX_PHY);
    rx_modu_binding =
        std::make_unique<ComboBinding>(f.bluetoothRxModuIdxCbx, rx_modu, FACE_I_BLUETOOTH_RX_MODU);
    rx_rssi_binding =
        std::make_unique<CheckBinding>(f.bluetoothRdRssiCkBox, rx_rssi, FACE_I_BLUETOOTH_RX_RSSI);
    rx_only_view_read_binding = std::make_unique<CheckBinding>(f.bluetoothRxMegViewCkBox, rx_only_view_read,
                                                               FACE_I_BLUETOOTH_RX_V_MD);
    // No settings key is given, because this value belongs to the production settings and not to
    // the page's own configuration. The callback copies the member rx_expected there and saves it,
    // so it relies on the binding having stored the new number in the member before calling.
    rx_expected_binding = std::make_unique<NumberEditBinding>(
        f.bluetoothRxExpectedLEdit, rx_expected, nullptr, 0, ProductionSettings::EXPECTED_PACKETS_MAX,
        NUMBER_EDIT_MAX_LEN, [this] {
            face.production.bt_rx_expected_packets = rx_expected;
            face.saveProductionSettings();
        });
    carrier_ch_binding =
        std::make_unique<ComboBinding>(f.bluetoothCarrierChCbx, carrier_channel, FACE_I_BLUETOOTH_CAR_CH);
    carrier_pow_binding =
        std::make_unique<ComboBinding>(f.bluetoothCarrierPowCbx, carrier_pow, FACE_I_BLUETOOTH_CAR_POW);
}

void BluetoothRfTest::initData() {
    // The element type is spelled out because the bindings are of different classes, from which no
    // common list type could be deduced. rx_expected_binding is left out, having no key to load
    // from; setFaceConfigView fetches its value. A new binding with a key has to be added both
    // here and there.
    for (ParamBinding* binding : std::initializer_list<ParamBinding*>{
             mode_binding.get(), tx_ch_binding.get(), tx_data_len_binding.get(), tx_payload_binding.get(),
             tx_phy_binding.get(), tx_pow_binding.get(), tx_pk_num_binding.get(), tx_cont_binding.get(),
             rx_ch_binding.get(), rx_phy_binding.get(), rx_modu_binding.get(), rx_rssi_binding.get(),
             rx_only_view_read_binding.get(), carrier_ch_binding.get(), carrier_pow_binding.get()}) {
        binding->load();
    }
}

// Pushes the parameter members into the widgets through their bindings, so initData has to run
// first for the saved values to appear.
void BluetoothRfTest::setFaceConfigView() {
    mode_binding->set(rf_mode);
    tx_ch_binding->set(tx_channel);
    tx_data_len_binding->set(tx_data_len);
    tx_payload_binding->set(tx_payload);
    tx_phy_binding->set(tx_phy);
    tx_pow_binding->set(tx_pow);
    tx_pk_num_binding->set(tx_pk_num);
    // The repetitions field depends on the count just set: 0 disables it, 1 or more enables it.
    reflashBluetoothTxCountEditView();
    tx_cont_binding->set(tx_cont);
    rx_ch_binding->set(rx_channel);
    rx_phy_binding->set(rx_phy);
    rx_modu_binding->set(rx_modu);
    rx_rssi_binding->set(rx_rssi);
    rx_only_view_read_binding->set(rx_only_view_read);
    // Taken afresh from the production settings on each call, so a value changed there replaces
    // the member before it is shown.
    rx_expected = face.production.bt_rx_expected_packets;
    rx_expected_binding->set(rx_expected);
    carrier_ch_binding->set(carrier_channel);
    carrier_pow_binding->set(carrier_pow);
    // In hand mode the start button waits for the adapter to be opened.
    setStartEnable(face.usb_setting_ctrl->auto_state);
    // Stays off until setRxEnable(false) turns it on for a running single-channel receive test.
    face.bluetoothRxReadRxCntBt->setEnabled(false);
}

void BluetoothRfTest::reflashView() {
    RfTestDlg& f = face;
    // The mode constants double as tab indexes here, so the tabs in the form have to keep the same
    // order as the constants.
    f.bluetoothRfModeTab->setTabText(BLUETOOTH_TX_MODE, viewStr(TX_STR));
    f.bluetoothRfModeTab->setTabText(BLUETOOTH_RX_MODE, viewStr(RX_STR));
    f.bluetoothRfModeTab->setTabText(BLUETOOTH_CARRIER_MODE, viewStr(CARRIER_STR));
    f.bluetoothTxFreqLabel->setText(viewStr(CH_FREQ_STR));
    f.bluetoothRxFreqLabel->setText(viewStr(CH_FREQ_STR));
    f.bluetoothCarrierFreqLabel->setText(viewStr(CH_FREQ_STR));
    f.bluetoothTxDataLenLabel->setText(viewStr(DATA_LEN_STR));
    f.bluetoothTxPkPldLabel->setText(viewStr(PK_PAYLOAD_STR));
    f.bluetoothTxPhyLabel->setText(viewStr(PHY_STR));
    f.bluetoothRxPhyLabel->setText(viewStr(PHY_STR));
    f.bluetoothTxPowerLabel->setText(viewStr(POWER_STR));
    f.bluetoothCarrierPowerLabel->setText(viewStr(POWER_STR));
    f.bluetoothTxPackNumLabel->setText(viewStr(TX_PK_NUM_STR));
    f.bluetoothTxPknExpLabel->setText(viewStr(KEEP_SEND_STR));
    f.bluetoothTxContLabel->setText(viewStr(TEST_TIME_STR));
    f.bluetoothRxModuLabel->setText(viewStr(MODULATION_STR));
    f.bluetoothRxExpectedLabel->setText(viewStr(RX_EXPECTED_STR));
    f.bluetoothRxReadRxCntBt->setText(viewStr(READ_RX_CONT_STR));
    f.bluetoothRdRssiCkBox->setText(viewStr(READ_RSSI_STR));
    f.bluetoothRxMegViewCkBox->setText(viewStr(ONLY_READ_INFO_STR));
    // The button's look depends on the run state as well as the language, so it goes through its
    // own method; setting a fixed start text here would mislabel it during a test.
    reflashStartBtView();
}

void BluetoothRfTest::reflashStartBtView() {
    QPushButton* button = face.bluetoothStartBt;
    // Idle always gives Start. During a run, Running appears only in hand mode, for a counted
    // transmission or a sweep; everything else gives Stop. A counted transmission therefore shows
    // Running when started by hand but Stop in automatic mode.
    setStartButtonLook(button, !run_state ? StartButtonLook::Start
                               : (!autoMode() && (isCountedTx() || sweepSelected()))
                                   ? StartButtonLook::Running
                                   : StartButtonLook::Stop);
}

void BluetoothRfTest::reflashEnable() {
    const bool en = !run_state;
    // Only the current mode's controls are switched. rf_mode therefore has to be the same when a
    // run starts and when it ends, or the controls locked at the start would not be released by
    // the call at the end.
    switch (rf_mode) {
        case BLUETOOTH_TX_MODE:
            setTxEnable(en);
            break;
        case BLUETOOTH_RX_MODE:
            setRxEnable(en);
            break;
        case BLUETOOTH_CARRIER_MODE:
            setCarrierEnable(en);
            break;
        default:
            break;
    }
    face.setRfTestModeEnable(en);
    reflashSweepView();
}

void BluetoothRfTest::setTxEnable(bool en) {
    RfTestDlg& f = face;
    f.bluetoothTxChCbx->setEnabled(en);
    f.bluetoothTxDataLenCbx->setEnabled(en);
    f.bluetoothTxPayloadCbx->setEnabled(en);
    f.bluetoothTxPhyCbx->setEnabled(en);
    f.bluetoothTxPowCbx->setEnabled(en);
    f.bluetoothTxPackNumLEdit->setEnabled(en);
    // Repetitions only mean something for a counted run.
    f.bluetoothTxContLEdit->setEnabled(en && tx_pk_num > 0);
}

// `en` is true while idle, so the parameters follow it and the read button follows its opposite.
// The RSSI and view check boxes are not touched, so this method does not lock them during a run.
void BluetoothRfTest::setRxEnable(bool en) {
    RfTestDlg& f = face;
    f.bluetoothRxChCbx->setEnabled(en);
    f.bluetoothRxPhyCbx->setEnabled(en);
    f.bluetoothRxModuIdxCbx->setEnabled(en);
    f.bluetoothRxExpectedLEdit->setEnabled(en);
    // The count can be read only while the receiver runs; a sweep reads its own.
    f.bluetoothRxReadRxCntBt->setEnabled(!en && !sweepSelected());
}

void BluetoothRfTest::setCarrierEnable(bool en) {
    face.bluetoothCarrierChCbx->setEnabled(en);
    face.bluetoothCarrierPowCbx->setEnabled(en);
}

// reflashEnable does not call this, so locking the parameters at the start of a run leaves the
// button alone, which also serves as the stop button.
void BluetoothRfTest::setStartEnable(bool en) {
    face.bluetoothStartBt->setEnabled(en);
}

// Called when the packet count is edited and when setFaceConfigView fills the page. It looks at
// the count alone and not at run_state, which suits the idle page: during a transmit run
// setTxEnable(false) locks the count field, so the user cannot trigger this by editing.
void BluetoothRfTest::reflashBluetoothTxCountEditView() {
    face.bluetoothTxContLEdit->setEnabled(tx_pk_num > 0);
    reflashSweepView();
}
