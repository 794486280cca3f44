// The headless test runner on the simulated bench: what the tests and a try-out without hardware
// run. --sim plugs one adapter that hears a reference transmitter; --sim-wire tells afterwards
// what reached it, which a test cannot see in another process.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <memory>

#include "headless/rftest_cli.h"
#include "hid_access/device_events.h"
#include "sim_bench.h"

namespace {
// Packets the simulated reference transmitter sends per receive run, the share lost, and the
// signal strength the receiver reads on every channel.
constexpr uint16_t REFERENCE_PACKETS = 1000;
constexpr double REFERENCE_LOSS = 0.03;
constexpr double REFERENCE_RSSI_DBM = -52;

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
    sim::Bench::instance().setChangeListener([] { DeviceEvents::instance().notify(); });
    std::shared_ptr<sim::Adapter> plugged;
    QString wire_path;
    RftestCliExtras extras;
    extras.add_options = [](QCommandLineParser& parser) {
        parser.addOption({QStringLiteral("sim"),
                          QStringLiteral("Plug one simulated adapter (046D:C077, interface 2) that hears a "
                                         "reference transmitter.")});
        parser.addOption(
            {QStringLiteral("sim-wire"),
             QStringLiteral("With --sim: after the run, write the requests the simulated adapter "
                            "received (hex, one a line) and its radio's state to <file>."),
             QStringLiteral("file")});
    };
    extras.apply_options = [&](const QCommandLineParser& parser) {
        if (parser.isSet(QStringLiteral("sim"))) {
            plugged = sim::Bench::instance().plug({}, [](sim::Adapter& adapter) {
                adapter.setLossRate(REFERENCE_LOSS, REFERENCE_PACKETS);
                adapter.setChannelProfile([](int) {
                    return sim::ChannelLink{REFERENCE_LOSS, REFERENCE_RSSI_DBM};
                });
            });
            wire_path = parser.value(QStringLiteral("sim-wire"));
        }
    };
    const int status = runRftestCli(app.arguments(), extras);
    if (plugged && !wire_path.isEmpty() && !writeWire(*plugged, wire_path)) {
        qWarning("cannot write %s", qPrintable(wire_path));
    }
    return status;
}
