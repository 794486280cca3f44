#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "fun/fun.h"
#include "gol/gol.h"
#include "platform/linux_platform_services.h"
#include "platform/platform_services.h"
#include "test_main.h"

namespace {

// Records what the operations ask of the platform and starts nothing.
class RecordingPlatform : public PlatformServices {
public:
    bool openPath(const QString& path) override {
        opened << path;
        return true;
    }
    bool startProgram(const QString& path) override {
        programs << path;
        return true;
    }
    bool showInFileManager(const QString& path) override {
        shown << path;
        return true;
    }
    int runAndWait(const QString& program, const QStringList& args) override {
        run << (QStringList{program} + args);
        return 0;
    }
    QStringList runningImageNames() override { return images; }
    int killByImageName(const QString& image_name) override {
        killed << image_name;
        return 1;
    }
    int killByExecutable(const QString& program_file) override {
        killed << program_file;
        return 1;
    }
    bool shellOpenScript(const QString& script_path) override {
        scripts << script_path;
        return true;
    }

    QStringList images;
    QStringList opened, programs, shown, killed, scripts;
    QList<QStringList> run;
};

// Stands in for the desktop's launcher of file URLs.
class FileUrlRecorder : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

bool isGoneOrZombie(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const QByteArray after_name = text.mid(text.lastIndexOf(')') + 1).trimmed();
    return after_name.startsWith('Z') || after_name.startsWith('X');
}

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> root;

    // A script that leaves "marked_by_<arg>mark.sh" in the working folder when it runs.
    QString writeMarkScript() {
        const QString script = root->filePath("sub/mark.sh");
        QDir().mkpath(root->filePath("sub"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\n: > \"marked_by_$1$(basename \"$0\")\"\n");
        }
        return script;
    }
    QString work_dir;
    std::vector<std::unique_ptr<QProcess>> started;

    // Starts `program` copied under `image_name`, so that only this test's processes carry it.
    QProcess* startAs(const QString& program, const QString& image_name, const QStringList& args) {
        const QString copy = root->filePath(image_name);
        if (!QFile::exists(copy) && !QFile::copy(program, copy)) {
            return nullptr;
        }
        auto process = std::make_unique<QProcess>();
        process->start(copy, args);
        if (!process->waitForStarted(5000)) {
            return nullptr;
        }
        started.push_back(std::move(process));
        return started.back().get();
    }

private slots:
    void initTestCase() { work_dir = QDir::currentPath(); }
    void init() {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
    }
    void cleanup() {
        for (auto& process : started) {
            process->kill();
            process->waitForFinished(2000);
        }
        started.clear();
        QDir::setCurrent(work_dir);
    }

