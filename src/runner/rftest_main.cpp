// The headless test runner: a test plan on real adapters, without a window.
#include <QCoreApplication>

#include "runner/rftest_cli.h"
#include "hid_access/udev_hotplug.h"
#include "process/crash_report.h"

int main(int argc, char* argv[]) {
    installCrashReport();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel417x-rftest"));
    // --each sees a plugged adapter at once; without udev it keeps its poll.
    UdevHotplugMonitor hotplug;
    hotplug.start();
    return runRftestCli(app.arguments());
}
