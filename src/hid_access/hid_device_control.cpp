#include "hid_device_control.h"

#include <hidapi/hidapi.h>

#include <QSet>
#include <algorithm>
#include <chrono>

namespace {

// hid_init is not thread-safe, so it runs once before the first control exists. hid_exit is
// never called: other controls (and tests) may still be using the library.
void initHidOnce() {
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

// The last part of a device path: "/dev/hidraw3" gives "hidraw3". Stable while the adapter
// stays plugged, and short enough for a combo box.
QString shortPath(const QByteArray& path) {
    const QString p = QString::fromLocal8Bit(path);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 && slash + 1 < p.size() ? p.mid(slash + 1) : p;
}

}  // namespace

// ------------------------------------------------------------------ enumeration

bool HidDeviceListCtrl::setHidDeviceId(int vid, int pid, const QString& filter) {
    if (vid < 0 || vid > 0xFFFF || pid < 0 || pid > 0xFFFF) {
        return false;
    }
    std::lock_guard lk(mutex);
    vendor_id = static_cast<uint16_t>(vid);
    product_id = static_cast<uint16_t>(pid);
    path_filter = filter;
    return true;
}

QString HidDeviceListCtrl::identityText(uint16_t vid, uint16_t pid, int interface_number) {
    QString id = QStringLiteral("VID_%1&PID_%2")
                     .arg(vid, 4, 16, QLatin1Char('0'))
                     .arg(pid, 4, 16, QLatin1Char('0'))
                     .toUpper();
    if (interface_number >= 0) {
        id += QStringLiteral("&MI_%1").arg(interface_number, 2, 16, QLatin1Char('0')).toUpper();
    }
    return id;
}

bool HidDeviceListCtrl::filterMatches(const QString& filter, const QByteArray& path,
                                      const QString& identity) {
    if (filter.isEmpty()) {
        return true;
    }
    return QString::fromLocal8Bit(path).contains(filter, Qt::CaseInsensitive) ||
           identity.contains(filter, Qt::CaseInsensitive);
}

int HidDeviceListCtrl::findDevice() {
    uint16_t vid = 0;
    uint16_t pid = 0;
    QString filter;
    {
        std::lock_guard lk(mutex);
        vid = vendor_id;
        pid = product_id;
        filter = path_filter;
    }

    std::vector<HidDeviceEntry> found;
    hid_device_info* list = hid_enumerate(vid, pid);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        // hidapi reads 0 as "any"; the tool means the id itself.
        if (d->vendor_id != vid || d->product_id != pid || d->path == nullptr) {
            continue;
        }
        HidDeviceEntry e;
        e.path = QByteArray(d->path);
        e.vendor_id = d->vendor_id;
        e.product_id = d->product_id;
        e.interface_number = d->interface_number;
        const QString identity = identityText(e.vendor_id, e.product_id, e.interface_number);
        if (!filterMatches(filter, e.path, identity)) {
            continue;
        }
        QString product =
            d->product_string != nullptr ? QString::fromWCharArray(d->product_string) : QString();
        if (product.trimmed().isEmpty()) {
            product = identity;
        }
        e.name = QStringLiteral("%1 (%2)").arg(product.trimmed(), shortPath(e.path));
        found.push_back(std::move(e));
    }
    hid_free_enumeration(list);

    // Two interfaces with the same product and last path part get the whole path instead,
    // so every name of one enumeration is unique and still depends only on the device.
    QSet<QString> seen;
    QSet<QString> doubled;
    for (const auto& e : found) {
        if (seen.contains(e.name)) {
            doubled.insert(e.name);
        }
        seen.insert(e.name);
    }
    for (auto& e : found) {
        if (doubled.contains(e.name)) {
            e.name = e.name.left(e.name.lastIndexOf(QLatin1String(" ("))) +
                     QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(e.path));
        }
    }

    std::lock_guard lk(mutex);
    devices = std::move(found);
    return static_cast<int>(devices.size());
}

int HidDeviceListCtrl::getFindDeviceNum() const {
    std::lock_guard lk(mutex);
    return static_cast<int>(devices.size());
}

QString HidDeviceListCtrl::getIndexDeviceName(int idx) const {
    std::lock_guard lk(mutex);
    return idx >= 0 && idx < static_cast<int>(devices.size()) ? devices[idx].name : QString();
}