    void explorerViewFileShowsOnlyExistingPaths() {
        RecordingPlatform platform;
        ScopedPlatformServices scoped(platform);
        gol.fun->explorerViewFile(root->filePath("missing.txt"));
        gol.fun->explorerViewFile(QString());
        QCOMPARE(platform.shown, QStringList());
        QCOMPARE(platform.run, QList<QStringList>());
        QCOMPARE(platform.opened, QStringList());

        QFile file(root->filePath("log.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QDir::setCurrent(root->path());
        gol.fun->explorerViewFile("log.txt");
        QCOMPARE(platform.shown, QStringList{root->filePath("log.txt")});
    }

    // Documents go to their default application and programs are started, each only by its own
    // operation; both take the absolute path and may move to its folder first.
    void openRunAndStartProgramUseAbsolutePathAndMayChangeFolder() {
        RecordingPlatform platform;
        ScopedPlatformServices scoped(platform);
        QVERIFY(QDir().mkpath(root->filePath("new")));
        QDir::setCurrent(root->path());
        QVERIFY(gol.fun->openRun("new/guide.pdf"));
        QCOMPARE(platform.opened, QStringList{root->filePath("new/guide.pdf")});
        QCOMPARE(QDir::currentPath(), root->path());

        QVERIFY(gol.fun->startProgram("new/tool.exe", true));
        QCOMPARE(platform.programs, QStringList{root->filePath("new/tool.exe")});
        QCOMPARE(platform.opened, QStringList{root->filePath("new/guide.pdf")});
        QCOMPARE(QDir::currentPath(), root->filePath("new"));
        QVERIFY(!gol.fun->openRun(QString()));
        QVERIFY(!gol.fun->startProgram(QString()));
    }

    // The open actions start a program in the current working folder and leave anything
    // this system has no open action for (a Windows command script) alone.
    void linuxOpenActionsStartProgramsInTheWorkingFolder() {
        QDir::setCurrent(root->path());
        const QString script = writeMarkScript();
        LinuxPlatformServices linux_services;

        QVERIFY(linux_services.shellOpenScript(script));  // run by the shell, not executable yet
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root->filePath("marked_by_mark.sh")), 5000);
        QVERIFY(!linux_services.startProgram(script));  // not executable: not a program
        QFile file(script);
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        QFile::remove(root->filePath("marked_by_mark.sh"));
        QVERIFY(linux_services.startProgram(script));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root->filePath("marked_by_mark.sh")), 5000);

        QFile bat(root->filePath("tmp.bat"));
        QVERIFY(bat.open(QIODevice::WriteOnly));
        bat.close();
        QVERIFY(!linux_services.shellOpenScript(bat.fileName()));
        QVERIFY(!linux_services.shellOpenScript(root->filePath("missing.sh")));
        QVERIFY(!linux_services.openPath(root->filePath("missing")));
        QVERIFY(!linux_services.startProgram(root->filePath("missing")));
    }

    // Opening a document hands it to the desktop even when it carries the execute bit (as on
    // volumes that mark every file executable); it is never run.
    void linuxOpenPathNeverRunsTheFile() {
        QDir::setCurrent(root->path());
        const QString script = writeMarkScript();
        QFile file(script);
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        FileUrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        LinuxPlatformServices linux_services;
        const bool opened = linux_services.openPath(script);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY(opened);
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(script)});
    }

    void killNameTaskRules_data() {
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("killed");

        const QStringList images{"tool.exe", "toolbox.exe", "other", "tool"};
        QTest::newRow("empty name ends nothing") << images << "" << QStringList();
        QTest::newRow("exact image") << images << "tool.exe" << QStringList{"tool.exe"};
        QTest::newRow("same stem, other extension")
            << QStringList{"tool"} << "tool.exe" << QStringList{"tool.exe"};
        QTest::newRow("prefix only") << QStringList{"toolbox.exe", "toolbox"} << "tool.exe" << QStringList();
        QTest::newRow("name with a folder") << images << "dist/tool.exe" << QStringList();
        QTest::newRow("not running") << images << "absent.exe" << QStringList();
    }
    void killNameTaskRules() {
        QFETCH(QStringList, images);
        QFETCH(QString, name);
        QFETCH(QStringList, killed);
        RecordingPlatform platform;
        platform.images = images;
        ScopedPlatformServices scoped(platform);
        gol.fun->killNameTask(name);
        QCOMPARE(platform.killed, killed);
    }

    void processListAndKillTaskThroughThePlatform() {
        RecordingPlatform platform;
        platform.images = QStringList{"a.exe", "ab.exe", "b.exe", QString()};
        ScopedPlatformServices scoped(platform);
        QCOMPARE(gol.fun->getWindowsRunProgram(), platform.images);
        QCOMPARE(gol.fun->getWindowsRunProgram("a"), (QStringList{"a.exe", "ab.exe"}));
        // Only the base name reaches the platform; options in it stay a name.
        gol.fun->killTask("/opt/x/-f tool.exe");
        gol.fun->killTask("/opt/x/");
        QCOMPARE(platform.killed, QStringList{"-f tool.exe"});
    }

    void runSystemCmdWaitsAndPassesArgumentsLiterally() {
        QDir::setCurrent(root->path());
        QElapsedTimer timer;
        timer.start();
        gol.fun->runSystemCmdNoViewShell("sh", {"-c", "sleep 0.3; : > done"});
        QVERIFY(timer.elapsed() >= 250);
        QVERIFY(QFile::exists("done"));

        gol.fun->runSystemCmdNoViewShell("touch", {"a; touch b", "$(touch c)"});
        QVERIFY(QFile::exists("a; touch b"));
        QVERIFY(QFile::exists("$(touch c)"));
        QVERIFY(!QFile::exists("b"));
        QVERIFY(!QFile::exists("c"));
        // A program that cannot start ends the wait at once, reported as such.
        QCOMPARE(LinuxPlatformServices().runAndWait("no-such-program-here", {}), -1);

        // No program: nothing reaches the platform; a name goes to it as it is.
        RecordingPlatform platform;
        ScopedPlatformServices scoped(platform);
        gol.fun->runSystemCmdNoViewShell(QString(), {"ignored"});
        QVERIFY(platform.run.isEmpty());
        gol.fun->runSystemCmdNoViewShell("no-such-program-here", {"-x"});
        QCOMPARE(platform.run, (QList<QStringList>{{"no-such-program-here", "-x"}}));
    }

    // Real processes under a random image name: the named program and its child end, a
    // program whose name only begins with the same letters keeps running.
    void killNameTaskEndsRealProcessesByImageName() {
        const QString name = QStringLiteral("rfk%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
        const QString pid_file = root->filePath("child.pid");
        QProcess* target =
            startAs("/bin/sh", name, {"-c", QStringLiteral("sleep 30 & echo $! > '%1'; wait").arg(pid_file)});
        QVERIFY(target);
        QProcess* similar = startAs("/bin/sleep", name + "x", {"30"});
        QVERIFY(similar);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pid_file).size() > 0, 5000);
        QFile pid_text(pid_file);
        QVERIFY(pid_text.open(QIODevice::ReadOnly));
        const qint64 child_pid = pid_text.readAll().trimmed().toLongLong();
        QVERIFY(child_pid > 0);

        // A program whose file was removed or replaced meanwhile (as by an update) still counts.
        QVERIFY(QFile::remove(root->filePath(name + "x")));
        QStringList listed = gol.fun->getWindowsRunProgram(name);
        listed.sort();
        QCOMPARE(listed, (QStringList{name, name + "x"}));

        gol.fun->killNameTask("");
        gol.fun->killNameTask(root->filePath(name));  // a folder in the name matches no image
        QCOMPARE(target->state(), QProcess::Running);
        QVERIFY(!isGoneOrZombie(child_pid));

        gol.fun->killNameTask(name);
        QTRY_COMPARE_WITH_TIMEOUT(target->state(), QProcess::NotRunning, 5000);
        QCOMPARE(target->exitStatus(), QProcess::CrashExit);
        QTRY_VERIFY_WITH_TIMEOUT(isGoneOrZombie(child_pid), 5000);
        QCOMPARE(similar->state(), QProcess::Running);
        QVERIFY(!gol.fun->getWindowsRunProgram(name).contains(name));
    }

    // Ending by program file: a copy of the same name in another folder keeps running.
    void killByExecutableEndsOnlyThatFile() {
        const QString name = QStringLiteral("rfe%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
        QVERIFY(QDir().mkpath(root->filePath("a")) && QDir().mkpath(root->filePath("b")));
        QProcess* in_a = startAs("/bin/sleep", "a/" + name, {"30"});
        QProcess* in_b = startAs("/bin/sleep", "b/" + name, {"30"});
        QVERIFY(in_a && in_b);
        PlatformServices& platform = PlatformServices::instance();
        QCOMPARE(platform.killByExecutable(root->filePath("c/" + name)), 0);
        QCOMPARE(platform.killByExecutable(root->filePath("a/" + name)), 1);
        QTRY_COMPARE_WITH_TIMEOUT(in_a->state(), QProcess::NotRunning, 5000);
        QCOMPARE(in_b->state(), QProcess::Running);
    }
};

RFTOOL_TEST_MAIN(PlatformTest)
#include "test_platform.moc"
