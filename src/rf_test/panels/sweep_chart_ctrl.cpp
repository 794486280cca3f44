/*
 * Adds a sweep tab to the log tab widget and passes sweep events or a stored record on to one
 * chart inside it. The chart is made by ensureView on first need and then reused, whichever path
 * asks first. initFace has to come before any call that builds the chart, because the chart is
 * placed in the layout made there.
 */
#include "rf_test/panels/sweep_chart_ctrl.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "rf_test/panels/panel_page.h"
#include "sweep/sweep_chart_view.h"
#include "ui_rf_test.h"

SweepChartCtrl::SweepChartCtrl(PanelPage& page_) : page(page_), face(page_.form()) {}

void SweepChartCtrl::initFace() {
    // A second call would add a second tab and connect tabShown twice.
    if (sweep_tab != nullptr) {
        return;
    }
    sweep_tab = new QWidget();
    auto* layout = new QVBoxLayout(sweep_tab);
    layout->setContentsMargins(0, 0, 0, 0);
    face.rfLogTabWidget->addTab(sweep_tab, viewStr(SWEEP_TAB_STR));
    connect(face.rfLogTabWidget, &QTabWidget::currentChanged, this, &SweepChartCtrl::tabShown);
}

SweepChartView& SweepChartCtrl::ensureView() {
    if (chart_view == nullptr) {
        chart_view = new SweepChartView(sweep_tab);
        chart_view->setNotices(page.notices());
        sweep_tab->layout()->addWidget(chart_view);
    }
    return *chart_view;
}

void SweepChartCtrl::tabShown(int index) {
    // Compares the page widget and not a fixed index, so the position of the tab does not matter.
    if (face.rfLogTabWidget->widget(index) == sweep_tab) {
        ensureView();
    }
}

void SweepChartCtrl::sweepStarted(const SweepStart& start) {
    ensureView().startSweep(start.mode, start.band, start.channels, start.limits);
    // The chart is what a sweep is run for: it comes to the front as the sweep begins.
    face.rfLogTabWidget->setCurrentWidget(sweep_tab);
}

void SweepChartCtrl::channelDone(const ChannelResult& result) {
    ensureView().addChannel(result);
}

void SweepChartCtrl::showRecord(const TestResult& record) {
    if (record.channels.isEmpty() || sweep_tab == nullptr) {
        return;
    }
    // The band is read from the mode's prefix: a mode starting with "bt_" is Bluetooth, every
    // other one 2.4G.
    const ChannelBand band =
        record.mode.startsWith(QLatin1String("bt_")) ? ChannelBand::Bluetooth : ChannelBand::Rf24g;
    // The limits come from the present production settings, not from the record.
    ensureView().showRecord(record, band, page.productionSettings().limits);
    face.rfLogTabWidget->setCurrentWidget(sweep_tab);
}

void SweepChartCtrl::reflashView() {
    if (sweep_tab == nullptr) {
        return;
    }
    face.rfLogTabWidget->setTabText(face.rfLogTabWidget->indexOf(sweep_tab), viewStr(SWEEP_TAB_STR));
    if (chart_view != nullptr) {
        chart_view->reflashView();
    }
}
