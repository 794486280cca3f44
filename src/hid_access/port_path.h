#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Where an adapter sits on the station. /dev/hidrawN changes with every replug; the USB port
// chain of the adapter's device ("1-2.3") stays with the socket, so a slot is named by it.

// The physical place of an adapter: the USB port chain of its device ("1-2.3"); empty when unknown.
QString portPathOf(const QByteArray& hid_path);
using PortPathResolver = std::function<QString(const QByteArray& hid_path)>;
// Replaces how port paths are found (the simulated bench installs its own); empty: the system's (udev).
void setPortPathResolver(PortPathResolver resolver);

// The hidraw sysname ("hidraw3") of a path "/dev/hidraw3"; empty for any other path. Only this
// reaches udev's lookup, so no outside text can name another sysfs entry.
QByteArray hidrawSysnameOf(const QByteArray& hid_path);
