// The automatic-open mode of the Bluetooth test controller on a simulated bench: what waiting
// for an adapter costs the CPU, and how soon a plugged adapter is reported "Ready!", with
// hotplug events and with the poll alone.
// Run by hand: QT_QPA_PLATFORM=offscreen bin/auto_open_bench

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QLabel>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "event_loop_wait.h"
#include "gol/gol.h"
#include "hid_access/device_events.h"
#include "main_face/main_dlg.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "sim_bench.h"
#include "test_main.h"

namespace {

constexpr int PAGE_READY_TIMEOUT_MS = 5000;
constexpr int STATE_TIMEOUT_MS = 5000;
constexpr int IDLE_WINDOW_MS = 1000;

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The main window with its page completed, the Bluetooth test started in automatic mode.
struct AutoModeWindow {
    std::unique_ptr<MainDlg> window;
    RfTestDlg* page = nullptr;
    bool ok = false;

    AutoModeWindow() {
        sim::Bench::instance().unplugAll();
        window = std::make_unique<MainDlg>();
        page = window->rf_test_face;
        if (!waitFor([this] { return !window->statusLabel->text().isEmpty(); }, PAGE_READY_TIMEOUT_MS)) {
            return;
        }
        page->usb_setting_ctrl->autoOpenCBoxClicked(true);
        page->bluetooth_rf_test->startBtClicked();
        ok = page->bluetooth_rf_test->isBusy();
    }
    ~AutoModeWindow() {
        window.reset();
        sim::Bench::instance().unplugAll();
    }
};

// CPU time of the whole process per second of wall time while the automatic worker waits for
// an adapter. The GUI thread sleeps meanwhile, so the figure is the worker's (and Qt's idle
// threads', which only makes it an upper bound).
void BM_AutoOpenIdleCpu(benchmark::State& state) {
    AutoModeWindow w;
    if (!w.ok) {
        state.SkipWithError("automatic mode did not start");
        return;
    }
    double cpu_s = 0;
    double wall_s = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_WINDOW_MS));
        cpu_s += processCpuSeconds() - cpu0;
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    state.counters["cpu_pct_of_core"] = wall_s > 0 ? 100.0 * cpu_s / wall_s : 0.0;
}
BENCHMARK(BM_AutoOpenIdleCpu)->Iterations(5)->Unit(benchmark::kMillisecond);

// From plugging an adapter to the worker's "Ready!" (status_state 1); each repetition unplugs
// it again and waits for "Device lost connection!" outside the timed part. Argument 1: the
// bench's plugs raise hotplug events, as udev does in the program; 0: the poll alone finds them.
void BM_PlugToReady(benchmark::State& state) {
    const bool hotplug = state.range(0) != 0;
    sim::Bench::instance().setChangeListener(
        hotplug ? std::function<void()>([] { DeviceEvents::instance().notify(); }) : std::function<void()>());
    AutoModeWindow w;
    if (!w.ok) {
        state.SkipWithError("automatic mode did not start");
        return;
    }
    // Plugs land at a random point of the poll's period, after the worker's first pass, as a
    // person's plug does.
    static std::minstd_rand spread(417);
    for (auto _ : state) {
        spin(AUTO_OPEN_POLL_MS + static_cast<int>(spread() % AUTO_OPEN_POLL_MS));
        const auto start = std::chrono::steady_clock::now();
        sim::Bench::instance().plug({});
        const bool ready =
            waitFor([&w] { return w.page->status_state == RfTestDlg::STATUS_READY; }, STATE_TIMEOUT_MS);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!ready) {
            state.SkipWithError("no Ready!");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        sim::Bench::instance().unplugAll();
        if (!waitFor([&w] { return w.page->status_state == RfTestDlg::STATUS_LOST; }, STATE_TIMEOUT_MS)) {
            state.SkipWithError("the unplug was not noticed");
            break;
        }
    }
}
BENCHMARK(BM_PlugToReady)
    ->ArgName("hotplug")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(15)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The same start as the tests: a fresh working folder, default settings, the context built.
    const auto work_dir = rftest::startInFreshWorkDir(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
