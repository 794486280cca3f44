#include "main_face/main_dlg.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QTabBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include "about/about_dlg.h"
#include "config/config.h"
#include "fun/fun.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "main_face/menu_ctrl.h"
#include "res/font.h"
#include "res/icon.h"
#include "res/palette.h"
#include "rf_test/records_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "station_view/station_coupling.h"
#include "station_view/station_view.h"
#include "update/version_update.h"
#include "version/version.h"

namespace {
constexpr int DELAYED_START_MS = 500;
constexpr double SCREEN_SHARE = 0.6;
constexpr int NOTICE_HTML_SIZE = 4;

// Beside the program's other files in the working folder.
QString settingsFileName() {
    return gol.version->name + QStringLiteral(".temp");
}

// True when `dir` takes a new file and each of `names` that is there opens for writing. Tried
// rather than read from permission bits, which say nothing for root (who writes anywhere but on
// a read-only file system, into a folder that has gone, or over a folder of that name).
bool folderTakesFiles(const QDir& dir, const QStringList& names) {
    QTemporaryFile probe(dir.filePath(QStringLiteral(".rftool-probe-XXXXXX")));
    if (!probe.open()) {
        return false;
    }
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Appending neither truncates nor changes the file.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return false;
        }
    }
    return true;
}

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(path).toHtmlEscaped();
}
}  // namespace

QRect mainWindowPlacement(const QRect& screen) {
    const int w = static_cast<int>(SCREEN_SHARE * screen.width());
    const int h = static_cast<int>(SCREEN_SHARE * screen.height());
    return QRect(screen.left() + (screen.width() - w) / 2, screen.top() + (screen.height() - h) / 2, w, h);
}

MainDlg::MainDlg(QWidget* parent) : QMainWindow(parent) {
    qRegisterMetaType<MessageBoxCallback>("MessageBoxCallback");
    qRegisterMetaType<Palette::Rgb>();
    setupUi(this);
    placeUnderMouse();
    initView();
    centralwidget->setStyleSheet(QString::fromLatin1(tab_widget_content));
    connect(this, &MainDlg::status_updated, this, &MainDlg::setStatusView);
    // Built under the central widget, whose style sheet is already set: laid into a styled
    // parent afterwards, every widget of the page would be styled a second time.
    rf_test_face = new RfTestDlg(centralwidget, this);
    face_tab_bar = new QTabBar(centralwidget);
    face_tab_bar->setObjectName(QStringLiteral("faceTabBar"));
    face_tab_bar->addTab(viewStr(RF_TEST_TAB_STR));
    face_tab_bar->addTab(viewStr(STATION_TAB_STR));
    face_tab_bar->setDrawBase(false);
    face_tab_bar->setExpanding(false);
    station_host = new QWidget(centralwidget);
    station_host->setObjectName(QStringLiteral("stationHost"));
    station_host->setVisible(false);
    // Above the face layout, which keeps the page first.
    verticalLayout->insertWidget(0, face_tab_bar);
    faceLayout->addWidget(rf_test_face);
    faceLayout->addWidget(station_host);
    connect(face_tab_bar, &QTabBar::currentChanged, this, &MainDlg::showFace);
    connect(this, &MainDlg::about_view, this, &MainDlg::viewAbout);
    menu_ctrl = new MenuCtrl(this, menubar);
    connect(this, &MainDlg::message_box_view, this, &MainDlg::viewMessageBox);
    exit_flag = false;
    make_version_update = [] { return std::make_shared<VersionUpdate>(VersionUpdate::defaultSystem()); };
    QTimer::singleShot(DELAYED_START_MS, this, &MainDlg::waitFaceViewAfterRun);
}

MainDlg::~MainDlg() {
    // First, while the window is whole: a Help-menu download still running stops reaching it.
    delete menu_ctrl;
    menu_ctrl = nullptr;
    stopWorkers();
    // An update thread that outlives the window must not call back into it.
    if (version_update) {
        version_update->abandonCallBacks();
    }
    // The page goes with the window's children, after this object has stopped being one: it
    // must not tell the user anything through it meanwhile.
    rf_test_face->setNotices(nullptr);
}

