#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "fun/fun.h"

class MainDlg;
class QAction;
class QMenu;
class QMenuBar;
class VersionUpdate;

// What a download worker of the Help menu may reach of the main window. The window can go away
// while a worker still runs; the menu controller then clears `window` and the worker's remaining
// calls are dropped.
class MenuDownloadLink {
public:
    // Runs `fn` with the window unless it has gone. Held locked while `fn` runs, so the window
    // cannot go away in the middle of it; `fn` must only post to the GUI thread.
    void deliver(const std::function<void(MainDlg& window)>& fn);
    void abandon();

    // Download workers that have not ended yet.
    std::atomic<int> workers{0};

private:
    friend class MenuCtrl;
    std::mutex mutex;
    MainDlg* window = nullptr;
};

// Everything a download worker needs, taken on the GUI thread before it starts: the worker
// reads neither the language nor the working folder, which the GUI thread may change meanwhile.
struct MenuDownloadJob {
    QString url;
    QString download_dir;
    // A downloaded program file is renamed to program_name in program_dir.
    QString program_dir;
    QString program_name;
    // The running program, never replaced by a download.
    QString self_program;
    QString title;
    QString message;
    QString fail_text;
};

// The main window's menu bar: File (parameter sets, exit), View (language) and Help (user's
// guide, update check with download, About). Runs on the GUI thread but for the download worker.
class MenuCtrl : public QObject {
    Q_OBJECT

public:
    using OpenFileChooser =
        std::function<QString(const FileFilters& filters, const QString& title, const QString& dir)>;
    using SaveFileChooser = std::function<QString(const FileFilters& filters, const QString& name,
                                                  const QString& title, const QString& dir)>;

    // Name proposed for a parameter set saved into `dir`: "rf_tool_face_config.ini", or with 1,
    // 2, ... after the base name when that is taken.
    static QString proposedConfigName(const QString& dir);

    MenuCtrl(MainDlg* parent, QMenuBar* menu);
    ~MenuCtrl() override;

    // Rebuilds the whole menu bar in the current language.
    void initMenu();
    void resetlanguageSelView();
    bool openFaceConfigBeforeCheck() const;

    void openFaceConfig(const QString& title);
    void saveFaceConfig(const QString& title);
    // After a loaded set's box has closed: its language, then its settings into the page.
    void resetFaceView(bool en);
    void seeSaveFile(bool en);
    void dealSeeHelp();
    // Opens a user's guide; without an application for it the box shows where it is.
    void openGuide(const QString& path);
    // Queries the update server and offers the download; a package-managed install only says
    // that updates come with the package manager.
    void dealCheckUpdate();
    void dowloadDeal(bool ret);
    void startDownload();
    // Download worker: the whole download, reaching the window only through `link`.
    static void dealDownloadFile(const std::shared_ptr<VersionUpdate>& updater,
                                 const std::shared_ptr<MenuDownloadLink>& link, const MenuDownloadJob& job);

    MainDlg* parent;
    QMenuBar* menubar;

    QMenu* file_bar = nullptr;
    QAction* open_cfg_action = nullptr;
    QAction* save_cfg_action = nullptr;
    QAction* exit_action = nullptr;
    QMenu* view_bar = nullptr;
    QMenu* language_bar = nullptr;
    QAction* view_cn_action = nullptr;
    QAction* view_en_action = nullptr;
    QMenu* help_bar = nullptr;
    QAction* see_help_action = nullptr;
    QAction* ck_update_action = nullptr;
    QAction* about_action = nullptr;

    QString open_cfg_dir;
    QString save_cfg_dir;
    QString out_file_path;
    int version = -1;
    QString update_url;

    // The Help menu's own query and download object; tests point its query elsewhere.
    std::shared_ptr<VersionUpdate> version_update;
    std::shared_ptr<MenuDownloadLink> download_link;
    // The file choosers; tests replace them.
    OpenFileChooser open_file_chooser;
    SaveFileChooser save_file_chooser;

private:
    void initFileMenu();
    void initViewMenu();
    void initHelpMenu();
    void fileProcessTrigger(QAction* action);
    void viewProcessTrigger(QAction* action);
    void helpProcessTrigger(QAction* action);
    void setLanguage(int model);
    QAction* addEntry(QMenu* menu, const QString& text, const QString& shortcut, const QIcon& icon);
};
