#pragma once

#include <QDialog>
#include <atomic>

#include "ui_update_progress.h"

// "2.500 MB <have downloaded>:1.250 MB " for a total and a received count in bytes.
QString formatDownloadProgress(qint64 total, qint64 received, const QString& have_downloaded);

// The whole percent the bar shows for `idx` of `max_val`, or -1 when the pair says nothing.
int progressPercent(qint64 max_val, qint64 idx);

// Frameless, application-modal progress of an update download. Its operations only emit
// signals, so they may be called from any thread.
class UpdateProgressDlg : public QDialog, public Ui_UpdateProgress {
    Q_OBJECT

public:
    explicit UpdateProgressDlg(QWidget* parent = nullptr);

    // `meg` goes into the message label before the dialog shows: showing a modal dialog
    // delivers queued relays, which must land on top of it, not under it.
    void showDlg(const QString& title, const QString& meg = QString());
    void setProgressView(qint64 max_val, qint64 idx);
    void resetProcessView();
    void updateTitleView(const QString& title);
    void updateProgressMegView(const QString& meg);

    // Percent last sent to the bar.
    std::atomic<int> progress_value{0};

signals:
    void title_updated(const QString& title);
    void meg_updated(const QString& meg);
    void progress_updated(int value);
    // The user pressed Cancel: the transfer is to end and clean up.
    void cancel_requested();
};
