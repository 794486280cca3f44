#pragma once

#include <atomic>
#include <thread>

// Watches the system's hidraw devices through a libudev monitor and reports every addition or
// removal to DeviceEvents. Runs on a thread of its own; stop() (or the destructor) ends it at
// once. Without udev (a container, a build host) start() fails and the waiters keep polling.
class UdevHotplugMonitor {
public:
    UdevHotplugMonitor() = default;
    ~UdevHotplugMonitor();
    UdevHotplugMonitor(const UdevHotplugMonitor&) = delete;
    UdevHotplugMonitor& operator=(const UdevHotplugMonitor&) = delete;

    bool start();
    void stop();
    bool isRunning() const { return thread.joinable(); }

private:
    void run(struct udev_monitor* monitor);

    struct udev* context = nullptr;
    int stop_fd = -1;
    std::thread thread;
};
