#include "hid_access/port_path.h"

#include <libudev.h>

#include <mutex>
#include <utility>

namespace {

std::mutex resolver_mutex;
PortPathResolver resolver;  // empty: udev

// The parent USB device's sysname is its port chain. A fresh udev context per call: libudev
// objects are not to be shared between threads, and callers come from several workers.
QString udevPortPathOf(const QByteArray& hid_path) {
    const QByteArray sysname = hidrawSysnameOf(hid_path);
    if (sysname.isEmpty()) {
        return QString();
    }
    udev* context = udev_new();
    if (context == nullptr) {
        return QString();
    }
    QString port_path;
    if (udev_device* hidraw =
            udev_device_new_from_subsystem_sysname(context, "hidraw", sysname.constData())) {
        // The parent belongs to its child: it is released with it.
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device")) {
            if (const char* name = udev_device_get_sysname(usb)) {
                port_path = QString::fromUtf8(name);
            }
        }
        udev_device_unref(hidraw);
    }
    udev_unref(context);
    return port_path;
}

}  // namespace

QByteArray hidrawSysnameOf(const QByteArray& hid_path) {
    static const QByteArray DEV_PREFIX("/dev/");
    static const QByteArray HIDRAW("hidraw");
    if (!hid_path.startsWith(DEV_PREFIX)) {
        return QByteArray();
    }
    const QByteArray sysname = hid_path.mid(DEV_PREFIX.size());
    if (!sysname.startsWith(HIDRAW) || sysname.size() == HIDRAW.size()) {
        return QByteArray();
    }
    // "hidraw" and digits only: no '/', no "..", no NUL can reach the lookup.
    for (int i = HIDRAW.size(); i < sysname.size(); ++i) {
        if (sysname[i] < '0' || sysname[i] > '9') {
            return QByteArray();
        }
    }
    return sysname;
}

QString portPathOf(const QByteArray& hid_path) {
    PortPathResolver installed;
    {
        std::lock_guard lk(resolver_mutex);
        installed = resolver;
    }
    // Called outside the lock: a resolver may take its own locks (the bench's).
    return installed ? installed(hid_path) : udevPortPathOf(hid_path);
}

void setPortPathResolver(PortPathResolver replacement) {
    std::lock_guard lk(resolver_mutex);
    resolver = std::move(replacement);
}
