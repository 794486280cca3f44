#pragma once

#include <QString>
#include <array>
#include <deque>

#include "rf_test/engine/test_log.h"

// One slot's test log as the station view keeps it while another slot is shown: the entries of
// its two panes, as the page's panes take them (coloured HTML). Holds the slot's last unit only.
class SlotLog {
public:
    // Entries kept per pane. A unit that logs more (a long sweep with every frame shown) keeps its
    // latest ones: 32 slots must not grow the memory without bound, and the end of a log is what
    // tells why a unit failed.
    static constexpr int ENTRIES_MAX = 20000;

    void append(LogPane pane, const QString& html);
    // Before every entry: what the log is of, known only once the unit has identified itself.
    void prepend(LogPane pane, const QString& html);
    void clear();
    const std::deque<QString>& entries(LogPane pane) const { return panes[index(pane)]; }

private:
    static size_t index(LogPane pane) { return pane == LogPane::TestInfo ? 0 : 1; }

    std::array<std::deque<QString>, 2> panes;
};
