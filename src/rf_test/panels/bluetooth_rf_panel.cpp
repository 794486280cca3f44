/*
 * Ties the widgets of the Bluetooth page to the parameters in test.params and its buttons to the
 * test engine. The constructor swaps the form's combo boxes, binds the inputs and adds the sweep
 * panel; setFaceConfigView then loads and shows the values. Afterwards reflashEnable follows the
 * run state and reflashView the language. The panel holds no parameter values of its own, so what
 * the bindings write is what the engine reads.
 */
#include "rf_test/panels/bluetooth_rf_panel.h"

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
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/panels/panel_page.h"
#include "ui_rf_test.h"

BluetoothRfPanel::BluetoothRfPanel(PanelPage& page, BluetoothRfTest& test_)
    : RfTestPanel(page, test_), test(test_) {
    // The order matters: createBindings and createSweepPanel read the box pointers from `face`,
    // and createComboBoxes replaces those pointers. Bound earlier, they would hold the boxes of
    // the original form.
    createComboBoxes();
    createBindings();
    createSweepPanel(face.bluetoothRfModeTab, face.bluetoothPageLayout, face.bluetoothStartLayout,
                     *face.bluetoothRxPhyCbx);
}

QPushButton* BluetoothRfPanel::startButton() const {
    return face.bluetoothStartBt;
}

// The answer depends on the current mode, so it must be asked for again after a mode change.
// Carrier mode has no swept channel and gives null, which the caller has to expect.
QWidget* BluetoothRfPanel::sweptChannelBox() const {
    switch (test.params.rf_mode) {
        case BluetoothParams::TX_MODE:
            return face.bluetoothTxChCbx;
        case BluetoothParams::RX_MODE:
            return face.bluetoothRxChCbx;
        default:
            return nullptr;
    }
}

void BluetoothRfPanel::createComboBoxes() {
    Ui_rf_face& f = face;
    // Each call returns the box that takes the form's place, and storing it in the same pointer
    // makes all later code use the new one. The item lists are the ones bluetoothParamFields
    // measures for its ranges, so a box and its parameter range must keep using the same list.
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
    // Goes straight to the engine; whether the button can be pressed at all is decided by
    // setRxEnable.
    connect(f.bluetoothRxReadRxCntBt, &QPushButton::clicked, &test, &BluetoothRfTest::readRxCntBtClicked);
    f.bluetoothCarrierChCbx = takeOverWithExtendedBox(f.bluetoothCarrierChCbx, f.bluetoothCarrierTabLayout,
                                                      HciDebugConstantToneV1::channel_items);
    f.bluetoothCarrierPowCbx = takeOverWithExtendedBox(f.bluetoothCarrierPowCbx, f.bluetoothCarrierTabLayout,
                                                       HciTxPower::power_items);
    connect(f.bluetoothStartBt, &QPushButton::clicked, &test, &RfTestCtrl::startBtClicked);
}

void BluetoothRfPanel::createBindings() {
    Ui_rf_face& f = face;
    // A reference to the engine's own parameters, not a copy; a copy here would leave the bindings
    // writing to values no run reads. The mode tab is given its settings key explicitly because
    // rf_mode has no row in the parameter table.
    BluetoothParams& p = test.params;
    using P = BluetoothParams;
    // The handlers are connected by the first show (setFaceConfigView).
    bindModeTab(f.bluetoothRfModeTab, p.rf_mode, FACE_I_BLUETOOTH_T_MODE);
    bind<ComboBinding>(f.bluetoothTxChCbx, p, &P::tx_channel);
    bind<ComboBinding>(f.bluetoothTxDataLenCbx, p, &P::tx_data_len);
    bind<ComboBinding>(f.bluetoothTxPayloadCbx, p, &P::tx_payload);
    bind<ComboBinding>(f.bluetoothTxPhyCbx, p, &P::tx_phy);
    bind<ComboBinding>(f.bluetoothTxPowCbx, p, &P::tx_pow);
    // The callback is needed because this number controls another field: at 0 the test keeps
    // sending and the repetitions are locked, at 100 they can be edited.
    bindNumber(f.bluetoothTxPackNumLEdit, p, &P::tx_pk_num, NUMBER_EDIT_MAX_LEN,
               [this] { reflashBluetoothTxCountEditView(); });
    bindNumber(f.bluetoothTxContLEdit, p, &P::tx_cont, NUMBER_EDIT_MAX_LEN);
    bind<ComboBinding>(f.bluetoothRxChCbx, p, &P::rx_channel);
    bind<ComboBinding>(f.bluetoothRxPhyCbx, p, &P::rx_phy);
    bind<ComboBinding>(f.bluetoothRxModuIdxCbx, p, &P::rx_modu);
    bind<CheckBinding>(f.bluetoothRdRssiCkBox, p, &P::rx_rssi);
    bind<CheckBinding>(f.bluetoothRxMegViewCkBox, p, &P::rx_only_view_read);
    // Kept with the production settings.
    bindNumber(f.bluetoothRxExpectedLEdit, p, &P::rx_expected, NUMBER_EDIT_MAX_LEN, [this] {
        // This parameter has no settings key in its table, so the callback stores it. The value
        // must be copied before the save, or the previous one would be written.
        page.productionSettings().bt_rx_expected_packets = test.params.rx_expected;
        page.saveProductionSettings();
    });
    bind<ComboBinding>(f.bluetoothCarrierChCbx, p, &P::carrier_channel);
    bind<ComboBinding>(f.bluetoothCarrierPowCbx, p, &P::carrier_pow);
}

