/*
 * Shares between the test panels the work of moving stored settings into parameters and parameters
 * into widgets, and of redrawing controls as a run starts or ends. Derived panels fill the binding
 * list, which initData walks to load and showBindings walks to display. The run flag, sweep plan
 * and stop behaviour are asked from the controller on each redraw, so these methods can be
 * repeated at will.
 */
#include "rf_test/panels/rf_test_panel.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTabWidget>

#include "rf_test/engine/rf_test_ctrl.h"
#include "rf_test/panels/panel_page.h"
#include "sweep/sweep_panel.h"
#include "ui_rf_test.h"

RfTestPanel::RfTestPanel(PanelPage& page_, RfTestCtrl& ctrl_)
    : page(page_), face(page_.form()), ctrl(ctrl_) {}

RfTestPanel::~RfTestPanel() = default;

void RfTestPanel::bindModeTab(QTabWidget* tab, int& rf_mode, const char* key) {
    // The busy test goes in as a callable, so the controller can be asked at the moment of a tab
    // change instead of once at binding.
    bindings.push_back(std::make_unique<TabBinding>(tab, rf_mode, key, [this] { return ctrl.isBusy(); }));
}

void RfTestPanel::initData() {
    for (const std::unique_ptr<ParamBinding>& binding : bindings) {
        binding->load();
    }
}

void RfTestPanel::showBindings() {
    for (const std::unique_ptr<ParamBinding>& binding : bindings) {
        binding->show();
    }
}

void RfTestPanel::setStartEnable(bool en) {
    startButton()->setEnabled(en);
}

void RfTestPanel::reflashRunState() {
    reflashStartBtView();
    reflashEnable();
}

void RfTestPanel::reflashStartBtView() {
    // "Runing ..." marks exactly the hand runs whose stop press asks the stop question.
    const bool hand_mode = !page.automaticMode();
    // Idle gives Start whatever the mode; a run in automatic mode gives Stop even if stopAsks() is
    // true.
    setStartButtonLook(startButton(), !ctrl.run_state                  ? StartButtonLook::Start
                                      : (hand_mode && ctrl.stopAsks()) ? StartButtonLook::Running
                                                                       : StartButtonLook::Stop);
}

void RfTestPanel::createSweepPanel(QTabWidget* mode_tab, QBoxLayout* page_layout, QLayout* start_row,
                                   const QWidget& field_like) {
    sweep_panel = new SweepPanel(ctrl.band(), mode_tab->parentWidget());
    sweep_panel->setFieldFont(field_like.font());
    // Inserting at the index of start_row pushes that row down, so the sweep settings land
    // directly above it.
    page_layout->insertWidget(page_layout->indexOf(start_row), sweep_panel);
    connect(sweep_panel, &SweepPanel::planChanged, this, [this](const SweepPlan& plan) {
        page.productionSettings().sweepPlan(ctrl.band()) = plan;
        page.saveProductionSettings();
        reflashSweepView();
        reflashStartBtView();
    });
    // Queued: the mode field follows the tab in another handler of the same signal.
    connect(mode_tab, &QTabWidget::currentChanged, this, &RfTestPanel::reflashSweepView,
            Qt::QueuedConnection);
}

void RfTestPanel::setSweepConfigView() {
    sweep_panel->setPlan(ctrl.sweepPlan());
    reflashSweepView();
}

void RfTestPanel::reflashSweepView() {
    // Redraws may come before createSweepPanel has run, or in a panel without sweep settings.
    if (sweep_panel == nullptr) {
        return;
    }
    sweep_panel->setVisible(ctrl.sweepable());
    sweep_panel->setOwnLength(ctrl.sweepHasOwnLength());
    sweep_panel->setEnabled(!ctrl.run_state);
    if (QWidget* channel_box = sweptChannelBox()) {
        // The box is editable only while idle with the sweep off, since an enabled plan supplies
        // the channels itself.
        channel_box->setEnabled(!ctrl.run_state && !ctrl.sweepPlan().enabled);
    }
}