void MainDlg::placeUnderMouse() {
    const auto screen = gol.fun->getCurrentScreenRect();
    if (!screen) {
        return;
    }
    const QRect placement = mainWindowPlacement(*screen);
    // resize() respects the form's minimum size.
    resize(placement.size());
    move(placement.topLeft());
}

void MainDlg::showFace(int index) {
    const bool station = index == 1;
    if (station && station_view == nullptr) {
        buildStationView();
    }
    rf_test_face->setVisible(!station);
    station_host->setVisible(station);
}

void MainDlg::buildStationView() {
    auto* layout = new QVBoxLayout(station_host);
    layout->setContentsMargins(0, 0, 0, 0);
    station_view = new StationView(*rf_test_face, rf_test_face->records_ctrl->keeper(), station_host);
    layout->addWidget(station_view);
    station_coupling = new StationCoupling(*rf_test_face, *station_view, this, this);
}

void MainDlg::initView() {
    setWindowTitle(gol.version->tool_name);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowIcon(gol.icon->getIcon(ICON_LOGO));
}

void MainDlg::waitFaceViewAfterRun() {
    const QDir work_dir = QDir::current();
    QStringList names{settingsFileName()};
    const QString store_path = rf_test_face->records_ctrl->storePath();
    const bool store_in_work_dir = QFileInfo(store_path).isRelative();
    if (store_in_work_dir) {
        names << store_path;
    }
    const bool writable = folderTakesFiles(work_dir, names);
    // The store's own failure box would be a second message about the same folder.
    if (!writable && store_in_work_dir) {
        rf_test_face->records_ctrl->deferStoreOpen();
    }
    rf_test_face->initFace();
    startVersionUpdateCheck();
    if (!writable) {
        // Once this start has returned, so the question stands over a complete window.
        QMetaObject::invokeMethod(
            this, [this, folder = work_dir.absolutePath()] { askForWritableFolder(folder); },
            Qt::QueuedConnection);
    }
}

void MainDlg::askForWritableFolder(const QString& folder) {
    RecordsCtrl& records = *rf_test_face->records_ctrl;
    const QString title = viewStr(WORK_DIR_STR);
    const QString text = gol.font->formatHtml(viewStr(WORK_DIR_UNWRITABLE_STR).arg(shownPath(folder)),
                                              NOTICE_HTML_SIZE, Palette::FAILURE, true);
    const QString home = QDir::homePath();
    QStringList names{settingsFileName()};
    if (QFileInfo(records.storePath()).isRelative()) {
        names << records.storePath();
    }
    const bool home_usable = QDir(home).canonicalPath() != QDir(folder).canonicalPath() &&
                             QDir(home).exists() && folderTakesFiles(QDir(home), names);
    if (!home_usable) {
        viewMessageBox(title, MSG_MODE_OK, QMessageBox::Warning, text, QString());
        records.openStore(false);
        return;
    }
    const QString ask = gol.font->formatHtml(viewStr(WORK_DIR_USE_HOME_STR).arg(shownPath(home)),
                                             NOTICE_HTML_SIZE, Palette::TEXT, true);
    if (!viewMessageBox(title, MSG_MODE_YES_NO, QMessageBox::Warning, text, ask) || !QDir::setCurrent(home)) {
        // The user knows: records stay in memory, and closing says the settings were not saved.
        records.openStore(false);
        return;
    }
    // Settings an earlier session kept in the home folder are this session's, unless the working
    // folder had its own.
    if (!QFileInfo(QDir(folder).filePath(settingsFileName())).isFile() &&
        gol.face_cfg->loadConfig(settingsFileName())) {
        menu_ctrl->resetFaceView(true);
    }
    records.openStore(true);
}

void MainDlg::saveSettingsOnClose() {
    const QString name = settingsFileName();
    if (gol.face_cfg->saveConfig(name)) {
        return;
    }
    viewMessageBox(viewStr(SETTINGS_FILE_STR), MSG_MODE_OK, QMessageBox::Warning,
                   gol.font->formatHtml(
                       viewStr(SETTINGS_NOT_SAVED_STR).arg(shownPath(QDir::current().absoluteFilePath(name))),
                       NOTICE_HTML_SIZE, Palette::FAILURE, true),
                   QString());
}

