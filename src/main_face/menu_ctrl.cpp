/*
 * Builds the menu bar and carries out what its entries ask for: opening and saving parameter sets,
 * switching the language, showing the guide, and checking for and downloading a new program. Each
 * menu has one handler, which compares the triggered action with the stored pointers, and a
 * language change rebuilds the menus and replaces those pointers. Message boxes are only requested
 * here, so whatever follows an answer runs later in a callback. A download runs on a detached
 * thread that holds shared pointers and a copied job instead of the menu object, and it reaches
 * the window only through a link that the destructor cuts.
 */
#include "main_face/menu_ctrl.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "config/config.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "language/message_box_labels.h"
#include "language/view_str.h"
#include "main_face/main_dlg.h"
#include "res/font.h"
#include "res/icon.h"
#include "res/palette.h"
#include "rf_test/rf_test_dlg.h"
#include "update/version_update.h"
#include "version/version.h"

namespace {

// The download question's own colour; nothing else in the tool uses it.
constexpr Palette::Rgb DOWNLOAD_ASK_COLOR{255, 0, 255};
constexpr int PATH_HTML_SIZE = 3;
constexpr int RESULT_HTML_SIZE = 4;

// Standard style icons of the entries (QStyle::StandardPixmap numbers).
constexpr int OPEN_CFG_STYLE_ICON = 42;
constexpr int SAVE_CFG_STYLE_ICON = 43;
constexpr int EXIT_STYLE_ICON = 3;
constexpr int CHECK_UPDATE_STYLE_ICON = 50;
constexpr int ABOUT_STYLE_ICON = 9;

const char* const CFG_BASE_NAME = "rf_tool_face_config";
const char* const CFG_SUFFIX = "ini";
const char* const DOWNLOAD_THREAD_NAME = "dealDownloadFile";
// Longest thread name the kernel keeps, without the terminating zero.
constexpr int THREAD_NAME_MAX_CHARS = 15;

QString html(const QString& text, int size, const Palette::Rgb& color) {
    return gol.font->formatHtml(text, size, color, true);
}

// A chosen path goes into rich text; a "<" or "&" in a file name must show as written.
QString pathHtml(const QString& path) {
    return html(path.toHtmlEscaped(), PATH_HTML_SIZE, Palette::TEXT);
}

FileFilters cfgFilters() {
    return {{QStringLiteral("File"), QStringLiteral(".ini")}};
}

// Two existing files are compared by canonical path, so a symbolic link and its target count as
// the same file. That form is empty for a missing file, which would make two different missing
// files equal, hence the second comparison.
bool samePath(const QString& a, const QString& b) {
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists()) {
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    }
    // Works on the text alone: "/a/b/../x.exe" and "/a/x.exe" are equal here, but links are not
    // resolved.
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

}  // namespace

// Runs `fn` on the calling thread with the mutex held, so the window cannot be abandoned halfway
// through it; once abandoned, `fn` is skipped. The mutex is not recursive: `fn` must not call
// deliver() or abandon() on the same link, and should only emit or queue work, because the GUI
// thread waits in abandon() until it returns.
void MenuDownloadLink::deliver(const std::function<void(MainDlg& window)>& fn) {
    std::lock_guard<std::mutex> lock(mutex);
    if (window) {
        fn(*window);
    }
}

// Waits for a running deliver() to finish, after which no later one touches the window. It has to
// happen while the window is still whole, which is why the window's destructor deletes the menu
// object first.
void MenuDownloadLink::abandon() {
    std::lock_guard<std::mutex> lock(mutex);
    window = nullptr;
}

// Gives the first name not yet taken in `dir`: "rf_tool_face_config.ini", then
// "rf_tool_face_config1.ini", "rf_tool_face_config2.ini" and so on. Nothing is created or
// reserved; the name is only a proposal for the chooser.
QString MenuCtrl::proposedConfigName(const QString& dir) {
    const QDir folder(dir);
    const QString suffix = QLatin1Char('.') + QLatin1String(CFG_SUFFIX);
    QString name = QLatin1String(CFG_BASE_NAME) + suffix;
    for (int idx = 1; QFileInfo::exists(folder.filePath(name)); ++idx) {
        name = QLatin1String(CFG_BASE_NAME) + QString::number(idx) + suffix;
    }
    return name;
}

