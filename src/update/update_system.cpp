#include "fun/fun.h"
#include "gol/gol.h"
#include "update/version_update.h"

UpdateSystem funUpdateSystem() {
    UpdateSystem system;
    system.unpack_zip = [](const QString& zip_file, const QString& out_dir) {
        return gol.fun->unpackZip(zip_file, out_dir);
    };
    system.kill_name_task = [](const QString& name) { gol.fun->killNameTask(name); };
    system.open_run = [](const QString& path, bool jump) { gol.fun->startProgram(path, jump); };
    system.self_mode = [] { return gol.fun->checkSelfMode(); };
    system.delay_ms = [](int ms) { gol.fun->delayMs(ms); };
    return system;
}
