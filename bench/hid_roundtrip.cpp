// What one command exchange costs in the HID access layer itself, against a simulated adapter
// that answers at once, and how long a read that gets no reply really waits.

#include <benchmark/benchmark.h>

#include "hid_access/hid_device_control.h"
#include "sim_bench.h"

namespace {

constexpr int REPLY_WAIT_MS = 100;

struct OpenAdapter {
    std::shared_ptr<sim::Adapter> adapter;
    HidDeviceControl ctrl;

    OpenAdapter() {
        sim::Bench::instance().unplugAll();
        adapter = sim::Bench::instance().plug({});
        ctrl.findUsbDevice();
        ctrl.open_index_device(0);
    }
    ~OpenAdapter() {
        ctrl.close_device();
        sim::Bench::instance().unplugAll();
    }
};

void BM_SendAndRead(benchmark::State& state) {
    OpenAdapter bench;
    const HidFrame request = QByteArray::fromHex("0A3001030C00");  // HCI Reset
    for (auto _ : state) {
        if (!bench.ctrl.send(request) || bench.ctrl.read(REPLY_WAIT_MS).first <= 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}
BENCHMARK(BM_SendAndRead)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_ReadTimeout(benchmark::State& state) {
    OpenAdapter bench;
    bench.adapter->setNoReply(true);
    for (auto _ : state) {
        if (bench.ctrl.read(REPLY_WAIT_MS).first != 0) {
            state.SkipWithError("unexpected reply");
            break;
        }
    }
}
BENCHMARK(BM_ReadTimeout)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