MenuCtrl::MenuCtrl(MainDlg* parent, QMenuBar* menu)
    : QObject(parent),
      parent(parent),
      menubar(menu),
      version_update(std::make_shared<VersionUpdate>(VersionUpdate::defaultSystem())),
      download_link(std::make_shared<MenuDownloadLink>()),
      open_file_chooser([](const FileFilters& filters, const QString& title, const QString& dir) {
          return gol.fun->getOpenFile(filters, title, dir);
      }),
      save_file_chooser([](const FileFilters& filters, const QString& name, const QString& title,
                           const QString& dir) { return gol.fun->getSaveFile(filters, name, title, dir); }) {
    download_link->window = parent;
    // This updater is a separate object from the window's own, which the window cancels itself.
    // The signal is what carries the dialog's Cancel to a download started from the Help menu.
    connect(parent, &MainDlg::update_cancelled, this, [this] { version_update->cancelUpdate(); });
    initMenu();
}

MenuCtrl::~MenuCtrl() {
    // A download still running must not reach the window any more.
    download_link->abandon();
}

// ---------------------------------------------------------------------------------------------
// Menus

void MenuCtrl::initMenu() {
    // Taken before clear(), which empties the bar and would leave no way to find the old menus.
    // Clearing only detaches them; they still have to be deleted.
    const QList<QAction*> old_entries = menubar->actions();
    menubar->clear();
    // Later, not now: a rebuild runs inside the triggered signal of one of these menus' entries.
    for (QAction* entry : old_entries) {
        // Only the top-level menus are handled here; the language submenu is a child of the View
        // menu and goes with it.
        if (QMenu* menu = entry->menu()) {
            menu->deleteLater();
        }
    }
    initFileMenu();
    initViewMenu();
    initHelpMenu();
}

// The menu owns the action, so the returned pointer is good only until the next initMenu()
// replaces the menus. An empty `shortcut` leaves the entry without one.
QAction* MenuCtrl::addEntry(QMenu* menu, const QString& text, const QString& shortcut, const QIcon& icon) {
    QAction* action = menu->addAction(icon, text);
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut));
    }
    return action;
}

void MenuCtrl::initFileMenu() {
    file_bar = menubar->addMenu(viewStr(FILE_STR));
    open_cfg_action = addEntry(file_bar, viewStr(RF_OPEN_CONFIG_STR), QStringLiteral("Ctrl+Alt+O"),
                               gol.fun->getStyleIcon(OPEN_CFG_STYLE_ICON));
    save_cfg_action = addEntry(file_bar, viewStr(RF_SAVE_CONFIG_STR), QStringLiteral("Ctrl+Alt+S"),
                               gol.fun->getStyleIcon(SAVE_CFG_STYLE_ICON));
    file_bar->addSeparator();
    exit_action = addEntry(file_bar, viewStr(EXIT_STR), QString(), gol.fun->getStyleIcon(EXIT_STYLE_ICON));
    connect(file_bar, &QMenu::triggered, this, &MenuCtrl::fileProcessTrigger);
}

void MenuCtrl::initViewMenu() {
    view_bar = menubar->addMenu(viewStr(VIEW_FUN_STR));
    language_bar = view_bar->addMenu(gol.icon->getIcon(ICON_LANGUAGE), viewStr(LANGUAGE_STR));
    // The language entries name their language in itself, whatever the current one is.
    view_cn_action =
        addEntry(language_bar, QStringLiteral("简体中文"), QStringLiteral("Ctrl+Alt+C"), QIcon());
    view_en_action = addEntry(language_bar, QStringLiteral("English"), QStringLiteral("Ctrl+Alt+E"), QIcon());
    // Needs both language entries, as it sets an icon on each of them.
    resetlanguageSelView();
    // The submenu passes its entries' triggers on to the View menu.
    connect(view_bar, &QMenu::triggered, this, &MenuCtrl::viewProcessTrigger);
}

