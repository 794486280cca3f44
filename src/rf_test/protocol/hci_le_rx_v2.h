/*
 * Lays out the receiver test's parameters over the inherited byte list. Setters and getters share
 * the positions below, and no second copy of the values is kept.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "rf_test/protocol/hci_command.h"

// LE Receiver Test version 2: channel index, PHY code, modulation index.
class HciLeRxV2 : public HciCommand {
public:
    // phy_items needs one entry for each code in this range, in the same order.
    static constexpr int PHY_VAL_MIN = 1;
    static constexpr int PHY_VAL_MAX = 3;
    static constexpr int MODULATION_MAX = 1;

    HciLeRxV2();

    bool setChannelValue(int val);
    bool setChannelFreq(int freq);
    // Position in phy_items; the code sent is position + 1.
    bool setPhyIdx(int idx);
    bool setPhyVal(int val);
    bool setModulationIndex(int val);

    int getChannelValue() const { return parameterByte(CHANNEL_POS); }
    int getPhyVal() const { return parameterByte(PHY_POS); }
    int getModulationIndex() const { return parameterByte(MODULATION_POS); }

    QString getChannelFreqStr() const;
    QString getPhyStr() const;
    QString getModulationIndexStr() const;

    static const QStringList channel_items;
    static const QStringList phy_items;
    static const QStringList modu_items;

private:
    // Byte offsets in the order sent; the constructor's three-byte list must cover the highest
    // one.
    static constexpr int CHANNEL_POS = 0;
    static constexpr int PHY_POS = 1;
    static constexpr int MODULATION_POS = 2;
};
