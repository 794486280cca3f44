#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <memory>

#include "sim_bench.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

// The demo's bench: plug and unplug simulated adapters, set what each one reports and
// receives, switch its faults on, and set the fixture (path loss) of a place.
class BenchWindow : public QWidget {
    Q_OBJECT

public:
    explicit BenchWindow(QWidget* parent = nullptr);

private:
    void reflashList();
    void plugAdapter();
    void plugRow();
    void unplugSelected();
    void applyValues();
    // What the adapter hears from the reference transmitter, as the form sets it.
    void applyReception(sim::Adapter& adapter) const;
    void armUnplug();
    // The fixture form put on the selected adapter's place: for it and whatever is plugged there later.
    void applyFixture();
    // The form shows the fixture set here for the selected adapter's place, if any.
    void showFixtureOf(const std::string& port_path);
    std::shared_ptr<sim::Adapter> selected() const;

    QListWidget* adapter_list = nullptr;
    QLineEdit* vid_edit = nullptr;
    QLineEdit* pid_edit = nullptr;
    QSpinBox* interface_spin = nullptr;
    QLineEdit* product_edit = nullptr;
    QLineEdit* port_edit = nullptr;
    QSpinBox* row_spin = nullptr;
    QLabel* bench_note = nullptr;

    QLineEdit* version_edit = nullptr;
    QLineEdit* mac_edit = nullptr;
    QLineEdit* pair_mac_edit = nullptr;
    QSpinBox* le_rx_count_spin = nullptr;
    QSpinBox* rssi_out_spin = nullptr;
    QSpinBox* notch_spin = nullptr;
    QSpinBox* rf24g_rx_count_spin = nullptr;
    QSpinBox* offered_spin = nullptr;
    QSpinBox* loss_spin = nullptr;

    QCheckBox* no_reply_check = nullptr;
    QSpinBox* delay_spin = nullptr;
    QCheckBox* wrong_byte_check = nullptr;
    QCheckBox* garbage_check = nullptr;
    QCheckBox* write_fails_check = nullptr;
    QCheckBox* open_fails_check = nullptr;
    QSpinBox* unplug_after_spin = nullptr;

    // A place's fixture as this window set it.
    struct Fixture {
        double loss_db = 0;
        int extra_at_mhz = 0;  // 0: no extra loss
        double extra_db = 0;
        QString text() const;
    };
    // By port path. The bench does not report fixtures set elsewhere (the demo's start-up ones),
    // so only those set here are shown.
    std::map<std::string, Fixture> fixtures;
    QDoubleSpinBox* fixture_loss_spin = nullptr;
    QSpinBox* fixture_at_spin = nullptr;
    QDoubleSpinBox* fixture_extra_spin = nullptr;
};
