#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <thread>

#include "hid_access/hid_device_control.h"

// An adapter found by a scan, with the place it is plugged into.
struct PlacedAdapter {
    QByteArray path;  // the HID path an adapter is opened by
    QString port;     // its USB port path; the HID path when the system does not tell

    bool operator==(const PlacedAdapter& other) const { return path == other.path && port == other.port; }
};

// Looks for the matching adapters on a thread of its own, when the system reports a device added
// or removed and at least every poll period, and reports what it found whenever that changed.
// Enumeration and the port lookups can take milliseconds, which a window's thread must not wait.
class AdapterScanner {
public:
    using Report = std::function<void(const QVector<PlacedAdapter>& adapters)>;

    // `report` runs on the scanner's thread.
    AdapterScanner(int vid, int pid, const QString& filter, Report report);
    // Stops within one poll period.
    ~AdapterScanner();
    AdapterScanner(const AdapterScanner&) = delete;
    AdapterScanner& operator=(const AdapterScanner&) = delete;

private:
    void run();
    QVector<PlacedAdapter> scan();

    HidDeviceListCtrl list;
    Report report;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
