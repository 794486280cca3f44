#include <QApplication>

#include "gol/gol.h"
#include "hid_access/udev_hotplug.h"
#include "main_face/main_dlg.h"
#include "update/version_update.h"

int main(int argc, char* argv[]) {
    setApplicationAttributes();
    QApplication app(argc, argv);
    gol.init(&app);
    // The self-update installs through the system utilities of this program.
    VersionUpdate::setDefaultSystem(funUpdateSystem());
    // Automatic mode sees a plugged adapter at once; without udev it keeps its poll.
    UdevHotplugMonitor hotplug;
    hotplug.start();
    MainDlg window;
    window.show();
    return app.exec();
}
