/*
 * Keeps the station and the test page from using adapters at the same time, in both directions.
 * The station asks through may_start, which is refused while the page has an adapter in use; its
 * adaptersHeldChanged signal in turn locks or frees the page's controls.
 */
#include "station_view/station_coupling.h"

#include <QGroupBox>
#include <QMessageBox>

#include "gol/gol.h"
#include "language/view_str.h"
#include "notice/user_notices.h"
#include "res/font.h"
#include "res/palette.h"
#include "rf_test/engine/rf_test_ctrl.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "station_view/station_view.h"

namespace {
constexpr int NOTICE_HTML_SIZE = 4;
}  // namespace

StationCoupling::StationCoupling(RfTestDlg& page_, StationView& station, UserNotices* notices_,
                                 QObject* parent)
    : QObject(parent), page(page_), notices(notices_) {
    // The callback refers to this object, which must therefore exist whenever the station calls
    // it.
    station.may_start = [this] { return stationMayStart(); };
    connect(&station, &StationView::adaptersHeldChanged, this, &StationCoupling::stationHolds);
    // The signal tells only of later changes, so a hold already in place is applied here.
    if (station.holdsAdapters()) {
        stationHolds(true);
    }
}

bool StationCoupling::pageUsesAdapter(const RfTestDlg& page) {
    if (page.usb_setting_ctrl->isOpen()) {
        return true;
    }
    for (RfTestCtrl* controller : page.testControllers()) {
        // A controller with auto_start set counts even while it is not busy.
        if (controller->auto_start || controller->isBusy()) {
            return true;
        }
    }
    return false;
}

bool StationCoupling::stationMayStart() {
    if (!pageUsesAdapter(page)) {
        return true;
    }
    // Without notices the start is still refused, only silently.
    if (notices != nullptr) {
        notices->setViewMessageBox(viewStr(STATION_TAB_STR), MSG_MODE_OK, QMessageBox::Warning,
                                   gol.font->formatHtml(viewStr(STATION_PAGE_HAS_ADAPTER_STR),
                                                        NOTICE_HTML_SIZE, Palette::WARNING, true),
                                   QString());
    }
    return false;
}

void StationCoupling::stationHolds(bool held) {
    // The group's own enable: each control inside keeps the state the page gave it.
    page.usbSettingGroupBox->setEnabled(!held);
    // In automatic mode the start buttons begin the page's own adapter search.
    if (page.usb_setting_ctrl->auto_state) {
        page.setStartButtonsEnable(!held);
    }
}
