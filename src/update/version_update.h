#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "version/version.h"

// What an update reply said: the offered version number (-1 when none) and the download
// address (empty when none).
struct UpdateReply {
    int version = -1;
    QString file_url;
};

// Reads the server's update reply: "version=N" and "fileurl=address" lines among any others.
UpdateReply parseUpdateReply(const QString& text);

// The operating-system services an update needs. Kept as plain functions so that tests can see
// "program started" or "process ended" without doing it; funUpdateSystem() gives the real ones.
struct UpdateSystem {
    // (ok, program path) of unpacking an archive into a folder.
    std::function<std::pair<bool, QString>(const QString& zip_file, const QString& out_dir)> unpack_zip;
    // Ends every running process whose image name is `name`.
    std::function<void(const QString& name)> kill_name_task;
    // Starts a file the update itself made and checked (the verified program, the clean-up
    // script); `jump` first makes its folder the working folder.
    std::function<void(const QString& path, bool jump)> open_run;
    // 0 development run, 1 single-file build, 2 folder build.
    std::function<int()> self_mode;
    std::function<void(int ms)> delay_ms;
};

// The services of the running tool, through gol.fun. The program hands them to
// VersionUpdate::setDefaultSystem at start.
UpdateSystem funUpdateSystem();

// Time limits of the update's HTTP requests.
struct UpdateHttpLimits {
    long connect_timeout_ms = 3000;
    // The query is also run on the GUI thread by the Help menu, so it must come back quickly.
    long query_timeout_ms = 5000;
    // A download during which no byte arrives for this long has stalled and fails.
    long stall_timeout_ms = 15000;
    // Backstop of the HTTP library: slower than one byte per second, averaged over this long.
    long low_speed_time_s = 30;
};

// Query, download, unpacking and installation of a newer version. No widgets. Must be owned
// by a shared_ptr: its background threads keep it alive, so the program may end under them.
class VersionUpdate : public std::enable_shared_from_this<VersionUpdate> {
public:
    using ProgressCallBack = std::function<void(qint64 total, qint64 received)>;
    using AskCallBack = std::function<void(const QString& name)>;
    using ResultCallBack = std::function<void(int result)>;

    static constexpr int UNZIP_ATTEMPTS = 30;
    static constexpr int UNZIP_RETRY_DELAY_MS = 100;
    static constexpr int PIECE_BYTES = 1024;

    // `publisher_key_hex`: the trusted publisher's Ed25519 public key as 64 hexadecimal digits;
    // empty (the default build setting) means no update can be accepted.
    explicit VersionUpdate(UpdateSystem system, const QString& publisher_key_hex = buildPublisherKey());

    static QString buildPublisherKey();
    // The services the main window's update uses. Until they are set no update is offered,
    // since none could be installed.
    static void setDefaultSystem(UpdateSystem system);
    static UpdateSystem defaultSystem();
    static bool hasDefaultSystem();

    // (ok, version, file URL) of the update query; ok means the server answered with 200.
    std::tuple<bool, int, QString> getServerVersion() const;
    // (ok, file path) of streaming `url` into `rdir` (or the working folder).
    std::pair<bool, QString> downloadUpdateFile(const QString& url, const ProgressCallBack& call_back,
                                                const QString& rdir = QString()) const;

    // Starts the check thread; false when it could not be started.
    bool startUpdateCheck(AskCallBack ask_call_back);
    void updateCheckThread(const AskCallBack& call_back);
    // Starts the update thread; false when it could not be started.
    bool startUpdate(ProgressCallBack progress_call_back, ResultCallBack ret_call_back);
    // 1 downloaded, unpacked and accepted; 0 download failed; -1 not accepted.
    int versionUpdateThread(const ProgressCallBack& progress_call_back, const ResultCallBack& ret_call_back);
    bool checkFileAndUnZip(const QString& name);
    // True when the program file has a valid detached signature (file + ".sig") of the publisher.
    bool checkProgramSignature(const QString& program) const;

    // Starts the accepted new program; does nothing unless an update was accepted.
    void setRunUpdate();
    void setDeleteSelf();
    // Write "tmp.bat" and start it; false when no script was written.
    bool deleteFile(const QString& name);
    bool deleteDir(const QString& del_path);

    int selfMode() const;
    // After this no callback given to a background thread is called any more; the owner calls
    // it before it goes away.
    void abandonCallBacks();

    // The self-delete script for `target` (a file or a folder), its own path being `script`.
    static QByteArray deleteScript(const QString& target, const QString& script, bool folder);

    QString update_url;
    QString update_name;
    // The query address; the build's update server unless a test points it elsewhere.
    QString query_url;
    UpdateHttpLimits limits;
    // Path of the running program; the self-delete script removes it or its folder.
    QString self_path;

private:
    bool writeAndStartScript(const QString& target, bool folder);
    // Runs `fn` unless the owner has abandoned the callbacks.
    void deliver(const std::function<void()>& fn);

    UpdateSystem sys;
    const Version version_info;
    QByteArray publisher_key;
    bool update_accepted = false;
    std::mutex deliver_mutex;
    bool abandoned = false;
};
