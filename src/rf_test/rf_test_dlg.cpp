#include "rf_test/rf_test_dlg.h"

RfTestDlg::RfTestDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
}
