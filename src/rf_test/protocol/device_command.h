#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <utility>

#include "hid_access/frame_routing.h"

// Every frame, packet and reply is a QByteArray: the HID layer and the log panes use the same
// type, so bytes pass through without conversion. Read byte values through byteAt(), never
// through QByteArray::at() directly, because char is signed.

// The adapter answers every request with one reply within this wait.
inline constexpr int CMD_RPT_TIMEOUT_MS = 100;

// Unsigned value of the byte at `idx`; the caller has checked the length.
inline quint8 byteAt(const QByteArray& data, int idx) {
    return static_cast<quint8>(data.at(idx));
}

inline quint16 readU16Le(const QByteArray& data, int idx) {
    return static_cast<quint16>(byteAt(data, idx) | (byteAt(data, idx + 1) << 8));
}

inline quint32 readU32Le(const QByteArray& data, int idx) {
    return static_cast<quint32>(readU16Le(data, idx)) |
           (static_cast<quint32>(readU16Le(data, idx + 2)) << 16);
}

inline void appendU16Le(QByteArray& data, quint16 value) {
    data.append(static_cast<char>(value & 0xFF));
    data.append(static_cast<char>(value >> 8));
}

// The four firmware version fields (8, 8, 16 and 32 bits wide); empty when not obtained.
using DeviceVersion = QVector<quint32>;

// Requests and reply checks of the adapter's identification queries, and the wrapping of HCI
// packets into vendor frames. Holds no state.
class DeviceCommand {
public:
    static constexpr int VERSION_FIELD_NUM = 4;
    static constexpr int MAC_LEN = 6;
    static constexpr int VERSION_RPT_MIN_LEN = 11;
    static constexpr int MAC_RPT_MIN_LEN = FRAME_HEAD_LEN + MAC_LEN;

    static QByteArray getDeviceVersionCmd();
    // (ok, the four version fields); (false, four zeros) on a short or foreign reply.
    static std::pair<bool, DeviceVersion> checkDeviceVersionReport(const QByteArray& rpt);

    static QByteArray getDeviceMacCmd();
    // (ok, six address bytes in received order); (false, six zeros) on failure.
    static std::pair<bool, QByteArray> checkDeviceMacReport(const QByteArray& rpt);

    static QByteArray getReplyPairMacCmd();
    static std::pair<bool, QByteArray> checkReplyPairMacReport(const QByteArray& rpt);

    // "01-02-0003-00000004"; empty unless there are exactly four fields.
    static QString getVersionStr(const DeviceVersion& version);
    // Each byte as two upper-case hex digits and a space, so the text ends with a space.
    static QString getMacStr(const QByteArray& mac);

    // 0x0A 0x30 + the complete HCI command packet; the packet's own length byte delimits it.
    static QByteArray buildPackData(const QByteArray& data);
    // The `length` event bytes after the frame header, or empty when the reply is not an HCI
    // frame or too short. Bytes after the event are ignored.
    static QByteArray checkGetPackData(const QByteArray& data, int length);

private:
    static std::pair<bool, QByteArray> checkMacReport(const QByteArray& rpt, const QByteArray& cmd);
};