void MenuCtrl::initHelpMenu() {
    help_bar = menubar->addMenu(viewStr(HELP_FUN_STR));
    see_help_action = addEntry(help_bar, viewStr(SEE_HELP_FILE_STR), QStringLiteral("F1"),
                               gol.icon->getIcon(ICON_HELP_FILE));
    help_bar->addSeparator();
    ck_update_action = addEntry(help_bar, viewStr(CHECK_UPDATE_STR), QStringLiteral("Ctrl+Alt+U"),
                                gol.fun->getStyleIcon(CHECK_UPDATE_STYLE_ICON));
    help_bar->addSeparator();
    about_action = addEntry(help_bar, viewStr(SEE_ABORT_STR), QStringLiteral("Ctrl+Alt+A"),
                            gol.fun->getStyleIcon(ABOUT_STYLE_ICON));
    connect(help_bar, &QMenu::triggered, this, &MenuCtrl::helpProcessTrigger);
}

void MenuCtrl::resetlanguageSelView() {
    const bool chinese = gol.language->isChineseModel();
    view_cn_action->setIcon(gol.icon->getIcon(chinese ? ICON_SELECT : ICON_BLANK));
    view_en_action->setIcon(gol.icon->getIcon(chinese ? ICON_BLANK : ICON_SELECT));
}

// Entries are recognised by pointer, so the handler does not depend on the language of their
// texts. The entry's text is passed on as the title of the chooser and of the message boxes.
void MenuCtrl::fileProcessTrigger(QAction* action) {
    if (action == open_cfg_action) {
        openFaceConfig(action->text());
    } else if (action == save_cfg_action) {
        saveFaceConfig(action->text());
    } else if (action == exit_action) {
        // Leaves without the close event, and a close event that might still come writes nothing.
        if (parent->confirmUnwrittenRecords()) {
            parent->setExit(true);
        }
    }
}

// Choosing the language already in use does nothing, which spares a rebuild of the menus and the
// page.
void MenuCtrl::viewProcessTrigger(QAction* action) {
    if (action == view_cn_action && !gol.language->isChineseModel()) {
        setLanguage(LGM_CN);
    } else if (action == view_en_action && !gol.language->isEnglishModel()) {
        setLanguage(LGM_EN);
    }
}

void MenuCtrl::helpProcessTrigger(QAction* action) {
    if (action == see_help_action) {
        dealSeeHelp();
    } else if (action == ck_update_action) {
        dealCheckUpdate();
    } else if (action == about_action) {
        parent->setViewAbout();
    }
}

// The order matters. The model changes first because the later steps look their texts up in it,
// and Qt's translations come before the sheet, which would otherwise be built from the previous
// language's button texts. The menus are then recreated, so action pointers held from before must
// not be used afterwards. Storing the value in the configuration makes the next saved settings
// carry the new language.
void MenuCtrl::setLanguage(int model) {
    gol.language->setModel(model);
    gol.face_cfg->setIntCfg(FACE_I_LANGUAGE, model);
    // Without an application object there is nothing to translate or style; the menus and the
    // window are still refreshed.
    if (gol.main_app) {
        gol.language->applyQtTranslations();
        applyMessageBoxSheet(gol.language->getLanguageMegBoxType());
    }
    initMenu();
    parent->reflashView();
}

// ---------------------------------------------------------------------------------------------
// Parameter sets

bool MenuCtrl::openFaceConfigBeforeCheck() const {
    return parent->rf_test_face->checkAllowOpen();
}

// Loading fills only the shared configuration. The page takes the values over in resetFaceView(),
// once the success box has been closed, so between the two the page still shows the old set.
void MenuCtrl::openFaceConfig(const QString& title) {
    // Captures `title` by reference, so it may be called only during this call and must not be
    // handed to a callback.
    const auto refuse = [this, &title] {
        parent->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Warning,
                                  html(viewStr(BUSY_NO_ALLOW_STR), RESULT_HTML_SIZE, Palette::WARNING),
                                  QString());
    };
    if (!openFaceConfigBeforeCheck()) {
        refuse();
        return;
    }
    // Starts in the folder last opened from, else the one last saved to, else the working folder.
    // After a save to /data/sets and no open yet, the chooser starts in /data/sets.
    const QString dir = !open_cfg_dir.isEmpty()   ? open_cfg_dir
                        : !save_cfg_dir.isEmpty() ? save_cfg_dir
                                                  : QDir::currentPath();
    const QString path = open_file_chooser(cfgFilters(), title, dir);
    if (path.isEmpty()) {
        return;
    }
    // Remembered as soon as a file is chosen, even if the load is then refused or fails; a
    // cancelled chooser leaves the old folder in place.
    open_cfg_dir = QFileInfo(path).absolutePath();
    // The automatic mode may have opened the adapter while the chooser was up.
    if (!openFaceConfigBeforeCheck()) {
        refuse();
        return;
    }
    if (gol.face_cfg->loadConfig(path)) {
        // The box request returns at once and the callback runs when the box is closed. The
        // guarded pointer turns null if this object has been deleted by then, and the callback
        // does nothing.
        QPointer<MenuCtrl> self(this);
        parent->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::NoIcon, pathHtml(path),
                                  html(viewStr(OPEN_SUCCESS_STR), RESULT_HTML_SIZE, Palette::SUCCESS),
                                  [self](bool en) {
                                      if (self) {
                                          self->resetFaceView(en);
                                      }
                                  });
    } else {
        parent->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical, pathHtml(path),
                                  html(viewStr(OPEN_FAIL_STR), RESULT_HTML_SIZE, Palette::FAILURE));
    }
}

