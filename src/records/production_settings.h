#pragma once

#include <QString>

#include "records/golden_units.h"
#include "records/production_limits.h"
#include "records/slot_layout.h"
#include "records/store_options.h"
#include "sweep/sweep_plan.h"

// The settings of the production records: limits, the receiver's expected packet count, the
// station name and where records go; and the panels' channel sweeps. Kept in an INI file of their own beside
// the tool's settings file, so that file and the parameter sets keep their format.
struct ProductionSettings {
    ProductionLimits limits;
    // Packets the reference transmitter sends to a Bluetooth receiver test; 0: no PER.
    int bt_rx_expected_packets = 0;
    QString station;  // empty: the host name
    // The records file and the line's PostgreSQL server.
    StoreOptions store{QStringLiteral("ZEL417xMouseRFTool.records.sqlite"), {}};
    // The channel sweep of each test panel.
    SweepPlan bt_sweep = SweepPlan::forBand(ChannelBand::Bluetooth);
    SweepPlan rf24g_sweep = SweepPlan::forBand(ChannelBand::Rf24g);
    // The station's test places and the plan its station view runs.
    SlotLayout slot_layout;
    QString station_plan;
    // The line's golden units and when slots are checked with them.
    GoldenSettings golden;

    SweepPlan& sweepPlan(ChannelBand band) { return band == ChannelBand::Bluetooth ? bt_sweep : rf24g_sweep; }
    const SweepPlan& sweepPlan(ChannelBand band) const {
        return band == ChannelBand::Bluetooth ? bt_sweep : rf24g_sweep;
    }

    static constexpr int EXPECTED_PACKETS_MAX = 65535;

    // The station name records carry.
    QString stationName() const;
    // A missing file gives the defaults; an unreadable value gives its default.
    static ProductionSettings load(const QString& path);
    bool save(const QString& path) const;
};

// Beside the tool's settings file, in the working folder.
QString productionSettingsPath();
