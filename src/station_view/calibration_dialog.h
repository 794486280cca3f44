#pragma once

#include <QDialog>
#include <QString>
#include <QVector>
#include <QtCharts/QChartGlobal>
#include <functional>
#include <optional>

#include "fun/fun.h"
#include "records/calibration.h"
#include "records/export_notice.h"

class QLabel;
class QPushButton;
class RecordsStore;
class UserNotices;

QT_CHARTS_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

// The offsets one slot's production readings are corrected with: the slot's last passed
// calibration per channel over frequency, with the drift its last check found when that was the
// slot's last run, who calibrated it, and the channels as CSV. Read from the records when it
// opens; GUI thread only.
class CalibrationDialog : public QDialog {
    Q_OBJECT

public:
    using SaveFileChooser = ::SaveFileChooser;
    using ExportNotice = ::ExportNotice;

    CalibrationDialog(const RecordsStore& store, const QString& station, const QString& slot,
                      QWidget* parent = nullptr);

    const QString& slotName() const { return slot_name; }
    // The calibration shown; none when the slot has passed none.
    const std::optional<Calibration>& calibration() const { return base; }
    // The check whose drift is shown; none when the slot's last run was not a check of it.
    const std::optional<Calibration>& check() const { return last_check; }
    QT_CHARTS_NAMESPACE::QChartView* chartView() const { return chart_view; }
    QT_CHARTS_NAMESPACE::QLineSeries* offsetSeries() const { return offset_series; }
    QT_CHARTS_NAMESPACE::QLineSeries* driftSeries() const { return drift_series; }

    // Redraws every text in the current language.
    void reflashView();
    // Asks for a file and writes the channels to it.
    void exportCsv();
    // Where export outcomes are told (the main window); without, in a box of this dialog.
    void setNotices(UserNotices* user_notices) { notices = user_notices; }

    // The file chooser and the report of an export; tests replace them.
    SaveFileChooser save_file_chooser;
    ExportNotice export_notice;

    // The CSV text of `calibration`'s channels, with the drift `check` found on each.
    static QString offsetsCsv(const Calibration& calibration, const std::optional<Calibration>& check);
    static bool saveOffsetsCsv(const QString& path, const QString& text, QString* reason);

private:
    void read(const RecordsStore& store, const QString& station);
    void buildView();
    void fillChart();

    QString slot_name;
    std::optional<Calibration> base;
    // The slot's last run when it was a failed calibration, or a check of `base`.
    std::optional<Calibration> last_run;
    std::optional<Calibration> last_check;
    QString export_dir;
    UserNotices* notices = nullptr;

    QLabel* infoLabel = nullptr;
    QLabel* lastRunLabel = nullptr;
    QPushButton* exportCsvBt = nullptr;
    QPushButton* closeBt = nullptr;
    QT_CHARTS_NAMESPACE::QChartView* chart_view = nullptr;
    QT_CHARTS_NAMESPACE::QChart* chart = nullptr;
    QT_CHARTS_NAMESPACE::QLineSeries* offset_series = nullptr;
    QT_CHARTS_NAMESPACE::QLineSeries* drift_series = nullptr;
    QT_CHARTS_NAMESPACE::QValueAxis* freq_axis = nullptr;
    QT_CHARTS_NAMESPACE::QValueAxis* value_axis = nullptr;
};
