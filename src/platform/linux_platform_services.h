#pragma once

#include "platform/platform_services.h"

// Linux services: QDesktopServices for default applications, the freedesktop file manager
// over D-Bus, QProcess with argument lists, and /proc plus signals for the process list.
class LinuxPlatformServices : public PlatformServices {
public:
    bool openPath(const QString& path) override;
    bool startProgram(const QString& path) override;
    bool showInFileManager(const QString& path) override;
    int runAndWait(const QString& program, const QStringList& args) override;
    QStringList runningImageNames() override;
    int killByImageName(const QString& image_name) override;
    int killByExecutable(const QString& program_file) override;
    bool shellOpenScript(const QString& script_path) override;
};
