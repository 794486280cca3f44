/*
 * Counts changes under a mutex, so one that falls between generation() and waitForChange() is not
 * missed: with `seen` 4 and the count already 5, the wait returns true at once.
 */
#include "hid_access/device_events.h"

#include <chrono>

DeviceEvents& DeviceEvents::instance() {
    static DeviceEvents events;
    return events;
}

void DeviceEvents::notify() {
    {
        std::lock_guard lk(mutex);
        ++changes;
    }
    changed.notify_all();
}

uint64_t DeviceEvents::generation() const {
    std::lock_guard lk(mutex);
    return changes;
}

bool DeviceEvents::waitForChange(uint64_t seen, int wait_ms) {
    std::unique_lock lk(mutex);
    return changed.wait_for(lk, std::chrono::milliseconds(wait_ms), [&] { return changes != seen; });
}
