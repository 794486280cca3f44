#pragma once

#include <QString>
#include <QVector>

// One test place of the station: where its adapter is plugged (a USB port path, which stays the
// same when the adapter is replugged there) and its name.
struct StationSlot {
    QString name;  // empty: the default name ("Slot k") in the interface's language
    QString port;
};

// The station's test places, kept in the production settings file. Slots are learned by plugging
// an adapter into each place in turn, or made as adapters are found.
struct SlotLayout {
    static constexpr int SLOTS_MAX = 32;
    static constexpr int NAME_MAX_CHARS = 40;

    QVector<StationSlot> places;
    // Every matching adapter at a place no slot has becomes a slot of its own.
    bool automatic = true;

    // The slot at `port`, or -1.
    int indexOfPort(const QString& port) const;
    // Learns a place: a known place keeps its slot, a new one is added; -1 when the station is full.
    int learn(const QString& port);
};
