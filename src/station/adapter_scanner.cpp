/*
 * Watches for adapters on its own thread, which the constructor starts and the destructor stops
 * and joins. run() rescans after a device event or the poll interval and calls report, on that
 * thread, when the list differs from the last.
 */
#include "station/adapter_scanner.h"

#include "hid_access/device_events.h"
#include "hid_access/port_path.h"

namespace {

// A scan without a hotplug event, for systems that report none.
constexpr int SCAN_POLL_MS = 100;

}  // namespace

AdapterScanner::AdapterScanner(int vid, int pid, const QString& filter, Report report_)
    : report(std::move(report_)) {
    list.setHidDeviceId(vid, pid, filter);
    thread = std::thread([this] { run(); });
}

AdapterScanner::~AdapterScanner() {
    stopping = true;
    DeviceEvents::instance().notify();
    thread.join();
}

QVector<PlacedAdapter> AdapterScanner::scan() {
    QVector<PlacedAdapter> found;
    const int count = list.findDevice();
    for (int i = 0; i < count; ++i) {
        const QByteArray path = list.getIndexDevicePath(i);
        const QString port = portPathOf(path);
        found.append({path, port.isEmpty() ? QString::fromLocal8Bit(path) : port});
    }
    return found;
}

void AdapterScanner::run() {
    DeviceEvents& events = DeviceEvents::instance();
    QVector<PlacedAdapter> last;
    bool first = true;
    while (!stopping) {
        // Read before the scan, so that a change arriving during it still counts as new for the
        // wait below.
        const uint64_t generation = events.generation();
        QVector<PlacedAdapter> now = scan();
        // An empty first scan equals the initial list; the flag gets it reported anyway.
        if (first || now != last) {
            first = false;
            last = now;
            report(now);
        }
        events.waitForChange(generation, SCAN_POLL_MS);
    }
}
