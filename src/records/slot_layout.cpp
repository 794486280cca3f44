/*
 * Finds and adds test places by a linear search on the port path; a new port is added only when
 * non-empty and below SLOTS_MAX.
 */
#include "records/slot_layout.h"

int SlotLayout::indexOfPort(const QString& port) const {
    for (int i = 0; i < places.size(); ++i) {
        if (places[i].port == port) {
            return i;
        }
    }
    return -1;
}

int SlotLayout::learn(const QString& port) {
    const int known = indexOfPort(port);
    if (known >= 0 || port.isEmpty()) {
        return known;
    }
    if (places.size() >= SLOTS_MAX) {
        return -1;
    }
    places.append({QString(), port});
    return places.size() - 1;
}
