#pragma once

#include <QWidget>

#include "sweep/sweep_plan.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QSpinBox;
class QToolButton;

// The sweep settings under a test panel's mode tabs, one row high so the test panel above keeps
// its room: a check box "Channel sweep", the plan in short ("2402-2480 MHz, step 1, 1000 ms")
// and a button opening the plan's fields (first and last frequency, step, dwell). Every edit is
// reported at once as a whole plan; GUI thread only.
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

    QDialog* planDialog() const { return dialog; }
    QComboBox* fromBox() const { return from_box; }
    QComboBox* toBox() const { return to_box; }
    QSpinBox* stepBox() const { return step_box; }
    QSpinBox* dwellBox() const { return dwell_box; }

signals:
    void planChanged(const SweepPlan& plan);

private:
    void buildDialog();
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
    bool own_length = false;
    // setPlan is filling the widgets: their change signals are not edits.
    bool showing = false;
};
