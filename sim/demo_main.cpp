// The tool started as usual, but on the simulated bench, with the bench window beside it.
#include <QApplication>
#include <QStringList>
#include <cmath>
#include <string>

#include "bench_window.h"
#include "gol/gol.h"
#include "hid_access/device_events.h"
#include "main_face/main_dlg.h"
#include "sim_bench.h"
#include "sim_port_paths.h"
#include "update/version_update.h"

namespace {

// The demo's golden unit: it reads -40 dBm on every channel on the line's reference fixture.
const sim::Mac DEMO_GOLDEN_MAC = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
constexpr double DEMO_GOLDEN_DBM = -40.0;

// A fixture per place of the row: 6 dB, half a dB more per place, with a ripple over the band;
// `drifted`: the 3rd place's path has lost 3 dB more at 2440 MHz since.
void installDemoFixtures(int count, bool drifted) {
    for (int slot = 0; slot < count; ++slot) {
        sim::Bench::instance().setFixture("1-1." + std::to_string(slot + 1), [slot, drifted](int freq) {
            const double drift = drifted && slot == 2 && freq == 2440 ? 3.0 : 0.0;
            return 6.0 + slot * 0.5 + 0.75 * std::sin((freq - 2402) / 6.0) + drift;
        });
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    setApplicationAttributes();
    QApplication app(argc, argv);

    // The bench's places are the port paths, its plugs and unplugs the demo's hotplug events.
    installSimPortPaths();
    sim::Bench::instance().setChangeListener([] { DeviceEvents::instance().notify(); });
    sim::AdapterInfo adapter;
    adapter.vendor_id = 0x046D;
    adapter.product_id = 0xC077;
    adapter.interface_number = 2;
    // RFTOOL_DEMO_ROW="8:3": a station's row of 8 adapters instead, the 3rd of which hears a tenth of
    // the reference's packets (a unit that fails its receiver test); for the station's screenshots.
    const QStringList row = qEnvironmentVariable("RFTOOL_DEMO_ROW").split(QLatin1Char(':'));
    // RFTOOL_DEMO_CALIBRATION: the row sits in fixtures that lose 6 dB and more, and its adapters are
    // golden units ("golden"), golden units with the 3rd place's path 3 dB worse at 2440 MHz
    // ("drift"), or production units behind that drifted path ("units"); for the calibration's
    // screenshots.
    const QString calibration = qEnvironmentVariable("RFTOOL_DEMO_CALIBRATION");
    if (const int count = row.value(0).toInt(); count > 0) {
        const int weak = row.value(1).toInt() - 1;
        if (!calibration.isEmpty()) {
            installDemoFixtures(count, calibration != QLatin1String("golden"));
        }
        const bool golden = calibration == QLatin1String("golden") || calibration == QLatin1String("drift");
        sim::Bench::instance().plugRow(count, [weak, golden, &calibration](sim::Adapter& a, int slot) {
            a.setLeRxCount(slot == weak ? 100 : 950 + slot * 5);
            if (golden) {
                a.setMac(DEMO_GOLDEN_MAC);
                a.setChannelProfile([](int) { return sim::ChannelLink{0.0, DEMO_GOLDEN_DBM}; });
            } else if (!calibration.isEmpty()) {
                a.setChannelProfile([slot](int freq) {
                    return sim::ChannelLink{0.0, -48.0 - slot * 0.75 - (freq - 2402) / 40.0};
                });
            }
        });
    } else {
        sim::Bench::instance().plug(adapter);
    }

    gol.init(&app);
    // The self-update installs through the system utilities of this program.
    VersionUpdate::setDefaultSystem(funUpdateSystem());
    MainDlg window;
    window.show();

    // Closing the tool's window ends the demo; the bench alone keeps nothing running.
    BenchWindow bench;
    bench.setAttribute(Qt::WA_QuitOnClose, false);
    bench.show();
    return app.exec();
}
