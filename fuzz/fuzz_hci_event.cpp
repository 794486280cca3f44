// HCI events from the chip: an accepted Command Complete is the documented event to the byte,
// and the values read from it (received count, RSSI) are the bytes at their documented places.
#include "fuzz_check.h"
#include "rf_test/protocol/device_command.h"
#include "rf_test/protocol/hci_debug_read_rssi.h"
#include "rf_test/protocol/hci_le_end.h"
#include "rf_test/protocol/hci_reset.h"

namespace {

// Command Complete heads as documented: indicator, event code, length, packet count, opcode, status.
const QByteArray LE_END_HEAD("\x04\x0E\x06\x01\x1F\x20\x00", 7);
constexpr int LE_END_EVENT_LEN = 9;
const QByteArray READ_RSSI_HEAD("\x04\x0E\x0B\x01\xCA\xFF\x00", 7);
constexpr int READ_RSSI_EVENT_LEN = 14;
const QByteArray RESET_EVENT("\x04\x0E\x04\x01\x03\x0C\x00", 7);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray event(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const auto [end_ok, count] = HciLeEnd().checkCmdReport(event);
    if (end_ok) {
        FUZZ_CHECK(event.size() == LE_END_EVENT_LEN && event.startsWith(LE_END_HEAD));
        FUZZ_CHECK(count == readU16Le(event, LE_END_HEAD.size()));
    } else {
        FUZZ_CHECK(count == 0);
    }

    HciDebugReadRssi rssi;
    if (rssi.checkCmdReport(event)) {
        FUZZ_CHECK(event.size() == READ_RSSI_EVENT_LEN && event.startsWith(READ_RSSI_HEAD));
        FUZZ_CHECK(rssi.getRssiOut() == readU16Le(event, READ_RSSI_HEAD.size()));
        FUZZ_CHECK(rssi.getRssiRaw() == readU16Le(event, READ_RSSI_HEAD.size() + 2));
        FUZZ_CHECK(rssi.getReportRssiOutStr().startsWith(QStringLiteral("RSSI OUT: ")));
    }

    FUZZ_CHECK(HciResetCommand().checkCmdReport(event) == (event == RESET_EVENT));
    return 0;
}
