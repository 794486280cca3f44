// The adapter's identification replies and the unwrapping of HCI events from vendor frames:
// whatever comes back, an accepted reply has the documented header and length, and the values
// taken from it are the bytes at their documented places.
#include "fuzz_check.h"
#include "rf_test/protocol/device_command.h"

namespace {

bool hasHeader(const QByteArray& rpt, quint8 channel) {
    return rpt.size() >= FRAME_HEAD_LEN && byteAt(rpt, 0) == FRAME_HEAD && byteAt(rpt, 1) == channel;
}

void checkMac(const std::pair<bool, QByteArray>& result, const QByteArray& rpt, quint8 channel) {
    FUZZ_CHECK(result.second.size() == DeviceCommand::MAC_LEN);
    if (result.first) {
        FUZZ_CHECK(hasHeader(rpt, channel));
        FUZZ_CHECK(rpt.size() >= DeviceCommand::MAC_RPT_MIN_LEN);
        FUZZ_CHECK(result.second == rpt.mid(FRAME_HEAD_LEN, DeviceCommand::MAC_LEN));
        FUZZ_CHECK(DeviceCommand::getMacStr(result.second).size() == 3 * DeviceCommand::MAC_LEN);
    } else {
        FUZZ_CHECK(result.second == QByteArray(DeviceCommand::MAC_LEN, '\0'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray rpt(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const auto [version_ok, version] = DeviceCommand::checkDeviceVersionReport(rpt);
    FUZZ_CHECK(version.size() == DeviceCommand::VERSION_FIELD_NUM);
    if (version_ok) {
        FUZZ_CHECK(rpt.startsWith(DeviceCommand::getDeviceVersionCmd()) && hasHeader(rpt, FRAME_CH_VERSION));
        FUZZ_CHECK(rpt.size() >= DeviceCommand::VERSION_RPT_MIN_LEN);
        FUZZ_CHECK(version[0] == byteAt(rpt, 3) && version[1] == byteAt(rpt, 4));
        FUZZ_CHECK(version[2] == readU16Le(rpt, 5) && version[3] == readU32Le(rpt, 7));
        FUZZ_CHECK(DeviceCommand::getVersionStr(version).size() == 19);
    } else {
        FUZZ_CHECK(version == DeviceVersion(DeviceCommand::VERSION_FIELD_NUM, 0));
    }
    checkMac(DeviceCommand::checkDeviceMacReport(rpt), rpt, FRAME_CH_MAC);
    checkMac(DeviceCommand::checkReplyPairMacReport(rpt), rpt, FRAME_CH_PAIR_MAC);

    // The wanted event length comes from the first byte, so short, exact and long asks all occur.
    const int length = size > 0 ? static_cast<int>(data[0]) - 8 : 0;
    const QByteArray event = DeviceCommand::checkGetPackData(rpt, length);
    if (!event.isEmpty()) {
        FUZZ_CHECK(hasHeader(rpt, FRAME_CH_HCI));
        FUZZ_CHECK(event.size() == length);
        FUZZ_CHECK(event == rpt.mid(FRAME_HEAD_LEN, length));
    }
    return 0;
}
