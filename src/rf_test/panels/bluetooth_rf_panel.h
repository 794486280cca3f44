#pragma once

#include "rf_test/panels/rf_test_panel.h"

class BluetoothRfTest;

// The Bluetooth page of the RF test form: its widgets bound to the Bluetooth controller's
// parameters, the texts, the enabling by mode and run, and the start and Read Rx Cnt buttons.
class BluetoothRfPanel : public RfTestPanel {
    Q_OBJECT

public:
    // Longest text of the number fields.
    static constexpr int NUMBER_EDIT_MAX_LEN = 5;

    BluetoothRfPanel(PanelPage& page, BluetoothRfTest& test);

    void setFaceConfigView() override;
    void reflashView() override;
    void reflashEnable() override;
    void setTxEnable(bool en);
    void setRxEnable(bool en);
    void setCarrierEnable(bool en);
    void reflashBluetoothTxCountEditView();

protected:
    QWidget* sweptChannelBox() const override;
    QPushButton* startButton() const override;

private:
    void createComboBoxes();
    void createBindings();

    BluetoothRfTest& test;
};
