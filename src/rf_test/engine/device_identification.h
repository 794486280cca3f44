#pragma once

#include <QByteArray>
#include <QVariantList>

#include "rf_test/protocol/device_command.h"

class HidDeviceControl;

// What the identification of an adapter brought back. A value that was not obtained is
// empty, so a failure after the version query still carries the version.
struct DeviceInfo {
    bool ok = false;
    DeviceVersion version;
    QByteArray mac;
    QByteArray pair_mac;

    // The form the page's device_version_view signal carries: (version fields, MAC, paired MAC).
    QVariantList toViewDatas() const;
};

// The identification queries (version, MAC, paired MAC) on the open adapter, as one sequence
// of the adapter's owner; stops at the first query that fails. Any thread; touches no widget.
DeviceInfo identifyDevice(HidDeviceControl& usb);
