#pragma once

#include <QByteArray>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

class QScreen;

enum HexHead { NO_HEAD = 0, HAVE_HEAD = 1 };

// A file chooser filter: (label, pattern); a pattern ".ini" matches files with that extension.
using FileFilter = std::pair<QString, QString>;
using FileFilters = std::vector<FileFilter>;

// Small system services: edit-field parsing, hexadecimal and time texts, delays, screens,
// file choosers, ZIP archives and process operations. Failures come back as empty or false
// results; nothing throws.
class Fun {
public:
    Fun();

    // --- numbers and texts ---
    // (ok, value) of an edit field's text; "" is (true, 0). See the typing rules in fun.cpp.
    std::pair<bool, int> getStrData(const QString& txt, int min = 0, int max = 65535, int max_len = 4,
                                    bool hex_md = true) const;
    // Upper-case hex of each value: mode 0 "0A 1B", 1 "0x0A 0x1B", 2 "0x0A, 0x1B".
    // A QVariant holding a QByteArray or a list of integers; anything else gives "".
    QString getHexStr(const QVariant& data, int mode = 0) const;
    QString getHexStr(const std::vector<int>& data, int mode = 0) const;
    QString getHexStr(const QByteArray& data, int mode = 0) const;
    // Upper-case hex of `data`, zero-padded to `num` digits, "0x" in front when head is HAVE_HEAD.
    QString decToHexStr(long long data, int num, int head) const;
    // "2024-04-28 10:16:17.042513"
    QString getNowTimeStr() const;
    // 1 "20240428101617", 2 "240428101617", 3 the locale's date and time,
    // 4 "2024年04月28日 10:16:17", others "2024-04-28 10:16:17".
    QString getLocalTime(int mode = 0) const;
    // Stopwatch: 0 restarts and gives 0; 2 gives seconds as "1.234" (a QString); others whole
    // milliseconds (a qint64, halves rounded to even).
    QVariant getUsedTime(int mode = 0);

    // --- delays ---
    // Blocks for about 0.9 * ms_val; sleeps in 10 ms slices from 20 ms on, spins below.
    void delayMs(int ms_val) const;
    void delayMsNoSleep(int ms) const;

    // --- screens and icons ---
    QScreen* getCurrentScreen() const;
    std::optional<QRect> getCurrentScreenRect() const;
    int getCurrentScreenPercent() const;
    // The style's standard icon number idx (QStyle::StandardPixmap); no icon for anything else.
    QIcon getStyleIcon(int idx) const;
    QIcon getStyleIcon(const QVariant& idx) const;

    // --- files and paths ---
    // `path` under the resource directory, by the rule Icon uses (res/resource_dir.h).
    QString getRealPath(const QString& path) const;
    // Folder of the user's guides: "res/file" of the working folder in a development run when it
    // is there, otherwise the one under the resource directory.
    QString getResFilePath() const;
    // File choosers (Qt's own dialog, modal). Only one is open at a time: a request while one is
    // open brings that one to the front and gives "". Cancel gives "".
    QString getOpenFile(const FileFilters& fmt_type = {{"All Files", "*"}}, const QString& title = QString(),
                        const QString& file_dir = QString());
    QString getSaveFile(const FileFilters& fmt_type = {{"All Files", "*"}}, const QString& name = QString(),
                        const QString& title = QString(), const QString& file_dir = QString());
    QString getDirPath(const QString& title = QString(), const QString& file_dir = QString());
    // True when `filename` cannot be opened for writing (missing folder, no access, a running
    // program file, a lock held on it). A missing file is created empty; contents are kept.
    bool is_usd(const QString& filename) const;
    // LZMA-compressed ZIP of a file or of a folder (stored under the folder's own name).
    bool packZip(const QString& src_file, const QString& out_file) const;
    // (ok, program path): extracts every member into out_dir (default: the archive's folder)
    // and names the last ".exe" member at the top level or one folder deep. Members that would
    // land outside out_dir, repeated names, any reader warning (a bad CRC) and data that differs
    // from a member's declared size fail it; so does more than max_bytes of data (< 0: no cap).
    std::pair<bool, QString> unpackZip(const QString& zip_file, const QString& out_dir = QString(),
                                       qint64 max_bytes = -1) const;

    // --- program mode ---
    bool checkMyProgramExe() const;
    // 0 development run, 1 single-file build, 2 folder build: a program file ending in ".exe"
    // with FOLDER_BUILD_MARKER_FILE beside it.
    int checkSelfMode() const;
    static constexpr const char* FOLDER_BUILD_MARKER_FILE = "folder_build.marker";

    // --- processes and shell ---
    // Runs `program` with `args`, never through a shell, without a window, and waits for it.
    void runSystemCmdNoViewShell(const QString& program, const QStringList& args = {}) const;
    // False when neither the file manager nor the folder's default application could be started.
    bool explorerViewFile(const QString& path) const;
    // Opens a document with its default application and never runs it; `jump` first makes its
    // folder the working folder. False when no application could be started for it.
    bool openRun(const QString& path, bool jump = false) const;
    // Starts a program file the tool has verified itself (the update's download), in the same
    // way as openRun moves to its folder first.
    bool startProgram(const QString& path, bool jump = false) const;
    // Ends the processes whose image name is the base name of `name`, with their children.
    void killTask(const QString& name) const;
    QStringList getWindowsRunProgram(const QString& name = QString()) const;
    void killNameTask(const QString& name) const;
    bool findAndSetDlgTopView(const QString& name) const;

private:
    enum class ChooserKind { OPEN, SAVE, DIR };
    QString runChooser(ChooserKind kind, const FileFilters& fmt_type, const QString& name,
                       const QString& title, const QString& file_dir);

public:
    double ticks = 0;
    bool open_or_save_state = false;
    QString open_or_save_title;
};
