// The headless test runner on the simulated bench: what the tests and a try-out without hardware
// run. --sim plugs one adapter that hears a reference transmitter.
#include <QCommandLineParser>
#include <QCoreApplication>

#include "gol/gol.h"
#include "headless/rftest_cli.h"
#include "hid_access/device_events.h"
#include "sim_bench.h"

namespace {
// Packets the simulated reference transmitter sends per receive run, the share lost, and the
// signal strength the receiver reads on every channel.
constexpr uint16_t REFERENCE_PACKETS = 1000;
constexpr double REFERENCE_LOSS = 0.03;
constexpr double REFERENCE_RSSI_DBM = -52;
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel417x-rftest-sim"));
    gol.init(nullptr);
    sim::Bench::instance().setChangeListener([] { DeviceEvents::instance().notify(); });
    RftestCliExtras extras;
    extras.add_options = [](QCommandLineParser& parser) {
        parser.addOption({QStringLiteral("sim"),
                          QStringLiteral("Plug one simulated adapter (046D:C077, interface 2) that hears a "
                                         "reference transmitter.")});
    };
    extras.apply_options = [](const QCommandLineParser& parser) {
        if (parser.isSet(QStringLiteral("sim"))) {
            sim::Bench::instance().plug({}, [](sim::Adapter& adapter) {
                adapter.setLossRate(REFERENCE_LOSS, REFERENCE_PACKETS);
                adapter.setChannelProfile([](int) {
                    return sim::ChannelLink{REFERENCE_LOSS, REFERENCE_RSSI_DBM};
                });
            });
        }
    };
    return runRftestCli(app.arguments(), extras);
}
