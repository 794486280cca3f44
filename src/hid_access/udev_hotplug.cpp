/*
 * Turns udev's hidraw events into DeviceEvents notifications on a background thread. start builds
 * the monitor and an eventfd, then hands the monitor to run, which sleeps in poll on both; stop
 * writes to the eventfd to wake it, joins, and only then frees what the thread was using.
 */
#include "hid_access/udev_hotplug.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "hid_access/device_events.h"

UdevHotplugMonitor::~UdevHotplugMonitor() {
    stop();
}

bool UdevHotplugMonitor::start() {
    if (isRunning()) {
        return true;
    }
    context = udev_new();
    if (context == nullptr) {
        return false;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor != nullptr) {
            udev_monitor_unref(monitor);
        }
        udev_unref(context);
        context = nullptr;
        return false;
    }
    stop_fd = eventfd(0, EFD_CLOEXEC);
    if (stop_fd < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        context = nullptr;
        return false;
    }
    // From here run owns the monitor and releases it as it ends; the failure paths above release
    // it themselves because no thread exists yet.
    thread = std::thread([this, monitor] { run(monitor); });
    return true;
}

void UdevHotplugMonitor::stop() {
    if (!isRunning()) {
        return;
    }
    const uint64_t one = 1;
    if (write(stop_fd, &one, sizeof(one)) < 0) {
        // Cannot happen to a fresh eventfd; the join below would wait for the next event.
    }
    // Joined first, because the thread still polls stop_fd and its monitor was made from context.
    thread.join();
    close(stop_fd);
    stop_fd = -1;
    udev_unref(context);
    context = nullptr;
}

void UdevHotplugMonitor::run(udev_monitor* monitor) {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            continue;  // a signal; the stop descriptor still ends the loop
        }
        if ((fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            udev_device* device = udev_monitor_receive_device(monitor);
            if (device != nullptr) {
                udev_device_unref(device);
                // The device's action is not read, so a change event notifies just as an addition
                // does.
                DeviceEvents::instance().notify();
            }
        }
    }
    udev_monitor_unref(monitor);
}
