// What other adapters' end waits cost one adapter's exchanges: four simulated adapters each run
// a counted 2.4 GHz transmit whose end report comes late, their workers blocked in the wait for
// it, while a fifth adapter does request/reply exchanges. Prints the fifth's exchange time alone
// (the four open but idle) and with the four waiting, side by side. Run by hand:
//   bin/adapter_parallel_bench [exchanges per figure, default 500]
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hid_access/frame_routing.h"
#include "hid_access/hid_device_control.h"
#include "rf_test/protocol/rf24g_command.h"
#include "sim_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WAITING_ADAPTERS = 4;
constexpr int REPLY_WAIT_MS = 200;
constexpr int WARM_UP = 20;
// A pause between exchanges, outside the timing, as between the steps of a test: the figures
// then span many read slices of the waiting adapters instead of a few milliseconds.
constexpr int PAUSE_MS = 3;
// The waiting adapters' transmit: 60000 packets of 10 ms each, so the end report is ten minutes
// away, beyond any run of this program.
constexpr int TX_COUNT = 60000;
constexpr int PACKET_US = 10000;
constexpr int END_WAIT_MS = 1200000;

struct Figures {
    double mean_ms = 0;
    double p95_ms = 0;
    double max_ms = 0;
    int failed = 0;
};

// `count` MAC queries on `ctrl`, each timed from the write to its reply.
Figures timeExchanges(HidDeviceControl& ctrl, int count) {
    const HidFrame request = QByteArray::fromHex("0A35");
    std::vector<double> took_ms;
    took_ms.reserve(static_cast<size_t>(count));
    Figures f;
    for (int i = 0; i < WARM_UP + count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MS));
        const auto start = Clock::now();
        const auto ex = ctrl.exchange(request, REPLY_WAIT_MS);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const bool ok =
            ex.sent && ex.reply.size() >= 2 && static_cast<quint8>(ex.reply.at(1)) == FRAME_CH_MAC;
        if (i < WARM_UP) {
            continue;
        }
        if (!ok) {
            ++f.failed;
        }
        took_ms.push_back(ms);
    }
    std::sort(took_ms.begin(), took_ms.end());
    f.mean_ms = std::accumulate(took_ms.begin(), took_ms.end(), 0.0) / static_cast<double>(took_ms.size());
    f.p95_ms = took_ms[std::min(took_ms.size() - 1,
                                static_cast<size_t>(0.95 * static_cast<double>(took_ms.size())))];
    f.max_ms = took_ms.back();
    return f;
}

void print(const char* label, const Figures& f) {
    std::printf("%-28s mean %8.3f ms   p95 %8.3f ms   max %8.3f ms   failed %d\n", label, f.mean_ms, f.p95_ms,
                f.max_ms, f.failed);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 500;
    if (exchanges < 1) {
        std::printf("usage: adapter_parallel_bench [exchanges per figure >= 1]\n");
        return 2;
    }

    sim::Bench& bench = sim::Bench::instance();
    bench.unplugAll();
    std::vector<std::shared_ptr<sim::Adapter>> waiting_adapters;
    std::vector<std::unique_ptr<HidDeviceControl>> waiting_ctrls;
    for (int i = 0; i < WAITING_ADAPTERS; ++i) {
        sim::AdapterInfo info;
        info.path = "/dev/sim-hidraw-wait" + std::to_string(i + 1);
        waiting_adapters.push_back(
            bench.plug(info, [](sim::Adapter& a) { a.setRf24gPacketTimeUs(PACKET_US, PACKET_US); }));
        waiting_ctrls.push_back(std::make_unique<HidDeviceControl>());
    }
    sim::AdapterInfo fifth_info;
    fifth_info.path = "/dev/sim-hidraw-exchange";
    bench.plug(fifth_info);
    HidDeviceControl fifth;

    bool opened = fifth.openPath(QByteArray::fromStdString(fifth_info.path));
    for (int i = 0; i < WAITING_ADAPTERS; ++i) {
        opened =
            waiting_ctrls[i]->openPath(QByteArray::fromStdString(waiting_adapters[i]->info().path)) && opened;
    }
    if (!opened) {
        std::printf("the simulated adapters did not open\n");
        return 1;
    }

    std::printf(
        "%d exchanges (MAC query) on the fifth adapter per figure, %d ms apart; reply wait %d ms, "
        "read slice %d ms\n",
        exchanges, PAUSE_MS, REPLY_WAIT_MS, HID_READ_SLICE_MS);
    const Figures alone = timeExchanges(fifth, exchanges);

    // Each worker starts its counted transmit and waits for the end report, as a 2.4 GHz run does.
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::atomic<int> early_ends{0};
    std::vector<std::thread> workers;
    const std::pair<bool, QByteArray> tx = Rf24gCommand::getTxCmd(0, 45, 0, TX_COUNT);
    for (int i = 0; i < WAITING_ADAPTERS; ++i) {
        workers.emplace_back([&, i] {
            HidDeviceControl& ctrl = *waiting_ctrls[i];
            const SequenceGate::Hold run(ctrl.gate());
            const auto echo = ctrl.exchange(tx.second, REPLY_WAIT_MS);
            if (!tx.first || !Rf24gCommand::checkReportResult(tx.second, echo.reply)) {
                ++early_ends;  // counted as a failed wait: the transmit never started
                return;
            }
            ++started;
            const HidFrame end = ctrl.receive(FRAME_CH_RF24G, END_WAIT_MS, [&] { return !stop.load(); });
            if (!end.isEmpty()) {
                ++early_ends;
            }
        });
    }
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    const auto allReading = [&] {
        return std::all_of(waiting_adapters.begin(), waiting_adapters.end(),
                           [](const auto& a) { return a->waitingReaders() == 1; });
    };
    while ((started.load() < WAITING_ADAPTERS || !allReading()) && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool all_waiting = started.load() == WAITING_ADAPTERS;
    int reads_before = 0;
    for (const auto& a : waiting_adapters) {
        reads_before += a->readTally().reads;
    }
    const Figures beside = timeExchanges(fifth, exchanges);
    int reads_during = -reads_before;
    for (const auto& a : waiting_adapters) {
        reads_during += a->readTally().reads;
    }
    stop = true;
    for (auto& w : workers) {
        w.join();
    }

    print("fifth adapter alone:", alone);
    print("with four in end waits:", beside);
    std::printf("difference                   mean %+8.3f ms   p95 %+8.3f ms\n",
                beside.mean_ms - alone.mean_ms, beside.p95_ms - alone.p95_ms);
    std::printf("the four waiting adapters read %d slices meanwhile; waits ended early: %d\n", reads_during,
                early_ends.load());
    const bool valid = all_waiting && early_ends.load() == 0 && alone.failed == 0 && beside.failed == 0;
    if (!valid) {
        std::printf("INVALID RUN: not every adapter waited, or an exchange failed\n");
        return 1;
    }
    std::printf("mean within 1 ms of alone: %s\n", beside.mean_ms - alone.mean_ms <= 1.0 ? "yes" : "no");

    fifth.close_device();
    for (auto& c : waiting_ctrls) {
        c->close_device();
    }
    bench.unplugAll();
    return 0;
}
