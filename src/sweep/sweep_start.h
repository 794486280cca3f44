#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include "records/production_limits.h"
#include "sweep/sweep_plan.h"

// What a chart needs to know when a sweep begins: the test, the band, the channels it will
// visit in order and the limits its channels are judged by. A plain value sent to the GUI thread.
struct SweepStart {
    QString mode;  // a TestModeId
    ChannelBand band = ChannelBand::Bluetooth;
    QVector<int> channels;
    ProductionLimits limits;
};

Q_DECLARE_METATYPE(SweepStart)