// Brings the interface in line with a configuration just loaded, whichever way the box was closed.
// The window also calls it directly after loading settings from the home folder.
void MenuCtrl::resetFaceView(bool en) {
    Q_UNUSED(en)
    const int model = gol.face_cfg->getIntCfg(FACE_I_LANGUAGE).value_or(gol.language->getModel());
    // A set without a language entry keeps the current language. With LGM_EN in the file and the
    // tool in Chinese, setLanguage() rebuilds the texts first and the page then takes its values.
    if (model != gol.language->getModel()) {
        setLanguage(model);
    }
    parent->rf_test_face->resetFaceConfig();
}

// Mirrors openFaceConfig(), with the last save folder tried before the last open folder. No busy
// check is made, since saving does not change the page.
void MenuCtrl::saveFaceConfig(const QString& title) {
    const QString dir = !save_cfg_dir.isEmpty()   ? save_cfg_dir
                        : !open_cfg_dir.isEmpty() ? open_cfg_dir
                                                  : QDir::currentPath();
    QString path = save_file_chooser(cfgFilters(), proposedConfigName(dir), title, dir);
    if (path.isEmpty()) {
        return;
    }
    save_cfg_dir = QFileInfo(path).absolutePath();
    // The suffix is added rather than exchanged: "set" becomes "set.ini" and "set.txt" becomes
    // "set.txt.ini", while "set.INI" stays as it is.
    if (QFileInfo(path).suffix().compare(QLatin1String(CFG_SUFFIX), Qt::CaseInsensitive) != 0) {
        path += QLatin1Char('.') + QLatin1String(CFG_SUFFIX);
    }
    if (gol.face_cfg->saveConfig(path)) {
        // Kept in a member because the callback passes on only the box's answer; seeSaveFile()
        // reads the path from here.
        out_file_path = path;
        QPointer<MenuCtrl> self(this);
        parent->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::NoIcon, pathHtml(path),
                                  html(viewStr(SAVE_SUCCESS_STR), RESULT_HTML_SIZE, Palette::SUCCESS),
                                  [self](bool en) {
                                      if (self) {
                                          self->seeSaveFile(en);
                                      }
                                  });
    } else {
        parent->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical, pathHtml(path),
                                  html(viewStr(SAVE_FAIL_STR), RESULT_HTML_SIZE, Palette::FAILURE));
    }
}

void MenuCtrl::seeSaveFile(bool en) {
    // Shown however the box was closed.
    Q_UNUSED(en)
    if (!gol.fun->explorerViewFile(out_file_path)) {
        // The file manager could not show the file, so a box tells the user where it was saved.
        parent->viewNotOpenedFile(viewStr(RF_SAVE_CONFIG_STR), out_file_path);
    }
}

// ---------------------------------------------------------------------------------------------
// User's guide

