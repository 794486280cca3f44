/*
 * Asks the adapter for its version, MAC and paired MAC in turn and gathers the answers in a
 * DeviceInfo. One helper turns a missing or refused reply into an empty value, and that emptiness
 * ends the sequence early.
 */
#include "rf_test/engine/device_identification.h"

#include "hid_access/hid_device_control.h"

namespace {

// One request and its reply; an empty result is a failed send, no reply or a failed check.
template <typename Check>
auto query(HidDeviceControl& usb, const QByteArray& request, Check check) -> decltype(check(QByteArray())) {
    const HidDeviceControl::Exchange ex = usb.exchange(request, CMD_RPT_TIMEOUT_MS);
    if (ex.reply.isEmpty()) {
        return {};
    }
    return check(ex.reply);
}

}  // namespace

QVariantList DeviceInfo::toViewDatas() const {
    QVariantList fields;
    for (const quint32 field : version) {
        fields << field;
    }
    // The version list is wrapped so it stays one element; the result has three entries even when
    // a value is empty.
    return {QVariant(fields), mac, pair_mac};
}

DeviceInfo identifyDevice(HidDeviceControl& usb) {
    DeviceInfo info;
    // Kept until the function returns, so the queries share one hold; without it nothing is sent
    // and ok stays false.
    const SequenceGate::Hold sequence(usb.gate(), SEQUENCE_WAIT_MS);
    if (!sequence.held()) {
        return info;
    }
    info.version = query(usb, DeviceCommand::getDeviceVersionCmd(), [](const QByteArray& reply) {
        const auto [ok, version] = DeviceCommand::checkDeviceVersionReport(reply);
        return ok ? version : DeviceVersion();
    });
    if (info.version.isEmpty()) {
        return info;
    }
    info.mac = query(usb, DeviceCommand::getDeviceMacCmd(), [](const QByteArray& reply) {
        const auto [ok, mac] = DeviceCommand::checkDeviceMacReport(reply);
        return ok ? mac : QByteArray();
    });
    if (info.mac.isEmpty()) {
        return info;
    }
    info.pair_mac = query(usb, DeviceCommand::getReplyPairMacCmd(), [](const QByteArray& reply) {
        const auto [ok, mac] = DeviceCommand::checkReplyPairMacReport(reply);
        return ok ? mac : QByteArray();
    });
    // Reached only with a version and a MAC, so ok means all three values arrived.
    info.ok = !info.pair_mac.isEmpty();
    return info;
}
