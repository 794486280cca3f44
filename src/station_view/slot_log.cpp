/*
 * Adds HTML entries to either end of a pane's queue and, past ENTRIES_MAX, drops one from the
 * opposite end.
 */
#include "station_view/slot_log.h"

void SlotLog::append(LogPane pane, const QString& html) {
    std::deque<QString>& entries = panes[index(pane)];
    entries.push_back(html);
    if (entries.size() > size_t(ENTRIES_MAX)) {
        entries.pop_front();
    }
}

void SlotLog::prepend(LogPane pane, const QString& html) {
    std::deque<QString>& entries = panes[index(pane)];
    entries.push_front(html);
    // A full pane loses its newest entry here.
    if (entries.size() > size_t(ENTRIES_MAX)) {
        entries.pop_back();
    }
}

void SlotLog::clear() {
    for (std::deque<QString>& entries : panes) {
        entries.clear();
    }
}
