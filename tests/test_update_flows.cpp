/*
 * Runs the update flows of MainDlg from the offer box through download and unpacking to the result
 * box, with a local HTTP server and a fake system in place of the real ones. init() gives each
 * test a temporary work directory, a reset fake and a new dialog, and installUpdate() then swaps
 * in a VersionUpdate that uses the test key. The message boxes are answered by a BoxAnswerer,
 * which has to exist before the call that opens a box. What would have been started is read back
 * from the fake's lists.
 */
#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>

#include "box_answerer.h"
#include "fake_update_system.h"
#include "gol/gol.h"
#include "http_test_server.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "main_face/main_dlg.h"
#include "test_main.h"
#include "update/update_progress_dlg.h"
#include "update/update_signature.h"
#include "update/version_update.h"
#include "update_test_key.h"
#include "version/version.h"

namespace {

// Creates the parent folders, replaces an existing file and returns true only if all bytes were
// taken. The file closes on return, so the data is on disk before the caller goes on. A relative
// path lands in the current directory, which init() sets to work_dir.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

using FakeSystem = FakeUpdateSystem;

}  // namespace

// The fixture members are shared by all tests. The key is made once, while the directory, the
// dialog and the fake's settings are renewed by init() before each test and each data row.
class TestUpdateFlows : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> root;
    QString work_dir;
    QString start_dir;
    UpdateTestKey key;
    std::unique_ptr<MainDlg> dlg;
    FakeSystem fake;
    const QString program_name = QStringLiteral("ZEL417xMouseRFTool_V0.0.008.exe");
    // init() signs exactly these bytes for the ".sig" member, so the program and its signature in
    // the archive match.
    const QByteArray program_data = QByteArray(3000, 'p');

    // Looks the text up in the language set at the moment of the call, so expected texts follow
    // setModel().
    QString str(const char* id) const { return gol.language->getStr(id); }

    // Replaces the update object that the dialog's delayed start created, so it may be called only
    // after init() has waited for that one. The dialog and the caller share ownership.
    std::shared_ptr<VersionUpdate> installUpdate() {
        auto update = std::make_shared<VersionUpdate>(fake.system(), key.public_hex);
        // Half a second without data ends a download, which lets stalledDownloadClosesDialog()
        // finish well inside its 5 s wait.
        update->limits.stall_timeout_ms = 500;
        // The running program is placed in "oldtool" below the temporary root, so paths derived
        // from it stay inside the directory that cleanup() removes.
        update->self_path = QDir(root->path()).filePath("oldtool/ZEL417xMouseRFTool_V0.0.007.exe");
        dlg->version_update = update;
        return update;
    }

    // Makes `update` hold an accepted new version, as a finished update run leaves it.
    void acceptUpdate(VersionUpdate& update) {
        // The content "zip" and version 8000 are the same ones the manifest below is signed for;
        // changing one means changing the others. A failed check here returns from this helper
        // alone, and the calling test goes on.
        QVERIFY(writeFile("up.zip", "zip"));
        update.update_version = 8000;
        update.update_manifest = readSignedManifest(fake.signedManifest(key.private_pem, 8000, "zip"),
                                                    parsePublisherKey(key.public_hex));
        QVERIFY(update.checkFileAndUnZip(QDir(work_dir).absoluteFilePath("up.zip")));
    }

    // Serves `body` as the offered archive "/up.zip" with its signed manifest.
    void serveArchive(HttpTestServer& server, VersionUpdate& update, const HttpTestServer::Route& route) {
        // The manifest is signed over route.body and served under the archive's address plus
        // ".manifest". The body must therefore be final before this is called.
        server.setRoute("/up.zip", route);
        HttpTestServer::Route manifest;
        manifest.body = fake.signedManifest(key.private_pem, 8000, route.body);
        server.setRoute("/up.zip.manifest", manifest);
        update.update_url = server.url("/up.zip");
        update.update_version = 8000;
    }

    // Offers a 5000-byte archive served by `route` and says Yes; the progress dialog is open.
    void acceptOfferOf(HttpTestServer& server, HttpTestServer::Route route) {
        // The caller needs a live BoxAnswerer whose first answer is Yes, since the offer box opens
        // inside this helper.
        QVERIFY(server.start());
        // Overwrites the body of the by-value route, so a caller sets only how the data is sent,
        // such as a stall or a trickle. It must happen before serveArchive() signs the body.
        route.body = QByteArray(5000, 'z');
        auto update = installUpdate();
        serveArchive(server, *update, route);
        dlg->versionUpdateAskView("ZEL417xMouseRFTool_V0.0.008");
        QVERIFY(dlg->update_face);
    }

