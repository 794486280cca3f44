/*
 * Joins the rf24g widgets of the form to the parameters of their test controller and keeps their
 * texts and enabling up to date. The constructor replaces the combo boxes, binds the widgets and
 * builds the sweep panel; setFaceConfigView then shows the values and connects the handlers. From
 * there a user's change goes through a binding into test.params, which the enabling methods read
 * back. The mode in those parameters decides which group of widgets a run locks and which channel
 * box can be swept.
 */
#include "rf_test/panels/rf24g_panel.h"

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
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/panel_page.h"
#include "ui_rf_test.h"

// The order matters: replaceComboBoxes puts new pointers into the form, and both createBindings
// and createSweepPanel take the boxes from there. Binding first would tie the parameters to the
// replaced boxes.
Rf24gRfPanel::Rf24gRfPanel(PanelPage& page, Rf24gRfTest& test_) : RfTestPanel(page, test_), test(test_) {
    replaceComboBoxes();
    createBindings();
    // With the test as context object, the connection ends when either the button or the test is
    // destroyed.
    connect(face.rf24gStartBt, &QPushButton::clicked, &test, [this] { test.startBtClicked(); });
    createSweepPanel(face.rf24gRfModeTab, face.rf24gRfPageLayout, face.rf24gStartLayout, *face.rf24gRxPhyCbx);
}

QPushButton* Rf24gRfPanel::startButton() const {
    return face.rf24gStartBt;
}

// Carrier and hop mode have no box to sweep and give null, so a caller must check. The answer
// follows the current mode and should be asked for again after a mode change, not kept.
QWidget* Rf24gRfPanel::sweptChannelBox() const {
    switch (test.params.rf_mode) {
        case Rf24gParams::TX_MODE:
            return face.rf24gTxFreqCbx;
        case Rf24gParams::RX_MODE:
            return face.rf24gRxChCbx;
        default:
            return nullptr;
    }
}

