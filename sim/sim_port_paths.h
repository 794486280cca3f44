#pragma once

// The bench's places as the port paths of the program on it. Only for programs that link both
// the core and the bench.

#include "hid_access/port_path.h"
#include "sim_bench.h"

inline void installSimPortPaths() {
    setPortPathResolver([](const QByteArray& hid_path) {
        return QString::fromStdString(sim::Bench::instance().portPathOf(hid_path.toStdString()));
    });
}
