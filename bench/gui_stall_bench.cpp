// The longest stall of the GUI event loop while the simulated adapter runs each test mode: a
// 1 ms timer notes how late it fires, and the worst lateness of a scenario is its figure. One
// frame at 60 Hz is 16.7 ms. Run by hand: QT_QPA_PLATFORM=offscreen bin/gui_stall_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "config/config.h"
#include "event_loop_wait.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "main_face/main_dlg.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/rf24g_test.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "sim_bench.h"
#include "test_main.h"

namespace {

constexpr int TICK_MS = 1;
constexpr int STEP_TIMEOUT_MS = 10000;
constexpr int LONG_PANE_LINES = 100000;

// How late a 1 ms timer fires at worst, while it runs.
class StallMeter {
public:
    StallMeter() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(TICK_MS);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now_ns = clock.nsecsElapsed();
            worst_ms = std::max(worst_ms, static_cast<double>(now_ns - last_ns) / 1e6 - TICK_MS);
            last_ns = now_ns;
        });
    }
    void start() {
        worst_ms = 0;
        clock.start();
        last_ns = 0;
        timer.start();
    }
    double stop() {
        timer.stop();
        return worst_ms;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last_ns = 0;
    double worst_ms = 0;
};

// Every step of a scenario waits this long at most.
bool waitFor(const std::function<bool()>& done) {
    return ::waitFor(done, STEP_TIMEOUT_MS);
}

// The main window with its page completed, stored settings applied, one adapter plugged.
struct Window {
    std::unique_ptr<MainDlg> main;
    RfTestDlg* page = nullptr;
    std::shared_ptr<sim::Adapter> adapter;
    bool ok = false;

    explicit Window(std::initializer_list<std::pair<const char*, int>> settings) {
        sim::Bench::instance().unplugAll();
        FaceConfig::resetToDefaults();
        for (const auto& [key, value] : settings) {
            gol.face_cfg->setIntCfg(QString::fromLatin1(key), value);
        }
        main = std::make_unique<MainDlg>();
        page = main->rf_test_face;
        ok = waitFor([this] { return !main->statusLabel->text().isEmpty(); });
        adapter = sim::Bench::instance().plug({});
    }
    ~Window() {
        main.reset();
        sim::Bench::instance().unplugAll();
    }

    bool openByHand() {
        page->usb_setting_ctrl->findUsbDeviceView();
        page->usbOpenCtrlBt->click();
        return page->usb_setting_ctrl->isOpen();
    }
    int successes() const { return page->rfTestLogPTE->toPlainText().count(QStringLiteral("Success!")); }
};

using Scenario = std::function<bool(Window&)>;

void runScenario(benchmark::State& state, std::initializer_list<std::pair<const char*, int>> settings,
                 const Scenario& scenario, bool long_panes = false) {
    for (auto _ : state) {
        Window w(settings);
        if (!w.ok) {
            state.SkipWithError("the page did not start");
            return;
        }
        if (long_panes) {
            QStringList lines;
            for (int i = 0; i < LONG_PANE_LINES; ++i) {
                lines << QStringLiteral("[2026-03-01 14:05:09.123456]->: 0A 30 01 03 0C 00 %1").arg(i);
            }
            w.page->rfTestLogPTE->setPlainText(lines.join(QLatin1Char('\n')));
            w.page->rfTranLogPTE->setPlainText(lines.join(QLatin1Char('\n')));
            spin(200);
        }
        StallMeter meter;
        meter.start();
        const bool done = scenario(w);
        state.counters["longest_stall_ms"] = meter.stop();
        if (!done) {
            state.SkipWithError("the scenario did not finish");
        }
    }
}

QPushButton* startButton(const Window& w, bool rf24g) {
    return rf24g ? w.page->rf24gStartBt : w.page->bluetoothStartBt;
}

RfTestCtrl& controller(const Window& w, bool rf24g) {
    return rf24g ? static_cast<RfTestCtrl&>(*w.page->rf24g_rf_test) : *w.page->bluetooth_rf_test;
}

bool startAndWait(Window& w, bool rf24g, int successes) {
    if (!w.openByHand()) {
        return false;
    }
    startButton(w, rf24g)->click();
    return waitFor([&] { return w.successes() >= successes; });
}

bool stopAndWait(Window& w, bool rf24g) {
    startButton(w, rf24g)->click();
    return waitFor([&] { return !controller(w, rf24g).isBusy(); }) && (spin(300), true);
}

// A run that goes on until the stop press: start, `successes` results, the stop commands.
Scenario startThenStop(bool rf24g, int successes) {
    return [=](Window& w) { return startAndWait(w, rf24g, successes) && stopAndWait(w, rf24g); };
}

// A run that ends by itself (counted transmit, receive countdown).
Scenario runToItsEnd(bool rf24g) {
    return [=](Window& w) {
        return w.openByHand() && (startButton(w, rf24g)->click(), true) &&
               waitFor([&] { return !controller(w, rf24g).isBusy(); });
    };
}

constexpr bool BLUETOOTH = false;
constexpr bool RF_24G = true;