QByteArray HidDeviceListCtrl::getIndexDevicePath(int idx) const {
    std::lock_guard lk(mutex);
    return idx >= 0 && idx < static_cast<int>(devices.size()) ? devices[idx].path : QByteArray();
}

int HidDeviceListCtrl::getNameDeviceIndex(const QString& name) const {
    std::lock_guard lk(mutex);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QStringList HidDeviceListCtrl::getDeviceNames() const {
    std::lock_guard lk(mutex);
    QStringList names;
    for (const auto& e : devices) {
        names << e.name;
    }
    return names;
}

// ------------------------------------------------------------------ open device

HidDeviceDevCtrl::~HidDeviceDevCtrl() {
    close_device();
}

void HidDeviceDevCtrl::closeLocked() {
    if (handle != nullptr) {
        hid_close(handle);
        handle = nullptr;
    }
    path.clear();
    ++generation;
}

bool HidDeviceDevCtrl::open(const QByteArray& dev_path) {
    ++closers;  // a read in another thread lets go of the mutex at its next slice
    std::lock_guard lk(mutex);
    --closers;
    closeLocked();
    if (dev_path.isEmpty()) {
        return false;
    }
    handle = hid_open_path(dev_path.constData());
    if (handle == nullptr) {
        return false;
    }
    path = dev_path;
    return true;
}

void HidDeviceDevCtrl::close_device() {
    ++closers;
    std::lock_guard lk(mutex);
    --closers;
    closeLocked();
}

bool HidDeviceDevCtrl::isOpen() const {
    std::lock_guard lk(mutex);
    return handle != nullptr;
}

QByteArray HidDeviceDevCtrl::openPath() const {
    std::lock_guard lk(mutex);
    return path;
}

bool HidDeviceDevCtrl::send(const HidFrame& frame) {
    if (frame.isEmpty() || frame.size() > HID_REPORT_LEN_BYTES) {
        return false;
    }
    HidFrame report(frame);
    report.append(QByteArray(HID_REPORT_LEN_BYTES - frame.size(), '\0'));
    std::lock_guard lk(mutex);
    if (handle == nullptr) {
        return false;
    }
    // hidraw reports the whole report as written; anything short of the frame is a failure.
    const int written = hid_write(handle, reinterpret_cast<const unsigned char*>(report.constData()),
                                  static_cast<size_t>(report.size()));
    return written >= static_cast<int>(frame.size());
}

std::pair<int, HidFrame> HidDeviceDevCtrl::read(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    const uint64_t started_on = generation.load();
    HidFrame buf(HID_REPORT_LEN_BYTES, '\0');
    for (;;) {
        if (closers.load() > 0) {
            return {0, {}};
        }
        // Rounded up, so a read never ends before its whole wait has passed.
        const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int slice_ms = static_cast<int>(std::clamp<long long>(left_ms, 0, HID_READ_SLICE_MS));
        int got = 0;
        {
            std::lock_guard lk(mutex);
            if (handle == nullptr || generation.load() != started_on) {
                return {0, {}};
            }
            got = hid_read_timeout(handle, reinterpret_cast<unsigned char*>(buf.data()),
                                   static_cast<size_t>(buf.size()), slice_ms);
        }
        if (got > 0) {
            buf.resize(got);
            return {got, buf};
        }
        if (got < 0 || Clock::now() >= deadline) {
            return {0, {}};  // gone, or the wait is over
        }
    }
}

// ------------------------------------------------------------------ the layer

HidDeviceControl::HidDeviceControl() {
    initHidOnce();
}

QStringList HidDeviceControl::findUsbDevice() {
    list_ctrl.findDevice();
    return list_ctrl.getDeviceNames();
}

void HidDeviceControl::setSelectIndexDevice(int idx) {
    select_index = idx;
}

int HidDeviceControl::getSelectIndexDevice() const {
    return select_index;
}

bool HidDeviceControl::open_index_device(int idx) {
    const QByteArray dev_path = list_ctrl.getIndexDevicePath(idx);
    if (dev_path.isEmpty()) {
        dev_ctrl.close_device();  // the caller relies on the earlier device being released
        return false;
    }
    return dev_ctrl.open(dev_path);
}

void HidDeviceControl::close_device() {
    dev_ctrl.close_device();
}

bool HidDeviceControl::send(const HidFrame& frame) {
    return dev_ctrl.send(frame);
}

std::pair<int, HidFrame> HidDeviceControl::read(int timeout_ms) {
    return dev_ctrl.read(timeout_ms);
}
