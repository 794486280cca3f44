#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

#include "notice/user_notices.h"
#include "res/palette.h"
#include "ui_main_face.h"

class MenuCtrl;
class QTabBar;
class RfTestDlg;
class StationCoupling;
class StationView;
class UpdateProgressDlg;
class VersionUpdate;

// Where the window goes on a screen: 60 % of its size, centred. The form's minimum size is
// applied by the window afterwards.
QRect mainWindowPlacement(const QRect& screen);

// The main window: hosts the RF test page and the station view under two tabs, and the menu bar; owns the
// status line and the thread-safe message-box relay, and runs the update flows.
class MainDlg : public QMainWindow, public Ui_MainWindow, public UserNotices {
    Q_OBJECT

public:
    explicit MainDlg(QWidget* parent = nullptr);
    ~MainDlg() override;

    // Any thread: emits message_box_view and returns at once; the answer reaches call_back.
    void setViewMessageBox(const QString& title, int mode, int icon, const QString& txt, const QString& meg,
                           MessageBoxCallback call_back = nullptr, QWidget* parent = nullptr) override;
    // GUI thread: shows the box modally; true when the accepting button closed it.
    bool viewMessageBox(const QString& title, int mode = MSG_MODE_YES_NO, int icon = 0,
                        const QString& txt = QString(), const QString& meg = QString(),
                        MessageBoxCallback call_back = nullptr, QWidget* parent = nullptr);

    // Any thread: the status line shows ">> " and the bold text.
    void statusUpdateView(const QString& txt = QString(), const Palette::Rgb& color = Palette::TEXT) override;
    // Any thread: a box with the path of a file that no application could be started for, so
    // that the user knows where it is.
    void viewNotOpenedFile(const QString& title, const QString& path) override;
    void setStatusView(const QString& txt = QString(), const Palette::Rgb& color = Palette::TEXT) override;

    void setViewAbout();
    void viewAbout();
    void reflashView();
    // Ends the program at once; the settings file is not written.
    void setExit(bool flag = false);
    // GUI thread: true when no test record waits to be written (a full disk keeps them in
    // memory), or when the user, told how many would be lost, closes anyway.
    bool confirmUnwrittenRecords();

    // --- update flows ---
    void askVersionUpdate(const QString& v_str);
    void versionUpdateAskView(const QString& v_str);
    void viewUpdateDlg(const QString& title, const QString& meg);
    void setUpdateDlgView(const QString& title, const QString& meg);
    void setUpdateDlgClose();
    void setUpdateDlgProgressView(qint64 max, qint64 idx);
    void setUpdatedDlgTitleView(const QString& title);
    void setUpdatedDlgMegView(const QString& meg);
    void versionUpdateProgressView(qint64 size, qint64 idx);
    void versionUpdateResult(int result);
    void updateProgressOver(bool result, int meg);
    void versionUpdateResultView(bool result);
    // Cancel of the progress dialog: ends the running update or download.
    void cancelUpdateDlg();

    // The update object of the delayed start; tests point its query at a server of their own.
    std::function<std::shared_ptr<VersionUpdate>()> make_version_update;

    RfTestDlg* rf_test_face = nullptr;
    // The tabs of the RF test page and the station view. A tab bar over the two rather than a tab
    // widget: the page stays a plain child of the central widget, built there once under its style.
    QTabBar* face_tab_bar = nullptr;
    // Built when its tab is first shown: a start of the tool that never uses it pays nothing.
    StationView* station_view = nullptr;
    MenuCtrl* menu_ctrl = nullptr;
    bool exit_flag = false;
    std::shared_ptr<VersionUpdate> version_update;
    QPointer<UpdateProgressDlg> update_face;

signals:
    void about_view();
    void message_box_view(const QString& title, int mode, int icon, const QString& txt, const QString& meg,
                          MessageBoxCallback call_back, QWidget* parent);
    void version_updated(const QString& v_str);
    void update_progress_show(const QString& title, const QString& meg);
    void update_progress_over(bool result, int meg);
    // Cancel was pressed in the progress dialog; whoever runs the transfer ends it.
    void update_cancelled();
    void status_updated(const QString& txt, const Palette::Rgb& color);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void placeUnderMouse();
    // Shows the page (tab 0) or the station view (tab 1), building the latter on its first showing.
    void showFace(int index);
    void buildStationView();
    void initView();
    void waitFaceViewAfterRun();
    // Connects the update signals, creates version_update and starts the background check,
    // unless the install is package-managed.
    void startVersionUpdateCheck();
    // The working folder cannot take the settings and records files: one question, once the
    // window is complete, whether they go to the home folder instead.
    void askForWritableFolder(const QString& folder);
    // Writes the settings file into the working folder; says so when it cannot.
    void saveSettingsOnClose();
    // Stops every worker and closes the adapter before the program ends, whichever way out.
    void stopWorkers();

    QWidget* station_host = nullptr;
    StationCoupling* station_coupling = nullptr;
};
