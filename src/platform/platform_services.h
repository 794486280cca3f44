#pragma once

#include <QString>
#include <QStringList>

// Operating-system services the tool needs (files, processes, the file manager) behind one
// small interface, so that callers such as the self-update can be tested with a double that
// starts and ends nothing.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // Opens an existing path with its default application. Never runs it, whatever its
    // permissions: a document (a guide, a saved log) must not become a program because the
    // volume marks every file executable or someone set the bit. False when no application
    // could be started.
    virtual bool openPath(const QString& path) = 0;
    // Starts an existing program file, inheriting the current working folder. Only for a
    // program the tool itself has checked (the update's verified download). False when it
    // could not be started.
    virtual bool startProgram(const QString& path) = 0;
    // Opens a file-manager window with `path` selected, or at least its folder.
    virtual bool showInFileManager(const QString& path) = 0;
    // Starts `program` with `args` (no shell, no console, no input) and waits for it to end.
    // The exit code, or -1 when it could not be started or crashed.
    virtual int runAndWait(const QString& program, const QStringList& args) = 0;
    // The image name (program file name) of every running process, one entry per process.
    virtual QStringList runningImageNames() = 0;
    // Forcibly ends every process whose image name is exactly `image_name`, together with its
    // descendants. The caller's own process is never ended. Returns how many were signalled.
    virtual int killByImageName(const QString& image_name) = 0;
    // Forcibly ends every process whose program file is exactly `program_file` (the same file,
    // not merely the same name), with its descendants; never the caller's own process.
    // Returns how many were signalled.
    virtual int killByExecutable(const QString& program_file) = 0;
    // The shell's open action for a command script: started with no window of its own, in the
    // current working folder. False when it could not be started.
    virtual bool shellOpenScript(const QString& script_path) = 0;

    // The services in use: the Linux implementation unless a replacement was installed.
    static PlatformServices& instance();
    // Installs a replacement (not owned), or restores the Linux implementation with nullptr.
    static void setInstance(PlatformServices* services);
};

// Installs a replacement for the lifetime of the guard, e.g. a test double.
class ScopedPlatformServices {
public:
    explicit ScopedPlatformServices(PlatformServices& services) { PlatformServices::setInstance(&services); }
    ~ScopedPlatformServices() { PlatformServices::setInstance(nullptr); }
    ScopedPlatformServices(const ScopedPlatformServices&) = delete;
    ScopedPlatformServices& operator=(const ScopedPlatformServices&) = delete;
};
