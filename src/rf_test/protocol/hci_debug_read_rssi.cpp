/*
 * Checks the RSSI reply by its length and head, stores its data in the expected event, and decodes
 * the readings from there. The getters therefore show the last accepted reply, or the
 * constructor's values before one arrives.
 */
#include "rf_test/protocol/hci_debug_read_rssi.h"

#include "rf_test/protocol/device_command.h"

namespace {

// Raw 16384 stands for 0 dBm and four raw steps make 1 dBm, so 16144 gives -60 dBm.
constexpr int RSSI_OUT_ZERO = 16384;
constexpr double RSSI_OUT_PER_DBM = 4.0;

}  // namespace

HciDebugReadRssi::HciDebugReadRssi() {
    // RSSI OUT 0x0000, RSSI RAW 0x00D9, RSSI SEG 0x3E40, gain 0x06 until the first reply.
    setCommandOpCode(BT_OGF_VS, OCF, QByteArray("\x00\x00\xD9\x00\x40\x3E\x06", 7));
}

bool HciDebugReadRssi::checkCmdReport(const QByteArray& rx_data) {
    const QByteArray expected = report_data.getCommandData();
    if (rx_data.size() != expected.size() || !rx_data.startsWith(expected.left(EVENT_HEAD_LEN))) {
        return false;
    }
    // Dropping the three event header bytes leaves 11 parameters, which the position constants
    // index. The compared head stays the same, so later replies can still match.
    report_data.setParameter(rx_data.mid(HciEventPacket::HEAD_LEN));
    return true;
}

int HciDebugReadRssi::getRssiOut() const {
    return readU16Le(report_data.getParameter(), RSSI_OUT_POS);
}

int HciDebugReadRssi::getRssiRaw() const {
    return readU16Le(report_data.getParameter(), RSSI_RAW_POS);
}

int HciDebugReadRssi::getRssiSeg() const {
    return readU16Le(report_data.getParameter(), RSSI_SEG_POS);
}

int HciDebugReadRssi::getGain() const {
    return byteAt(report_data.getParameter(), GAIN_POS);
}

QString HciDebugReadRssi::getReportRssiOutStr() const {
    const std::optional<double> dbm = getRssiOutDbm();
    if (!dbm) {
        return QStringLiteral("RSSI OUT: ") + QString::asprintf("default value 0x%.4X", getRssiOut());
    }
    return QStringLiteral("RSSI OUT: ") + QString::asprintf("%.2f dBm", *dbm);
}

std::optional<double> HciDebugReadRssi::getRssiOutDbm() const {
    const int rssi_out = getRssiOut();
    // Tested before the conversion, which would turn 0x0248 (584) into -3950 dBm.
    if (rssi_out == RSSI_OUT_DEFAULT) {
        return std::nullopt;
    }
    return (rssi_out - RSSI_OUT_ZERO) / RSSI_OUT_PER_DBM;
}
