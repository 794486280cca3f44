/*
 * Shows update progress in a dialog by turning calls into signals. The constructor ties these
 * signals to the labels and the bar, so a call from a worker thread reaches the widgets through
 * the event loop. showDlg writes to the widgets directly and so belongs on the GUI thread.
 */
#include "update/update_progress_dlg.h"

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "res/icon.h"

namespace {
constexpr double BYTES_PER_MB = 1024.0 * 1024.0;
}

QString formatDownloadProgress(qint64 total, qint64 received, const QString& have_downloaded) {
    // The label is joined on, not passed through the format, so a percent sign in it stays
    // literal. 2621440 bytes / 1048576 gives "2.500 MB ".
    return QString::asprintf("%.3f MB ", static_cast<double>(total) / BYTES_PER_MB) + have_downloaded + ":" +
           QString::asprintf("%.3f MB ", static_cast<double>(received) / BYTES_PER_MB);
}

int progressPercent(qint64 max_val, qint64 idx) {
    if (max_val <= 0 || idx < 0) {
        return -1;
    }
    if (idx >= max_val) {
        return 100;
    }
    // Multiplying before dividing keeps the fraction: 1 of 3 gives 100 / 3 = 33. The result is
    // cut, not rounded, so 999 of 1000 is still 99.
    return static_cast<int>(idx * 100 / max_val);
}

UpdateProgressDlg::UpdateProgressDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    connect(this, &UpdateProgressDlg::title_updated, labelUpdateMeg, &QLabel::setText);
    connect(this, &UpdateProgressDlg::meg_updated, labelProgress, &QLabel::setText);
    connect(this, &UpdateProgressDlg::progress_updated, progressBar, &QProgressBar::setValue);
    // Without a way out a slow server would hold the application-modal dialog for hours.
    connect(cancelBt, &QPushButton::clicked, this, [this] {
        cancelBt->setEnabled(false);
        emit cancel_requested();
    });
}

void UpdateProgressDlg::showDlg(const QString& title, const QString& meg) {
    setWindowIcon(gol.icon->getIcon(ICON_LOGO));
    setWindowModality(Qt::ApplicationModal);
    labelUpdateMeg->setText(title);
    labelProgress->setText(meg);
    if (gol.language) {
        cancelBt->setText(gol.language->getStr(CANCEL_STR));
    }
    progress_value = 0;
    show();
}

void UpdateProgressDlg::setProgressView(qint64 max_val, qint64 idx) {
    const int percent = progressPercent(max_val, idx);
    // Repaint only when the whole percent moves.
    if (percent < 0 || percent == progress_value.load()) {
        return;
    }
    progress_value = percent;
    emit progress_updated(percent);
}

void UpdateProgressDlg::resetProcessView() {
    // Skips the equality check of setProgressView, so the bar goes back to 0 even if the stored
    // percent is 0 already.
    progress_value = 0;
    emit progress_updated(0);
}

void UpdateProgressDlg::updateTitleView(const QString& title) {
    emit title_updated(title);
}

void UpdateProgressDlg::updateProgressMegView(const QString& meg) {
    emit meg_updated(meg);
}
