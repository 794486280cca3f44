#pragma once

#include <QFont>
#include <QWidget>
#include <optional>

#include "sweep/sweep_plan.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QSpinBox;
class QToolButton;

// The sweep settings under a test panel's mode tabs, one row high so the test panel above keeps
// its room: a check box "Channel sweep", the plan in short ("2402-2480 MHz, step 1, 1000 ms")
// and a button opening the plan's fields (first and last frequency, step, dwell). The fields are
// built when first needed, not with the window. Every edit is reported at once as a whole plan;
// GUI thread only.
class SweepPanel : public QWidget {
    Q_OBJECT

public:
    explicit SweepPanel(ChannelBand band, QWidget* parent = nullptr);

    // Shows `plan` (brought into the band's range) without reporting it as an edit.
    void setPlan(const SweepPlan& plan);
    SweepPlan plan() const;
    void setChecked(bool on);
    bool isChecked() const;
    // The selected test sets each channel's length itself: the dwell is greyed and its tip says so.
    void setOwnLength(bool own);
    void reflashView();
    // The fields take the look of the test panel's own fields.
    void setFieldFont(const QFont& font);
    // Opens the plan's fields beside the panel.
    void editPlan();

    // The plan's box and its fields; asking for one builds them.
    QDialog* planDialog();
    QComboBox* fromBox();
    QComboBox* toBox();
    QSpinBox* stepBox();
    QSpinBox* dwellBox();

signals:
    void planChanged(const SweepPlan& plan);

private:
    void ensureDialog();
    void showFields();
    void applyFieldFont();
    void showOwnLength();
    void showDialogTexts();
    void fieldEdited();
    void edited();
    void showSummary();

    ChannelBand band;
    QCheckBox* check = nullptr;
    QLabel* summary = nullptr;
    QToolButton* edit_bt = nullptr;
    QDialog* dialog = nullptr;
    QLabel* from_label = nullptr;
    QLabel* to_label = nullptr;
    QLabel* step_label = nullptr;
    QLabel* dwell_label = nullptr;
    QLabel* own_length_note = nullptr;
    QComboBox* from_box = nullptr;
    QComboBox* to_box = nullptr;
    QSpinBox* step_box = nullptr;
    QSpinBox* dwell_box = nullptr;
    // The plan shown; the check box holds whether it is on.
    SweepPlan shown;
    bool own_length = false;
    std::optional<QFont> field_font;
    // setPlan is filling the widgets: their change signals are not edits.
    bool showing = false;
};