void BluetoothRfPanel::setFaceConfigView() {
    // Must precede showBindings, which would otherwise show the value left in the parameters, 0
    // from the defaults, instead of the stored one.
    test.params.rx_expected = page.productionSettings().bt_rx_expected_packets;
    showBindings();
    // Depends on tx_pk_num, so it follows once the bindings have been shown.
    reflashBluetoothTxCountEditView();
    // In hand mode the start button waits for the adapter to be opened.
    setStartEnable(page.automaticMode());
    // No receive run has been started from the page yet, so there is no count to fetch;
    // setRxEnable turns the button on during a run.
    face.bluetoothRxReadRxCntBt->setEnabled(false);
}

void BluetoothRfPanel::reflashView() {
    Ui_rf_face& f = face;
    // The mode constants double as tab indexes, so reordering the tabs in the form means changing
    // the constants too.
    f.bluetoothRfModeTab->setTabText(BluetoothParams::TX_MODE, viewStr(TX_STR));
    f.bluetoothRfModeTab->setTabText(BluetoothParams::RX_MODE, viewStr(RX_STR));
    f.bluetoothRfModeTab->setTabText(BluetoothParams::CARRIER_MODE, viewStr(CARRIER_STR));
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
    reflashStartBtView();
}

// Takes the state from the engine, so it has to be called after run_state has changed, at the
// start and at the end of a run. Only the inputs of the current mode are switched; if rf_mode
// changed in between, the inputs locked at the start would stay locked. That holds as long as the
// mode is kept fixed during a run.
void BluetoothRfPanel::reflashEnable() {
    const bool en = !test.run_state;
    switch (test.params.rf_mode) {
        case BluetoothParams::TX_MODE:
            setTxEnable(en);
            break;
        case BluetoothParams::RX_MODE:
            setRxEnable(en);
            break;
        case BluetoothParams::CARRIER_MODE:
            setCarrierEnable(en);
            break;
        default:
            break;
    }
    page.setRfTestModeEnable(en);
    reflashSweepView();
}

void BluetoothRfPanel::setTxEnable(bool en) {
    Ui_rf_face& f = face;
    f.bluetoothTxChCbx->setEnabled(en);
    f.bluetoothTxDataLenCbx->setEnabled(en);
    f.bluetoothTxPayloadCbx->setEnabled(en);
    f.bluetoothTxPhyCbx->setEnabled(en);
    f.bluetoothTxPowCbx->setEnabled(en);
    f.bluetoothTxPackNumLEdit->setEnabled(en);
    // Repetitions only mean something for a counted run.
    f.bluetoothTxContLEdit->setEnabled(en && test.params.tx_pk_num > 0);
}

// `en` is true while idle. The check boxes for RSSI and the quiet log are not among the inputs
// switched here.
void BluetoothRfPanel::setRxEnable(bool en) {
    Ui_rf_face& f = face;
    f.bluetoothRxChCbx->setEnabled(en);
    f.bluetoothRxPhyCbx->setEnabled(en);
    f.bluetoothRxModuIdxCbx->setEnabled(en);
    f.bluetoothRxExpectedLEdit->setEnabled(en);
    // The count can be read only while the receiver runs; a sweep reads its own.
    f.bluetoothRxReadRxCntBt->setEnabled(!en && !test.sweepSelected());
}

void BluetoothRfPanel::setCarrierEnable(bool en) {
    face.bluetoothCarrierChCbx->setEnabled(en);
    face.bluetoothCarrierPowCbx->setEnabled(en);
}

// Looks at the packet count alone and not at the run state. It is called on show and after an edit
// of the packet count, a field that setTxEnable locks during a transmit run.
void BluetoothRfPanel::reflashBluetoothTxCountEditView() {
    face.bluetoothTxContLEdit->setEnabled(test.params.tx_pk_num > 0);
    // The sweep view is refreshed as well, since the packet count that has just been shown or
    // edited decides whether a transmit run is counted.
    reflashSweepView();
}
