#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "rf_test/engine/test_params.h"
#include "rf_test/panels/panel_bindings.h"

class QBoxLayout;
class QLayout;
class QPushButton;
class QTabWidget;
class QWidget;
class RfTestCtrl;
class PanelPage;
class Ui_rf_face;
class SweepPanel;

// What both test panels share: the parameter bindings, the start button's looks, and the sweep
// settings between the mode tab and the start row. A panel shows and edits its controller's
// parameters on the RF test page; everything here runs on the GUI thread.
class RfTestPanel : public QObject {
    Q_OBJECT

public:
    RfTestPanel(PanelPage& page, RfTestCtrl& ctrl);
    ~RfTestPanel() override;

    // The stored settings into the parameters.
    void initData();
    // The parameters into the widgets.
    virtual void setFaceConfigView() = 0;
    // Every text in the current language.
    virtual void reflashView() = 0;
    void setStartEnable(bool en);
    // The run started or ended: the start button's look and what may be edited.
    void reflashRunState();
    void reflashStartBtView();
    virtual void reflashEnable() = 0;

    // The stored sweep plan into the sweep settings.
    void setSweepConfigView();
    // Shows the sweep settings for the selected mode and run state.
    void reflashSweepView();
    SweepPanel* sweepPanel() const { return sweep_panel; }

protected:
    // Puts the sweep settings on the page between `mode_tab` and `start_row`, their fields looking
    // like `field_like`.
    void createSweepPanel(QTabWidget* mode_tab, QBoxLayout* page_layout, QLayout* start_row,
                          const QWidget& field_like);
    // The channel box of the selected mode, which a sweep replaces; null for modes that do not sweep.
    virtual QWidget* sweptChannelBox() const = 0;
    virtual QPushButton* startButton() const = 0;

    // The (widget, parameter, settings key) bindings, each listed once by the panel.
    template <typename Binding, typename Widget, typename Params>
    void bind(Widget* widget, Params& params, int Params::*member) {
        bindings.push_back(std::make_unique<Binding>(widget, params.*member, paramField(member).key));
    }
    // A number edit takes its range from the parameter's table entry.
    template <typename Params>
    void bindNumber(QLineEdit* edit, Params& params, int Params::*member, int max_len,
                    std::function<void()> on_accept = nullptr) {
        const ParamField<Params>& field = paramField(member);
        bindings.push_back(std::make_unique<NumberEditBinding>(edit, params.*member, field.key, field.min,
                                                               field.max, max_len, std::move(on_accept)));
    }
    // The mode tab: snaps back while a run is on.
    void bindModeTab(QTabWidget* tab, int& rf_mode, const char* key);
    // Every binding shows its parameter.
    void showBindings();

    PanelPage& page;
    // The page's form: the widgets the panel binds.
    Ui_rf_face& face;
    RfTestCtrl& ctrl;

private:
    std::vector<std::unique_ptr<ParamBinding>> bindings;
    SweepPanel* sweep_panel = nullptr;
};
