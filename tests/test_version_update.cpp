#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>

#include "fake_update_system.h"
#include "fun/fun.h"
#include "gol/gol.h"
#include "http_test_server.h"
#include "test_main.h"
#include "update/update_progress_dlg.h"
#include "update/update_signature.h"
#include "update/version_update.h"
#include "update_test_key.h"
#include "version/version.h"

namespace {

constexpr const char* QUERY_TARGET = "/software/version.php?api=1&name=ZEL417xMRfTool&ini=1";

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray patternBytes(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 7 + 3) & 0xff);
    }
    return data;
}

using FakeSystem = FakeUpdateSystem;

}  // namespace

class TestVersionUpdate : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> root;
    QString work_dir;
    QString start_dir;
    UpdateTestKey key;
    const QString program_name = QStringLiteral("ZEL417xMouseRFTool_V0.0.008.exe");
    const QByteArray program_data = patternBytes(3000);

    std::shared_ptr<VersionUpdate> makeUpdate(FakeSystem& fake) {
        auto update = std::make_shared<VersionUpdate>(fake.system(), key.public_hex);
        update->limits.connect_timeout_ms = 1000;
        update->limits.query_timeout_ms = 2000;
        update->limits.stall_timeout_ms = 500;
        return update;
    }

    // An archive whose program file is signed by the test key, one folder deep.
    void fillSignedArchive(FakeSystem& fake, bool sign = true) {
        fake.program_member = "tool/" + program_name;
        fake.members["tool/" + program_name] = program_data;
        if (sign) {
            fake.members["tool/" + program_name + ".sig"] = signEd25519(program_data, key.private_pem);
        }
    }

