// The headless test runner on the simulated bench: what the tests and a try-out without hardware
// run. --sim plugs one adapter that hears a reference transmitter, --sim-slots a station's row
// of them; --sim-wire tells afterwards what reached each, which a test cannot see in another
// process.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <memory>
#include <vector>

#include "headless/plan_runner.h"
#include "runner/rftest_cli.h"
#include "hid_access/device_events.h"
#include "sim_bench.h"
#include "sim_port_paths.h"

namespace {
// Packets the simulated reference transmitter sends per receive run, the share lost, and the
// signal strength the receiver reads on every channel.
constexpr uint16_t REFERENCE_PACKETS = 1000;
constexpr double REFERENCE_LOSS = 0.03;
constexpr double REFERENCE_RSSI_DBM = -52;
// A station's row is at most this many places wide.
constexpr int SIM_SLOTS_MAX = 16;

// An adapter that hears the reference transmitter.
void hearReference(sim::Adapter& adapter) {
    adapter.setLossRate(REFERENCE_LOSS, REFERENCE_PACKETS);
    adapter.setChannelProfile([](int) { return sim::ChannelLink{REFERENCE_LOSS, REFERENCE_RSSI_DBM}; });
}

// A bad simulation option, found once the runner has read its options: it ends the run before
// any adapter is looked for.
struct OptionError {
    QString text;
};

const char* radioStateName(sim::RadioState state) {
    switch (state) {
        case sim::RadioState::Idle:
            return "idle";
        case sim::RadioState::LeTx:
            return "le_tx";
        case sim::RadioState::LeRx:
            return "le_rx";
        case sim::RadioState::LeCarrier:
            return "le_carrier";
        case sim::RadioState::Rf24gCarrier:
            return "24g_carrier";
        case sim::RadioState::Rf24gHop:
            return "24g_hop";
        case sim::RadioState::Rf24gTx:
            return "24g_tx";
        case sim::RadioState::Rf24gRx:
            return "24g_rx";
    }
    return "unknown";
}

// Every request the adapter received, in hex, one a line, then "radio " and its radio's state.
bool writeWire(const sim::Adapter& adapter, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return false;
    }
    QByteArray text;
    for (const sim::Bytes& request : adapter.requests()) {
        text += QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()))
                    .toHex() +
                '\n';
    }
    text += QByteArray("radio ") + radioStateName(adapter.radioState()) + '\n';
    return file.write(text) == text.size();
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel417x-rftest-sim"));
    installSimPortPaths();
    sim::Bench::instance().setChangeListener([] { DeviceEvents::instance().notify(); });
    // What --sim-wire reports on: the one --sim adapter, or every adapter of the row in order.
    std::vector<std::shared_ptr<sim::Adapter>> plugged;
    QString wire_path;
    bool row_wire = false;
    RftestCliExtras extras;
    extras.add_options = [](QCommandLineParser& parser) {
        parser.addOption({QStringLiteral("sim"),
                          QStringLiteral("Plug one simulated adapter (046D:C077, interface 2) that hears a "
                                         "reference transmitter.")});
        parser.addOption(
            {QStringLiteral("sim-slots"),
             QStringLiteral("Instead of --sim: plug a row of N simulated adapters (1 to 16) at the port "
                            "paths 1-1.1 to 1-1.N, each with its own MAC, each hearing a reference "
                            "transmitter."),
             QStringLiteral("N")});
        parser.addOption(
            {QStringLiteral("sim-wire"),
             QStringLiteral("With --sim: after the run, write the requests the simulated adapter "
                            "received (hex, one a line) and its radio's state to <file>. With "
                            "--sim-slots: one such file per adapter, <file>.1 to <file>.N."),
             QStringLiteral("file")});
    };
    extras.apply_options = [&](const QCommandLineParser& parser) {
        const bool one = parser.isSet(QStringLiteral("sim"));
        const bool row = parser.isSet(QStringLiteral("sim-slots"));
        if (one && row) {
            throw OptionError{QStringLiteral("--sim and --sim-slots exclude each other.")};
        }
        if (row) {
            bool ok = false;
            const int slot_count = parser.value(QStringLiteral("sim-slots")).toInt(&ok);
            if (!ok || slot_count < 1 || slot_count > SIM_SLOTS_MAX) {
                throw OptionError{
                    QStringLiteral("--sim-slots takes a count from 1 to %1.").arg(SIM_SLOTS_MAX)};
            }
            // The bench is empty here: every place of the row is free.
            plugged = sim::Bench::instance().plugRow(
                slot_count, [](sim::Adapter& adapter, int) { hearReference(adapter); });
            row_wire = true;
        } else if (one) {
            plugged.push_back(sim::Bench::instance().plug({}, hearReference));
        }
        wire_path = parser.value(QStringLiteral("sim-wire"));
    };
    int status = RUN_ERROR;
    try {
        status = runRftestCli(app.arguments(), extras);
    } catch (const OptionError& error) {
        std::fprintf(stderr, "%s\nSee --help.\n", qPrintable(error.text));
        return RUN_ERROR;
    }
    for (size_t k = 0; k < plugged.size() && !wire_path.isEmpty(); ++k) {
        // A row's adapter k (from 1, as its port path 1-1.k) goes to <file>.k.
        const QString path = row_wire ? QStringLiteral("%1.%2").arg(wire_path).arg(k + 1) : wire_path;
        if (plugged[k] && !writeWire(*plugged[k], path)) {
            qWarning("cannot write %s", qPrintable(path));
        }
    }
    return status;
}