void MenuCtrl::dealSeeHelp() {
    // The guide for the current language is looked for first under the resource folder as
    // configured, then at the place getRealPath() gives for it. If neither is a file, the failure
    // box shows the first path.
    const QString name =
        gol.language->isEnglishModel() ? gol.version->help_en_file_name : gol.version->help_cn_file_name;
    const QString path = gol.version->res_file_path + QLatin1Char('/') + name;
    if (QFileInfo(path).isFile()) {
        openGuide(path);
        return;
    }
    const QString real_path = gol.fun->getRealPath(path);
    if (!QFileInfo(real_path).isFile()) {
        parent->setViewMessageBox(viewStr(SEE_HELP_FILE_STR), MSG_MODE_OK, QMessageBox::Critical,
                                  pathHtml(path),
                                  html(viewStr(OPEN_FAIL_STR), RESULT_HTML_SIZE, Palette::FAILURE));
        return;
    }
    // A copy beside the user's files; one that is already there is the user's and stays.
    const QString copy = QDir::current().absoluteFilePath(name);
    if (!QFileInfo::exists(copy)) {
        QFile::copy(real_path, copy);
    }
    // Opens the source and not the copy, so the guide is shown even if the copy could not be
    // written, and a file of that name already in the working folder is not mistaken for it.
    openGuide(real_path);
}

void MenuCtrl::openGuide(const QString& path) {
    if (!gol.fun->openRun(path)) {
        // Made absolute because the resource path may be relative, which would not tell the user
        // where to look.
        parent->viewNotOpenedFile(viewStr(SEE_HELP_FILE_STR), QFileInfo(path).absoluteFilePath());
    }
}

// ---------------------------------------------------------------------------------------------
// Update check and download

void MenuCtrl::dealCheckUpdate() {
    const QString title = viewStr(CHECK_UPDATE_STR);
    if (VersionUpdate::packageManaged()) {
        // The package manager owns the installed files; a download here could only go stale.
        parent->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Information,
                                  html(viewStr(PACKAGE_UPDATE_STR), RESULT_HTML_SIZE, Palette::TEXT),
                                  QString());
        return;
    }
    // The query blocks the window; its own short time limits keep that brief.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs on the GUI thread between the two cursor calls. Override cursors are stacked, so each
    // set needs its restore; restoring before the result is examined covers both ways out.
    const auto [ok, server_version, file_url] = version_update->getServerVersion();
    QApplication::restoreOverrideCursor();
    if (!ok) {
        parent->setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Critical,
                                  html(viewStr(CHECK_UPDATE_FAIL_STR), RESULT_HTML_SIZE, Palette::FAILURE),
                                  QString());
        return;
    }
    // Both are kept for startDownload(), which runs after the question is answered and gets
    // nothing but a yes.
    version = server_version;
    update_url = file_url;
    // Shows the running version beside the server's. Nothing here compares the two, so the
    // question is asked even when they are equal; dealDownloadFile() has to allow for that.
    const QString text =
        html(viewStr(CURRENT_VERSION_STR), PATH_HTML_SIZE, Palette::TEXT) +
        html(QStringLiteral(" V") + gol.version->calcVersionStr(), RESULT_HTML_SIZE, Palette::INFO) +
        QStringLiteral(" - ") + html(viewStr(SEVER_VERSION_STR), PATH_HTML_SIZE, Palette::TEXT) +
        html(QStringLiteral("V") + gol.version->calcVersionStr(version), RESULT_HTML_SIZE, Palette::WARNING);
    QPointer<MenuCtrl> self(this);
    parent->setViewMessageBox(title, MSG_MODE_YES_NO, QMessageBox::Question, text,
                              html(viewStr(ASK_DOWNLOAD_STR), RESULT_HTML_SIZE, DOWNLOAD_ASK_COLOR),
                              [self](bool ret) {
                                  if (self) {
                                      self->dowloadDeal(ret);
                                  }
                              });
}

void MenuCtrl::dowloadDeal(bool ret) {
    if (ret) {
        startDownload();
    }
}

