// What a station of many slots gains over one: the same plan (a counted Bluetooth TX of 1000
// packets, a 1 s Bluetooth RX with expected packets, a 2 s 2.4G receive) on 1, 2, 4 and 8
// simulated slots, each slot's test log shown in panes of its own as the station view shows it.
// Prints units per hour and the ratio to one slot, the longest stall of the event loop the
// station and the panes live on, the same with 8 slots through the window's station view, and the
// CPU a slot costs while its unit waits in a receive dwell. Run by hand:
//   bin/station_bench [rounds per slot count, default 2]
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <variant>
#include <vector>

#include "config/config.h"
#include "event_loop_wait.h"
#include "headless/test_plan.h"
#include "page_fixture.h"
#include "rf_test/engine/log_batcher.h"
#include "sim_bench.h"
#include "station/station.h"
#include "station_view/station_view.h"
#include "test_main.h"

namespace {

constexpr int RUN_TIMEOUT_MS = 120000;
constexpr double MS_PER_HOUR = 3600.0 * 1000.0;

const QByteArray PLAN = R"({"steps": [
    {"name": "tx", "mode": "bt_tx", "params": {"packets": 1000}},
    {"name": "rx", "mode": "bt_rx", "params": {"expected_packets": 1000}, "duration_ms": 1000},
    {"name": "rx24", "mode": "24g_rx", "params": {"wait_s": 2}}]})";
// A receive dwell long enough to measure what waiting slots cost.
const QByteArray WAIT_PLAN = R"({"steps": [{"mode": "bt_rx", "duration_ms": 6000}]})";

void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

TestPlan planOf(const QByteArray& json) {
    return std::get<TestPlan>(parseTestPlan(json, PlanDefaults()));
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The panes of each slot, fed in batches as the station view feeds them.
struct SlotPanes {
    std::vector<std::unique_ptr<QPlainTextEdit>> panes;
    std::vector<std::unique_ptr<LogBatcher>> batchers;

    TestLog::Sink sinkFor(int slot) {
        while (int(batchers.size()) <= slot) {
            auto info = std::make_unique<QPlainTextEdit>();
            auto wire = std::make_unique<QPlainTextEdit>();
            QPlainTextEdit* info_pane = info.get();
            QPlainTextEdit* wire_pane = wire.get();
            batchers.push_back(
                std::make_unique<LogBatcher>([info_pane, wire_pane](const LogBatcher::Batch& batch) {
                    for (const LogBatcher::Entry& entry : batch) {
                        (entry.pane == LogPane::TestInfo ? info_pane : wire_pane)->appendHtml(entry.html);
                    }
                }));
            panes.push_back(std::move(info));
            panes.push_back(std::move(wire));
        }
        LogBatcher* batcher = batchers[size_t(slot)].get();
        return [batcher](LogPane pane, const QString& html, bool clear) { batcher->post(pane, html, clear); };
    }
};

struct Round {
    qint64 elapsed_ms = 0;
    qint64 longest_stall_ms = 0;
    bool all_passed = true;
};

// One unit in each of `slot_count` slots, plugged at once; until every unit's test is over.
Round runRound(const QByteArray& plan, int slot_count, const std::function<void()>& while_running = {}) {
    sim::Bench& bench = sim::Bench::instance();
    bench.unplugAll();
    SlotPanes panes;
    Station::Setup setup;
    setup.plan = planOf(plan);
    setup.options.adapter = AdapterChoice{0x046D, 0xC077, QStringLiteral("&MI_02"), QByteArray()};
    setup.log_sink = [&panes](int slot, const QString&) { return panes.sinkFor(slot); };
    Station station(setup);
    Round round;
    int finished = 0;
    QObject::connect(&station, &Station::unitFinished, [&](int, int, int status) {
        ++finished;
        round.all_passed = round.all_passed && status == RUN_PASSED;
    });
    station.setAllAutomatic(true);
    station.begin();
    // The event loop's longest gap between two turns of a timer that wants every millisecond.
    QElapsedTimer tick_clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        round.longest_stall_ms = std::max(round.longest_stall_ms, tick_clock.restart() - 1);
    });
    QElapsedTimer clock;
    clock.start();
    bench.plugRow(slot_count, [](sim::Adapter& adapter, int) {
        adapter.setLossRate(0.02, 1000);
        adapter.setRf24gRxCount(990);
    });
    tick_clock.start();
    tick.start(1);
    if (while_running) {
        while_running();
    }
    waitFor([&] { return finished == slot_count; }, RUN_TIMEOUT_MS);
    round.elapsed_ms = clock.elapsed();
    tick.stop();
    round.all_passed = round.all_passed && finished == slot_count;
    return round;
}