private slots:
    void initTestCase() {
        start_dir = QDir::currentPath();
        key = makeUpdateTestKey();
        // An Ed25519 public key has 32 bytes, which makes 64 hex digits. A failure here makes Qt
        // Test skip the tests.
        QCOMPARE(key.public_hex.size(), 64);
    }

    void init() {
        root = std::make_unique<QTemporaryDir>();
        work_dir = root->filePath("work");
        QVERIFY(QDir().mkpath(work_dir));
        // The tests use relative names such as "up.zip" for the download, so the current directory
        // has to be the temporary one before the dialog is created.
        QVERIFY(QDir::setCurrent(work_dir));
        // One fake serves the whole class, so everything a test may have changed or recorded is
        // put back here.
        fake.mode = 1;
        fake.unpack_failures = 0;
        fake.name_program_on_failure = false;
        fake.opened.clear();
        fake.scripts.clear();
        fake.unpack_calls = 0;
        fake.program_member = "tool/" + program_name;
        // The archive holds the program and, beside it, a signature under the same name plus
        // ".sig".
        fake.members = {{"tool/" + program_name, program_data},
                        {"tool/" + program_name + ".sig", signEd25519(program_data, key.private_pem)}};
        dlg = std::make_unique<MainDlg>();
        // The delayed start creates version_update; the tests replace it afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(dlg->version_update != nullptr, 3000);
    }

    // Qt Test calls this after a failed test as well, so the steps must cope with a flow that
    // stopped halfway.
    void cleanup() {
        // These two settings are static and would otherwise reach the dialog that the next init()
        // creates.
        VersionUpdate::setPackageManaged(false);
        VersionUpdate::setDefaultSystem(UpdateSystem{});
        dlg.reset();
        // setExit asked the event loop to end; a short run of the application's loop clears
        // that, so the next test's dialogs run their own loops again.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        // The current directory is left before the temporary one is deleted, because Windows
        // refuses to remove a directory that is in use as the current one.
        QDir::setCurrent(start_dir);
        root.reset();
    }

    // Without the system's services no check is started, so nothing can be offered.
    void noOfferWithoutSystem() {
        // cleanup() leaves an empty default system, and init() sets none. The update object still
        // exists, since init() waited for it, but it has no name of a new version.
        QVERIFY(!VersionUpdate::hasDefaultSystem());
        QVERIFY(dlg->version_update->update_name.isEmpty());
        QVERIFY(!dlg->update_face);
    }

    // The delayed start asks the server in a normal build; a package-managed one connects to
    // nothing, whatever the server would offer.
    void startCheck_data() {
        QTest::addColumn<bool>("package_managed");
        QTest::newRow("normal build") << false;
        QTest::newRow("package-managed") << true;
    }

    void startCheck() {
        QFETCH(bool, package_managed);
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        // The reply is made of key=value lines. Version 8000 is newer than the running one, so a
        // normal build has something to offer.
        route.body = "version=8000\nfileurl=" + server.url("/up.zip").toUtf8() + "\n";
        server.setRoute("/software/version.php", route);
        // Both static settings must be in place before the window's delayed start runs, as that is
        // when the check is started or left out.
        VersionUpdate::setDefaultSystem(fake.system());
        VersionUpdate::setPackageManaged(package_managed);
        BoxAnswerer answerer({QMessageBox::No});

        // The dialog from init() has already gone through its start without a system, so this test
        // needs a window of its own. It is declared after the server and the answerer and is thus
        // destroyed before them.
        MainDlg window;
        // Set before the event loop runs again, so the delayed start creates its update object
        // here, and the query goes to the local server.
        window.make_version_update = [&] {
            auto update = std::make_shared<VersionUpdate>(fake.system(), key.public_hex);
            update->query_url = server.url("/software/version.php?api=1&name=ZEL417xMRfTool&ini=1");
            return update;
        };
        QTRY_VERIFY_WITH_TIMEOUT(window.version_update != nullptr, 3000);
        if (!package_managed) {
            // The title of the offer box shows that the reply was read and understood; the box is
            // answered No, so the version query stays the single request.
            QTRY_COMPARE(answerer.titles, QStringList{str(V_UPDATE_STR)});
            QCOMPARE(server.requests().size(), 1);
            return;
        }
        // The check would have asked at once; a generous while shows that it never does.
        QTest::qWait(500);
        QVERIFY(server.requests().isEmpty());
        QVERIFY(answerer.titles.isEmpty());
        QVERIFY(window.version_update->update_name.isEmpty());
    }

    // `box` is the id of the expected text, empty for no box at all, and `script` is relative to
    // the temporary root, empty for none. `started` tells whether the new program is run.
    void resultView_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("exits");
        const int yes = QMessageBox::Yes;
        const int no = QMessageBox::No;
        const int ok = QMessageBox::Ok;
        // The script lies in the work directory for a single-file program but directly in the root
        // for a folder one. Answering No to the deletion drops the script alone: the new program
        // still starts and the old one exits.
        QTest::newRow("single-file, success, delete")
            << 1 << true << yes << DEL_OLD_V_ASK_STR << true << "work/tmp.sh" << true;
        QTest::newRow("single-file, success, keep")
            << 1 << true << no << DEL_OLD_V_ASK_STR << true << "" << true;
        QTest::newRow("folder, success, delete")
            << 2 << true << yes << DEL_OLD_V_ASK_STR << true << "tmp.sh" << true;
        QTest::newRow("folder, failure") << 2 << false << ok << V_UPDATE_FAIL_STR << false << "" << false;
        QTest::newRow("single-file, failure")
            << 1 << false << ok << V_UPDATE_FAIL_STR << false << "" << false;
        // A development run asks nothing about the old version, so the Ok in this row goes unused,
        // yet the new program is started.
        QTest::newRow("development run, success") << 0 << true << ok << "" << true << "" << true;
        QTest::newRow("development run, failure")
            << 0 << false << ok << V_UPDATE_FAIL_STR << false << "" << false;
    }

    void resultView() {
        QFETCH(int, mode);
        QFETCH(bool, success);
        QFETCH(int, answer);
        QFETCH(QString, box);
        QFETCH(bool, started);
        QFETCH(QString, script);
        QFETCH(bool, exits);
        fake.mode = mode;
        auto update = installUpdate();
        // A failed run has no accepted version to install, so the object is left as
        // installUpdate() made it.
        if (success) {
            acceptUpdate(*update);
        }
        BoxAnswerer answerer({static_cast<QMessageBox::StandardButton>(answer)});
        // The box is opened and answered within this call, which is why the results can be checked
        // right after it without waiting.
        dlg->versionUpdateResultView(success);

        if (box.isEmpty()) {
            QVERIFY(answerer.texts.isEmpty());
        } else {
            QCOMPARE(answerer.texts.size(), 1);
            QVERIFY(answerer.texts.first().contains(str(box.toLatin1().constData())));
            QCOMPARE(answerer.icons.first(),
                     box == V_UPDATE_FAIL_STR ? QMessageBox::Critical : QMessageBox::Question);
        }
        // Whole lists are compared, here and for the scripts. On a failure row the expected ones
        // are empty, so a program or script run by mistake fails the test.
        QList<std::pair<QString, bool>> expected_runs;
        if (started) {
            expected_runs.append({update->update_name, true});
        }
        QCOMPARE(fake.opened, expected_runs);
        // The self-delete script goes through the platform's script action.
        QStringList expected_scripts;
        if (!script.isEmpty()) {
            expected_scripts << QDir(root->path()).filePath(script);
            QVERIFY(QFile::exists(expected_scripts.first()));
        }
        QCOMPARE(fake.scripts, expected_scripts);
        QCOMPARE(dlg->exit_flag, exits);
    }

    void offerDeclined() {
        HttpTestServer server;
        QVERIFY(server.start());
        auto update = installUpdate();
        // A valid address is set so that a download started in spite of the No would reach the
        // server and be seen there.
        update->update_url = server.url("/up.zip");
        BoxAnswerer answerer({QMessageBox::No});
        dlg->versionUpdateAskView("ZEL417xMouseRFTool_V0.0.008");
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts.first().contains(
            str(V_UPDATE_ASK_STR).replace("%s", "ZEL417xMouseRFTool_V0.0.008")));
        QVERIFY(!dlg->update_face);
        // Gives a request sent by mistake time to arrive before the server's list is checked.
        QTest::qWait(50);
        QVERIFY(server.requests().isEmpty());
    }

    // Flow A from the offer to the end, with the download from a local server.
    void offerAcceptedAndInstalled_data() {
        QTest::addColumn<bool>("unpack_ok");
        QTest::newRow("installed") << true;
        QTest::newRow("unpacking fails") << false;
    }

    void offerAcceptedAndInstalled() {
        QFETCH(bool, unpack_ok);
        // The progress text is compared literally further down, so the language is fixed. It is
        // global, and the end of the test sets it back to LGM_CN.
        gol.language->setModel(LGM_EN);
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        // 2621440 bytes are 2.5 * 1024 * 1024, hence the "2.500 MB" expected in the last message.
        route.body = QByteArray(2621440, 'z');
        fake.unpack_failures = unpack_ok ? 0 : 1;
        fake.name_program_on_failure = false;
        fake.mode = 2;
        auto update = installUpdate();
        serveArchive(server, *update, route);

        // Yes accepts the offer. The No answers the second box, which is the deletion question
        // when unpacking works and the failure box when it does not.
        BoxAnswerer answerer({QMessageBox::Yes, QMessageBox::No});
        dlg->versionUpdateAskView("ZEL417xMouseRFTool_V0.0.008");
        QVERIFY(dlg->update_face);
        QCOMPARE(dlg->update_face->labelUpdateMeg->text(), str(DLD_UPDATE_STR));
        // A copy of the pointer, because dlg->update_face is cleared when the flow ends. The spies
        // are attached before the event loop runs again, so they see the download from its start.
        QPointer<UpdateProgressDlg> face = dlg->update_face;
        QSignalSpy bar(face.data(), &UpdateProgressDlg::progress_updated);
        QSignalSpy meg(face.data(), &UpdateProgressDlg::meg_updated);

        // The second box marks the end of the flow; the checks below rely on the dialog being
        // closed by then.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 2, 10000);
        QVERIFY(!dlg->update_face);
        QVERIFY(!bar.isEmpty());
        QCOMPARE(bar.last().first().toInt(), 100);
        // The bar moves only when the whole percent does.
        QVERIFY(bar.size() <= 100);
        // One percent of the archive is about 26214 bytes, so the text can change several times
        // while the bar stays put.
        QVERIFY(meg.size() > bar.size());
        QCOMPARE(meg.last().first().toString(), QStringLiteral("2.500 MB Have downloaded:2.500 MB "));
        if (unpack_ok) {
            QVERIFY(answerer.texts.last().contains(str(DEL_OLD_V_ASK_STR)));
            // In folder mode the program is started from where the archive was unpacked, "tool"
            // below the root.
            QCOMPARE(fake.opened, (QList<std::pair<QString, bool>>{
                                      {QDir(root->path()).filePath("tool/" + program_name), true}}));
            QVERIFY(dlg->exit_flag);
        } else {
            QVERIFY(answerer.texts.last().contains(str(V_UPDATE_FAIL_STR)));
            QVERIFY(fake.opened.isEmpty());
            QVERIFY(!dlg->exit_flag);
        }
        gol.language->setModel(LGM_CN);
    }

    // A stalled download ends as a failure and closes the modal progress dialog.
    void stalledDownloadClosesDialog() {
        HttpTestServer server;
        HttpTestServer::Route route;
        // The server goes quiet after 100 of the 5000 bytes, so the 500 ms stall limit is what
        // ends the download.
        route.stall_after_bytes = 100;
        BoxAnswerer answerer({QMessageBox::Yes, QMessageBox::Ok});
        acceptOfferOf(server, route);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 2, 5000);
        QVERIFY(!dlg->update_face);
        QVERIFY(answerer.texts.last().contains(str(V_UPDATE_FAIL_STR)));
        QVERIFY(fake.opened.isEmpty());
    }

    // Cancel in the progress dialog ends a download that trickles on, closes the dialog without
    // a failure box and leaves no partial file.
    void cancelEndsTransfer() {
        gol.language->setModel(LGM_EN);
        HttpTestServer server;
        HttpTestServer::Route route;
        // A piece every 20 ms stays well under the 500 ms stall limit, so the transfer keeps going
        // until Cancel ends it.
        route.trickle_interval_ms = 20;
        // The Ok is a spare: a failure box opened by mistake would be answered and counted instead
        // of blocking the test.
        BoxAnswerer answerer({QMessageBox::Yes, QMessageBox::Ok});
        acceptOfferOf(server, route);
        QCOMPARE(dlg->update_face->cancelBt->text(), QStringLiteral("Cancel"));
        // Waits for the partial file, so that Cancel meets a running transfer and the later check
        // for its removal means something.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists("up.zip"), 5000);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(dlg->update_face->cancelBt, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->update_face, 3000);
        QVERIFY(timer.elapsed() < 3000);
        // Leaves time for a late failure box before the boxes are counted.
        QTest::qWait(100);
        QCOMPARE(answerer.texts.size(), 1);  // only the offer
        QVERIFY(!QFile::exists("up.zip"));
        QVERIFY(fake.opened.isEmpty());
        QVERIFY(!dlg->exit_flag);
        gol.language->setModel(LGM_CN);
    }

    void relays() {
        // No dialog: the relays are dropped.
        dlg->setUpdateDlgProgressView(100, 50);
        dlg->setUpdatedDlgTitleView("t");
        dlg->setUpdatedDlgMegView("m");
        dlg->versionUpdateProgressView(100, 50);
        // Delivers whatever the relays may have queued, so a dialog opened by mistake would exist
        // when the top-level windows are searched.
        QCoreApplication::processEvents();
        dlg->setUpdateDlgClose();
        QVERIFY(!dlg->update_face);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QVERIFY2(!qobject_cast<UpdateProgressDlg*>(widget), "a relay opened a progress dialog");
        }

        // From a worker thread, as the Help menu's download does.
        std::thread worker([this] {
            dlg->setUpdateDlgView("Title", "Message");
            dlg->setUpdatedDlgTitleView("Title 2");
            dlg->setUpdatedDlgMegView("Message 2");
            dlg->setUpdateDlgProgressView(1000, 999);
        });
        // The GUI thread is blocked here and handles no events, so the relays must return without
        // waiting for it. Their effects appear once the wait below runs the event loop.
        worker.join();
        // 999 of 1000 is 99.9 percent, and the bar cuts it down to 99 instead of rounding up to
        // 100.
        QTRY_VERIFY(dlg->update_face && dlg->update_face->progressBar->value() == 99);
        QCOMPARE(dlg->update_face->labelUpdateMeg->text(), QStringLiteral("Title 2"));
        QCOMPARE(dlg->update_face->labelProgress->text(), QStringLiteral("Message 2"));

        // A new dialog replaces the current one, which closes.
        QPointer<UpdateProgressDlg> first = dlg->update_face;
        dlg->viewUpdateDlg("Again", "");
        QVERIFY(dlg->update_face != first);
        QTRY_VERIFY(!first);

        // The Help menu's end: close only, no result box.
        BoxAnswerer answerer({QMessageBox::Ok});
        // The run is reported as unsuccessful, and still no failure box may follow: this signal
        // closes the dialog, while the result box belongs to versionUpdateResultView().
        emit dlg->update_progress_over(false, 0);
        QTRY_VERIFY(!dlg->update_face);
        QTest::qWait(60);
        QVERIFY(answerer.texts.isEmpty());
    }
};

RFTOOL_TEST_MAIN(TestUpdateFlows)
#include "test_update_flows.moc"
