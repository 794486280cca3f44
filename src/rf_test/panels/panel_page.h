#pragma once

#include "records/production_settings.h"

class QWidget;
class Ui_rf_face;
class UserNotices;

// What a panel or a tab of the page needs of the page it sits on, and no more: the form whose
// widgets it binds, the production settings it edits (the expected packets, the sweep plans,
// the limits and store), whether automatic mode is on, the page-wide enable of the mode choice
// and where to tell the user things. The page implements it; a panel never reaches the page's
// other controllers.
class PanelPage {
public:
    virtual ~PanelPage() = default;

    virtual Ui_rf_face& form() = 0;
    // The page itself, as the parent of a dialog it opens.
    virtual QWidget& pageWidget() = 0;
    // Null when the page is shown alone (tests).
    virtual UserNotices* notices() const = 0;
    virtual ProductionSettings& productionSettings() = 0;
    // GUI thread: the production settings into their own file; false when it cannot be written.
    virtual bool saveProductionSettings() = 0;
    virtual bool automaticMode() const = 0;
    virtual void setRfTestModeEnable(bool en) = 0;
};
