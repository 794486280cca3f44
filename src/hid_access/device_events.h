#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// News that a HID device was added or removed, for whoever waits for adapters: the automatic
// mode enumerates at once instead of at its next poll. The sources are the system's hotplug
// monitor in the program and the simulated bench in tests and the demo; without a source the
// waiters fall back to their poll.
class DeviceEvents {
public:
    static DeviceEvents& instance();

    // Any thread.
    void notify();
    // The number of changes so far; read it before enumerating, wait with it after.
    uint64_t generation() const;
    // Waits until a change after `seen` or until `wait_ms` has passed; true on a change.
    bool waitForChange(uint64_t seen, int wait_ms);

private:
    DeviceEvents() = default;
    mutable std::mutex mutex;
    std::condition_variable changed;
    uint64_t changes = 0;
};
