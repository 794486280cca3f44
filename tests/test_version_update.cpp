/*
 * Tests the self-update from the version query to the start of the new program, against a local
 * HTTP server and a fake of the system actions. The check reads the server's reply, the run
 * fetches a signed manifest and then the archive, unpacks into a staging folder, verifies the
 * program's signature and switches the files by renaming. Most cases run one step alone; the later
 * ones serve a complete release and spoil one thing of it. Tests share the process's current
 * directory, which points into a fresh temporary folder, and one signing key made at the start.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "fake_update_system.h"
#include "fun/fun.h"
#include "gol/gol.h"
#include "http_test_server.h"
#include "platform/platform_services.h"
#include "test_main.h"
#include "update/curl_library.h"
#include "update/update_progress_dlg.h"
#include "update/update_release.h"
#include "update/update_signature.h"
#include "update/version_update.h"
#include "update_test_key.h"
#include "version/version.h"
#include "zip_fixture.h"

namespace {

// Path and query as the program asks for them. Server routes are keyed by the path alone, while
// the recorded requests hold the whole target.
constexpr const char* QUERY_TARGET = "/software/version.php?api=1&name=ZEL417xMRfTool&ini=1";

// A file that cannot be opened reads as empty, so a comparison with non-empty contents also proves
// that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces earlier contents. The file is closed when the function returns, so the next reader
// finds all the bytes.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Neighbouring bytes differ and the sequence repeats only after 256 bytes: index 0 gives 3, 1
// gives 10, 36 gives 255 and 37 wraps to 6. Lost or doubled bytes therefore show in a comparison,
// which a constant filling would hide.
QByteArray patternBytes(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 7 + 3) & 0xff);
    }
    return data;
}

using FakeSystem = FakeUpdateSystem;

}  // namespace

// Relative file names in the tests refer to the current directory, which init sets for every test
// and data row, so tests cannot run side by side in one process.
class TestVersionUpdate : public QObject {
    Q_OBJECT

private:
    // Owns the temporary folder and removes it with its contents when reset.
    std::unique_ptr<QTemporaryDir> root;
    // The current directory during a test, one level below root so that an update into its parent
    // still stays inside the temporary folder.
    QString work_dir;
    QString start_dir;
    // The private half signs programs and manifests here; the public half, as hexadecimal text, is
    // given to the updater under test.
    UpdateTestKey key;
    const QString program_name = QStringLiteral("ZEL417xMouseRFTool_V0.0.008.exe");
    const QByteArray program_data = patternBytes(3000);

    std::shared_ptr<VersionUpdate> makeUpdate(FakeSystem& fake) {
        auto update = std::make_shared<VersionUpdate>(fake.system(), key.public_hex);
        // Short limits so that the cases with a silent server finish quickly: 1 s to connect, 2 s
        // for a query and half a second without data.
        update->limits.connect_timeout_ms = 1000;
        update->limits.query_timeout_ms = 2000;
        update->limits.stall_timeout_ms = 500;
        return update;
    }

    // An archive whose program file is signed by the test key, one folder deep.
    void fillSignedArchive(FakeSystem& fake, bool sign = true) {
        // Tells the fake which member is the program; the same path must be used in members, or
        // the manifest and the unpacked files would not agree.
        fake.program_member = "tool/" + program_name;
        fake.members["tool/" + program_name] = program_data;
        if (sign) {
            fake.members["tool/" + program_name + ".sig"] = signEd25519(program_data, key.private_pem);
        }
    }

    // `archive` in the working folder, offered as version 8000 with its manifest accepted, as
    // an update run leaves it before the unpacking.
    void offerArchive(FakeSystem& fake, VersionUpdate& update, const QString& archive) {
        // These three bytes are no real archive. The fake's unpacking delivers its own members,
        // while the manifest is made for exactly these bytes so that size and hash agree.
        const QByteArray bytes = "zip";
        QVERIFY(writeFile(archive, bytes));
        update.update_version = 8000;
        // Goes through the real signature check with the public key, and gives no manifest when
        // that fails. A failed QVERIFY leaves only this helper, but the test is still marked as
        // failed.
        update.update_manifest = readSignedManifest(fake.signedManifest(key.private_pem, 8000, bytes),
                                                    parsePublisherKey(key.public_hex));
        QVERIFY(update.update_manifest.has_value());
    }

private slots:
    void initTestCase() {
        start_dir = QDir::currentPath();
        key = makeUpdateTestKey();
        // 32 bytes of public key written as 64 hexadecimal digits.
        QCOMPARE(key.public_hex.size(), 64);
    }

    // The update unpacks into the parent of the working folder, so that parent is a fresh folder too.
    void init() {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        work_dir = root->filePath("work");
        QVERIFY(QDir().mkpath(work_dir));
        // The current directory moves only after the folder exists. From here on, names such as
        // "up.zip" or "../dl" resolve inside root.
        QVERIFY(QDir::setCurrent(work_dir));
    }

    void cleanup() {
        // Leaves the folder before it is deleted, since some platforms refuse to remove a
        // directory that is in use as the current one.
        QDir::setCurrent(start_dir);
        root.reset();
    }

    // libcurl is opened on the first request, not linked: the system's library is found and
    // complete, and a library that is not there gives none rather than a crash.
    void curlIsOpenedWhenFirstNeeded() {
        const CurlLibrary* curl = CurlLibrary::get();
        QVERIFY(curl != nullptr);
        QVERIFY(curl->easy_init && curl->easy_setopt && curl->easy_perform && curl->easy_getinfo &&
                curl->easy_cleanup);
        // The library is loaded once and the same object is handed out afterwards, so callers may
        // keep the pointer.
        QCOMPARE(CurlLibrary::get(), curl);
        QVERIFY(!CurlLibrary::load("libcurl-not-installed.so.4").has_value());
        // A library without curl's entry points is not taken for it.
        QVERIFY(!CurlLibrary::load("libz.so.1").has_value());
    }

    void parseReply_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        // An empty url and a version of -1 mean that the reply did not give one.
        QTest::addColumn<QString>("file_url");
        QTest::newRow("version then url") << "version=8000\nfileurl=http://h/a.zip\n"
                                          << 8000 << "http://h/a.zip";
        QTest::newRow("url first, among other lines, CR LF")
            << "<html>\r\nfileurl = http://h/a.zip \r\nname=x\r\nversion = 8000\r\n"
            << 8000 << "http://h/a.zip";
        QTest::newRow("only version") << "version=8000" << 8000 << "";
        QTest::newRow("only url") << "fileurl=http://h/a.zip" << -1 << "http://h/a.zip";
        // A value that is not wholly a number does not end the search; the next line with the key
        // can still supply it. The same holds for negative numbers in the row below.
        QTest::newRow("12a then a later version") << "version=12a\nversion=9000\nfileurl=u" << 9000 << "u";
        QTest::newRow("negative version is no version") << "version=-13\nversion=7\nfileurl=u" << 7 << "u";
        QTest::newRow("version without =") << "version 8000\nfileurl=u" << -1 << "u";
        QTest::newRow("= as first character") << "=version8000\nfileurl=u" << -1 << "u";
        QTest::newRow("url keeps later = signs")
            << "version=1\nfileurl=http://h/d?a=1&b=2" << 1 << "http://h/d?a=1&b=2";
        // The key only has to contain the word, so text around it does not matter, though
        // upper-case letters do.
        QTest::newRow("key only contains the word") << "myversionX=8001\nthefileurl2=u" << 8001 << "u";
        // While no version is known, a line containing that word is taken as the version line. The
        // first line is spent that way because its value is no number, the second gives 5, and no
        // line is left for the address. In the next row the version comes first, so the same
        // address is read.
        QTest::newRow("url line with version taken for version")
            << "fileurl=http://h/version.zip\nversion=5" << 5 << "";
        QTest::newRow("url line with version once version known")
            << "version=5\nfileurl=http://h/version.zip" << 5 << "http://h/version.zip";
        // Everything after the first equals sign is the value, so "5 fileurl=x" is no number and
        // the version stays -1. The line is not tried again as an address.
        QTest::newRow("version line holding fileurl not read as url") << "version=5 fileurl=x" << -1 << "";
        QTest::newRow("first url wins") << "fileurl=a\nfileurl=b\nversion=3" << 3 << "a";
        // Reading ends when both values are known, so the later version 4 has no effect.
        QTest::newRow("stops once both known") << "version=3\nfileurl=a\nversion=4" << 3 << "a";
        QTest::newRow("upper-case key is no key") << "VERSION=8000\nFILEURL=u" << -1 << "";
        QTest::newRow("empty") << "" << -1 << "";
        // A value of blanks is empty after trimming and does not count as found.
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
        // The length is passed because the constructor would otherwise stop at the NUL after four
        // bytes. It must match the text: 10 bytes of junk, 13 for the version line and 23 for the
        // address line make 46.
        const QByteArray body("junk\0junk\nversion=8000\nfileurl=http://h/a.zip\n", 46);
        const UpdateReply reply = parseUpdateReply(body);
        QCOMPARE(reply.version, 8000);
        QCOMPARE(reply.file_url, QStringLiteral("http://h/a.zip"));
    }

    void queryAddress() {
        // The address ends with the target used here, so the tests against the local server change
        // only the part before it.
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
        // The first value of the result tells whether the request worked, not whether the reply
        // was useful: a 200 without a version is still a success with version -1. A 404 is a
        // failure, and its body is not read even if it looks like a reply.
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
        // Exactly one request with the query string intact, so neither a retry nor a lost
        // parameter goes unnoticed.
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
        // The server sends "ver" and then falls silent. The request must end by its own time
        // limits, and the received part must not be taken for a reply.
        stalled.stall_after_bytes = 3;
        server.setRoute("/software/version.php", stalled);
        update->query_url = server.url(QUERY_TARGET);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(update->getServerVersion(), std::make_tuple(false, -1, QString()));
        // Twice the query limit of 2 s, to leave room for a slow machine while still catching a
        // request that hangs.
        QVERIFY(timer.elapsed() < 4000);
    }

    void updateCheck_data() {
        QTest::addColumn<int>("server_version");
        QTest::addColumn<bool>("offered");
        // Only a strictly higher number is offered. These rows are computed from the running
        // version, so they stay valid when it is raised.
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
        // Called directly, so the check runs on this thread and the callback has happened, or not,
        // when the call returns.
        update->updateCheckThread([&](const QString& name) { asked << name; });
        if (!offered) {
            // Nothing of a refused offer is kept: address and name stay empty although the reply
            // contained an address.
            QVERIFY(asked.isEmpty());
            QVERIFY(update->update_url.isEmpty());
            QVERIFY(update->update_name.isEmpty());
            return;
        }
        const QString name = Version().getName(server_version);
        QCOMPARE(asked, QStringList{name});
        QCOMPARE(update->update_url, QStringLiteral("http://h/new.zip"));
        // The user is asked with the bare name, while the stored name carries the .exe extension.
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
        // Shared and captured by value because the thread may still run when this function has
        // ended.
        auto asked = std::make_shared<std::atomic<int>>(0);
        QVERIFY(update->startUpdateCheck([asked](const QString&) { ++*asked; }));
        // Lets go of the only reference held here while the check is running; the callback must
        // come all the same.
        update.reset();
        QTRY_COMPARE_WITH_TIMEOUT(asked->load(), 1, 5000);

        // A callback abandoned by its owner is not called.
        auto quiet = makeUpdate(fake);
        quiet->query_url = server.url(QUERY_TARGET);
        auto quiet_asked = std::make_shared<std::atomic<int>>(0);
        // Abandoned before the start, so there is no moment at which the callback could slip
        // through.
        quiet->abandonCallBacks();
        QVERIFY(quiet->startUpdateCheck([quiet_asked](const QString&) { ++*quiet_asked; }));
        // The server has seen one request from the first check, so the second shows that the quiet
        // check really ran. The short wait afterwards gives a wrongly made callback time to
        // arrive.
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
        // Progress must come in pieces during the transfer, not once at the end. The loop below
        // checks that the total is constant, the count strictly rises, no step exceeds the piece
        // size, and the last count is the whole body.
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
        // The old file is longer than the download: 9000 bytes against 5000. If it were not
        // truncated, 4000 old bytes would remain and the comparison would fail.
        QVERIFY(writeFile(root->filePath("dl/up.zip"), QByteArray(9000, 'x')));
        // The progress callback may be null. The folder is relative to the current directory, and
        // the returned path is absolute with the ".." resolved.
        const auto [ok2, path2] = update->downloadUpdateFile(server.url("/files/up.zip"), nullptr, "../dl");
        QVERIFY(ok2);
        QCOMPARE(path2, QDir(root->filePath("dl")).absoluteFilePath("up.zip"));
        QCOMPARE(readFile(path2), body);
    }

    void downloadRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("content_length");
        QTest::newRow("404") << 404 << true;
        // Without a length neither the progress nor the expected end is known, so the download is
        // refused even with status 200.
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
        // A refusal yields no path, reports no progress and creates no file, so there is nothing
        // to clean up.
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
        // The body of the redirect itself must not end up in the file; only the bytes from the
        // final address do.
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
        // 1500 of 4000 bytes arrive, then nothing more. The half-second stall limit has to end the
        // transfer, well inside the 3 s checked below.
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
        // The local name is the last part of the address. Empty, "." and ".." would name a folder,
        // and a backslash counts as a separator, so the last row also ends in "..".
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
        // Bad names are refused before any connection is made.
        QVERIFY(server.requests().isEmpty());
    }

    void progressPercentRule_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<int>("percent");
        // Rounded down, so 100 appears only when everything has arrived: 999 of 1000 gives 99.
        // More than the total is capped at 100.
        QTest::newRow("999 of 1000") << qint64(1000) << qint64(999) << 99;
        QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
        QTest::newRow("more than all") << qint64(1000) << qint64(1001) << 100;
        QTest::newRow("none") << qint64(1000) << qint64(0) << 0;
        // These counts exceed 32 bits, so the arithmetic has to be done in 64.
        QTest::newRow("large") << qint64(5000000000) << qint64(2500000000) << 50;
        // -1 means that no percentage can be given: the total is zero or negative, or the count is
        // negative.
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
        // Equal minimum and maximum sizes make the window fixed.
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
        // Neither call signals: 0 of 0 has no percentage, and 5 of 1000 rounds down to the 0
        // already shown.
        dlg.setProgressView(0, 0);
        dlg.setProgressView(1000, 5);
        QCOMPARE(spy.count(), 0);
        dlg.setProgressView(1000, 999);
        // The same percentage again is not signalled, so a download of many small pieces does not
        // flood the GUI thread.
        dlg.setProgressView(1000, 999);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(dlg.progressBar->value(), 99);
        dlg.setProgressView(1000, 1000);
        QCOMPARE(dlg.progressBar->value(), 100);
        // An unknown total leaves the bar as it was instead of setting it back.
        dlg.setProgressView(0, 10);
        QCOMPARE(dlg.progressBar->value(), 100);
        QCOMPARE(dlg.progress_value.load(), 100);
        dlg.resetProcessView();
        QCOMPARE(dlg.progressBar->value(), 0);

        // The total comes first, and a megabyte is 1048576 bytes: 2621440 gives 2.500 and 1310720
        // gives 1.250.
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

        // Nothing is accepted without a signature file, which is expected beside the program under
        // its name plus ".sig".
        QVERIFY(!update->checkProgramSignature("p.exe"));  // missing
        QVERIFY(writeFile("p.exe.sig", good));
        QVERIFY(update->checkProgramSignature("p.exe"));
        QVERIFY(!update->checkProgramSignature(QString()));

        // No key, another key and a key one digit short are all refused; an updater without a
        // usable key accepts no program at all.
        QVERIFY(!VersionUpdate(fake.system(), QString()).checkProgramSignature("p.exe"));
        QVERIFY(!VersionUpdate(fake.system(), makeUpdateTestKey().public_hex).checkProgramSignature("p.exe"));
        QVERIFY(!VersionUpdate(fake.system(), key.public_hex.left(63)).checkProgramSignature("p.exe"));

        // The signature file must have the exact length, so a correct signature followed by one
        // more byte fails.
        QVERIFY(writeFile("p.exe.sig", good + "x"));
        QVERIFY(!update->checkProgramSignature("p.exe"));
        // The good signature is put back first, so that the next failure can come only from the
        // changed program.
        QVERIFY(writeFile("p.exe.sig", good));

        QByteArray tampered = program_data;
        // Flips a single bit; the file keeps its length.
        tampered[1234] = static_cast<char>(tampered[1234] ^ 0x01);
        QVERIFY(writeFile("p.exe", tampered));
        QVERIFY(!update->checkProgramSignature("p.exe"));
    }

    void unzipAccepted_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("target");
        // The mode decides where the files go: a single-file build unpacks into the working
        // folder, the other two into its parent.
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
        auto update = makeUpdate(fake);
        // The archive itself must exist under the name tested, since both its extension and its
        // contents are checked.
        offerArchive(fake, *update, archive);
        QVERIFY(update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath(archive)));
        // An empty target resolves to root itself; cleaning the path removes the trailing
        // separator so the comparisons below match.
        const QString target_dir = QDir::cleanPath(QDir(root->path()).absoluteFilePath(target));
        // Unpacked into a staging folder beside the installation, which is gone afterwards.
        QCOMPARE(fake.unpack_targets.size(), 1);
        QVERIFY(fake.unpack_targets.first().startsWith(target_dir + "/" + VersionUpdate::STAGING_PREFIX));
        QVERIFY(!QFileInfo::exists(fake.unpack_targets.first()));
        // On success the name changes from the offered file name to the full path of the installed
        // program, which is what gets started later.
        QCOMPARE(update->update_name, QDir(target_dir).filePath("tool/" + program_name));
        QCOMPARE(readFile(update->update_name), program_data);
        QVERIFY(!QFile::exists(archive));
        // No file was in the way, so no running program had to be ended.
        QVERIFY(fake.killed.isEmpty());
    }

    // A switch that cannot finish puts back every file it moved, ends only programs running
    // from a file it was replacing, tries again and finally gives up with nothing changed.
    void switchRollsBack() {
        FakeSystem fake;
        fake.mode = 1;
        // The library can be replaced but the program cannot, so there is a finished move to undo
        // when the switch fails.
        fake.members = {{"tool/A.dll", "new library"},
                        {"tool/" + program_name, program_data},
                        {"tool/" + program_name + ".sig", signEd25519(program_data, key.private_pem)}};
        fake.program_member = "tool/" + program_name;
        QVERIFY(QDir().mkpath("tool"));
        QVERIFY(writeFile("tool/A.dll", "old library"));
        // A folder where the new program goes cannot be replaced by a rename.
        QVERIFY(QDir().mkpath("tool/" + program_name + "/inside"));
        auto update = makeUpdate(fake);
        offerArchive(fake, *update, "up.zip");
        QVERIFY(!update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath("up.zip")));
        QCOMPARE(readFile("tool/A.dll"), QByteArray("old library"));
        QVERIFY(QFileInfo("tool/" + program_name + "/inside").isDir());
        // Only the two original entries remain: no backup, no half-moved file, and no signature
        // file from the new release.
        QCOMPARE(QDir("tool").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"A.dll", program_name}));
        QVERIFY(
            QDir(work_dir)
                .entryList({QString(VersionUpdate::STAGING_PREFIX) + "*"}, QDir::AllEntries | QDir::Hidden)
                .isEmpty());
        const QString replaced = QDir(work_dir).absoluteFilePath("tool/A.dll");
        // The two checks together say that each attempt ended programs running from the old
        // library once, and that no other path was ever touched.
        QCOMPARE(fake.killed.size(), VersionUpdate::UNZIP_ATTEMPTS);
        QCOMPARE(fake.killed.count(replaced), VersionUpdate::UNZIP_ATTEMPTS);
        // The attempts repeat only the switch; the files are unpacked and verified a single time.
        QCOMPARE(fake.unpack_calls, 1);
        update->setRunUpdate();
        QVERIFY(fake.opened.isEmpty());
    }

    void unzipRefused_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("signed_program");
        QTest::addColumn<int>("unpack_calls");
        // The extension is checked before anything is unpacked, hence no call. An unsigned program
        // is found only after unpacking, hence one call in the last row.
        QTest::newRow("not a zip") << "up.rar" << 0 << true << 0;
        QTest::newRow("unpacking fails") << "up.zip" << 1 << true << 1;
        QTest::newRow("unsigned program") << "up.zip" << 0 << false << 1;
    }

    void unzipRefused() {
        QFETCH(QString, archive);
        QFETCH(int, failures);
        QFETCH(bool, signed_program);
        FakeSystem fake;
        fake.unpack_failures = failures;
        fillSignedArchive(fake, signed_program);
        auto update = makeUpdate(fake);
        offerArchive(fake, *update, archive);
        // A marker that must survive, because a refused update may not change which program is
        // started.
        update->update_name = "before.exe";
        QVERIFY(!update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath(archive)));
        QTEST(fake.unpack_calls, "unpack_calls");
        QVERIFY(fake.killed.isEmpty());
        QCOMPARE(update->update_name, QStringLiteral("before.exe"));
        // Nothing was installed and nothing unaccepted is ever started.
        QCOMPARE(QDir(root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"work"});
        // This step leaves a refused archive where it is. Removing it is up to the complete run,
        // which updateRun checks.
        QCOMPARE(QDir(work_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{archive});
        update->setRunUpdate();
        QVERIFY(fake.opened.isEmpty());
    }

    void updateRun_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("unpack_failures");
        QTest::addColumn<bool>("signed_program");
        QTest::addColumn<int>("result");
        // The run reports 1 for installed, 0 when something could not be fetched and -1 when what
        // was fetched is refused.
        QTest::newRow("accepted") << 200 << 0 << true << 1;
        QTest::newRow("download fails") << 404 << 0 << true << 0;
        QTest::newRow("unpacking fails") << 200 << 1 << true << -1;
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
        HttpTestServer::Route manifest;
        // Signed for the very bytes the server sends, so size and hash agree and a refusal can
        // come only from the fault of the row.
        manifest.body = fake.signedManifest(key.private_pem, 8000, route.body);
        server.setRoute("/up.zip.manifest", manifest);
        auto update = makeUpdate(fake);
        update->update_url = server.url("/up.zip");
        // Set by hand because the version check, which would fill these fields, is not part of
        // this test.
        update->update_version = 8000;
        update->update_name = Version().getName(8000) + ".exe";

        // -99 is not among the results, so it shows that the callback has not come yet. Both
        // values are atomic because the run reports from its own thread.
        std::atomic<int> reported{-99};
        std::atomic<qint64> last_received{0};
        QVERIFY(update->startUpdate([&](qint64, qint64 received) { last_received = received; },
                                    [&](int r) { reported = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(reported != -99, 5000);
        QCOMPARE(reported.load(), result);
        // A failed download must not report progress, not even for the body that came with the
        // 404.
        QCOMPARE(last_received.load(), status == 200 ? qint64(2500) : qint64(0));

        // A refused or partial download does not stay.
        QCOMPARE(QDir(work_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // Called after every outcome: it may start a program only when the run has accepted one.
        update->setRunUpdate();
        if (result == 1) {
            const QString program = QDir(root->path()).filePath("tool/" + program_name);
            QCOMPARE(update->update_name, program);
            QCOMPARE(fake.opened, (QList<std::pair<QString, bool>>{{program, true}}));
        } else {
            QVERIFY(fake.opened.isEmpty());
        }
    }

private:
    // --- the whole update run against a local server, as a publisher releases it ---

    // A release made by the release tool's own code, served with its manifest and reply; the
    // installation is a folder build whose target (the working folder's parent) already holds
    // a library of an earlier install.
    struct Served {
        // Kept apart from the test's root, so the publisher's files do not appear in the snapshots
        // of the installation.
        std::unique_ptr<QTemporaryDir> publish;
        QString archive_name;
        QByteArray reply;
        QByteArray archive;
        UpdateManifest manifest;  // as released; cases sign changed copies
        HttpTestServer::Route archive_route;
        HttpTestServer::Route manifest_route;
    };

    // 15 bytes repeated 200 times, 3000 in all.
    const QByteArray release_program = QByteArray("MZ new program ").repeated(200);

    // The server must be started already, because its address with the port is written into the
    // reply. Errors of the release code are only printed here; callers notice them by an empty
    // archive or by the run failing.
    Served makeServedRelease(const HttpTestServer& server) {
        Served served;
        served.publish = std::make_unique<QTemporaryDir>();
        const QString dist = served.publish->filePath("dist");
        QDir().mkpath(dist + "/lib");
        writeFile(dist + "/" + program_name, release_program);
        writeFile(dist + "/lib/x.dll", "new library");
        const QString out = served.publish->filePath("out");
        const QString error = makeRelease(dist, key.private_pem, 8000, server.url("/files/"), out);
        if (!error.isEmpty()) {
            qWarning() << error;
        }
        served.archive_name = Version().getName(8000, ".zip");
        served.reply = readFile(out + "/version.txt");
        served.archive = readFile(out + "/" + served.archive_name);
        served.manifest_route.body = readFile(out + "/" + served.archive_name + MANIFEST_SUFFIX);
        // Parsed again from the served bytes, so that a case can edit the fields and sign the
        // result once more.
        served.manifest = *readSignedManifest(served.manifest_route.body, parsePublisherKey(key.public_hex));
        served.archive_route.body = served.archive;
        return served;
    }

    // Every path below the test's root with its contents' hash ("dir" for a folder).
    std::map<QString, QByteArray> snapshot() const {
        std::map<QString, QByteArray> state;
        QDirIterator it(root->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            state[QDir(root->path()).relativeFilePath(path)] =
                QFileInfo(path).isDir() ? QByteArray("dir") : sha256OfFile(path);
        }
        return state;
    }

    // The library differs from the one in the release, so both a wrong overwrite and a correct
    // replacement can be seen. It lies in the working folder's parent, where a folder build
    // installs.
    void installEarlierVersion() {
        QVERIFY(QDir().mkpath(root->filePath("dist/lib")));
        QVERIFY(writeFile(root->filePath("dist/lib/x.dll"), "installed library"));
        QVERIFY(writeFile(root->filePath("work/ZEL417xMouseRFTool_V0.0.007.exe"), "old program"));
    }

    // Runs the check and the update as flow A does: -2 when nothing was offered, otherwise the
    // update run's result.
    int runUpdate(const HttpTestServer& server, VersionUpdate& update, bool cancel_on_first_byte = false) {
        update.query_url = server.url(QUERY_TARGET);
        bool offered = false;
        update.updateCheckThread([&](const QString&) { offered = true; });
        if (!offered) {
            return -2;
        }
        int reported = -99;
        const int result = update.versionUpdateThread(
            [&](qint64, qint64 received) {
                // Cancels from inside the progress callback, when some data has arrived and the
                // rest is still to come.
                if (received > 0 && cancel_on_first_byte) {
                    update.cancelUpdate();
                }
            },
            [&](int r) { reported = r; });
        // The reported and the returned result must be the same; a mismatch gives -99, which no
        // test row expects.
        return reported == result ? result : -99;
    }

    // Each hostile case changes one thing of a good release; the run must fail without
    // changing anything (no staging folder, no download left), start or end anything. `stage`
    // is how far it got: 0 not even the archive was asked for (the manifest comes first), 1
    // downloaded but never unpacked, 2 unpacked into the staging folder and refused there.
    void hostileCase() {
        // First a good release is made, then the fault is applied to the served copies, then the
        // manifest is signed if needed and the routes are set. A fault added after that point
        // would not reach the server.
        QFETCH(QString, fault);
        QFETCH(int, result);
        QFETCH(int, stage);
        installEarlierVersion();
        HttpTestServer server;
        QVERIFY(server.start());
        Served served = makeServedRelease(server);
        QVERIFY(!served.archive.isEmpty());
        FakeSystem fake;
        fake.mode = 2;
        // Unpacks with the real archive reader instead of the fake's list of members, because the
        // archive cases depend on what is really in the file.
        auto update = std::make_shared<VersionUpdate>(fake.withRealUnpacking(), key.public_hex);
        update->limits.stall_timeout_ms = 1000;
        UpdateManifest manifest = served.manifest;
        // Changes to the manifest variable have no effect unless this is set: the route otherwise
        // keeps sending the manifest as released.
        bool resign = false;
        // An archive the publisher signed for by mistake: the manifest still lists the release's
        // files, but names this archive's size and hash.
        const auto hostileArchive = [&](const std::vector<std::pair<QString, QByteArray>>& files, bool stored,
                                        const std::function<void(QByteArray&)>& patch = nullptr) {
            const QString path = served.publish->filePath("hostile.zip");
            QVERIFY(writeTestZip(path, files, stored));
            QByteArray bytes = readFile(path);
            if (patch) {
                // The patch comes before size and hash are taken, so the manifest matches the
                // patched bytes. The archive then passes the download checks and has to be refused
                // while unpacking.
                patch(bytes);
            }
            served.archive_route.body = bytes;
            manifest.archive_size = bytes.size();
            manifest.archive_sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
            resign = true;
        };
        const QByteArray sig = signEd25519(release_program, key.private_pem);
        const QString prog = "dist/" + program_name;
        // The order matters below: the program is the entry at index 2 and the library is the last
        // one.
        const std::vector<std::pair<QString, QByteArray>> good_files = {{"dist/", ""},
                                                                        {"dist/lib/", ""},
                                                                        {prog, release_program},
                                                                        {prog + ".sig", sig},
                                                                        {"dist/lib/x.dll", "new library"}};

        if (fault == "offers the running version") {
            // The running version is no update, so the run is never started and the result is -2.
            served.reply.replace("version=8000", "version=" + QByteArray::number(Version().version));
        } else if (fault == "offers a version the manifest does not name") {
            // The reply is not signed, the manifest is. A version that appears only in the reply
            // must not be believed.
            served.reply.replace("version=8000", "version=9000");
        } else if (fault == "no download address") {
            served.reply = "version=8000\r\n";
        } else if (fault == "address names a folder") {
            served.reply = "version=8000\r\nfileurl=" + server.url("/files/").toUtf8() + "\r\n";
        } else if (fault == "address of an unknown archive") {
            served.reply = "version=8000\r\nfileurl=" + server.url("/files/other.zip").toUtf8() + "\r\n";
        } else if (fault == "no manifest") {
            served.manifest_route.status = 404;
        } else if (fault == "signed by another key") {
            // A correct signature over an unchanged body, made with a key other than the one the
            // updater holds.
            served.manifest_route.body =
                signManifest(manifestBody(manifest), makeUpdateTestKey().private_pem);
        } else if (fault == "changed after signing") {
            // The body is edited but the old signature stays, so it no longer fits. The text must
            // match the manifest's spelling exactly, or nothing would be replaced.
            served.manifest_route.body.replace("\"version\": 8000", "\"version\": 8001");
        } else if (fault == "older signed release replayed") {
            // The signature is valid here; only the version number, which is not the offered one,
            // gives the old release away.
            manifest.version = 6000;
            resign = true;
        } else if (fault == "another tool's release") {
            manifest.tool = "OtherTool";
            resign = true;
        } else if (fault == "path leaving the folder") {
            // Size and hash have a proper form, so the path is the only thing wrong with the added
            // entry.
            manifest.files.push_back({"../evil.exe", 1, QByteArray(64, 'a')});
            resign = true;
        } else if (fault == "unpacked size above the ceiling") {
            // One byte over the ceiling in a single entry is enough, and it is refused from the
            // manifest's numbers before any download.
            manifest.files.front().size = VersionUpdate::UNPACKED_MAX_BYTES + 1;
            resign = true;
        } else if (fault == "archive larger than any update") {
            // One byte below the real size. The manifest states the size, so the archive is never
            // asked for.
            update->limits.max_download_bytes = served.archive.size() - 1;
        } else if (fault == "manifest larger than any manifest") {
            // Padding as long as the limit makes the body too long whatever the manifest's own
            // size. It counts as a failed fetch, not as a bad signature.
            served.manifest_route.body += QByteArray(MANIFEST_MAX_BYTES, ' ');
        } else if (fault == "archive missing") {
            served.archive_route.status = 404;
        } else if (fault == "no Content-Length") {
            served.archive_route.content_length = false;
        } else if (fault == "longer than the manifest says") {
            // The surplus byte makes the answer longer than the signed size, which ends it as a
            // failed download with result 0.
            served.archive_route.body += "x";
        } else if (fault == "one byte changed") {
            // The length is right, so only the hash of the complete file can tell; the result is
            // therefore a refusal and not a failed download.
            served.archive_route.body[100] = static_cast<char>(served.archive_route.body[100] ^ 0x20);
        } else if (fault == "trickle past the total deadline") {
            // Data arrives every 20 ms, so the stall limit of 1000 ms is never reached. Only the
            // limit of 800 ms on the whole transfer can end it.
            served.archive_route.trickle_interval_ms = 20;
            update->limits.total_timeout_ms = 800;
        } else if (fault == "trickle below the minimum rate") {
            served.archive_route.trickle_interval_ms = 20;
            // Again the stall limit does not help. After 300 ms of grace the average rate is
            // measured, and the trickle falls below 1000 bytes per second.
            update->limits.average_grace_ms = 300;
            update->limits.min_average_bytes_per_s = 1000;
        } else if (fault == "disk full") {
            // Set before the updater is built anew, so that the new system object reports it. 1000
            // bytes cannot hold the 3000-byte program.
            fake.free_bytes = 1000;
            update = std::make_shared<VersionUpdate>(fake.withRealUnpacking(), key.public_hex);
        } else if (fault == "cancelled") {
            // Slows the transfer so that it is still going on when the first progress report
            // cancels it.
            served.archive_route.trickle_interval_ms = 5;
        } else if (fault == "changed installed file and unsigned program") {
            // The manifest still lists the release's files, so neither the library nor the program
            // matches, and the installed library must remain.
            hostileArchive({{prog, "MZ attacker"}, {"dist/lib/x.dll", "attacker library"}}, false);
        } else if (fault == "extra member") {
            auto files = good_files;
            files.push_back({"dist/evil.txt", "extra"});
            hostileArchive(files, false);
        } else if (fault == "missing member") {
            auto files = good_files;
            files.pop_back();
            hostileArchive(files, false);
        } else if (fault == "bad CRC") {
            // Stored without compression, so the text can be found in the archive. One flipped bit
            // contradicts the recorded CRC, while the archive's own hash is taken afterwards and
            // fits.
            hostileArchive(good_files, true, [](QByteArray& bytes) {
                const int at = bytes.indexOf("new library");
                bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
            });
        } else if (fault == "declared size larger than the data") {
            hostileArchive(good_files, true, [](QByteArray& bytes) {
                // Central directory entry of the library: both sizes at 20 and 24.
                const int name_at = bytes.lastIndexOf("dist/lib/x.dll");
                const int entry = bytes.lastIndexOf("PK\x01\x02", name_at);
                for (const int field : {20, 24}) {
                    // Little-endian 0x6FFFFFF0, about 1.75 GiB claimed for 11 bytes. A reader that
                    // reserved memory by this figure would ask for far too much.
                    bytes.replace(entry + field, 4, QByteArray("\xf0\xff\xff\x6f", 4));
                }
            });
        } else if (fault == "expands far beyond the manifest") {
            auto files = good_files;
            // 16 MiB of zeros compress to very little, so the archive looks harmless in size while
            // the manifest allows this file only 11 bytes.
            files.back().second = QByteArray(16 * 1024 * 1024, '\0');
            hostileArchive(files, false);
        } else if (fault == "folder named as the program") {
            // A folder takes the program's name and the signature file is still there, so a check
            // by name alone would find everything in place.
            hostileArchive({{prog + "/", ""}, {prog + ".sig", sig}, {"dist/lib/x.dll", "new library"}},
                           false);
        } else if (fault == "program changed after signing") {
            auto files = good_files;
            // One byte is added to the program, but its signature file remains the one for the
            // original.
            files[2].second = release_program + "!";
            hostileArchive(files, false);
            // Must follow hostileArchive, which writes the file read here and asks for signing.
            // The manifest now describes the changed archive correctly, so the program's own
            // signature is the last check left to refuse it.
            manifest = *manifestOfArchive(served.publish->filePath("hostile.zip"), Version().name, 8000);
        } else {
            // A row whose text matches no branch fails instead of passing as an unspoiled release.
            QFAIL("unknown fault");
        }
        if (resign) {
            // Signed after all changes to the manifest, since a later change would break the
            // signature and hide the fault under test.
            served.manifest_route.body = signManifest(manifestBody(manifest), key.private_pem);
        }
        HttpTestServer::Route reply;
        reply.body = served.reply;
        server.setRoute("/software/version.php", reply);
        server.setRoute("/files/" + served.archive_name, served.archive_route);
        server.setRoute("/files/" + served.archive_name + MANIFEST_SUFFIX, served.manifest_route);

        // Taken after the earlier version is in place and immediately before the run, so any
        // difference comes from the run.
        const auto before = snapshot();
        QCOMPARE(runUpdate(server, *update, fault == "cancelled"), result);
        QCOMPARE(snapshot(), before);
        const bool archive_asked = server.requests().contains(("/files/" + served.archive_name).toUtf8());
        // The furthest step wins: an unpacking counts as 2 even though the archive was also asked
        // for. The requests are recorded by the server, so a refused answer such as 404 still
        // counts as 1.
        QCOMPARE(fake.unpack_calls > 0 ? 2 : archive_asked ? 1 : 0, stage);
        QCOMPARE(readFile(root->filePath("dist/lib/x.dll")), QByteArray("installed library"));
        // Even an explicit request to start the update must do nothing after a failed run.
        update->setRunUpdate();
        QVERIFY(fake.opened.isEmpty());
        QVERIFY(fake.killed.isEmpty());
        QVERIFY(fake.scripts.isEmpty());
    }

    static void hostileColumns() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("stage");
    }

private slots:
    // Result -2 means nothing was offered, 0 that something could not be fetched and -1 that it
    // was refused. None of these rows gets as far as asking for the archive.
    void hostileReply_data() {
        hostileColumns();
        QTest::newRow("running version") << "offers the running version" << -2 << 0;
        QTest::newRow("version not in manifest") << "offers a version the manifest does not name" << -1 << 0;
        QTest::newRow("no address") << "no download address" << 0 << 0;
        QTest::newRow("folder address") << "address names a folder" << 0 << 0;
        QTest::newRow("unknown archive") << "address of an unknown archive" << 0 << 0;
    }
    void hostileReply() { hostileCase(); }

    // Everything is decided from the manifest alone. A missing or oversized one gives 0 because it
    // is not fetched completely; one that was read and found wrong gives -1.
    void hostileManifest_data() {
        hostileColumns();
        QTest::newRow("missing") << "no manifest" << 0 << 0;
        QTest::newRow("other key") << "signed by another key" << -1 << 0;
        QTest::newRow("changed") << "changed after signing" << -1 << 0;
        QTest::newRow("downgrade") << "older signed release replayed" << -1 << 0;
        QTest::newRow("other tool") << "another tool's release" << -1 << 0;
        QTest::newRow("escaping path") << "path leaving the folder" << -1 << 0;
        QTest::newRow("too much to unpack") << "unpacked size above the ceiling" << -1 << 0;
        QTest::newRow("oversized") << "manifest larger than any manifest" << 0 << 0;
        QTest::newRow("archive too large") << "archive larger than any update" << -1 << 0;
    }
    void hostileManifest() { hostileCase(); }

    // The manifest is good in these rows, so the archive is requested. Only the changed byte gives
    // -1, since there the transfer itself succeeded.
    void hostileDownload_data() {
        hostileColumns();
        QTest::newRow("404") << "archive missing" << 0 << 1;
        QTest::newRow("no length") << "no Content-Length" << 0 << 1;
        QTest::newRow("longer") << "longer than the manifest says" << 0 << 1;
        QTest::newRow("changed byte") << "one byte changed" << -1 << 1;
        QTest::newRow("deadline") << "trickle past the total deadline" << 0 << 1;
        QTest::newRow("minimum rate") << "trickle below the minimum rate" << 0 << 1;
        QTest::newRow("disk full") << "disk full" << 0 << 1;
        QTest::newRow("cancelled") << "cancelled" << 0 << 1;
    }
    void hostileDownload() { hostileCase(); }

    // Each archive passes size and hash, so all rows reach the staging folder and are refused
    // there.
    void hostileArchive_data() {
        hostileColumns();
        QTest::newRow("overwrites installed file")
            << "changed installed file and unsigned program" << -1 << 2;
        QTest::newRow("extra member") << "extra member" << -1 << 2;
        QTest::newRow("missing member") << "missing member" << -1 << 2;
        QTest::newRow("bad CRC") << "bad CRC" << -1 << 2;
        QTest::newRow("short member") << "declared size larger than the data" << -1 << 2;
        QTest::newRow("bomb") << "expands far beyond the manifest" << -1 << 2;
        QTest::newRow("folder as program") << "folder named as the program" << -1 << 2;
        QTest::newRow("forged program") << "program changed after signing" << -1 << 2;
    }
    void hostileArchive() { hostileCase(); }

    // The good path end to end: the reply, manifest and archive the release tool wrote, served
    // and installed by the real archive reader; the earlier library is replaced by a rename,
    // the archive and the staging folder are gone, and the new program is started.
    void releaseInstalls() {
        installEarlierVersion();
        HttpTestServer server;
        QVERIFY(server.start());
        Served served = makeServedRelease(server);
        HttpTestServer::Route reply;
        reply.body = served.reply;
        server.setRoute("/software/version.php", reply);
        // The three routes follow the order of the run: the reply names the archive's address, and
        // the manifest is found at that address plus the suffix.
        server.setRoute("/files/" + served.archive_name, served.archive_route);
        server.setRoute("/files/" + served.archive_name + MANIFEST_SUFFIX, served.manifest_route);
        FakeSystem fake;
        fake.mode = 2;
        auto update = std::make_shared<VersionUpdate>(fake.withRealUnpacking(), key.public_hex);

        QCOMPARE(runUpdate(server, *update), 1);
        const QString program = root->filePath("dist/" + program_name);
        QCOMPARE(update->update_name, program);
        QCOMPARE(readFile(program), release_program);
        QCOMPARE(readFile(root->filePath("dist/lib/x.dll")), QByteArray("new library"));
        // Beside the working folder only the installation remains, so neither a staging folder nor
        // a backup of the replaced library is left.
        QCOMPARE(QDir(root->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"dist", "work"}));
        // The old program is still there: the update does not remove it, that is a separate step
        // tested with the delete scripts.
        QCOMPARE(QDir(work_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"ZEL417xMouseRFTool_V0.0.007.exe"});
        update->setRunUpdate();
        QCOMPARE(fake.opened, (QList<std::pair<QString, bool>>{{program, true}}));
        QVERIFY(fake.killed.isEmpty());
    }

    void deleteScripts() {
        FakeSystem fake;
        auto update = makeUpdate(fake);
        const QString target = QDir(work_dir).filePath("ZEL417xMouseRFTool_V0.0.007.exe");
        const QString script = QDir(work_dir).filePath("tmp.bat");
        // A running program cannot be deleted on Windows, so the script tries up to 200 times with
        // a pause of 100 ms, about 20 s in all. It removes its helper and finally itself. The
        // lines end in CR LF, and the loop variable needs a doubled percent sign inside a batch
        // file.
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
        QCOMPARE(VersionUpdate::deleteScript(target, script, false), file_script);
        // A folder differs only in its removal line.
        const QString folder = QDir(work_dir).filePath("old");
        // Derived from the file script, so the comparison shows that nothing else differs between
        // the two.
        QByteArray dir_script = file_script;
        dir_script.replace(QDir::toNativeSeparators(target).toLocal8Bit(),
                           QDir::toNativeSeparators(folder).toLocal8Bit());
        dir_script.replace("        del %path%", "        rmdir /S /Q %path%");
        QCOMPARE(VersionUpdate::deleteScript(folder, script, true), dir_script);

        // Here there is no command interpreter: the shell form is written and handed to the
        // platform's script action, never to a default application.
        const QString shell_script = QDir(work_dir).filePath("tmp.sh");
        // The name passed is not the one removed: the script targets the running version's own
        // program name in the current folder.
        QVERIFY(update->deleteFile("whatever.exe"));
        QCOMPARE(readFile(shell_script), VersionUpdate::deleteShellScript(target, shell_script, false));
        QVERIFY(QDir().mkpath("old"));
        QVERIFY(update->deleteDir("old"));
        QCOMPARE(readFile(shell_script), VersionUpdate::deleteShellScript(folder, shell_script, true));
        // The second script has the same path and overwrites the first, which is why each is read
        // back before the next call.
        QCOMPARE(fake.scripts, QStringList({shell_script, shell_script}));
        QVERIFY(fake.opened.isEmpty());
    }

    // The shell form run for real removes exactly its target, whatever the name holds, and
    // then itself.
    void deleteShellScriptRuns_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }

    void deleteShellScriptRuns() {
        QFETCH(bool, folder);
        // The name holds a single quote, a semicolon, a command substitution and double quotes. If
        // the shell interpreted it, a file named pwned would appear or another file would be
        // removed.
        const QString target = root->filePath("it's old; $(touch pwned) \"x\"");
        if (folder) {
            QVERIFY(QDir().mkpath(target + "/sub"));
            QVERIFY(writeFile(target + "/sub/f", "old"));
        } else {
            QVERIFY(writeFile(target, "old"));
        }
        QVERIFY(writeFile(root->filePath("keep"), "keep"));
        const QString script = root->filePath("tmp.sh");
        QVERIFY(writeFile(script, VersionUpdate::deleteShellScript(target, script, folder)));
        // Starts the script and does not wait for it, so the result is polled below. The script's
        // own disappearance marks its end.
        QVERIFY(PlatformServices::instance().shellOpenScript(script));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(target) && !QFileInfo::exists(script), 5000);
        QCOMPARE(readFile(root->filePath("keep")), QByteArray("keep"));
        // Looked for in both folders, because a command run by mistake would create the file in
        // whatever directory the script was started from.
        QVERIFY(!QFileInfo::exists(root->filePath("pwned")));
        QVERIFY(!QFileInfo::exists(work_dir + "/pwned"));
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
        // The root folder is refused before any script is written.
        QVERIFY(!update->deleteDir("/"));
        QVERIFY(fake.scripts.isEmpty());

        // The accepted new version is never the one removed.
        fillSignedArchive(fake);
        fake.mode = 1;
        offerArchive(fake, *update, "up.zip");
        // A real installation has to come first: it records the new program, and its folder is
        // protected from then on.
        QVERIFY(update->checkFileAndUnZip(QDir(work_dir).absoluteFilePath("up.zip")));
        // The folder holds the accepted program, so removing it would remove the new version along
        // with the old.
        QVERIFY(!update->deleteDir("tool"));
        QVERIFY(!QFile::exists("tmp.sh"));
        QVERIFY(fake.scripts.isEmpty());
    }

    void deleteSelf_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("target");
        // A development run deletes nothing. A single-file build removes its program in the
        // working folder, and a folder build removes the whole folder that holds the program, with
        // the script placed outside that folder.
        QTest::newRow("development run") << 0 << ""
                                         << "";
        QTest::newRow("single-file build") << 1 << "work/tmp.sh"
                                           << "work/ZEL417xMouseRFTool_V0.0.007.exe";
        QTest::newRow("folder build") << 2 << "tmp.sh"
                                      << "oldtool";
    }

    void deleteSelf() {
        QFETCH(int, mode);
        QFETCH(QString, script);
        QFETCH(QString, target);
        FakeSystem fake;
        fake.mode = mode;
        auto update = makeUpdate(fake);
        // Replaces the path of the running test program, so that the folder build has a folder of
        // its own to remove.
        update->self_path = QDir(root->path()).filePath("oldtool/ZEL417xMouseRFTool_V0.0.007.exe");
        update->setDeleteSelf();
        if (script.isEmpty()) {
            QVERIFY(fake.scripts.isEmpty());
            QVERIFY(!QFile::exists("tmp.sh"));
            return;
        }
        const QString script_path = QDir(root->path()).filePath(script);
        QCOMPARE(fake.scripts, QStringList{script_path});
        // Only the folder build asks for the removal of a folder; the single-file build deletes
        // one file.
        QCOMPARE(readFile(script_path), VersionUpdate::deleteShellScript(QDir(root->path()).filePath(target),
                                                                         script_path, mode == 2));
    }
};

RFTOOL_TEST_MAIN(TestVersionUpdate)
#include "test_version_update.moc"
