// The update flows of the main window: the offer, the progress dialog and its relays, and
// the result. Worker threads reach the dialog only through queued calls on this window.
#include <QMetaObject>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "main_face/main_dlg.h"
#include "res/font.h"
#include "res/palette.h"
#include "update/update_progress_dlg.h"
#include "update/version_update.h"

namespace {
constexpr int HTML_SIZE = 4;
constexpr int ICON_CRITICAL = 3;
constexpr int ICON_QUESTION = 4;
}  // namespace

void MainDlg::startVersionUpdateCheck() {
    connect(this, &MainDlg::version_updated, this, &MainDlg::versionUpdateAskView);
    connect(this, &MainDlg::update_progress_show, this, &MainDlg::viewUpdateDlg);
    connect(this, &MainDlg::update_progress_over, this, &MainDlg::updateProgressOver);
    version_update = make_version_update();
    // The package manager owns a packaged install's files: no connection is made at all. Without
    // the system's services an update could be downloaded but never installed.
    if (!VersionUpdate::packageManaged() && VersionUpdate::hasDefaultSystem()) {
        version_update->startUpdateCheck([this](const QString& v_str) { askVersionUpdate(v_str); });
    }
}

void MainDlg::askVersionUpdate(const QString& v_str) {
    emit version_updated(v_str);
}

void MainDlg::versionUpdateAskView(const QString& v_str) {
    const QString ask = gol.language->getStr(V_UPDATE_ASK_STR).replace(QLatin1String("%s"), v_str);
    if (!viewMessageBox(gol.language->getStr(V_UPDATE_STR), MSG_MODE_YES_NO, ICON_QUESTION,
                        gol.font->formatHtml(ask, HTML_SIZE, Palette::WARNING, true))) {
        return;
    }
    viewUpdateDlg(gol.language->getStr(DLD_UPDATE_STR), QString());
    const bool started =
        version_update &&
        version_update->startUpdate([this](qint64 size, qint64 idx) { versionUpdateProgressView(size, idx); },
                                    [this](int result) { versionUpdateResult(result); });
    if (!started) {
        setUpdateDlgClose();
    }
}

void MainDlg::viewUpdateDlg(const QString& title, const QString& meg) {
    // Only one progress dialog at a time: an older one would stay modal with no one to close it.
    setUpdateDlgClose();
    update_face = new UpdateProgressDlg(this);
    connect(update_face, &UpdateProgressDlg::cancel_requested, this, &MainDlg::cancelUpdateDlg);
    update_face->showDlg(title, meg);
}

void MainDlg::setUpdateDlgView(const QString& title, const QString& meg) {
    emit update_progress_show(title, meg);
}

void MainDlg::setUpdateDlgClose() {
    if (!update_face) {
        return;
    }
    UpdateProgressDlg* dlg = update_face;
    update_face = nullptr;
    dlg->close();
    dlg->deleteLater();
}

void MainDlg::setUpdateDlgProgressView(qint64 max, qint64 idx) {
    QMetaObject::invokeMethod(
        this,
        [this, max, idx] {
            if (update_face) {
                update_face->setProgressView(max, idx);
            }
        },
        Qt::QueuedConnection);
}

void MainDlg::setUpdatedDlgTitleView(const QString& title) {
    QMetaObject::invokeMethod(
        this,
        [this, title] {
            if (update_face) {
                update_face->updateTitleView(title);
            }
        },
        Qt::QueuedConnection);
}

void MainDlg::setUpdatedDlgMegView(const QString& meg) {
    QMetaObject::invokeMethod(
        this,
        [this, meg] {
            if (update_face) {
                update_face->updateProgressMegView(meg);
            }
        },
        Qt::QueuedConnection);
}

void MainDlg::versionUpdateProgressView(qint64 size, qint64 idx) {
    // The text is looked up on the GUI thread, which alone may change the language.
    QMetaObject::invokeMethod(
        this,
        [this, size, idx] {
            if (!update_face) {
                return;
            }
            update_face->updateProgressMegView(
                formatDownloadProgress(size, idx, gol.language->getStr(UPDATE_HAVE_DLD_STR)));
            update_face->setProgressView(size, idx);
        },
        Qt::QueuedConnection);
}

void MainDlg::versionUpdateResult(int result) {
    // A run the user cancelled only closes its dialog: there is no failure to report.
    const bool cancelled = result != 1 && version_update && version_update->wasCancelled();
    emit update_progress_over(result == 1, cancelled ? 0 : 1);
}

void MainDlg::cancelUpdateDlg() {
    if (version_update) {
        version_update->cancelUpdate();
    }
    emit update_cancelled();
}

void MainDlg::updateProgressOver(bool result, int meg) {
    setUpdateDlgClose();
    if (meg != 0) {
        versionUpdateResultView(result);
    }
}

void MainDlg::versionUpdateResultView(bool result) {
    const int mode = version_update ? version_update->selfMode() : 0;
    if (!result || !version_update) {
        // Also in a development run: ending the program after a failed update would only
        // lose the session.
        viewMessageBox(
            gol.language->getStr(V_UPDATE_STR), MSG_MODE_OK, ICON_CRITICAL,
            gol.font->formatHtml(gol.language->getStr(V_UPDATE_FAIL_STR), HTML_SIZE, Palette::FAILURE, true));
        return;
    }
    if (mode == 0) {
        version_update->setRunUpdate();
        setExit(true);
        return;
    }
    const bool delete_old = viewMessageBox(
        gol.language->getStr(V_UPDATE_STR), MSG_MODE_YES_NO, ICON_QUESTION,
        gol.font->formatHtml(gol.language->getStr(DEL_OLD_V_ASK_STR), HTML_SIZE, Palette::FAILURE, true));
    version_update->setRunUpdate();
    if (delete_old) {
        version_update->setDeleteSelf();
    }
    setExit(true);
}
