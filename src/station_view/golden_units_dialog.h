#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "fun/fun.h"
#include "records/golden_units.h"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// Edits the line's golden units (MAC, name, PER limit and reference per channel, which can be
// imported from a CSV file), when calibrated slots are checked with them and the Bluetooth
// channels a calibration or check measures. OK takes the edits only when every row is sound;
// otherwise it names the row at fault and the dialog stays open.
class GoldenUnitsDialog : public QDialog {
    Q_OBJECT

public:
    using OpenFileChooser =
        std::function<QString(const FileFilters& filters, const QString& title, const QString& dir)>;

    explicit GoldenUnitsDialog(const GoldenSettings& settings, QWidget* parent = nullptr);

    // As edited once accepted; what the dialog was given before.
    const GoldenSettings& settings() const { return taken; }
    // Redraws every text in the current language.
    void reflashView();
    // The error shown, empty when none.
    QString errorText() const;
    // Reads `path` (lines freq_mhz,rssi_dbm,per_percent) into the reference of `row`; false, and
    // why in the dialog, when it is not such a file.
    bool importReference(int row, const QString& path);

    // The reference file chooser; tests replace it.
    OpenFileChooser open_file_chooser;

    enum Column { MAC_COLUMN, NAME_COLUMN, PER_COLUMN, REFERENCE_COLUMN, IMPORT_COLUMN, COLUMN_COUNT };

public slots:
    void accept() override;

private:
    void buildView();
    void addRow(const GoldenUnit& unit);
    void removeSelectedRow();
    void chooseReference(QPushButton* import_button);
    // The settings the fields hold; none, with the fault shown, when a field is not sound.
    std::optional<GoldenSettings> edited();
    void showError(const QString& text, int row = -1, int column = -1);
    void reflashRowButtons();

    GoldenSettings taken;
    QString import_dir;

    QTableWidget* unitsTable = nullptr;
    QPushButton* addBt = nullptr;
    QPushButton* removeBt = nullptr;
    QGroupBox* scheduleGroupBox = nullptr;
    QLabel* everyHoursLabel = nullptr;
    QSpinBox* everyHoursSpin = nullptr;
    QLabel* shiftStartsLabel = nullptr;
    QLineEdit* shiftStartsEdit = nullptr;
    QLabel* everyUnitsLabel = nullptr;
    QSpinBox* everyUnitsSpin = nullptr;
    QLabel* driftMaxLabel = nullptr;
    QDoubleSpinBox* driftMaxSpin = nullptr;
    QLabel* sweepLabel = nullptr;
    QLabel* sweepFromLabel = nullptr;
    QComboBox* sweepFromBox = nullptr;
    QLabel* sweepToLabel = nullptr;
    QComboBox* sweepToBox = nullptr;
    QLabel* sweepStepLabel = nullptr;
    QSpinBox* sweepStepSpin = nullptr;
    QLabel* sweepDwellLabel = nullptr;
    QSpinBox* sweepDwellSpin = nullptr;
    QLabel* errorLabel = nullptr;
    QPushButton* okBt = nullptr;
    QPushButton* cancelBt = nullptr;
};
