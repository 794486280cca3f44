#pragma once

#include <QFrame>
#include <QString>

#include "station/station.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// One slot of the station view: its name and place, what it does now, its calibration, the last
// unit's verdict in large coloured letters with its MAC, reason and test time, and the slot's own
// start, stop and automatic mode, its calibration by the next golden unit and its offsets. A click
// anywhere on it selects it.
class SlotTile : public QFrame {
    Q_OBJECT

public:
    SlotTile(int slot, QWidget* parent = nullptr);

    int slot() const { return slot_index; }
    // What the tile shows; `plan` names the steps.
    void showStatus(const SlotStatus& status, const TestPlan& plan);
    void setSelected(bool on);
    bool isSelected() const { return selected; }
    // Redraws every text in the current language.
    void reflashView();
    // The time of a unit in test, from its start until now.
    void reflashTime();

    QLabel* nameLabel = nullptr;
    QLabel* stateLabel = nullptr;
    // Hidden while the line has no golden units.
    QLabel* calibrationLabel = nullptr;
    QLabel* calibrateNextLabel = nullptr;
    QProgressBar* stepBar = nullptr;
    QLabel* verdictLabel = nullptr;
    QLabel* macLabel = nullptr;
    QLabel* reasonLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QPushButton* startBt = nullptr;
    QPushButton* stopBt = nullptr;
    QCheckBox* autoCkBox = nullptr;
    QPushButton* calibrateBt = nullptr;
    QPushButton* offsetsBt = nullptr;

signals:
    void clicked(int slot);
    void startClicked(int slot);
    void stopClicked(int slot);
    void automaticClicked(int slot, bool on);
    // The next golden unit placed calibrates the slot anew (on) or checks it (off).
    void calibrateClicked(int slot, bool on);
    void offsetsClicked(int slot);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void render();
    void renderFrame();
    void renderCalibration();

    const int slot_index;
    SlotStatus status;
    int step_count = 0;
    QString step_name;
    bool selected = false;
};
