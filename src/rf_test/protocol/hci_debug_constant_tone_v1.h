/*
 * Keeps the channel in the inherited parameter byte alone, so the getter reads exactly what will
 * be sent.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "rf_test/protocol/hci_command.h"

// Vendor command: unmodulated carrier on one Bluetooth channel.
class HciDebugConstantToneV1 : public HciCommand {
public:
    // With group 0x3F this makes opcode 0xFFCB.
    static constexpr int OCF = 0x3CB;

    HciDebugConstantToneV1();

    bool setChannelValue(int val);
    bool setChannelFreq(int freq);
    int getChannelValue() const { return parameterByte(0); }

    QString getChannelFreqStr() const;

    static const QStringList channel_items;
};
