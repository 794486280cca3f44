/*
 * Builds the request frames for the adapter and takes the payload out of its replies. Each request
 * starts with a head byte and a channel byte, and a reply is accepted only if it is long enough
 * and starts with the same bytes as its request. Failed checks return zeros or an empty array, so
 * callers of the identification checks must look at the flag.
 */
#include "rf_test/protocol/device_command.h"

namespace {

QByteArray frameHeader(quint8 channel) {
    QByteArray frame;
    frame.append(static_cast<char>(FRAME_HEAD));
    frame.append(static_cast<char>(channel));
    return frame;
}

}  // namespace

QByteArray DeviceCommand::getDeviceVersionCmd() {
    QByteArray cmd = frameHeader(FRAME_CH_VERSION);
    // This third byte is part of the prefix that the reply must repeat, so the version fields
    // start at offset 3.
    cmd.append('\x01');
    return cmd;
}

std::pair<bool, DeviceVersion> DeviceCommand::checkDeviceVersionReport(const QByteArray& rpt) {
    const QByteArray cmd = getDeviceVersionCmd();
    if (rpt.size() < VERSION_RPT_MIN_LEN || !rpt.startsWith(cmd)) {
        return {false, DeviceVersion(VERSION_FIELD_NUM, 0)};
    }
    // The fields take 1, 1, 2 and 4 bytes from offset 3, ending at offset 10, hence the minimum of
    // 11. Bytes 01 02 03 00 04 00 00 00 give 1, 2, 3 and 4.
    return {true, DeviceVersion{byteAt(rpt, 3), byteAt(rpt, 4), readU16Le(rpt, 5), readU32Le(rpt, 7)}};
}

QByteArray DeviceCommand::getDeviceMacCmd() {
    return frameHeader(FRAME_CH_MAC);
}

std::pair<bool, QByteArray> DeviceCommand::checkDeviceMacReport(const QByteArray& rpt) {
    return checkMacReport(rpt, getDeviceMacCmd());
}

QByteArray DeviceCommand::getReplyPairMacCmd() {
    return frameHeader(FRAME_CH_PAIR_MAC);
}

std::pair<bool, QByteArray> DeviceCommand::checkReplyPairMacReport(const QByteArray& rpt) {
    return checkMacReport(rpt, getReplyPairMacCmd());
}

std::pair<bool, QByteArray> DeviceCommand::checkMacReport(const QByteArray& rpt, const QByteArray& cmd) {
    if (rpt.size() < MAC_RPT_MIN_LEN || !rpt.startsWith(cmd)) {
        return {false, QByteArray(MAC_LEN, '\0')};
    }
    // The MAC requests are a bare header, so the address follows it directly.
    return {true, rpt.mid(FRAME_HEAD_LEN, MAC_LEN)};
}

QString DeviceCommand::getVersionStr(const DeviceVersion& version) {
    // Guards the four index reads below, as a version that was not obtained is empty.
    if (version.size() != VERSION_FIELD_NUM) {
        return QString();
    }
    return QString::asprintf("%.2X-%.2X-%.4X-%.8X", version[0], version[1], version[2], version[3]);
}

QString DeviceCommand::getMacStr(const QByteArray& mac) {
    QString text;
    for (int i = 0; i < mac.size(); ++i) {
        text += QString::asprintf("%.2X ", byteAt(mac, i));
    }
    return text;
}

QByteArray DeviceCommand::buildPackData(const QByteArray& data) {
    return frameHeader(FRAME_CH_HCI) + data;
}

QByteArray DeviceCommand::checkGetPackData(const QByteArray& data, int length) {
    // The length is tested first, so zero or a negative value gives an empty result whatever the
    // data.
    if (length <= 0 || data.size() < length + FRAME_HEAD_LEN || !data.startsWith(frameHeader(FRAME_CH_HCI))) {
        return QByteArray();
    }
    return data.mid(FRAME_HEAD_LEN, length);
}