void MainDlg::setViewMessageBox(const QString& title, int mode, int icon, const QString& txt,
                                const QString& meg, MessageBoxCallback call_back, QWidget* parent) {
    emit message_box_view(title, mode, icon, txt, meg, std::move(call_back), parent);
}

bool MainDlg::viewMessageBox(const QString& title, int mode, int icon, const QString& txt, const QString& meg,
                             MessageBoxCallback call_back, QWidget* parent) {
    QMessageBox box(parent ? parent : this);
    box.setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    box.setWindowTitle(title);
    box.setIcon(static_cast<QMessageBox::Icon>(icon));
    if (!txt.isEmpty()) {
        box.setText(txt);
    }
    if (!meg.isEmpty()) {
        box.setInformativeText(meg);
    }
    QMessageBox::StandardButton accepting = QMessageBox::Ok;
    if (mode == MSG_MODE_YES_NO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        accepting = QMessageBox::Yes;
    } else if (mode == MSG_MODE_OK_CANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.exec();
    const bool result = box.clickedButton() == box.button(accepting);
    if (call_back) {
        try {
            call_back(result);
        } catch (...) {
            // A failing callback must not take the window down; the result still stands.
        }
    }
    return result;
}

void MainDlg::viewNotOpenedFile(const QString& title, const QString& path) {
    // A "<" or "&" in a file name must show as written.
    setViewMessageBox(title, MSG_MODE_OK, QMessageBox::Information,
                      gol.font->formatHtml(path.toHtmlEscaped(), 3, Palette::TEXT, true),
                      gol.font->formatHtml(viewStr(NO_DEFAULT_APP_STR), 4, Palette::WARNING, true));
}

void MainDlg::statusUpdateView(const QString& txt, const Palette::Rgb& color) {
    emit status_updated(txt, color);
}

void MainDlg::setStatusView(const QString& txt, const Palette::Rgb& color) {
    if (txt.isEmpty()) {
        statusLabel->clear();
        return;
    }
    statusLabel->setText(QStringLiteral(">> ") + gol.font->formatHtml(txt, 4, color, true));
}

void MainDlg::setViewAbout() {
    emit about_view();
}

void MainDlg::viewAbout() {
    // Each request makes a new box; it deletes itself when closed.
    auto* about = new AboutDlg(this);
    about->show();
}

void MainDlg::reflashView() {
    rf_test_face->reflashView();
    face_tab_bar->setTabText(0, viewStr(RF_TEST_TAB_STR));
    face_tab_bar->setTabText(1, viewStr(STATION_TAB_STR));
    if (station_view != nullptr) {
        station_view->reflashView();
    }
}

void MainDlg::stopWorkers() {
    // Every slot ends its test on air and closes its adapter, each bounded by its reply waits.
    if (station_view != nullptr) {
        station_view->shutdown();
    }
    if (rf_test_face) {
        rf_test_face->stopWorkers();
    }
}

void MainDlg::setExit(bool flag) {
    exit_flag = flag;
    stopWorkers();
    // Leaving the event loop ends the program without a close event, so nothing is saved.
    QCoreApplication::exit(0);
}

bool MainDlg::confirmUnwrittenRecords() {
    const int unwritten = rf_test_face ? rf_test_face->records_ctrl->unwrittenRecords() : 0;
    if (unwritten == 0) {
        return true;
    }
    return viewMessageBox(viewStr(RECORDS_STR), MSG_MODE_YES_NO, QMessageBox::Warning,
                          viewStr(RECORDS_UNWRITTEN_STR).arg(unwritten), QString());
}

void MainDlg::closeEvent(QCloseEvent* event) {
    if (!exit_flag && !confirmUnwrittenRecords()) {
        event->ignore();
        return;
    }
    if (!exit_flag) {
        saveSettingsOnClose();
    }
    stopWorkers();
    event->accept();
}
