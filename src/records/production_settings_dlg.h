#pragma once

#include <QDialog>

#include "records/production_settings.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Edits the production settings: the limits, the station name and where the records go. The
// receiver's expected packet count stays on its test tab. No password field: the line server's
// password is libpq's business (~/.pgpass or PGPASSWORD), never the tool's.
class ProductionSettingsDlg : public QDialog {
    Q_OBJECT

public:
    explicit ProductionSettingsDlg(const ProductionSettings& settings, QWidget* parent = nullptr);

    // The settings as edited; fields the dialog does not show keep the values it was given.
    ProductionSettings settings() const;

private:
    void reflashServerEnable();

    ProductionSettings original;
    QDoubleSpinBox* perMaxSpin = nullptr;
    QSpinBox* rssiMinSpin = nullptr;
    QSpinBox* rssiMaxSpin = nullptr;
    QDoubleSpinBox* rf24gMinSpin = nullptr;
    QLineEdit* stationEdit = nullptr;
    QLineEdit* recordsPathEdit = nullptr;
    QCheckBox* serverCheck = nullptr;
    QLineEdit* hostEdit = nullptr;
    QSpinBox* portSpin = nullptr;
    QLineEdit* databaseEdit = nullptr;
    QLineEdit* userEdit = nullptr;
};
