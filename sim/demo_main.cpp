// The tool started as usual, but on the simulated bench, with the bench window beside it.
#include <QApplication>
#include <QStringList>

#include "bench_window.h"
#include "gol/gol.h"
#include "hid_access/device_events.h"
#include "main_face/main_dlg.h"
#include "sim_bench.h"
#include "sim_port_paths.h"
#include "update/version_update.h"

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
    if (const int count = row.value(0).toInt(); count > 0) {
        const int weak = row.value(1).toInt() - 1;
        sim::Bench::instance().plugRow(count, [weak](sim::Adapter& a, int slot) {
            a.setLeRxCount(slot == weak ? 100 : 950 + slot * 5);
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