private slots:
    void initTestCase() {
        start_dir = QDir::currentPath();
        key = makeUpdateTestKey();
        QCOMPARE(key.public_hex.size(), 64);
    }

    // The update unpacks into the parent of the working folder, so that parent is a fresh folder too.
    void init() {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        work_dir = root->filePath("work");
        QVERIFY(QDir().mkpath(work_dir));
        QVERIFY(QDir::setCurrent(work_dir));
    }

    void cleanup() {
        QDir::setCurrent(start_dir);
        root.reset();
    }

    void parseReply_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("file_url");
        QTest::newRow("version then url") << "version=8000\nfileurl=http://h/a.zip\n"
                                          << 8000 << "http://h/a.zip";
        QTest::newRow("url first, among other lines, CR LF")
            << "<html>\r\nfileurl = http://h/a.zip \r\nname=x\r\nversion = 8000\r\n"
            << 8000 << "http://h/a.zip";
        QTest::newRow("only version") << "version=8000" << 8000 << "";
        QTest::newRow("only url") << "fileurl=http://h/a.zip" << -1 << "http://h/a.zip";
        QTest::newRow("12a then a later version") << "version=12a\nversion=9000\nfileurl=u" << 9000 << "u";
        QTest::newRow("negative version is no version") << "version=-13\nversion=7\nfileurl=u" << 7 << "u";
        QTest::newRow("version without =") << "version 8000\nfileurl=u" << -1 << "u";
        QTest::newRow("= as first character") << "=version8000\nfileurl=u" << -1 << "u";
        QTest::newRow("url keeps later = signs")
            << "version=1\nfileurl=http://h/d?a=1&b=2" << 1 << "http://h/d?a=1&b=2";
        QTest::newRow("key only contains the word") << "myversionX=8001\nthefileurl2=u" << 8001 << "u";
        QTest::newRow("url line with version taken for version")
            << "fileurl=http://h/version.zip\nversion=5" << 5 << "";
        QTest::newRow("url line with version once version known")
            << "version=5\nfileurl=http://h/version.zip" << 5 << "http://h/version.zip";
        QTest::newRow("version line holding fileurl not read as url") << "version=5 fileurl=x" << -1 << "";
        QTest::newRow("first url wins") << "fileurl=a\nfileurl=b\nversion=3" << 3 << "a";
        QTest::newRow("stops once both known") << "version=3\nfileurl=a\nversion=4" << 3 << "a";
        QTest::newRow("upper-case key is no key") << "VERSION=8000\nFILEURL=u" << -1 << "";
        QTest::newRow("empty") << "" << -1 << "";
        QTest::newRow("empty url value, later one used") << "fileurl=  \nfileurl=b\nversion=2" << 2 << "b";
    }

    void parseReply() {
        QFETCH(QString, text);
        QFETCH(int, version);
        QFETCH(QString, file_url);
        const UpdateReply reply = parseUpdateReply(text);
        QCOMPARE(reply.version, version);
        QCOMPARE(reply.file_url, file_url);
    }

    // The body as received is read whole: a NUL is a byte of a line, not the end of the reply.
    void replyBodyWithNul() {
        const QByteArray body("junk\0junk\nversion=8000\nfileurl=http://h/a.zip\n", 46);
        const UpdateReply reply = parseUpdateReply(body);
        QCOMPARE(reply.version, 8000);
        QCOMPARE(reply.file_url, QStringLiteral("http://h/a.zip"));
    }

    void queryAddress() {
        QVERIFY(Version().update_http_url.endsWith(QLatin1String(QUERY_TARGET)));
        FakeSystem fake;
        QCOMPARE(makeUpdate(fake)->query_url, Version().update_http_url);
    }

    void serverQuery_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("file_url");
        QTest::newRow("200") << 200 << QByteArray("version=8000\r\nfileurl=http://h/u.zip\r\n") << true
                             << 8000 << "http://h/u.zip";
        QTest::newRow("200 without version") << 200 << QByteArray("hello") << true << -1 << "";
        QTest::newRow("404") << 404 << QByteArray("version=8000\nfileurl=x") << false << -1 << "";
        QTest::newRow("500") << 500 << QByteArray() << false << -1 << "";
    }

    void serverQuery() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.status = status;
        route.body = body;
        server.setRoute("/software/version.php", route);
        FakeSystem fake;
        auto update = makeUpdate(fake);
        update->query_url = server.url(QUERY_TARGET);
        const auto [ok, version, file_url] = update->getServerVersion();
        QTEST(ok, "ok");
        QTEST(version, "version");
        QTEST(file_url, "file_url");
        QCOMPARE(server.requests(), QList<QByteArray>{QByteArray(QUERY_TARGET)});
    }

    void queryErrors() {
        FakeSystem fake;
        auto update = makeUpdate(fake);
        {
            // A port that was open a moment ago and is closed now.
            HttpTestServer gone;
            QVERIFY(gone.start());
            update->query_url = gone.url(QUERY_TARGET);
        }
        QCOMPARE(update->getServerVersion(), std::make_tuple(false, -1, QString()));

        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route stalled;
        stalled.body = "version=8000\nfileurl=u\n";
        stalled.stall_after_bytes = 3;
        server.setRoute("/software/version.php", stalled);
        update->query_url = server.url(QUERY_TARGET);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(update->getServerVersion(), std::make_tuple(false, -1, QString()));
        QVERIFY(timer.elapsed() < 4000);
    }

    void updateCheck_data() {
        QTest::addColumn<int>("server_version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("same version") << Version().version << false;
        QTest::newRow("older") << Version().version - 1 << false;
        QTest::newRow("one higher") << Version().version + 1 << true;
    }

    void updateCheck() {
        QFETCH(int, server_version);
        QFETCH(bool, offered);
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.body = "version=" + QByteArray::number(server_version) + "\nfileurl=http://h/new.zip\n";
        server.setRoute("/software/version.php", route);
        FakeSystem fake;
        auto update = makeUpdate(fake);
        update->query_url = server.url(QUERY_TARGET);
        QStringList asked;
        update->updateCheckThread([&](const QString& name) { asked << name; });
        if (!offered) {
            QVERIFY(asked.isEmpty());
            QVERIFY(update->update_url.isEmpty());
            QVERIFY(update->update_name.isEmpty());
            return;
        }
        const QString name = Version().getName(server_version);
        QCOMPARE(asked, QStringList{name});
        QCOMPARE(update->update_url, QStringLiteral("http://h/new.zip"));
        QCOMPARE(update->update_name, name + ".exe");
    }

    // The check runs on its own thread and keeps its object alive after the owner lets go.
    void updateCheckInBackground() {
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.body = "version=9000\nfileurl=http://h/new.zip\n";
        server.setRoute("/software/version.php", route);
        FakeSystem fake;
        auto update = makeUpdate(fake);
        update->query_url = server.url(QUERY_TARGET);
        auto asked = std::make_shared<std::atomic<int>>(0);
        QVERIFY(update->startUpdateCheck([asked](const QString&) { ++*asked; }));
        update.reset();
        QTRY_COMPARE_WITH_TIMEOUT(asked->load(), 1, 5000);

        // A callback abandoned by its owner is not called.
        auto quiet = makeUpdate(fake);
        quiet->query_url = server.url(QUERY_TARGET);
        auto quiet_asked = std::make_shared<std::atomic<int>>(0);
        quiet->abandonCallBacks();
        QVERIFY(quiet->startUpdateCheck([quiet_asked](const QString&) { ++*quiet_asked; }));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 5000);
        QTest::qWait(100);
        QCOMPARE(quiet_asked->load(), 0);
    }

    void download() {
        HttpTestServer server;
        QVERIFY(server.start());
        const QByteArray body = patternBytes(5000);
        HttpTestServer::Route route;
        route.body = body;
        server.setRoute("/files/up.zip", route);
        FakeSystem fake;
        auto update = makeUpdate(fake);
        QList<std::pair<qint64, qint64>> calls;
        const auto [ok, path] =
            update->downloadUpdateFile(server.url("/files/up.zip"), [&](qint64 total, qint64 received) {
                calls.append({total, received});
            });
        QVERIFY(ok);
        QCOMPARE(path, QDir(work_dir).absoluteFilePath("up.zip"));
        QCOMPARE(readFile(path), body);
        QVERIFY(calls.size() >= 5);
        qint64 last = 0;
        for (const auto& [total, received] : calls) {
            QCOMPARE(total, qint64(body.size()));
            QVERIFY(received > last);
            QVERIFY(received - last <= VersionUpdate::PIECE_BYTES);
            last = received;
        }
        QCOMPARE(last, qint64(body.size()));

        // Into a given folder, overwriting a file of that name.
        QVERIFY(QDir().mkpath(root->filePath("dl")));
        QVERIFY(writeFile(root->filePath("dl/up.zip"), QByteArray(9000, 'x')));
        const auto [ok2, path2] = update->downloadUpdateFile(server.url("/files/up.zip"), nullptr, "../dl");
        QVERIFY(ok2);
        QCOMPARE(path2, QDir(root->filePath("dl")).absoluteFilePath("up.zip"));
        QCOMPARE(readFile(path2), body);
    }

    void downloadRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("content_length");
        QTest::newRow("404") << 404 << true;
        QTest::newRow("no Content-Length") << 200 << false;
    }

    void downloadRefused() {
        QFETCH(int, status);
        QFETCH(bool, content_length);
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.status = status;
        route.content_length = content_length;
        route.body = patternBytes(2000);
        server.setRoute("/up.zip", route);
        FakeSystem fake;
        int calls = 0;
        const auto result =
            makeUpdate(fake)->downloadUpdateFile(server.url("/up.zip"), [&](qint64, qint64) { ++calls; });
        QCOMPARE(result, std::make_pair(false, QString()));
        QCOMPARE(calls, 0);
        QVERIFY(!QFile::exists("up.zip"));
    }

    void downloadRedirect() {
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route moved;
        moved.status = 302;
        moved.location = server.url("/real/pkg-v8.zip").toUtf8();
        moved.body = "moved";
        server.setRoute("/latest/up.zip", moved);
        HttpTestServer::Route real;
        real.body = patternBytes(1500);
        server.setRoute("/real/pkg-v8.zip", real);
        FakeSystem fake;
        const auto [ok, path] = makeUpdate(fake)->downloadUpdateFile(server.url("/latest/up.zip"), nullptr);
        QVERIFY(ok);
        // The file is named after the address asked for.
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("up.zip"));
        QCOMPARE(readFile(path), real.body);
    }

    void downloadStall() {
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.body = patternBytes(4000);
        route.stall_after_bytes = 1500;
        server.setRoute("/up.zip", route);
        FakeSystem fake;
        QElapsedTimer timer;
        timer.start();
        const auto [ok, path] = makeUpdate(fake)->downloadUpdateFile(server.url("/up.zip"), nullptr);
        QVERIFY(!ok);
        QVERIFY2(timer.elapsed() < 3000, QByteArray::number(timer.elapsed()).constData());
        // The partly written file is closed and stays.
        QCOMPARE(path, QDir(work_dir).absoluteFilePath("up.zip"));
        QCOMPARE(readFile(path), route.body.left(1500));
    }

    void downloadBadName_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("empty last part") << "/dir/";
        QTest::newRow("dot") << "/dir/.";
        QTest::newRow("dot dot") << "/dir/..";
        QTest::newRow("backslash dot dot") << "/dir\\..";
    }

    void downloadBadName() {
        QFETCH(QString, target);
        HttpTestServer server;
        QVERIFY(server.start());
        FakeSystem fake;
        QCOMPARE(makeUpdate(fake)->downloadUpdateFile(server.url(target), nullptr),
                 std::make_pair(false, QString()));
        QCOMPARE(makeUpdate(fake)->downloadUpdateFile(QString(), nullptr), std::make_pair(false, QString()));
        QVERIFY(server.requests().isEmpty());
    }

    void progressPercentRule_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<int>("percent");
        QTest::newRow("999 of 1000") << qint64(1000) << qint64(999) << 99;
        QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
        QTest::newRow("more than all") << qint64(1000) << qint64(1001) << 100;
        QTest::newRow("none") << qint64(1000) << qint64(0) << 0;
        QTest::newRow("large") << qint64(5000000000) << qint64(2500000000) << 50;
        QTest::newRow("total 0") << qint64(0) << qint64(0) << -1;
        QTest::newRow("negative total") << qint64(-1) << qint64(5) << -1;
        QTest::newRow("negative count") << qint64(100) << qint64(-1) << -1;
    }

    void progressPercentRule() {
        QFETCH(qint64, total);
        QFETCH(qint64, received);
        QTEST(progressPercent(total, received), "percent");
    }

    void progressDialog() {
        UpdateProgressDlg dlg;
        QCOMPARE(dlg.objectName(), QStringLiteral("UpdateProgress"));
        QCOMPARE(dlg.minimumSize(), QSize(800, 50));
        QCOMPARE(dlg.maximumSize(), QSize(800, 50));
        QVERIFY(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!dlg.progressBar->isTextVisible());
        dlg.showDlg("Update to download");
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dlg.labelUpdateMeg->text(), QStringLiteral("Update to download"));
        QVERIFY(dlg.labelProgress->text().isEmpty());

        QSignalSpy spy(&dlg, &UpdateProgressDlg::progress_updated);
        dlg.setProgressView(0, 0);
        dlg.setProgressView(1000, 5);
        QCOMPARE(spy.count(), 0);
        dlg.setProgressView(1000, 999);
        dlg.setProgressView(1000, 999);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(dlg.progressBar->value(), 99);
        dlg.setProgressView(1000, 1000);
        QCOMPARE(dlg.progressBar->value(), 100);
        dlg.setProgressView(0, 10);
        QCOMPARE(dlg.progressBar->value(), 100);
        QCOMPARE(dlg.progress_value.load(), 100);
        dlg.resetProcessView();
        QCOMPARE(dlg.progressBar->value(), 0);

        dlg.updateProgressMegView(formatDownloadProgress(2621440, 1310720, "Have downloaded"));
        QCOMPARE(dlg.labelProgress->text(), QStringLiteral("2.500 MB Have downloaded:1.250 MB "));
        dlg.updateTitleView("T");
        QCOMPARE(dlg.labelUpdateMeg->text(), QStringLiteral("T"));
        dlg.close();
    }

    void signature() {
        QVERIFY(writeFile("p.exe", program_data));
        const QByteArray good = signEd25519(program_data, key.private_pem);
        QCOMPARE(good.size(), ED25519_SIG_BYTES);
        FakeSystem fake;
        auto update = makeUpdate(fake);

        QVERIFY(!update->checkProgramSignature("p.exe"));  // missing
        QVERIFY(writeFile("p.exe.sig", good));
        QVERIFY(update->checkProgramSignature("p.exe"));
        QVERIFY(!update->checkProgramSignature(QString()));

        QVERIFY(!VersionUpdate(fake.system(), QString()).checkProgramSignature("p.exe"));
        QVERIFY(!VersionUpdate(fake.system(), makeUpdateTestKey().public_hex).checkProgramSignature("p.exe"));
        QVERIFY(!VersionUpdate(fake.system(), key.public_hex.left(63)).checkProgramSignature("p.exe"));

        QVERIFY(writeFile("p.exe.sig", good + "x"));
        QVERIFY(!update->checkProgramSignature("p.exe"));
        QVERIFY(writeFile("p.exe.sig", good));

        QByteArray tampered = program_data;
        tampered[1234] = static_cast<char>(tampered[1234] ^ 0x01);
        QVERIFY(writeFile("p.exe", tampered));
        QVERIFY(!update->checkProgramSignature("p.exe"));
    }

    void unzipAccepted_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("target");
        QTest::newRow("single-file build") << 1 << "up.zip"
                                           << "work";
        QTest::newRow("folder build") << 2 << "up.zip"
                                      << "";
        QTest::newRow("development run") << 0 << "up.zip"
                                         << "";
        QTest::newRow("upper-case extension") << 1 << "UP.ZIP"
                                              << "work";
    }

    void unzipAccepted() {
        QFETCH(int, mode);
        QFETCH(QString, archive);
        QFETCH(QString, target);
        FakeSystem fake;
        fake.mode = mode;
        fillSignedArchive(fake);
        QVERIFY(writeFile(archive, "zip"));
        auto update = makeUpdate(fake);
        QVERIFY(update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath(archive)));
        const QString target_dir = QDir::cleanPath(QDir(root->path()).absoluteFilePath(target));
        QCOMPARE(fake.unpack_targets, QStringList{target_dir});
        QCOMPARE(update->update_name, QDir(target_dir).filePath("tool/" + program_name));
        QVERIFY(!QFile::exists(archive));
        QVERIFY(fake.killed.isEmpty());
    }

    void unzipRetries() {
        FakeSystem fake;
        fake.unpack_failures = 2;
        fillSignedArchive(fake);
        QVERIFY(writeFile("up.zip", "zip"));
        auto update = makeUpdate(fake);
        QVERIFY(update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath("up.zip")));
        QCOMPARE(fake.unpack_calls, 3);
        // Running copies are ended by image name, without the folder.
        QCOMPARE(fake.killed, QStringList({program_name, program_name}));
    }

    void unzipRefused_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("names_program");
        QTest::addColumn<bool>("signed_program");
        QTest::addColumn<int>("unpack_calls");
        QTest::addColumn<int>("kills");
        QTest::addColumn<bool>("archive_stays");
        QTest::newRow("not a zip") << "up.rar" << 0 << true << true << 0 << 0 << true;
        QTest::newRow("30 failures") << "up.zip" << 30 << true << true << 30 << 30 << true;
        QTest::newRow("30 failures naming no program") << "up.zip" << 30 << false << true << 30 << 0 << true;
        QTest::newRow("unsigned program") << "up.zip" << 0 << true << false << 1 << 0 << false;
    }

    void unzipRefused() {
        QFETCH(QString, archive);
        QFETCH(int, failures);
        QFETCH(bool, names_program);
        QFETCH(bool, signed_program);
        FakeSystem fake;
        fake.unpack_failures = failures;
        fake.name_program_on_failure = names_program;
        fillSignedArchive(fake, signed_program);
        QVERIFY(writeFile(archive, "zip"));
        auto update = makeUpdate(fake);
        update->update_name = "before.exe";
        QVERIFY(!update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath(archive)));
        QTEST(fake.unpack_calls, "unpack_calls");
        QTEST(int(fake.killed.size()), "kills");
        QTEST(QFile::exists(archive), "archive_stays");
        QCOMPARE(update->update_name, QStringLiteral("before.exe"));
        // Nothing unaccepted is ever started.
        update->setRunUpdate();
        QVERIFY(fake.opened.isEmpty());
    }

    void updateRun_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("unpack_failures");
        QTest::addColumn<bool>("signed_program");
        QTest::addColumn<int>("result");
        QTest::newRow("accepted") << 200 << 0 << true << 1;
        QTest::newRow("download fails") << 404 << 0 << true << 0;
        QTest::newRow("unpacking fails") << 200 << 30 << true << -1;
        QTest::newRow("signature fails") << 200 << 0 << false << -1;
    }

    void updateRun() {
        QFETCH(int, status);
        QFETCH(int, unpack_failures);
        QFETCH(bool, signed_program);
        QFETCH(int, result);
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.status = status;
        route.body = patternBytes(2500);
        server.setRoute("/up.zip", route);
        FakeSystem fake;
        fake.mode = 2;
        fake.unpack_failures = unpack_failures;
        fillSignedArchive(fake, signed_program);
        auto update = makeUpdate(fake);
        update->update_url = server.url("/up.zip");
        update->update_name = Version().getName(8000) + ".exe";

        std::atomic<int> reported{-99};
        std::atomic<qint64> last_received{0};
        QVERIFY(update->startUpdate([&](qint64, qint64 received) { last_received = received; },
                                    [&](int r) { reported = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(reported != -99, 5000);
        QCOMPARE(reported.load(), result);
        QCOMPARE(last_received.load(), status == 200 ? qint64(2500) : qint64(0));

        update->setRunUpdate();
        if (result == 1) {
            const QString program = QDir(root->path()).filePath("tool/" + program_name);
            QCOMPARE(update->update_name, program);
            QCOMPARE(fake.opened, (QList<std::pair<QString, bool>>{{program, true}}));
        } else {
            QVERIFY(fake.opened.isEmpty());
        }
    }

    // A release as the README makes it: the program and its signature packed with packZip,
    // served, downloaded, unpacked by the real archive reader and verified; a forged program
    // (changed after signing) is refused and nothing is started.
    void releasedArchiveInstalls_data() {
        QTest::addColumn<bool>("forged");
        QTest::addColumn<int>("result");
        QTest::newRow("signed release") << false << 1;
        QTest::newRow("forged program") << true << -1;
    }

    void releasedArchiveInstalls() {
        QFETCH(bool, forged);
        const QString dist = root->filePath("release/dist");
        QVERIFY(QDir().mkpath(dist + "/lib"));
        QVERIFY(writeFile(dist + "/" + program_name, forged ? program_data + "!" : program_data));
        QVERIFY(writeFile(dist + "/" + program_name + ".sig", signEd25519(program_data, key.private_pem)));
        QVERIFY(writeFile(dist + "/lib/x.dll", "library"));
        const QString archive = root->filePath("release/ZEL417xMouseRFTool_V0.0.008.zip");
        QVERIFY(gol.fun->packZip(dist, archive));

        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.body = readFile(archive);
        server.setRoute("/files/ZEL417xMouseRFTool_V0.0.008.zip", route);

        UpdateSystem system = funUpdateSystem();
        QList<QString> started;
        std::mutex started_mutex;
        system.open_run = [&](const QString& path, bool) {
            std::lock_guard<std::mutex> lock(started_mutex);
            started << path;
        };
        auto update = std::make_shared<VersionUpdate>(system, key.public_hex);
        update->update_url = server.url("/files/ZEL417xMouseRFTool_V0.0.008.zip");
        update->update_name = Version().getName(8000) + ".exe";
        std::atomic<int> reported{-99};
        QVERIFY(update->startUpdate(nullptr, [&](int r) { reported = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(reported != -99, 10000);
        QTEST(reported.load(), "result");

        update->setRunUpdate();
        std::lock_guard<std::mutex> lock(started_mutex);
        if (!forged) {
            QVERIFY(update->update_name.endsWith("/dist/" + program_name));
            QCOMPARE(readFile(update->update_name), program_data);
            QVERIFY(QFile::exists(QFileInfo(update->update_name).absolutePath() + "/lib/x.dll"));
            QCOMPARE(started, QList<QString>{update->update_name});
        } else {
            QVERIFY(started.isEmpty());
        }
    }

    void deleteScripts() {
        FakeSystem fake;
        auto update = makeUpdate(fake);
        const QString target = QDir(work_dir).filePath("ZEL417xMouseRFTool_V0.0.007.exe");
        const QString script = QDir(work_dir).filePath("tmp.bat");
        QVERIFY(update->deleteFile("whatever.exe"));
        const QByteArray file_script =
            "@echo off\r\n"
            "set path=\"" +
            QDir::toNativeSeparators(target).toLocal8Bit() +
            "\"\r\n"
            "echo Wscript.sleep 100 > t.vbs\r\n"
            "for /l %%i in (1,1,200) do (\r\n"
            "    if exist %path% (\r\n"
            "        del %path%\r\n"
            "        if exist %path% call t.vbs\r\n"
            "    )\r\n"
            ")\r\n"
            "del t.vbs\r\n"
            "del \"" +
            QDir::toNativeSeparators(script).toLocal8Bit() +
            "\"\r\n"
            "exit\r\n";
        QCOMPARE(readFile(script), file_script);
        QCOMPARE(fake.opened, (QList<std::pair<QString, bool>>{{script, false}}));

        // A folder: the script goes beside it, into its parent (here the working folder again).
        QVERIFY(QDir().mkpath("old"));
        const QString folder = QDir(work_dir).filePath("old");
        QVERIFY(update->deleteDir("old"));
        QByteArray dir_script = file_script;
        dir_script.replace(QDir::toNativeSeparators(target).toLocal8Bit(),
                           QDir::toNativeSeparators(folder).toLocal8Bit());
        dir_script.replace("        del %path%", "        rmdir /S /Q %path%");
        QCOMPARE(readFile(script), dir_script);
        QCOMPARE(fake.opened.size(), 2);
        QCOMPARE(fake.opened.last().first, script);
    }

    void deleteScriptGuards() {
        // "%" is doubled so the interpreter reads the path as it is.
        const QByteArray text = VersionUpdate::deleteScript("/x/100%/a", "/x/tmp.bat", false);
        QVERIFY(
            text.contains("set path=\"" + QDir::toNativeSeparators("/x/100%%/a").toLocal8Bit() + "\"\r\n"));
        // A quote would end the quoted path early.
        QVERIFY(VersionUpdate::deleteScript("/x/a\" & rd /s /q c:\\", "/x/tmp.bat", true).isEmpty());

        FakeSystem fake;
        auto update = makeUpdate(fake);
        QVERIFY(!update->deleteDir("/"));
        QVERIFY(fake.opened.isEmpty());

        // The accepted new version is never the one removed.
        fillSignedArchive(fake);
        QVERIFY(writeFile("up.zip", "zip"));
        fake.mode = 1;
        QVERIFY(update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath("up.zip")));
        QVERIFY(!update->deleteDir("tool"));
        QVERIFY(!QFile::exists("tmp.bat"));
        QVERIFY(fake.opened.isEmpty());
    }

    void deleteSelf_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("target_line");
        QTest::newRow("development run") << 0 << "" << QByteArray();
        QTest::newRow("single-file build")
            << 1 << "work/tmp.bat" << QByteArray("work/ZEL417xMouseRFTool_V0.0.007.exe");
        QTest::newRow("folder build") << 2 << "tmp.bat" << QByteArray("oldtool");
    }

    void deleteSelf() {
        QFETCH(int, mode);
        QFETCH(QString, script);
        QFETCH(QByteArray, target_line);
        FakeSystem fake;
        fake.mode = mode;
        auto update = makeUpdate(fake);
        update->self_path = QDir(root->path()).filePath("oldtool/ZEL417xMouseRFTool_V0.0.007.exe");
        update->setDeleteSelf();
        if (script.isEmpty()) {
            QVERIFY(fake.opened.isEmpty());
            QVERIFY(!QFile::exists("tmp.bat"));
            return;
        }
        const QString script_path = QDir(root->path()).filePath(script);
        QCOMPARE(fake.opened.size(), 1);
        QCOMPARE(fake.opened.first().first, script_path);
        const QByteArray expected =
            "set path=\"" +
            QDir::toNativeSeparators(QDir(root->path()).filePath(QString::fromLatin1(target_line)))
                .toLocal8Bit() +
            "\"\r\n";
        QVERIFY2(readFile(script_path).contains(expected), readFile(script_path).constData());
    }
};

RFTOOL_TEST_MAIN(TestVersionUpdate)
#include "test_version_update.moc"
