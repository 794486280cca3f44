#pragma once

#include "rf_test/panels/rf_test_panel.h"

class Rf24gRfTest;

// The 2.4G page of the RF test form: its widgets bound to the 2.4G controller's parameters,
// numbers checked as they are typed, the texts, the enabling by mode and run, the start button
// and the receive countdown.
class Rf24gRfPanel : public RfTestPanel {
    Q_OBJECT

public:
    // Longest texts of the number fields.
    static constexpr int HOP_TX_COUNT_MAX_LEN = 5;
    static constexpr int TX_COUNT_MAX_LEN = 6;
    static constexpr int TX_WAIT_MAX_LEN = 6;
    static constexpr int RX_WAIT_MAX_LEN = 5;
    static constexpr int RX_COUNT_MAX_LEN = 6;

    Rf24gRfPanel(PanelPage& page, Rf24gRfTest& test);

    void setFaceConfigView() override;
    void reflashView() override;
    void reflashEnable() override;
    void reflashRf24gHopTimeCbxEnable();
    void reflashRf24gTxWaitEnable();
    void setCarrierEnable(bool en);
    void setHopEnable(bool en);
    void setTxEnable(bool en);
    void setRxEnable(bool en);

protected:
    QWidget* sweptChannelBox() const override;
    QPushButton* startButton() const override;

private:
    void replaceComboBoxes();
    void createBindings();

    Rf24gRfTest& test;
};
