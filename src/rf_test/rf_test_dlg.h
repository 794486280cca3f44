#pragma once

#include <QDialog>

#include "ui_rf_test.h"

// The RF test page: lays out the RF test form on itself.
class RfTestDlg : public QDialog, public Ui_rf_face {
    Q_OBJECT

public:
    explicit RfTestDlg(QWidget* parent = nullptr);
};
