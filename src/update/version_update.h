#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "update/update_manifest.h"
#include "version/version.h"

// What an update reply said: the offered version number (-1 when none) and the download
// address (empty when none).
struct UpdateReply {
    int version = -1;
    QString file_url;
};

// Reads the server's update reply: "version=N" and "fileurl=address" lines among any others.
UpdateReply parseUpdateReply(const QString& text);
// The same for the reply body as received: all of it, a NUL byte is just a byte of a line.
UpdateReply parseUpdateReply(const QByteArray& body);

// The operating-system services an update needs. Kept as plain functions so that tests can see
// "program started" or "process ended" without doing it; funUpdateSystem() gives the real ones.
struct UpdateSystem {
    // (ok, program path) of unpacking an archive into a folder, at most `max_bytes` of data.
    std::function<std::pair<bool, QString>(const QString& zip_file, const QString& out_dir, qint64 max_bytes)>
        unpack_zip;
    // Ends every running process whose program file is exactly one of `files` (full paths).
    std::function<void(const QStringList& files)> end_programs;
    // Starts the program the update verified; `jump` first makes its folder the working folder.
    std::function<void(const QString& path, bool jump)> open_run;
    // Starts a command script through the platform's script action.
    std::function<void(const QString& script)> open_script;
    // Bytes free for a new file in `dir`; unset means the file system is asked.
    std::function<qint64(const QString& dir)> free_bytes;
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
    // A server that trickles a byte now and then never stalls; the whole transfer must end
    // within this, and after the grace time it must have kept the minimum average rate.
    long total_timeout_ms = 30L * 60 * 1000;
    long average_grace_ms = 30000;
    qint64 min_average_bytes_per_s = 2048;
    // No update archive is larger than this.
    qint64 max_download_bytes = 512LL * 1024 * 1024;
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
    // Ceiling of what an update may unpack, whatever its manifest says.
    static constexpr qint64 UNPACKED_MAX_BYTES = 1024LL * 1024 * 1024;
    // Room left on the disk after a download or an unpacking.
    static constexpr qint64 FREE_SPACE_MARGIN_BYTES = 16LL * 1024 * 1024;
    // Name start of the staging folder beside the installation.
    static constexpr const char* STAGING_PREFIX = ".rftool-update-";

    // `publisher_key_hex`: the trusted publisher's Ed25519 public key as 64 hexadecimal digits;
    // empty (the default build setting) means no update can be accepted.
    explicit VersionUpdate(UpdateSystem system, const QString& publisher_key_hex = buildPublisherKey());

    static QString buildPublisherKey();
    // The services the main window's update uses. Until they are set no update is offered,
    // since none could be installed.
    static void setDefaultSystem(UpdateSystem system);
    static UpdateSystem defaultSystem();
    static bool hasDefaultSystem();
    // A package-managed install: its files belong to the package manager, so the program
    // neither checks for updates at start nor downloads one from the Help menu. Set once at
    // start from the build; tests set both ways.
    static void setPackageManaged(bool managed);
    static bool packageManaged();

    // (ok, version, file URL) of the update query; ok means the server answered with 200.
    std::tuple<bool, int, QString> getServerVersion() const;
    // (ok, file path) of streaming `url` into `rdir` (or the working folder). With
    // `expected_bytes` >= 0 a reply of any other length is refused before a byte is written.
    // A cancelled download removes its partial file.
    std::pair<bool, QString> downloadUpdateFile(const QString& url, const ProgressCallBack& call_back,
                                                const QString& rdir = QString(),
                                                qint64 expected_bytes = -1) const;
    // The signed release manifest served beside `archive_url`: (reached, manifest). Reached is
    // false when the server could not be asked; the manifest is empty unless its signature,
    // tool name and version (the offered one, newer than this tool) hold.
    std::pair<bool, std::optional<UpdateManifest>> fetchManifest(const QString& archive_url) const;
    bool acceptManifest(const UpdateManifest& manifest) const;
    // Ends a running download or update before it installs anything; its files are removed.
    void cancelUpdate();
    bool wasCancelled() const;
    // Before a new transfer; startUpdate does it itself.
    void clearCancel();

    // Starts the check thread; false when it could not be started.
    bool startUpdateCheck(AskCallBack ask_call_back);
    void updateCheckThread(const AskCallBack& call_back);
    // Starts the update thread; false when it could not be started.
    bool startUpdate(ProgressCallBack progress_call_back, ResultCallBack ret_call_back);
    // 1 downloaded, unpacked and accepted; 0 download failed; -1 not accepted.
    int versionUpdateThread(const ProgressCallBack& progress_call_back, const ResultCallBack& ret_call_back);
    // Checks the archive against the accepted manifest, unpacks it into a fresh staging folder
    // beside the installation, checks every file there and only then moves the files into
    // place. On any failure the installation is as it was and the staging folder is gone.
    bool checkFileAndUnZip(const QString& name);
    // True when the program file has a valid detached signature (file + ".sig") of the publisher.
    bool checkProgramSignature(const QString& program) const;

    // Starts the accepted new program; does nothing unless an update was accepted.
    void setRunUpdate();
    void setDeleteSelf();
    // Write the self-delete script ("tmp.bat" on Windows, "tmp.sh" elsewhere) and start it
    // through the platform's script action; false when no script was written.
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
    // The offered version; a manifest must name exactly this one.
    int update_version = -1;
    // The manifest the archive is checked against; set by the update run once it verified.
    std::optional<UpdateManifest> update_manifest;
    // The query address; the build's update server unless a test points it elsewhere.
    QString query_url;
    UpdateHttpLimits limits;
    // Path of the running program; the self-delete script removes it or its folder.
    QString self_path;

    // The self-delete script where there is no command interpreter ("tmp.sh", POSIX shell),
    // with the same rounds as deleteScript.
    static QByteArray deleteShellScript(const QString& target, const QString& script, bool folder);

private:
    // Manifest, download and installation of one update run: 1, 0 or -1 as versionUpdateThread.
    int downloadAndInstall(const ProgressCallBack& progress);
    bool writeAndStartScript(const QString& target, bool folder);
    qint64 freeBytes(const QString& dir) const;
    // Moves the verified files from `staging` into `target`; on failure puts back what it moved.
    bool moveIntoPlace(const QString& staging, const QString& target, QStringList* replaced) const;
    // Runs `fn` unless the owner has abandoned the callbacks.
    void deliver(const std::function<void()>& fn);

    UpdateSystem sys;
    const Version version_info;
    QByteArray publisher_key;
    bool update_accepted = false;
    std::atomic<bool> cancel_requested{false};
    std::mutex deliver_mutex;
    bool abandoned = false;
};
