#pragma once

#include "records/production_settings.h"

class Ui_rf_face;

// What a test panel needs of the page it sits on, and no more: the form whose widgets it binds,
// the production settings it edits (the expected packets, the sweep plans), whether automatic
// mode is on, and the page-wide enable of the mode choice. The page implements it; a panel
// never reaches the page's other controllers.
class PanelPage {
public:
    virtual ~PanelPage() = default;

    virtual Ui_rf_face& form() = 0;
    virtual ProductionSettings& productionSettings() = 0;
    // GUI thread: the production settings into their own file; false when it cannot be written.
    virtual bool saveProductionSettings() = 0;
    virtual bool automaticMode() const = 0;
    virtual void setRfTestModeEnable(bool en) = 0;
};
