#include "rf_test/records_ctrl.h"

#include <QMessageBox>
#include <QVBoxLayout>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "notice/user_notices.h"
#include "records/production_settings_dlg.h"
#include "records/record_keeper.h"
#include "records/records_store.h"
#include "records/results_view.h"
#include "records/verdict_banner.h"
#include "rf_test/panels/panel_page.h"
#include "ui_rf_test.h"

RecordsCtrl::RecordsCtrl(PanelPage& page_)
    : page(page_), face(page_.form()), record_keeper(std::make_unique<RecordKeeper>()) {}

// The store writes what is still queued before it goes.
RecordsCtrl::~RecordsCtrl() = default;

RecordsStore& RecordsCtrl::store() {
    return record_keeper->store();
}

void RecordsCtrl::initFace() {
    if (results_tab != nullptr) {
        return;
    }
    connect(&store(), &RecordsStore::writeFailed, this, &RecordsCtrl::tellWriteFailure);
    connect(&store(), &RecordsStore::recordAdded, this, &RecordsCtrl::recordStored);
    if (!store_open_deferred) {
        openStore(true);
    }

    // The table is built the first time its tab is shown: a start-up never pays for it.
    results_tab = new QWidget();
    auto* layout = new QVBoxLayout(results_tab);
    layout->setContentsMargins(0, 0, 0, 0);
    face.rfLogTabWidget->addTab(results_tab, viewStr(RESULTS_TAB_STR));
    connect(face.rfLogTabWidget, &QTabWidget::currentChanged, this, &RecordsCtrl::showResultsTab);

    verdict_banner = new VerdictBanner(face.rfRightWidget);
    verdict_banner->hide();
    face.rfRightWidgetLayout->insertWidget(0, verdict_banner);
}

bool RecordsCtrl::openStore(bool tell_failure) {
    if (record_keeper->isOpen()) {
        return true;
    }
    QString error;
    if (record_keeper->open(page.productionSettings().store, &error)) {
        return true;
    }
    if (tell_failure && page.notices() != nullptr) {
        page.notices()->setViewMessageBox(viewStr(RECORDS_STR), MSG_MODE_OK, QMessageBox::Warning,
                                          viewStr(RECORDS_OPEN_FAIL_STR), error.toHtmlEscaped());
    }
    return false;
}

QString RecordsCtrl::storePath() const {
    return page.productionSettings().store.sqlite_path;
}

void RecordsCtrl::showResultsTab(int index) {
    if (face.rfLogTabWidget->widget(index) != results_tab) {
        return;
    }
    if (results_view == nullptr) {
        results_view = new ResultsView(store(), results_tab);
        results_view->setNotices(page.notices());
        results_tab->layout()->addWidget(results_view);
        connect(results_view, &ResultsView::settingsRequested, this, &RecordsCtrl::openProductionSettings);
        connect(results_view, &ResultsView::recordActivated, this, &RecordsCtrl::recordOpened);
        results_view->refresh();
    } else if (results_stale) {
        results_view->refresh();
    }
    results_stale = false;
}

void RecordsCtrl::recordStored(const TestResult& record) {
    std::optional<int> retest;
    {
        const std::lock_guard<std::mutex> lock(awaited_mutex);
        if (auto it = awaited_retests.find(record.id); it != awaited_retests.end()) {
            retest = *it;
            awaited_retests.erase(it);
        }
    }
    if (retest && verdict_banner != nullptr) {
        verdict_banner->showVerdict(record.verdict, record.mac, *retest);
    }
    if (results_view == nullptr) {
        return;
    }
    // A query of a large store takes a while: a hidden table waits until it is shown again.
    if (face.rfLogTabWidget->currentWidget() == results_tab) {
        results_view->refresh();
    } else {
        results_stale = true;
    }
}

void RecordsCtrl::openProductionSettings() {
    auto* dlg = new ProductionSettingsDlg(page.productionSettings(), &page.pageWidget());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        // Only what the dialog edits: the expected count and the sweep plans may have changed on
        // the test panels meanwhile (the dialog is not modal to the whole tool).
        const ProductionSettings edited = dlg->settings();
        page.productionSettings().limits = edited.limits;
        page.productionSettings().station = edited.station;
        page.productionSettings().store = edited.store;
        if (!page.saveProductionSettings() && page.notices() != nullptr) {
            page.notices()->setViewMessageBox(viewStr(PROD_SETTINGS_STR), MSG_MODE_OK, QMessageBox::Critical,
                                              viewStr(SAVE_FAIL_STR), productionSettingsPath());
        }
    });
    dlg->open();
}

void RecordsCtrl::reflashView() {
    if (results_tab == nullptr) {
        return;
    }
    face.rfLogTabWidget->setTabText(face.rfLogTabWidget->indexOf(results_tab), viewStr(RESULTS_TAB_STR));
    if (results_view != nullptr) {
        results_view->reflashView();
    }
    verdict_banner->reflashView();
}

void RecordsCtrl::addRecord(const TestResult& result) {
    // An automatic unit's verdict is awaited before the store has its record, so its commit
    // cannot be reported first. The banner finds it by the id the store reports back.
    record_keeper->keep(result, [this](const TestResult& record, int retest) {
        const std::lock_guard<std::mutex> lock(awaited_mutex);
        awaited_retests.insert(record.id, retest);
    });
}

int RecordsCtrl::unwrittenRecords() const {
    return record_keeper->store().pendingCount();
}

void RecordsCtrl::setAutomaticRun(bool on) {
    if (verdict_banner == nullptr || verdict_banner->isHidden() != on) {
        return;
    }
    verdict_banner->clearVerdict();
    verdict_banner->setVisible(on);
}

void RecordsCtrl::unitIdentified() {
    {
        // A verdict still waiting for the file belongs to the unit before: it must not appear
        // over the one just placed.
        const std::lock_guard<std::mutex> lock(awaited_mutex);
        awaited_retests.clear();
    }
    if (verdict_banner != nullptr && !verdict_banner->isHidden()) {
        verdict_banner->clearVerdict();
    }
}

void RecordsCtrl::tellWriteFailure(const QString& detail) {
    if (page.notices() != nullptr) {
        page.notices()->setViewMessageBox(viewStr(RECORDS_STR), MSG_MODE_OK, QMessageBox::Warning,
                                          viewStr(RECORDS_WRITE_FAIL_STR), detail.toHtmlEscaped());
    }
}