void Rf24gRfPanel::replaceComboBoxes() {
    // Five boxes share this list, so one index means the same channel in carrier, hop, transmit
    // and receive mode.
    const QStringList channels = Rf24gCommand::getChannelItems();
    const QStringList powers = Rf24gCommand::getPowItems();
    const QStringList phys = Rf24gCommand::getPhyItems();
    Ui_rf_face& f = face;
    // Each call overwrites the form's own pointer, so a copy taken earlier no longer names the box
    // in use. The layout passed must be the one that holds the form box, since the new box takes
    // over its cell.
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

void Rf24gRfPanel::createBindings() {
    Ui_rf_face& f = face;
    // The bindings refer to fields inside this object, so the controller must keep the same params
    // for as long as the panel lives.
    Rf24gParams& p = test.params;
    using P = Rf24gParams;
    // The handlers are connected by the first show (setFaceConfigView).
    bindModeTab(f.rf24gRfModeTab, p.rf_mode, FACE_I_RF_24G_T_MODE);
    // A combo binding stores the index and not the text. The order of the Rf24gCommand lists is
    // therefore part of the saved settings: inserting an item in the middle would make old
    // settings select something else.
    bind<ComboBinding>(f.rf24gCarrierChCbx, p, &P::carrier_channel);
    bind<ComboBinding>(f.rf24gCarrierPowCbx, p, &P::carrier_pow);
    bind<ComboBinding>(f.rf24gHopMinChCbx, p, &P::hop_min_channel);
    bind<ComboBinding>(f.rf24gHopMaxChCbx, p, &P::hop_max_channel);
    bind<ComboBinding>(f.rf24gHopPowCbx, p, &P::hop_pow);
    bind<ComboBinding>(f.rf24gHopPhyCbx, p, &P::hop_phy);
    bind<ComboBinding>(f.rf24gHopTimeCbx, p, &P::hop_time);
    // The callback switches the hop time box as soon as the count changes between zero and another
    // number, without waiting for the edit to lose focus.
    bindNumber(f.rf24gHopTxCountEdit, p, &P::hop_tx_count, HOP_TX_COUNT_MAX_LEN,
               [this] { reflashRf24gHopTimeCbxEnable(); });
    bind<ComboBinding>(f.rf24gTxFreqCbx, p, &P::tx_channel);
    bind<ComboBinding>(f.rf24gTxPowCbx, p, &P::tx_pow);
    bind<ComboBinding>(f.rf24gTxPhyCbx, p, &P::tx_phy);
    // The transmit count governs the wait edit in the same way, and its callback refreshes the
    // sweep view too.
    bindNumber(f.rf24gTxCountLEdit, p, &P::tx_count, TX_COUNT_MAX_LEN,
               [this] { reflashRf24gTxWaitEnable(); });
    bindNumber(f.rf24gTxWaitLEdit, p, &P::tx_wait, TX_WAIT_MAX_LEN);
    bind<ComboBinding>(f.rf24gRxChCbx, p, &P::rx_channel);
    bind<ComboBinding>(f.rf24gRxPhyCbx, p, &P::rx_phy);
    bindNumber(f.rf24gRxTimeEdit, p, &P::rx_wait, RX_WAIT_MAX_LEN);
    bindNumber(f.rf24gRxContEdit, p, &P::rx_count, RX_COUNT_MAX_LEN);
    bind<CheckBinding>(f.rf24gRxMegViewCkBox, p, &P::rx_only_info);
}

void Rf24gRfPanel::setFaceConfigView() {
    showBindings();
    // In hand mode the start button waits for the adapter to be opened.
    setStartEnable(page.automaticMode());
    // Showing a value does not run the accept callbacks, so the two fields that depend on a count
    // are brought in line here, after the bindings have been shown.
    reflashRf24gHopTimeCbxEnable();
    reflashRf24gTxWaitEnable();
}

void Rf24gRfPanel::reflashView() {
    Ui_rf_face& f = face;
    // The mode constants serve as tab positions, so the tabs in the form must stand in the order
    // of these values.
    f.rf24gRfModeTab->setTabText(Rf24gParams::CARRIER_MODE, viewStr(CARRIER_STR));
    f.rf24gRfModeTab->setTabText(Rf24gParams::HOP_MODE, viewStr(HOP_STR));
    f.rf24gRfModeTab->setTabText(Rf24gParams::TX_MODE, viewStr(TX_STR));
    f.rf24gRfModeTab->setTabText(Rf24gParams::RX_MODE, viewStr(RX_STR));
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
    // The start button has several looks with their own texts, so it is refreshed apart from the
    // fixed labels.
    reflashStartBtView();
}

// Only the current mode's widgets are switched. The mode tab snaps back during a run, so the group
// locked at the start is the one released at the end. Call this after run_state has changed, since
// it reads the state and is not told it.
void Rf24gRfPanel::reflashEnable() {
    const bool en = !test.run_state;
    switch (test.params.rf_mode) {
        case Rf24gParams::CARRIER_MODE:
            setCarrierEnable(en);
            break;
        case Rf24gParams::HOP_MODE:
            setHopEnable(en);
            break;
        case Rf24gParams::TX_MODE:
            setTxEnable(en);
            break;
        case Rf24gParams::RX_MODE:
            setRxEnable(en);
            break;
        default:
            break;
    }
    page.setRfTestModeEnable(en);
    reflashSweepView();
}

void Rf24gRfPanel::setCarrierEnable(bool en) {
    face.rf24gCarrierChCbx->setEnabled(en);
    face.rf24gCarrierPowCbx->setEnabled(en);
}

void Rf24gRfPanel::setHopEnable(bool en) {
    // The element type is written out because the list mixes combo boxes with a line edit, and no
    // common type could be deduced from them.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{face.rf24gHopMinChCbx, face.rf24gHopMaxChCbx, face.rf24gHopPowCbx,
                                         face.rf24gHopPhyCbx, face.rf24gHopTxCountEdit}) {
        widget->setEnabled(en);
    }
    // The hop time needs both an idle test and a packet count of 0. With a count of 10 it stays
    // disabled even after the run, so it cannot simply join the list above.
    face.rf24gHopTimeCbx->setEnabled(en && test.params.hop_tx_count == 0);
}

void Rf24gRfPanel::setTxEnable(bool en) {
    for (QWidget* widget : std::initializer_list<QWidget*>{face.rf24gTxFreqCbx, face.rf24gTxPowCbx,
                                                           face.rf24gTxPhyCbx, face.rf24gTxCountLEdit}) {
        widget->setEnabled(en);
    }
    // The reverse of the hop time rule: an idle test with a count of 100 opens the wait edit, and
    // a count of 0 keeps it disabled.
    face.rf24gTxWaitLEdit->setEnabled(en && test.params.tx_count > 0);
}

void Rf24gRfPanel::setRxEnable(bool en) {
    // The quiet-log box too: the engine reads it at every step of a receive run.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{face.rf24gRxChCbx, face.rf24gRxPhyCbx, face.rf24gRxTimeEdit,
                                         face.rf24gRxContEdit, face.rf24gRxMegViewCkBox}) {
        widget->setEnabled(en);
    }
}

// Looks at the count alone and not at run_state. During a hop run setHopEnable disables the count
// edit, so no typed count arrives from it then.
void Rf24gRfPanel::reflashRf24gHopTimeCbxEnable() {
    face.rf24gHopTimeCbx->setEnabled(test.params.hop_tx_count == 0);
}

void Rf24gRfPanel::reflashRf24gTxWaitEnable() {
    face.rf24gTxWaitLEdit->setEnabled(test.params.tx_count != 0);
    // An accepted transmit count reaches the sweep view at once. The hop counterpart has no such
    // step; hop mode has no swept channel box.
    reflashSweepView();
}