// Runs on the GUI thread and collects beforehand what the worker needs, including the texts in the
// current language, so that the worker reads neither this object's members nor the language
// tables. A later change of language or working folder does not alter a download already started.
void MenuCtrl::startDownload() {
    MenuDownloadJob job;
    job.url = update_url;
    const QDir work_dir = QDir::current();
    // Made absolute now. With self mode 2 and the working folder /opt/tool, the download goes to
    // /opt while program_dir stays /opt/tool; in other modes both are /opt/tool.
    job.program_dir = work_dir.absolutePath();
    // A folder build lives in a folder of its own; the download goes beside that folder.
    job.download_dir = gol.fun->checkSelfMode() == 2
                           ? QDir::cleanPath(work_dir.absoluteFilePath(QStringLiteral("..")))
                           : job.program_dir;
    job.program_name = gol.version->getName(version, QStringLiteral(".exe"));
    job.self_program = QCoreApplication::applicationFilePath();
    job.title = viewStr(DOWNLOAD_STR);
    job.message = viewStr(DLD_UPDATE_STR);
    job.fail_text = html(viewStr(V_UPDATE_FAIL_STR), RESULT_HTML_SIZE, Palette::FAILURE);

    // The thread holds its own references, so the updater and the link outlive this object if the
    // window closes during a download.
    std::shared_ptr<VersionUpdate> updater = version_update;
    std::shared_ptr<MenuDownloadLink> link = download_link;
    // Done before the thread starts, so that a cancel left from an earlier run does not count
    // against this one.
    updater->clearCancel();
    // Counted before the thread exists: if the thread did it itself, the count could read 0 while
    // a download was about to begin. The thread takes it back at its end, or the handler below
    // does if no thread could be started.
    ++link->workers;
    try {
        // Detached: a download must not hold up the program's end.
        std::thread([updater, link, job] {
#if defined(__linux__)
            // The name has 16 characters and the call rejects one that is too long instead of
            // shortening it, so it is cut to "dealDownloadFil".
            pthread_setname_np(pthread_self(),
                               QByteArray(DOWNLOAD_THREAD_NAME).left(THREAD_NAME_MAX_CHARS).constData());
#endif
            dealDownloadFile(updater, link, job);
            --link->workers;
        }).detach();
    } catch (const std::system_error&) {
        // The worker opens the progress dialog itself, so none is showing yet and only the count
        // has to be put back.
        --link->workers;
    }
}

// Body of the download thread. The dialog is requested first, then come the progress reports, then
// the request to close it, and only after that a failure box or the finished file. The window's
// slots run on its own thread, so these calls are queued there in this order. If the window goes
// meanwhile, the deliveries do nothing but the download and the renaming still go on.
void MenuCtrl::dealDownloadFile(const std::shared_ptr<VersionUpdate>& updater,
                                const std::shared_ptr<MenuDownloadLink>& link, const MenuDownloadJob& job) {
    link->deliver([&job](MainDlg& window) { window.setUpdateDlgView(job.title, job.message); });
    const auto progress = [&link](qint64 total, qint64 received) {
        link->deliver([&](MainDlg& window) { window.versionUpdateProgressView(total, received); });
    };
    const auto [ok, path] = updater->downloadUpdateFile(job.url, progress, job.download_dir);
    // The 0 tells the window to close the dialog without its own result message, which belongs to
    // the self-update; this function reports the outcome itself. `ok = ok` makes a real variable
    // of the structured binding, which a lambda could not portably capture by name before C++20.
    link->deliver([ok = ok](MainDlg& window) { emit window.update_progress_over(ok, 0); });
    if (!ok && updater->wasCancelled()) {
        return;  // the user ended it; there is no failure to report
    }
    if (!ok) {
        link->deliver([&job](MainDlg& window) {
            window.setViewMessageBox(job.title, MSG_MODE_OK, QMessageBox::Critical, job.fail_text, QString());
        });
    } else {
        QString shown = path;
        // Only a bare program file gets the versioned name in the program folder; a download of
        // another kind stays where it was saved, under its own name.
        if (QFileInfo(path).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0) {
            const QString target = QDir(job.program_dir).absoluteFilePath(job.program_name);
            // The server may offer the running version again; its file must stay.
            if (!samePath(target, path) && !samePath(target, job.self_program)) {
                // QFile::rename() does not replace an existing file, so an earlier download of the
                // same version has to go first.
                QFile::remove(target);
                // If the move fails, `shown` still holds the download's own path, so the user is
                // led to a file that exists.
                if (QFile::rename(path, target)) {
                    shown = target;
                }
            }
        }
        // The file manager is reached from the GUI thread only.
        link->deliver([shown](MainDlg& window) {
            // Queued, so the file manager is started after deliver() has released the mutex. With
            // the window as context, the call is dropped if the window is destroyed before it
            // runs.
            QMetaObject::invokeMethod(
                &window, [shown] { gol.fun->explorerViewFile(shown); }, Qt::QueuedConnection);
        });
    }
}
