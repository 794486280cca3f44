#include "platform/linux_platform_services.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#ifdef RFTOOL_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace {

// A file manager that does not answer within this is treated as absent.
constexpr int SHOW_ITEMS_TIMEOUT_MS = 2000;
// How long a forcibly ended process may take to disappear before we stop waiting for it.
constexpr int KILL_SETTLE_TIMEOUT_MS = 1000;
constexpr int KILL_POLL_INTERVAL_MS = 10;

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent_pid = 0;
    bool zombie = false;
    QString image_name;
};

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// State and parent from /proc/<pid>/stat. The command name sits in parentheses and may itself
// contain blanks and parentheses, so the fields are read after the last ')'.
bool readStat(pid_t pid, char* state, pid_t* parent_pid, QString* comm) {
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int open = stat.indexOf('(');
    const int close = stat.lastIndexOf(')');
    if (open < 0 || close < open) {
        return false;
    }
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty()) {
        return false;
    }
    bool ok = false;
    *state = fields[0].at(0);
    *parent_pid = static_cast<pid_t>(fields[1].toLong(&ok));
    *comm = QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1));
    return ok;
}

// The program file's name, as the process list of a desktop shows it. The executable link is
// the truth; processes of other users hide it, so their first argument or command name stands in.
QString imageNameOf(pid_t pid, const QString& comm) {
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!exe.isEmpty()) {
        // A running program whose file was replaced or removed (as after an update).
        const QString deleted = QStringLiteral(" (deleted)");
        if (exe.endsWith(deleted) && !QFileInfo::exists(exe)) {
            exe.chop(deleted.size());
        }
        return QFileInfo(exe).fileName();
    }
    const QByteArray cmdline = readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    const QByteArray first_arg = cmdline.left(cmdline.indexOf('\0'));
    if (!first_arg.isEmpty()) {
        return QFileInfo(QFile::decodeName(first_arg)).fileName();
    }
    return comm;
}

std::vector<ProcessEntry> scanProcesses() {
    std::vector<ProcessEntry> processes;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool numeric = false;
        const long pid = name.toLong(&numeric);
        if (!numeric || pid <= 0) {
            continue;
        }
        ProcessEntry entry;
        entry.pid = static_cast<pid_t>(pid);
        char state = 0;
        QString comm;
        if (!readStat(entry.pid, &state, &entry.parent_pid, &comm)) {
            continue;  // ended while we looked
        }
        entry.zombie = state == 'Z' || state == 'X';
        entry.image_name = imageNameOf(entry.pid, comm);
        processes.push_back(entry);
    }
    return processes;
}

// `roots` and every process below them in `processes`, except `spared` and what runs below it.
std::set<pid_t> withDescendants(const std::set<pid_t>& roots, const std::vector<ProcessEntry>& processes,
                                pid_t spared) {
    std::multimap<pid_t, pid_t> children;
    for (const ProcessEntry& entry : processes) {
        children.emplace(entry.parent_pid, entry.pid);
    }
    std::set<pid_t> result;
    std::vector<pid_t> pending(roots.begin(), roots.end());
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        if (pid == spared || !result.insert(pid).second) {
            continue;
        }
        const auto range = children.equal_range(pid);
        for (auto it = range.first; it != range.second; ++it) {
            pending.push_back(it->second);
        }
    }
    return result;
}

bool isGone(pid_t pid) {
    char state = 0;
    pid_t parent_pid = 0;
    QString comm;
    return !readStat(pid, &state, &parent_pid, &comm) || state == 'Z' || state == 'X';
}

}  // namespace

bool LinuxPlatformServices::openPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool LinuxPlatformServices::startProgram(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) {
        return false;
    }
    // An empty working folder makes the program inherit ours.
    return QProcess::startDetached(info.absoluteFilePath(), {}, QString());
}

bool LinuxPlatformServices::showInFileManager(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
#ifdef RFTOOL_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, SHOW_ITEMS_TIMEOUT_MS);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return true;
        }
    }
#endif
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

int LinuxPlatformServices::runAndWait(const QString& program, const QStringList& args) {
    if (program.isEmpty()) {
        return -1;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // Nothing to read from and no pipes to fill: a chatty program can never block on us.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        return -1;
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

QStringList LinuxPlatformServices::runningImageNames() {
    QStringList names;
    for (const ProcessEntry& entry : scanProcesses()) {
        if (!entry.zombie) {
            names << entry.image_name;
        }
    }
    return names;
}

namespace {

// Ends the processes of `processes` that `matches` picks, with their descendants.
template <typename Match>
int killMatching(const Match& matches) {
    const pid_t own_pid = getpid();
    std::vector<ProcessEntry> processes = scanProcesses();
    std::set<pid_t> roots;
    for (const ProcessEntry& entry : processes) {
        if (!entry.zombie && entry.pid != own_pid && matches(entry)) {
            roots.insert(entry.pid);
        }
    }
    if (roots.empty()) {
        return 0;
    }
    // Freeze the trees first and look again, so that a child forked meanwhile cannot escape
    // by being re-parented once its parent is gone. This process and its own children are
    // spared even when it was started by a matching program.
    std::set<pid_t> victims = withDescendants(roots, processes, own_pid);
    for (const pid_t pid : victims) {
        ::kill(pid, SIGSTOP);
    }
    victims = withDescendants(victims, scanProcesses(), own_pid);
    int signalled = 0;
    for (const pid_t pid : victims) {
        if (::kill(pid, SIGKILL) == 0) {
            ++signalled;
        }
    }
    // SIGKILL is delivered asynchronously; callers expect the programs to be gone on return.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(KILL_SETTLE_TIMEOUT_MS);
    for (const pid_t pid : victims) {
        while (!isGone(pid) && std::chrono::steady_clock::now() < deadline) {
            QThread::msleep(KILL_POLL_INTERVAL_MS);
        }
    }
    return signalled;
}

}  // namespace

int LinuxPlatformServices::killByImageName(const QString& image_name) {
    if (image_name.isEmpty()) {
        return 0;
    }
    return killMatching([&](const ProcessEntry& entry) { return entry.image_name == image_name; });
}

int LinuxPlatformServices::killByExecutable(const QString& program_file) {
    // The kernel names a process's program by its resolved path; a program file that is gone
    // shows as "<path> (deleted)" and so never matches.
    const QString file = QFileInfo(program_file).canonicalFilePath();
    if (file.isEmpty()) {
        return 0;
    }
    return killMatching([&](const ProcessEntry& entry) {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry.pid)) == file;
    });
}

bool LinuxPlatformServices::shellOpenScript(const QString& script_path) {
    const QFileInfo info(script_path);
    if (!info.isFile()) {
        return false;
    }
    if (info.isExecutable()) {
        return QProcess::startDetached(info.absoluteFilePath(), {}, QString());
    }
    if (info.suffix() == QLatin1String("sh")) {
        return QProcess::startDetached(QStringLiteral("/bin/sh"), {info.absoluteFilePath()}, QString());
    }
    // Scripts of other systems (a Windows command script) have no open action here.
    return false;
}
