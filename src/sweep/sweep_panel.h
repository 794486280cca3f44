#pragma once

#include <QGroupBox>

#include "sweep/sweep_plan.h"

class QComboBox;
class QLabel;
class QSpinBox;

// The sweep settings under a test panel's mode tabs: a checkable box "Channel sweep" with the
// first and last channel (shown as frequencies), the step and the dwell per channel. Edits are
// reported as a whole plan; GUI thread only.
class SweepPanel : public QGroupBox {
    Q_OBJECT

public:
    explicit SweepPanel(ChannelBand band, QWidget* parent = nullptr);

    // Shows `plan` (brought into the band's range) without reporting it as an edit.
    void setPlan(const SweepPlan& plan);
    SweepPlan plan() const;
    // The selected test sets each channel's length itself: the dwell is greyed and a note says so.
    void setOwnLength(bool own);
    void reflashView();
    // The fields take the look of the test panel's own fields.
    void setFieldFont(const QFont& font);

    QComboBox* fromBox() const { return from_box; }
    QComboBox* toBox() const { return to_box; }
    QSpinBox* stepBox() const { return step_box; }
    QSpinBox* dwellBox() const { return dwell_box; }

signals:
    void planChanged(const SweepPlan& plan);

private:
    void edited();

    ChannelBand band;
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
