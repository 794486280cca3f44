#pragma once

#include <QString>
#include <optional>

#include "rf_test/protocol/hci_command.h"

// Vendor command: read the strength of the last received signal. The reply carries seven
// data bytes (RSSI OUT, RSSI RAW, RSSI SEG as 16-bit little-endian values, then the gain),
// which the object keeps until the next good reply.
class HciDebugReadRssi : public HciCommand {
public:
    static constexpr int OCF = 0x3CA;
    // RSSI OUT value that the controller reports when it has no measurement.
    static constexpr int RSSI_OUT_DEFAULT = 0x0248;

    HciDebugReadRssi();

    // True for an event of exactly the expected length whose head matches; its data bytes
    // are then stored. The data bytes themselves are never compared.
    bool checkCmdReport(const QByteArray& rx_data);

    int getRssiOut() const;
    int getRssiRaw() const;
    int getRssiSeg() const;
    int getGain() const;

    // "RSSI OUT: -60.00 dBm", or "RSSI OUT: default value 0x0248".
    QString getReportRssiOutStr() const;
    // RSSI OUT in dBm; nothing while the controller has no measurement.
    std::optional<double> getRssiOutDbm() const;

private:
    // Positions in the event's parameters.
    static constexpr int RSSI_OUT_POS = 4;
    static constexpr int RSSI_RAW_POS = 6;
    static constexpr int RSSI_SEG_POS = 8;
    static constexpr int GAIN_POS = 10;
    // Event bytes before the data: indicator, code, length, count, opcode, status.
    static constexpr int EVENT_HEAD_LEN = 7;
};
