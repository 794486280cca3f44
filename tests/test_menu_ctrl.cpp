/*
 * Triggers the main window's menu actions as a user would and checks the results: menu texts and
 * language switching, saving and opening parameter sets, the user's guide, the update check with
 * its download, the about box and exit. A PageFixture supplies the window, a RecordingPlatform
 * takes the place of the desktop, an HttpTestServer plays the update server, and replaceable
 * chooser callbacks stand in for the file dialogs. Message boxes block inside trigger(), so their
 * answers are prepared beforehand. Downloads run on workers, so those cases wait on the link's
 * worker count and on window signals before they look at files.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

#include "about/about_dlg.h"
#include "box_answerer.h"
#include "config/config.h"
#include "gol/gol.h"
#include "http_test_server.h"
#include "language/languge.h"
#include "language/message_box_labels.h"
#include "language/view_str.h"
#include "main_face/main_dlg.h"
#include "main_face/menu_ctrl.h"
#include "page_fixture.h"
#include "platform/platform_services.h"
#include "res/font.h"
#include "res/icon.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "test_main.h"
#include "update/update_progress_dlg.h"
#include "update/version_update.h"
#include "version/version.h"

namespace {

// Records what would be opened or shown instead of doing it.
class RecordingPlatform : public PlatformServices {
public:
    // The path is recorded even when the launcher counts as absent, so a case can check both that
    // opening was tried and how its failure was handled.
    bool openPath(const QString& path) override {
        std::lock_guard<std::mutex> lock(mutex);
        opened << path;
        return launcher_present;
    }
    bool showInFileManager(const QString& path) override {
        std::lock_guard<std::mutex> lock(mutex);
        shown << path;
        return launcher_present;
    }
    // The remaining services return fixed values, so a test run starts and kills no process.
    int runAndWait(const QString&, const QStringList&) override { return 0; }
    QStringList runningImageNames() override { return {}; }
    int killByImageName(const QString&) override { return 0; }
    int killByExecutable(const QString&) override { return 0; }
    bool startProgram(const QString&) override { return false; }
    bool shellOpenScript(const QString&) override { return true; }

    QStringList openedPaths() {
        // Hands out a copy made under the lock, so the caller can compare it while other threads
        // go on recording.
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    QStringList shownPaths() {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        opened.clear();
        shown.clear();
        // The platform object lives through all cases, so a case that switched the launcher off
        // would otherwise affect the next one.
        launcher_present = true;
    }

    // False: the desktop has no application to open or show files with.
    std::atomic<bool> launcher_present{true};

private:
    // Guards the two lists. launcher_present is atomic instead, because the cases write it without
    // taking this lock.
    std::mutex mutex;
    QStringList opened;
    QStringList shown;
};

QString str(const char* id) {
    // The text follows the language set at the moment of the call, so expectations have to be
    // built while the language under test is active.
    return gol.language->getStr(id);
}

QString bold(const QString& text, int size, const Palette::Rgb& color) {
    return gol.font->formatHtml(text, size, color, true);
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A short write counts as a failure, as does a file that cannot be opened.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be read gives an empty array, so comparing with non-empty content also
    // proves that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "title: entry|shortcut, -, ..." for every menu, a submenu's entries in brackets.
QStringList describeMenus(QMenuBar* bar) {
    // A std::function lets the lambda call itself for submenus. It is captured by reference, which
    // is fine because it is used only while this function runs.
    const std::function<QString(QMenu*)> describe = [&describe](QMenu* menu) {
        QStringList entries;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                entries << QStringLiteral("-");
            } else if (action->menu()) {
                entries << action->text() + QStringLiteral(" [") + describe(action->menu()) +
                               QStringLiteral("]");
            } else {
                // An entry without a shortcut keeps the bar with nothing after it, as in "Exit|".
                entries << action->text() + QLatin1Char('|') + action->shortcut().toString();
            }
        }
        return entries.join(QStringLiteral(", "));
    };
    QStringList menus;
    for (QAction* action : bar->actions()) {
        // The entry's menu is used without a null check, so the menu bar may hold only entries
        // that open a menu.
        menus << action->text() + QStringLiteral(": ") + describe(action->menu());
    }
    return menus;
}

QImage iconImage(const QIcon& icon) {
    // QIcon has no comparison operator, so icons are rendered at one fixed size and compared by
    // their pixels.
    return icon.pixmap(16, 16).toImage();
}

const char* const SETTINGS_FILE = "ZEL417xMouseRFTool.temp";

}  // namespace

class TestMenuCtrl : public QObject {
    Q_OBJECT

private:
    // Declared before scoped_platform, which refers to it: members are destroyed in reverse order,
    // so the reference ends first.
    RecordingPlatform platform;
    std::unique_ptr<ScopedPlatformServices> scoped_platform;
    std::unique_ptr<PageFixture> fx;
    // Belongs to the fixture's window and is valid only as long as fx holds that window, which is
    // why it is set to null whenever fx is reset.
    MenuCtrl* menu = nullptr;
    std::unique_ptr<QTemporaryDir> files;

    // Sets the language without going through a menu entry. The language object and the stored
    // setting are changed together so that they agree, and then the menus are built again with the
    // new texts.
    void setLanguage(int model) {
        gol.language->setModel(model);
        gol.face_cfg->setIntCfg(FACE_I_LANGUAGE, model);
        menu->initMenu();
    }

    // Starts the Help menu's check against `server`, whose query reply is `body`.
    void pointQueryAt(HttpTestServer& server, const QByteArray& body, int status = 200) {
        // Only prepares the reply and the query address. The request goes out when
        // ck_update_action is triggered, so call this before that. The callers have started the
        // server by then.
        HttpTestServer::Route route;
        route.status = status;
        route.body = body;
        server.setRoute("/software/version.php", route);
        menu->version_update->query_url = server.url("/software/version.php?api=1&name=ZEL417xMRfTool&ini=1");
    }

    // Offers "/pkg/slow.zip", served by `route` with 5000 bytes, from `server`.
    void offerSlowDownload(HttpTestServer& server, HttpTestServer::Route route) {
        QVERIFY(server.start());
        // The route is passed by value, so filling in the body leaves the caller's copy alone. The
        // caller decides only the pace: a trickle or a stall.
        route.body = QByteArray(5000, 's');
        server.setRoute("/pkg/slow.zip", route);
        pointQueryAt(server, "version=8000\nfileurl=" + server.url("/pkg/slow.zip").toUtf8() + "\n");
    }

private slots:
    void initTestCase() { scoped_platform = std::make_unique<ScopedPlatformServices>(platform); }

    void cleanupTestCase() { scoped_platform.reset(); }

    void init() {
        FaceConfig::resetToDefaults();
        // The language has to be set before the fixture builds the window, so that the menus and
        // the page come up in Chinese. The message box sheet is language dependent as well and is
        // applied with it.
        gol.language->setModel(LGM_CN);
        applyMessageBoxSheet(gol.language->getLanguageMegBoxType());
        platform.clear();
        files = std::make_unique<QTemporaryDir>();
        fx = std::make_unique<PageFixture>();
        menu = fx->window->menu_ctrl;
        QVERIFY(menu);
    }

    void cleanup() {
        // This flag is static and would outlast the window, turning off the online check in later
        // cases.
        VersionUpdate::setPackageManaged(false);
        // The window goes before the temporary folder that it may have used.
        fx.reset();
        menu = nullptr;
        files.reset();
    }

    void menuTextsAndShortcuts_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("expected");
        // The two language entries read the same in both rows, since each is named in its own
        // language.
        QTest::newRow("Chinese")
            << LGM_CN
            << QStringList{"文件: 打开配置|Ctrl+Alt+O, 保存配置|Ctrl+Alt+S, -, 退出|",
                           "显示: 语言 [简体中文|Ctrl+Alt+C, English|Ctrl+Alt+E]",
                           "帮助: 查看帮助文档|F1, -, 检测版本更新|Ctrl+Alt+U, -, 关于|Ctrl+Alt+A"};
        QTest::newRow("English") << LGM_EN
                                 << QStringList{
                                        "File: Open Configuration|Ctrl+Alt+O, Save "
                                        "Configuration|Ctrl+Alt+S, -, Exit|",
                                        "View: Language [简体中文|Ctrl+Alt+C, English|Ctrl+Alt+E]",
                                        "Help: View Help documents|F1, -, Check update|Ctrl+Alt+U, -, "
                                        "About|Ctrl+Alt+A"};
    }

    void menuTextsAndShortcuts() {
        QFETCH(int, language);
        QFETCH(QStringList, expected);
        setLanguage(language);
        QCOMPARE(describeMenus(fx->window->menubar), expected);

        // The selection mark sits on the current language only.
        const QImage select = iconImage(gol.icon->getIcon(ICON_SELECT));
        const QImage blank = iconImage(gol.icon->getIcon(ICON_BLANK));
        // Two null images would compare equal, as would two identical icons. These checks make the
        // comparisons below meaningful.
        QVERIFY(!select.isNull());
        QVERIFY(select != blank);
        QAction* current = language == LGM_CN ? menu->view_cn_action : menu->view_en_action;
        QAction* other = language == LGM_CN ? menu->view_en_action : menu->view_cn_action;
        QCOMPARE(iconImage(current->icon()), select);
        QCOMPARE(iconImage(other->icon()), blank);
    }

    void languageSwitchesOnceAndRepeatDoesNothing() {
        const QString chinese_sheet = gol.language->getLanguageMegBoxType();
        // A QPointer turns null when its object is deleted, so the end of the old entry can be
        // observed without touching freed memory.
        QPointer<QAction> old_en = menu->view_en_action;
        menu->view_en_action->trigger();

        QVERIFY(gol.language->isEnglishModel());
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_LANGUAGE), std::optional<int>(LGM_EN));
        QCOMPARE(appliedMessageBoxSheet(), gol.language->getLanguageMegBoxType());
        QVERIFY(appliedMessageBoxSheet() != chinese_sheet);
        QCOMPARE(menu->file_bar->title(), QStringLiteral("File"));
        QCOMPARE(fx->page->usbSettingGroupBox->title(), QStringLiteral("USB Setting"));
        // A switch builds new action objects, so code must fetch them from menu again and not keep
        // pointers from before.
        QVERIFY(menu->view_en_action != old_en);
        QCOMPARE(iconImage(menu->view_en_action->icon()), iconImage(gol.icon->getIcon(ICON_SELECT)));
        // The old menus go once the triggering entry is done with.
        QTRY_VERIFY(!old_en);

        // English again: the very same menus stay.
        const QList<QAction*> bar_entries = fx->window->menubar->actions();
        QPointer<QAction> en = menu->view_en_action;
        QPointer<QAction> open = menu->open_cfg_action;
        menu->view_en_action->trigger();
        // Gives deferred deletions time to run. Without the wait, entries already marked for
        // deletion would still look alive.
        QTest::qWait(20);
        QVERIFY(en && open);
        QCOMPARE(menu->view_en_action, en.data());
        QCOMPARE(menu->open_cfg_action, open.data());
        QCOMPARE(fx->window->menubar->actions(), bar_entries);

        // And back by the shortcut-less route of the Chinese entry.
        menu->view_cn_action->trigger();
        QVERIFY(gol.language->isChineseModel());
        QCOMPARE(menu->file_bar->title(), QStringLiteral("文件"));
        QCOMPARE(appliedMessageBoxSheet(), chinese_sheet);
    }

    // Qt's own dialogs (the file choosers and their overwrite prompt) speak the language of
    // the interface and switch with it.
    void qtDialogsFollowTheLanguage() {
        // A new dialog is made on each call because its labels are translated when it is built.
        // The native dialog is turned off, as it would have no Qt label to find.
        const auto lookInLabel = [] {
            QFileDialog dialog;
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
            return label ? label->text() : QStringLiteral("no label");
        };
        const auto overwritePrompt = [] {
            // Asks the installed translators for the prompt directly, which avoids having to bring
            // up a real overwrite question.
            return QCoreApplication::translate("QFileDialog",
                                               "%1 already exists.\nDo you want to replace it?");
        };
        QVERIFY(gol.language->isChineseModel());
        const QString chinese_label = lookInLabel();
        // If the label were not found, the text would be "no label". That passes here, but fails
        // the exact English comparison below.
        QVERIFY2(chinese_label != QStringLiteral("Look in:"), qPrintable(chinese_label));
        QVERIFY(overwritePrompt().contains(QStringLiteral("替换")));

        menu->view_en_action->trigger();
        QCOMPARE(lookInLabel(), QStringLiteral("Look in:"));
        QCOMPARE(overwritePrompt(), QStringLiteral("%1 already exists.\nDo you want to replace it?"));

        menu->view_cn_action->trigger();
        QCOMPARE(lookInLabel(), chinese_label);
        // The message boxes keep the tool's own button labels over Qt's translated ones.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // show() returns at once, where exec() would block until the box is answered.
        box.show();
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否(N)"));
    }

    void proposedName_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        // The plain name is tried first, then the numbers from 1 upwards, and the first free name
        // wins. With the plain name and 2 taken, the result is 1, not 3.
        QTest::newRow("empty folder") << QStringList{} << "rf_tool_face_config.ini";
        QTest::newRow("base taken") << QStringList{"rf_tool_face_config.ini"} << "rf_tool_face_config1.ini";
        QTest::newRow("base and 1 taken")
            << QStringList{"rf_tool_face_config.ini", "rf_tool_face_config1.ini"}
            << "rf_tool_face_config2.ini";
        QTest::newRow("first gap wins") << QStringList{"rf_tool_face_config.ini", "rf_tool_face_config2.ini"}
                                        << "rf_tool_face_config1.ini";
    }

    void proposedName() {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        for (const QString& name : existing) {
            QVERIFY(writeFile(files->filePath(name), "x"));
        }
        QCOMPARE(MenuCtrl::proposedConfigName(files->path()), expected);
    }

    void saveSet_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // The suffix is added and not exchanged, so "a.txt" becomes "a.txt.ini". The test for an
        // existing .ini ignores case, which leaves "B.INI" alone. An empty second column stands
        // for a save that must fail.
        QTest::newRow("other suffix gets .ini") << "a.txt"
                                                << "a.txt.ini";
        QTest::newRow("upper-case suffix stays") << "B.INI"
                                                 << "B.INI";
        QTest::newRow("no suffix") << "c"
                                   << "c.ini";
        QTest::newRow("missing folder fails") << "nodir/d.ini"
                                              << "";
    }

    void saveSet() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        // A recognisable value to look for in the written file.
        gol.face_cfg->setIntCfg(FACE_I_BLUETOOTH_TX_CH, 17);
        QStringList proposals;
        QStringList dirs;
        FileFilters filters;
        // Takes the place of the file dialog and notes what it was asked for. It refers to locals
        // of this function, so it must not be called once the case has returned.
        menu->save_file_chooser = [&](const FileFilters& f, const QString& name, const QString&,
                                      const QString& dir) {
            filters = f;
            proposals << name;
            dirs << dir;
            return QDir(files->path()).filePath(chosen);
        };
        BoxAnswerer answerer({QMessageBox::Ok});
        menu->save_cfg_action->trigger();

        QCOMPARE(proposals, QStringList{"rf_tool_face_config.ini"});
        QCOMPARE(dirs, QStringList{QDir::currentPath()});
        QCOMPARE(filters, (FileFilters{{"File", ".ini"}}));
        QCOMPARE(answerer.titles, QStringList{str(RF_SAVE_CONFIG_STR)});
        if (written.isEmpty()) {
            QCOMPARE(answerer.icons.first(), QMessageBox::Critical);
            QVERIFY(answerer.informative_texts.first().contains(str(SAVE_FAIL_STR)));
            // A failed save must not bring up a file manager for a file that does not exist.
            QVERIFY(platform.shownPaths().isEmpty());
            return;
        }
        const QString path = QDir(files->path()).filePath(written);
        QCOMPARE(answerer.icons.first(), QMessageBox::NoIcon);
        QVERIFY(answerer.texts.first().contains(path));
        QVERIFY(answerer.informative_texts.first().contains(str(SAVE_SUCCESS_STR)));
        const QByteArray content = readFile(path);
        QCOMPARE(content.count('\n'), 41);
        QVERIFY(content.contains("\nBLUETOOTH_TX_CH=17\n"));
        // When the suffix was added, no file may be left under the name as it was typed.
        if (written != chosen) {
            QVERIFY(!QFile::exists(QDir(files->path()).filePath(chosen)));
        }
        QCOMPARE(platform.shownPaths(), QStringList{path});
        QCOMPARE(menu->out_file_path, path);

        // The next save proposes in the same folder.
        menu->save_file_chooser = [&](const FileFilters&, const QString& name, const QString&,
                                      const QString& dir) {
            proposals << name;
            dirs << dir;
            // An empty path is what a cancelled chooser returns. The box count below stays at 1,
            // so a cancelled save shows no box.
            return QString();
        };
        menu->save_cfg_action->trigger();
        QCOMPARE(dirs.last(), files->path());
        QCOMPARE(answerer.titles.size(), 1);
    }

    void saveShowsTheFileHoweverTheBoxCloses() {
        menu->save_file_chooser = [&](const FileFilters&, const QString& name, const QString&,
                                      const QString& dir) { return QDir(dir).filePath(name); };
        // Points the first proposal at the temporary folder. The plain name is taken there, so the
        // chooser is offered "rf_tool_face_config1.ini" and accepts it unchanged.
        menu->save_cfg_dir = files->path();
        QVERIFY(writeFile(files->filePath("rf_tool_face_config.ini"), "x"));
        // Escape closes the box without its button.
        QTimer closer;
        QStringList texts;
        // The box runs its own event loop inside trigger(), so a repeating timer is what can reach
        // it. Once rejected, the box is no longer the active modal widget, and the texts list ends
        // up with one entry.
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->reject();
            }
        });
        closer.start(20);
        menu->save_cfg_action->trigger();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(platform.shownPaths(), QStringList{files->filePath("rf_tool_face_config1.ini")});
        // The set that was there before must keep its content.
        QCOMPARE(readFile(files->filePath("rf_tool_face_config.ini")), QByteArray("x"));
    }

    void openRefusedWhileAdapterOpen() {
        // Brings the adapter into the open state the way a user would: plug in, search, then press
        // the button.
        fx->plug("/dev/hidraw-a");
        fx->page->usb_setting_ctrl->findUsbDeviceView();
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(fx->page->usb_setting_ctrl->isOpen());
        int choosers = 0;
        menu->open_file_chooser = [&](const FileFilters&, const QString&, const QString&) {
            ++choosers;
            return QString();
        };
        BoxAnswerer answerer({QMessageBox::Ok});
        menu->open_cfg_action->trigger();
        // The refusal comes before any file is chosen, so the chooser must not have been called at
        // all.
        QCOMPARE(choosers, 0);
        QCOMPARE(answerer.titles, QStringList{str(RF_OPEN_CONFIG_STR)});
        QCOMPARE(answerer.icons.first(), QMessageBox::Warning);
        QCOMPARE(answerer.texts.first(), bold(str(BUSY_NO_ALLOW_STR), 4, Palette::Rgb{255, 100, 0}));
        // The same button closes the adapter again, so the fixture is not torn down with an open
        // device.
        QTest::mouseClick(fx->page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(!fx->page->usb_setting_ctrl->isOpen());
    }

    void openSet_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::newRow("partial set") << true << QByteArray("BLUETOOTH_TX_CH=12\nUSB_FILTER=mi_02\n") << true;
        // The first line is valid on its own, but the bad bytes after it must cause the whole file
        // to be refused, with nothing applied.
        QTest::newRow("not UTF-8") << true << QByteArray("BLUETOOTH_TX_CH=12\nUSB_FILTER=\xff\xfe\n")
                                   << false;
        QTest::newRow("missing file") << false << QByteArray() << false;
    }

    void openSet() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        // Two starting values tell the outcomes apart. The file sets the first, so 5 becomes 12 on
        // success and stays 5 on failure. The second is not in the file and must remain 7 either
        // way.
        gol.face_cfg->setIntCfg(FACE_I_BLUETOOTH_TX_CH, 5);
        gol.face_cfg->setIntCfg(FACE_I_RF_24G_TX_CH, 7);
        const QString path = files->filePath("set.ini");
        if (exists) {
            QVERIFY(writeFile(path, content));
        }
        QStringList dirs;
        FileFilters filters;
        menu->open_file_chooser = [&](const FileFilters& f, const QString&, const QString& dir) {
            filters = f;
            dirs << dir;
            return path;
        };
        BoxAnswerer answerer({QMessageBox::Ok});
        menu->open_cfg_action->trigger();

        QCOMPARE(dirs, QStringList{QDir::currentPath()});
        QCOMPARE(filters, (FileFilters{{"File", ".ini"}}));
        QCOMPARE(answerer.titles, QStringList{str(RF_OPEN_CONFIG_STR)});
        QCOMPARE(answerer.texts.first(), bold(path, 3, Palette::Rgb{0, 0, 0}));
        QCOMPARE(answerer.icons.first(), ok ? QMessageBox::NoIcon : QMessageBox::Critical);
        QCOMPARE(answerer.informative_texts.first(),
                 ok ? bold(str(OPEN_SUCCESS_STR), 4, Palette::Rgb{0, 200, 0})
                    : bold(str(OPEN_FAIL_STR), 4, Palette::Rgb{200, 0, 0}));
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_BLUETOOTH_TX_CH), std::optional<int>(ok ? 12 : 5));
        QCOMPARE(gol.face_cfg->getIntCfg(FACE_I_RF_24G_TX_CH), std::optional<int>(7));
        if (ok) {
            // The page took the loaded values over.
            QCOMPARE(fx->page->usbFilterLineEdit->text(), QStringLiteral("mi_02"));
        }

        // The next open starts in the folder of this one; a cancelled chooser shows nothing.
        menu->open_file_chooser = [&](const FileFilters&, const QString&, const QString& dir) {
            dirs << dir;
            return QString();
        };
        menu->open_cfg_action->trigger();
        QCOMPARE(dirs.last(), files->path());
        QCOMPARE(answerer.titles.size(), 1);
    }

    void openSetWithOtherLanguageSwitchesAfterItsBox() {
        const QString path = files->filePath("english.ini");
        // The value 1 selects English, while the window was built in Chinese.
        QVERIFY(writeFile(path, "LANGUAGE=1\n"));
        menu->open_file_chooser = [&](const FileFilters&, const QString&, const QString&) { return path; };
        QStringList menus_while_box;
        QTimer answer;
        // Samples a menu title and a page title while the result box is still open, then presses
        // OK. The list must hold exactly one pair, in Chinese, which shows that the switch waits
        // until the box is closed.
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                menus_while_box << menu->file_bar->title() << fx->page->usbSettingGroupBox->title();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(20);
        menu->open_cfg_action->trigger();

        QCOMPARE(menus_while_box, (QStringList{"文件", "USB 设置"}));
        QVERIFY(gol.language->isEnglishModel());
        QCOMPARE(menu->file_bar->title(), QStringLiteral("File"));
        QCOMPARE(fx->page->usbSettingGroupBox->title(), QStringLiteral("USB Setting"));
        QCOMPARE(appliedMessageBoxSheet(), gol.language->getLanguageMegBoxType());
    }

    void userGuide_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("local_guide");
        QTest::addColumn<bool>("own_copy");
        QTest::newRow("Chinese, from the resources") << LGM_CN << false << false;
        QTest::newRow("English, own copy kept") << LGM_EN << false << true;
        QTest::newRow("English, res/file of the working folder") << LGM_EN << true << false;
    }

    void userGuide() {
        QFETCH(int, language);
        QFETCH(bool, local_guide);
        QFETCH(bool, own_copy);
        const QString start_dir = QDir::currentPath();
        // The guide is looked for under the working folder, and its copy is placed there, so the
        // case moves into a folder that it can fill and inspect.
        QVERIFY(QDir::setCurrent(files->path()));
        setLanguage(language);
        const QString name =
            language == LGM_EN ? gol.version->help_en_file_name : gol.version->help_cn_file_name;
        const QString resource_guide = gol.fun->getRealPath("res/file/" + name);
        QVERIFY2(QFile::exists(resource_guide), qPrintable(resource_guide));
        if (local_guide) {
            QVERIFY(QDir().mkpath("res/file"));
            QVERIFY(writeFile("res/file/" + name, "local"));
        }
        if (own_copy) {
            QVERIFY(writeFile(name, "mine"));
        }
        menu->see_help_action->trigger();
        const QStringList opened = platform.openedPaths();
        // Go back before the comparisons, because a failing one returns from the function at once
        // and would leave later cases in this folder.
        QDir::setCurrent(start_dir);

        // A guide in the working folder's res/file is opened as it is, with no copy made.
        // Otherwise the resource guide is opened and also copied into the working folder, unless a
        // file of that name is already there: the "mine" content must survive.
        if (local_guide) {
            QCOMPARE(opened, QStringList{files->filePath("res/file/" + name)});
            QVERIFY(!QFile::exists(files->filePath(name)));
        } else {
            QCOMPARE(opened, QStringList{QFileInfo(resource_guide).absoluteFilePath()});
            QCOMPARE(readFile(files->filePath(name)),
                     own_copy ? QByteArray("mine") : readFile(resource_guide));
        }
    }

    // Without an application for the guide or a file manager for a saved set, a box tells
    // where the file is instead of nothing happening.
    void noApplicationShowsWhereTheFileIs_data() {
        QTest::addColumn<bool>("guide");
        QTest::newRow("user's guide") << true;
        QTest::newRow("saved parameter set") << false;
    }
    void noApplicationShowsWhereTheFileIs() {
        QFETCH(bool, guide);
        // init() switches this back on for the next case through clear().
        platform.launcher_present = false;
        QString path;
        BoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Ok});
        if (guide) {
            path = QFileInfo(gol.fun->getRealPath("res/file/" + gol.version->help_cn_file_name))
                       .absoluteFilePath();
            menu->see_help_action->trigger();
            QCOMPARE(platform.openedPaths(), QStringList{path});
        } else {
            path = QDir(files->path()).filePath("set.ini");
            menu->save_file_chooser = [&](const FileFilters&, const QString&, const QString&,
                                          const QString&) { return path; };
            menu->save_cfg_action->trigger();
            QTRY_COMPARE(platform.shownPaths(), QStringList{path});
        }
        // The saved set's own box comes first; closing it asks for the file manager.
        QTRY_COMPARE(answerer.titles.size(), guide ? 1 : 2);
        QCOMPARE(answerer.titles.last(), str(guide ? SEE_HELP_FILE_STR : RF_SAVE_CONFIG_STR));
        QVERIFY(answerer.informative_texts.last().contains(str(NO_DEFAULT_APP_STR)));
        QCOMPARE(answerer.icons.last(), QMessageBox::Information);
        // The box text is HTML, so the path has to be compared in its escaped form.
        QVERIFY(answerer.texts.last().contains(path.toHtmlEscaped()));
    }

    void checkUpdateBox_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("server_text");
        QTest::addColumn<int>("version");
        // The version number maps to the shown text as 7000 to 0.0.007 and 8000 to 0.0.008.
        // Without a version line the stored number is -1 and the tool's own version is displayed.
        // The order of the lines and CRLF endings make no difference.
        QTest::newRow("same version still offered")
            << 200 << QByteArray("version=7000\nfileurl=http://h/a.zip\n") << "0.0.007" << 7000;
        QTest::newRow("no version line shows the own version")
            << 200 << QByteArray("fileurl=http://h/a.zip\n") << "0.0.007" << -1;
        QTest::newRow("newer") << 200 << QByteArray("fileurl=http://h/a.zip\r\nversion=8000\r\n") << "0.0.008"
                               << 8000;
        // The body would be a valid offer, so this row shows that the HTTP status alone makes the
        // check fail.
        QTest::newRow("server error") << 500 << QByteArray("version=8000\n") << "" << -1;
    }

    void checkUpdateBox() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, server_text);
        QFETCH(int, version);
        HttpTestServer server;
        QVERIFY(server.start());
        pointQueryAt(server, body, status);
        // A successful check ends in a question that gets No, while a failed one ends in a notice
        // that has only OK.
        BoxAnswerer answerer({status == 200 ? QMessageBox::No : QMessageBox::Ok});
        menu->ck_update_action->trigger();

        QCOMPARE(answerer.titles, QStringList{str(CHECK_UPDATE_STR)});
        if (status != 200) {
            QCOMPARE(answerer.icons.first(), QMessageBox::Critical);
            QCOMPARE(answerer.texts.first(), bold(str(CHECK_UPDATE_FAIL_STR), 4, Palette::Rgb{200, 0, 0}));
            return;
        }
        const QString expected = bold(str(CURRENT_VERSION_STR), 3, Palette::Rgb{0, 0, 0}) +
                                 bold(" V0.0.007", 4, Palette::Rgb{0, 0, 255}) + " - " +
                                 bold(str(SEVER_VERSION_STR), 3, Palette::Rgb{0, 0, 0}) +
                                 bold("V" + server_text, 4, Palette::Rgb{255, 100, 0});
        QCOMPARE(answerer.texts.first(), expected);
        QCOMPARE(answerer.informative_texts.first(),
                 bold(str(ASK_DOWNLOAD_STR), 4, Palette::Rgb{255, 0, 255}));
        QCOMPARE(menu->version, version);
        QCOMPARE(menu->update_url, QStringLiteral("http://h/a.zip"));
        // No: nothing is downloaded.
        QTest::qWait(50);
        // The single request is the version query. A second one would mean that the package had
        // been fetched in spite of the No.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(menu->download_link->workers.load(), 0);
    }

    // A package-managed install points to its package manager and asks no server.
    void packageManagedCheckUpdate_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << LGM_CN << QStringLiteral("更新由系统的软件包管理器提供（apt）。");
        QTest::newRow("English") << LGM_EN
                                 << QStringLiteral("Updates come with the system's package manager (apt).");
    }

    void packageManagedCheckUpdate() {
        QFETCH(int, language);
        QFETCH(QString, text);
        setLanguage(language);
        HttpTestServer server;
        QVERIFY(server.start());
        // The server does hold a newer version, so the absence of a request comes from the
        // package-managed flag and not from having nothing to offer.
        pointQueryAt(server, "version=8000\nfileurl=" + server.url("/a.zip").toUtf8() + "\n");
        VersionUpdate::setPackageManaged(true);
        // A spare answer: a download question after it would be answered and counted.
        BoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Yes});
        menu->ck_update_action->trigger();

        QCOMPARE(answerer.titles, QStringList{str(CHECK_UPDATE_STR)});
        QCOMPARE(answerer.icons.first(), QMessageBox::Information);
        QCOMPARE(answerer.texts.first(), bold(text, 4, Palette::Rgb{0, 0, 0}));
        QVERIFY(server.requests().isEmpty());
        // No address was stored, so a later step could not pick up an offer from this check.
        QCOMPARE(menu->update_url, QString());
        QCOMPARE(menu->download_link->workers.load(), 0);
    }

    void download_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");
        // An .exe, in upper or lower case, is saved under the tool's name with the offered
        // version: 8000 gives V0.0.008. Other files keep their name. An empty result marks a
        // download that must fail.
        QTest::newRow("program renamed to its version")
            << "new.EXE" << 200 << "ZEL417xMouseRFTool_V0.0.008.exe";
        QTest::newRow("archive keeps its name") << "up.zip" << 200 << "up.zip";
        QTest::newRow("failed download") << "gone.zip" << 404 << "";
    }

    void download() {
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QString, result);
        const QString start_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(files->path()));
        // An older file of the target name is replaced.
        QVERIFY(writeFile("ZEL417xMouseRFTool_V0.0.008.exe", "old"));
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.status = status;
        route.body = QByteArray(300000, 'u');
        server.setRoute("/pkg/" + file, route);
        pointQueryAt(server, "version=8000\nfileurl=" + server.url("/pkg/" + file).toUtf8() + "\n");
        QStringList progress_titles;
        QList<QVariantList> overs;
        // With menu as the context object, the connections end when menu is destroyed, so the
        // lambdas cannot run after that.
        connect(fx->window.get(), &MainDlg::update_progress_show, menu,
                [&](const QString& title, const QString&) { progress_titles << title; });
        connect(fx->window.get(), &MainDlg::update_progress_over, menu, [&](bool ok, int meg) {
            overs << QVariantList{ok, meg};
        });

        BoxAnswerer answerer({QMessageBox::Yes, QMessageBox::Ok});
        menu->ck_update_action->trigger();
        // The worker count reaches zero on its own schedule, and the window learns of the end
        // through the event loop. For that reason the signal and the closing of the dialog are
        // waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(menu->download_link->workers.load(), 0, 10000);
        QTRY_COMPARE(overs.size(), 1);
        QCOMPARE(progress_titles, QStringList{str(DOWNLOAD_STR)});
        QCOMPARE(overs.first(), (QVariantList{!result.isEmpty(), 0}));
        QTRY_VERIFY(!fx->window->update_face);
        if (result.isEmpty()) {
            QTRY_COMPARE(answerer.titles.size(), 2);
            QCOMPARE(answerer.titles.last(), str(DOWNLOAD_STR));
            QCOMPARE(answerer.icons.last(), QMessageBox::Critical);
            QCOMPARE(answerer.texts.last(), bold(str(V_UPDATE_FAIL_STR), 4, Palette::Rgb{200, 0, 0}));
            // Allows time for a late call to the file manager, which would otherwise go unnoticed.
            QTest::qWait(50);
            QVERIFY(platform.shownPaths().isEmpty());
        } else {
            QTRY_COMPARE(platform.shownPaths(), QStringList{files->filePath(result)});
            QCOMPARE(readFile(files->filePath(result)), route.body);
            QCOMPARE(answerer.titles.size(), 1);
            // After the renaming, nothing may remain under the name used on the server.
            if (result != file) {
                QVERIFY(!QFile::exists(files->filePath(file)));
            }
        }
        QDir::setCurrent(start_dir);
    }

    // The server may offer the running version again; its program file must survive.
    void downloadNeverReplacesTheRunningProgram() {
        HttpTestServer server;
        QVERIFY(server.start());
        HttpTestServer::Route route;
        route.body = "new";
        server.setRoute("/pkg/tool.exe", route);
        const QString running = files->filePath("ZEL417xMouseRFTool_V0.0.007.exe");
        QVERIFY(writeFile(running, "running"));
        // Fills in the job by hand so that the target name is exactly that of the program said to
        // be running. The call then runs on this thread, so the files can be checked as soon as it
        // returns.
        MenuDownloadJob job;
        job.url = server.url("/pkg/tool.exe");
        job.download_dir = files->path();
        job.program_dir = files->path();
        job.program_name = "ZEL417xMouseRFTool_V0.0.007.exe";
        job.self_program = running;
        // A link to no window: only the files are looked at.
        MenuCtrl::dealDownloadFile(menu->version_update, std::make_shared<MenuDownloadLink>(), job);
        QCOMPARE(readFile(running), QByteArray("running"));
        // The download is still kept, but under its name from the server, because the usual
        // renaming would have hit the running program.
        QCOMPARE(readFile(files->filePath("tool.exe")), QByteArray("new"));
    }

    // Cancel in the progress dialog ends the Help menu's download too: no failure box, no
    // partial file.
    void downloadCancelled() {
        const QString start_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(files->path()));
        HttpTestServer server;
        HttpTestServer::Route route;
        // Sending the 5000 bytes in slow portions keeps the transfer going long enough for Cancel
        // to be pressed in the middle of it.
        route.trickle_interval_ms = 20;
        offerSlowDownload(server, route);
        QList<QVariantList> overs;
        connect(fx->window.get(), &MainDlg::update_progress_over, menu, [&](bool ok, int meg) {
            overs << QVariantList{ok, meg};
        });
        BoxAnswerer answerer({QMessageBox::Yes, QMessageBox::Ok});
        menu->ck_update_action->trigger();
        // Waits for the dialog and for the partial file, so the click interrupts a transfer that
        // has really begun and there is something to clean up.
        QTRY_VERIFY_WITH_TIMEOUT(fx->window->update_face && QFile::exists("slow.zip"), 5000);
        QTest::mouseClick(fx->window->update_face->cancelBt, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(menu->download_link->workers.load(), 0, 3000);
        QTRY_COMPARE(overs.size(), 1);
        // A cancelled download is signalled with the same values as a failed one. The difference
        // is that no failure box follows: the only box counted is the download question.
        QCOMPARE(overs.first(), (QVariantList{false, 0}));
        QTRY_VERIFY(!fx->window->update_face);
        QTest::qWait(50);
        QCOMPARE(answerer.titles.size(), 1);
        QVERIFY(!QFile::exists("slow.zip"));
        QDir::setCurrent(start_dir);
    }

    void windowGoneBeforeDownloadEnds() {
        const QString start_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(files->path()));
        HttpTestServer server;
        HttpTestServer::Route route;
        // The server stops after 100 of the 5000 bytes, which leaves the worker waiting until the
        // stall limit of 300 ms set below ends it.
        route.stall_after_bytes = 100;
        offerSlowDownload(server, route);
        menu->version_update->limits.stall_timeout_ms = 300;
        BoxAnswerer answerer({QMessageBox::Yes});
        menu->ck_update_action->trigger();
        // The first request is the query and the second is the package, so from here on the worker
        // is inside the transfer.
        QTRY_COMPARE(server.requests().size(), 2);
        // This shared copy keeps the link alive after the window and its menu are gone, so the
        // worker can be followed to its end.
        const std::shared_ptr<MenuDownloadLink> link = menu->download_link;
        QCOMPARE(link->workers.load(), 1);
        // Destroys the window while the worker is still running. The worker may then touch only
        // what the shared link keeps alive.
        fx.reset();
        menu = nullptr;
        QTRY_COMPARE_WITH_TIMEOUT(link->workers.load(), 0, 5000);
        // Lets events queued by the ending worker be delivered, so that one aimed at the destroyed
        // window would show up within this case.
        QTest::qWait(50);
        QDir::setCurrent(start_dir);
    }

    void aboutOpensANewBoxEachTime() {
        menu->about_action->trigger();
        menu->about_action->trigger();
        // Two triggers must give two boxes that are open together, so the first is neither reused
        // nor blocking the second.
        QTRY_COMPARE(fx->window->findChildren<AboutDlg*>().size(), 2);
        for (AboutDlg* about : fx->window->findChildren<AboutDlg*>()) {
            QVERIFY(about->isVisible());
            about->close();
        }
    }

    void exitLeavesWithoutWritingSettings() {
        QFile::remove(SETTINGS_FILE);
        // The timer fires inside exec(). Triggered earlier, the exit would find no running event
        // loop to end.
        QTimer::singleShot(0, menu, [this] { menu->exit_action->trigger(); });
        QCOMPARE(qApp->exec(), 0);
        QVERIFY(fx->window->exit_flag);
        QVERIFY(!QFile::exists(SETTINGS_FILE));
        // A close that still comes afterwards writes nothing either.
        fx->window->close();
        QVERIFY(!QFile::exists(SETTINGS_FILE));
    }
};

// The moc include that follows belongs to the Q_OBJECT class defined in this source file.
RFTOOL_TEST_MAIN(TestMenuCtrl)
#include "test_menu_ctrl.moc"
