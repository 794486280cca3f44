/*
 * Fills an UpdateSystem with callables that pass the updater's unpacking, process and script
 * actions on to the application's helpers and platform services.
 */
#include "fun/fun.h"
#include "gol/gol.h"
#include "platform/platform_services.h"
#include "update/version_update.h"

UpdateSystem funUpdateSystem() {
    UpdateSystem system;
    system.unpack_zip = [](const QString& zip_file, const QString& out_dir, qint64 max_bytes) {
        // gol.fun is looked up at each call, not captured, so it must be set by the time the
        // updater runs.
        return gol.fun->unpackZip(zip_file, out_dir, max_bytes);
    };
    system.end_programs = [](const QStringList& files) {
        for (const QString& file : files) {
            PlatformServices::instance().killByExecutable(file);
        }
    };
    // Only the verified program is started; documents are opened, never run.
    system.open_run = [](const QString& path, bool jump) { gol.fun->startProgram(path, jump); };
    system.open_script = [](const QString& script) { PlatformServices::instance().shellOpenScript(script); };
    system.self_mode = [] { return gol.fun->checkSelfMode(); };
    system.delay_ms = [](int ms) { gol.fun->delayMs(ms); };
    // free_bytes is not set here, so VersionUpdate::freeBytes falls back to QStorageInfo.
    return system;
}