// The longest stall of the window's event loop while `slot_count` slots test through the real
// station view (tiles, per-slot logs, the selected slot's panes), from Start all to the last verdict.
qint64 windowStallMs(int slot_count, const QString& plan_path) {
    sim::Bench::instance().unplugAll();
    PageFixture fixture;
    fixture.window->resize(1600, 1000);
    fixture.window->show();
    fixture.window->face_tab_bar->setCurrentIndex(1);
    StationView& view = *fixture.window->station_view;
    view.open_file_chooser = [plan_path](const FileFilters&, const QString&, const QString&) {
        return plan_path;
    };
    view.findChild<QPushButton*>(QStringLiteral("stationLoadPlanBt"))->click();
    sim::Bench::instance().plugRow(slot_count, [](sim::Adapter& adapter, int) {
        adapter.setLossRate(0.02, 1000);
        adapter.setRf24gRxCount(990);
    });
    waitFor(
        [&] {
            int present = 0;
            for (int i = 0; i < view.station()->slotCount(); ++i) {
                present += view.station()->status(i).present ? 1 : 0;
            }
            return present == slot_count;
        },
        RUN_TIMEOUT_MS);
    int finished = 0;
    QObject::connect(view.station(), &Station::unitFinished, [&](int, int, int) { ++finished; });
    qint64 longest_ms = 0;
    QElapsedTimer tick_clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest_ms = std::max(longest_ms, tick_clock.restart() - 1); });
    view.findChild<QPushButton*>(QStringLiteral("stationStartAllBt"))->click();
    tick_clock.start();
    tick.start(1);
    waitFor([&] { return finished == slot_count; }, RUN_TIMEOUT_MS);
    tick.stop();
    return longest_ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const auto work_dir = rftest::startInFreshWorkDir(app);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2;
    if (rounds < 1) {
        print(QStringLiteral("usage: station_bench [rounds >= 1]"));
        return 2;
    }
    print(QStringLiteral(
              "Plan: Bluetooth TX 1000 packets, Bluetooth RX 1 s, 2.4G receive 2 s; %1 round(s) each")
              .arg(rounds));
    print(QStringLiteral("slots | s per round | units per hour | ratio to 1 slot | longest stall"));
    double one_slot_rate = 0;
    bool ok = true;
    for (const int slot_count : {1, 2, 4, 8}) {
        qint64 total_ms = 0;
        qint64 stall_ms = 0;
        for (int r = 0; r < rounds; ++r) {
            const Round round = runRound(PLAN, slot_count);
            ok = ok && round.all_passed;
            total_ms += round.elapsed_ms;
            stall_ms = std::max(stall_ms, round.longest_stall_ms);
        }
        const double rate = double(slot_count) * rounds * MS_PER_HOUR / double(total_ms);
        if (slot_count == 1) {
            one_slot_rate = rate;
        }
        print(QStringLiteral("%1 | %2 | %3 | %4 | %5 ms")
                  .arg(slot_count, 5)
                  .arg(double(total_ms) / rounds / 1000.0, 11, 'f', 2)
                  .arg(rate, 14, 'f', 0)
                  .arg(rate / one_slot_rate, 15, 'f', 2)
                  .arg(stall_ms, 10));
    }

    // The same plan through the window's station view.
    const QString plan_path = QDir(work_dir->path()).filePath(QStringLiteral("station_plan.json"));
    {
        QFile plan_file(plan_path);
        if (!plan_file.open(QIODevice::WriteOnly) || plan_file.write(PLAN) != PLAN.size()) {
            print(QStringLiteral("cannot write %1").arg(plan_path));
            return 1;
        }
    }
    constexpr int WINDOW_SLOTS = 8;
    print(QStringLiteral("Longest stall of the window's event loop, %1 slots through the station view: %2 ms")
              .arg(WINDOW_SLOTS)
              .arg(windowStallMs(WINDOW_SLOTS, plan_path)));

    // CPU while 8 slots wait in a receive dwell, against the same time with no slot at all.
    constexpr int MEASURE_MS = 3000;
    constexpr int WAITING_SLOTS = 8;
    double waiting_cpu = 0;
    runRound(WAIT_PLAN, WAITING_SLOTS, [&] {
        spin(1500);  // every slot in its dwell
        const double before = cpuSeconds();
        spin(MEASURE_MS);
        waiting_cpu = cpuSeconds() - before;
    });
    sim::Bench::instance().unplugAll();
    const double before_idle = cpuSeconds();
    spin(MEASURE_MS);
    const double idle_cpu = cpuSeconds() - before_idle;
    const double per_slot_percent =
        std::max(0.0, waiting_cpu - idle_cpu) / WAITING_SLOTS / (MEASURE_MS / 1000.0) * 100.0;
    print(QStringLiteral("CPU per waiting slot: %1 % of a core (%2 slots in a receive dwell)")
              .arg(per_slot_percent, 0, 'f', 2)
              .arg(WAITING_SLOTS));
    if (!ok) {
        print(QStringLiteral("some unit did not pass"));
        return 1;
    }
    return 0;
}
