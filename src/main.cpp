#include <QApplication>

#include "gol/gol.h"
#include "hid_access/udev_hotplug.h"
#include "main_face/main_dlg.h"
#include "process/crash_report.h"
#include "update/version_update.h"

int main(int argc, char* argv[]) {
    installCrashReport();
    setApplicationAttributes();
    QApplication app(argc, argv);
    gol.init(&app);
    // The self-update installs through the system utilities of this program.
    VersionUpdate::setDefaultSystem(funUpdateSystem());
#if RFTOOL_PACKAGE_MANAGED
    // A packaged install takes its updates from the package manager, never from the update server.
    VersionUpdate::setPackageManaged(true);
#endif
    // Automatic mode sees a plugged adapter at once; without udev it keeps its poll.
    UdevHotplugMonitor hotplug;
    hotplug.start();
    MainDlg window;
    window.show();
    return app.exec();
}