void BM_BluetoothTxKeepSending(benchmark::State& state) {
    runScenario(state, {{FACE_I_BLUETOOTH_TX_PK_N, 0}}, startThenStop(BLUETOOTH, 4));
}

void BM_BluetoothTxCounted(benchmark::State& state) {
    runScenario(state, {{FACE_I_BLUETOOTH_TX_PK_N, 100}, {FACE_I_BLUETOOTH_TX_CONT, 3}},
                runToItsEnd(BLUETOOTH));
}

// Read Rx Cnt (LE Test End, Read RSSI, Reset, LE Receiver Test) in the middle of the run.
void BM_BluetoothRxWithReadRxCnt(benchmark::State& state) {
    runScenario(
        state, {{FACE_I_BLUETOOTH_T_MODE, BluetoothRfTest::BLUETOOTH_RX_MODE}, {FACE_I_BLUETOOTH_RX_V_MD, 0}},
        [](Window& w) {
            if (!startAndWait(w, BLUETOOTH, 2)) {
                return false;
            }
            w.page->bluetoothRxReadRxCntBt->click();
            return waitFor([&] { return w.successes() >= 6; }) && stopAndWait(w, BLUETOOTH);
        });
}

void BM_BluetoothCarrier(benchmark::State& state) {
    runScenario(state, {{FACE_I_BLUETOOTH_T_MODE, BluetoothRfTest::BLUETOOTH_CARRIER_MODE}},
                startThenStop(BLUETOOTH, 3));
}

void BM_Rf24gCarrier(benchmark::State& state) {
    runScenario(state, {{FACE_I_DEV_MODE, 1}, {FACE_I_RF_24G_T_MODE, Rf24gRfTest::RF_24G_CARRIER_MODE}},
                startThenStop(RF_24G, 2));
}

void BM_Rf24gHop(benchmark::State& state) {
    runScenario(state, {{FACE_I_DEV_MODE, 1}, {FACE_I_RF_24G_T_MODE, Rf24gRfTest::RF_24G_HOP_MODE}},
                startThenStop(RF_24G, 2));
}

void BM_Rf24gTxCounted(benchmark::State& state) {
    runScenario(state,
                {{FACE_I_DEV_MODE, 1},
                 {FACE_I_RF_24G_T_MODE, Rf24gRfTest::RF_24G_TX_MODE},
                 {FACE_I_RF_24G_TX_COUNT, 1000}},
                runToItsEnd(RF_24G));
}

// The receive countdown of two seconds, its label redrawn every second, then End and the count.
void BM_Rf24gRxCountdown(benchmark::State& state) {
    runScenario(state,
                {{FACE_I_DEV_MODE, 1},
                 {FACE_I_RF_24G_T_MODE, Rf24gRfTest::RF_24G_RX_MODE},
                 {FACE_I_RF_24G_RX_WAIT, 2}},
                runToItsEnd(RF_24G));
}

// Automatic mode: three plugs, each tested, and three unplugs.
void BM_AutomaticModePlugs(benchmark::State& state) {
    runScenario(state, {{FACE_I_BLUETOOTH_TX_PK_N, 0}, {FACE_I_AUTO_OPEN, 1}}, [](Window& w) {
        sim::Bench::instance().unplugAll();
        w.page->bluetoothStartBt->click();
        for (int round = 0; round < 3; ++round) {
            sim::Bench::instance().plug({});
            if (!waitFor([&] { return w.successes() >= 4; })) {
                return false;
            }
            sim::Bench::instance().unplugAll();
            if (!waitFor([&] { return w.page->status_state == RfTestDlg::STATUS_LOST; })) {
                return false;
            }
            spin(100);
        }
        w.page->bluetoothStartBt->click();
        return waitFor([&] { return !w.page->usb_setting_ctrl->isOpen(); });
    });
}

// The keep-sending transmit run with both panes already holding 100,000 lines.
void BM_BluetoothTxKeepSendingLongPanes(benchmark::State& state) {
    runScenario(state, {{FACE_I_BLUETOOTH_TX_PK_N, 0}}, startThenStop(BLUETOOTH, 4), true);
}

#define STALL_BENCHMARK(name) BENCHMARK(name)->Iterations(1)->Unit(benchmark::kMillisecond)
STALL_BENCHMARK(BM_BluetoothTxKeepSending);
STALL_BENCHMARK(BM_BluetoothTxCounted);
STALL_BENCHMARK(BM_BluetoothRxWithReadRxCnt);
STALL_BENCHMARK(BM_BluetoothCarrier);
STALL_BENCHMARK(BM_Rf24gCarrier);
STALL_BENCHMARK(BM_Rf24gHop);
STALL_BENCHMARK(BM_Rf24gTxCounted);
STALL_BENCHMARK(BM_Rf24gRxCountdown);
STALL_BENCHMARK(BM_AutomaticModePlugs);
STALL_BENCHMARK(BM_BluetoothTxKeepSendingLongPanes);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The same start as the tests: a fresh working folder, default settings, the context built.
    const auto work_dir = rftest::startInFreshWorkDir(app);
    gol.language->setModel(LGM_EN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
