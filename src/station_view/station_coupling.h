#pragma once

#include <QObject>

class RfTestDlg;
class StationView;
class UserNotices;

// One owner of the adapters between the RF test page and the station view. While the page has an
// adapter open (by hand or in its automatic mode) no station unit starts; while the station holds
// the adapters (a unit in test, or a slot that starts one as soon as it is plugged) the page's USB
// settings and the start of its automatic mode are disabled. The whole rule lives here.
class StationCoupling : public QObject {
    Q_OBJECT

public:
    StationCoupling(RfTestDlg& page, StationView& station, UserNotices* notices, QObject* parent = nullptr);

    // The page has an adapter open, or a test or an automatic run going.
    static bool pageUsesAdapter(const RfTestDlg& page);

private:
    bool stationMayStart();
    void stationHolds(bool held);

    RfTestDlg& page;
    UserNotices* notices;
};
