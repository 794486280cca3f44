/*
 * Shows part of a ProductionSettings in a form and hands back an edited copy. The constructor
 * fills the widgets from the settings it is given and keeps those settings whole; settings() lays
 * the widget values over that copy. Nothing is saved here: OK and Cancel just close the dialog
 * with a result, and the caller decides what to do with settings(). Two links run while the user
 * edits: the RSSI ends limit each other, and the server box enables its fields.
 */
#include "records/production_settings_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QVBoxLayout>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"

namespace {

// These match the bounds ProductionSettings::load() accepts. A wider range here would let the user
// save a value that the next load replaces with its default.
constexpr int RSSI_LOWEST_DBM = -127;
constexpr int RSSI_HIGHEST_DBM = 20;
constexpr int PORT_MAX = 65535;

// Returns the widget with its own type, so creating, naming and assigning fit in one expression.
// The name makes it reachable through findChild().
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The range is set before the value because setValue() clamps to the current range, and a new
// QDoubleSpinBox stops at 99.99, short of a limit of 100.
QDoubleSpinBox* percentSpin(const char* name, double value) {
    auto* spin = named(new QDoubleSpinBox, name);
    spin->setRange(0, 100);
    spin->setDecimals(1);
    spin->setSuffix(QStringLiteral(" %"));
    spin->setValue(value);
    return spin;
}

}  // namespace

ProductionSettingsDlg::ProductionSettingsDlg(const ProductionSettings& settings, QWidget* parent)
    : QDialog(parent), original(settings) {
    setObjectName(QStringLiteral("productionSettingsDlg"));
    setWindowTitle(viewStr(PROD_SETTINGS_STR));
    const ProductionLimits& limits = settings.limits;

    perMaxSpin = percentSpin("perMaxSpin", limits.bt_rx_per_max_percent);
    rf24gMinSpin = percentSpin("rf24gMinSpin", limits.rf24g_rx_min_percent);
    rssiMinSpin = named(new QSpinBox, "rssiMinSpin");
    rssiMaxSpin = named(new QSpinBox, "rssiMaxSpin");
    for (QSpinBox* spin : {rssiMinSpin, rssiMaxSpin}) {
        spin->setRange(RSSI_LOWEST_DBM, RSSI_HIGHEST_DBM);
        spin->setSuffix(QStringLiteral(" dBm"));
    }
    // Both values go in while the spins still have the full range; the limits they put on each
    // other follow.
    rssiMinSpin->setValue(limits.rssi_min_dbm);
    rssiMaxSpin->setValue(limits.rssi_max_dbm);
    // The window can never be turned inside out.
    rssiMinSpin->setMaximum(limits.rssi_max_dbm);
    rssiMaxSpin->setMinimum(limits.rssi_min_dbm);
    // Raising the lower end to -60 makes -60 the least the upper end accepts, and the reverse
    // holds for the other connection. QOverload picks the int signal where valueChanged also has a
    // text form.
    connect(rssiMinSpin, QOverload<int>::of(&QSpinBox::valueChanged), rssiMaxSpin, &QSpinBox::setMinimum);
    connect(rssiMaxSpin, QOverload<int>::of(&QSpinBox::valueChanged), rssiMinSpin, &QSpinBox::setMaximum);

    auto* limits_box = new QGroupBox(viewStr(PROD_LIMITS_STR));
    auto* limits_form = new QFormLayout(limits_box);
    limits_form->addRow(viewStr(PROD_PER_MAX_STR), perMaxSpin);
    limits_form->addRow(viewStr(PROD_RSSI_MIN_STR), rssiMinSpin);
    limits_form->addRow(viewStr(PROD_RSSI_MAX_STR), rssiMaxSpin);
    limits_form->addRow(viewStr(PROD_24G_MIN_STR), rf24gMinSpin);

    stationEdit = named(new QLineEdit(settings.station), "stationEdit");
    // Shows the name stationName() falls back to when the field is left empty.
    stationEdit->setPlaceholderText(QSysInfo::machineHostName());
    recordsPathEdit = named(new QLineEdit(settings.store.sqlite_path), "recordsPathEdit");
    serverCheck = named(new QCheckBox(viewStr(PROD_SERVER_ENABLED_STR)), "serverCheck");
    serverCheck->setChecked(settings.store.server.enabled);
    hostEdit = named(new QLineEdit(settings.store.server.host), "hostEdit");
    portSpin = named(new QSpinBox, "portSpin");
    portSpin->setRange(1, PORT_MAX);
    portSpin->setValue(settings.store.server.port);
    databaseEdit = named(new QLineEdit(settings.store.server.database), "databaseEdit");
    userEdit = named(new QLineEdit(settings.store.server.user), "userEdit");
    connect(serverCheck, &QCheckBox::toggled, this, &ProductionSettingsDlg::reflashServerEnable);

    auto* records_box = new QGroupBox(viewStr(RECORDS_STR));
    auto* records_form = new QFormLayout(records_box);
    records_form->addRow(viewStr(PROD_STATION_STR), stationEdit);
    records_form->addRow(viewStr(PROD_RECORDS_PATH_STR), recordsPathEdit);
    records_form->addRow(serverCheck);
    records_form->addRow(viewStr(PROD_SERVER_HOST_STR), hostEdit);
    records_form->addRow(viewStr(PROD_SERVER_PORT_STR), portSpin);
    records_form->addRow(viewStr(PROD_SERVER_DB_STR), databaseEdit);
    records_form->addRow(viewStr(PROD_SERVER_USER_STR), userEdit);
    auto* password_note = new QLabel(viewStr(PROD_PASSWORD_NOTE_STR));
    password_note->setWordWrap(true);
    records_form->addRow(password_note);

    auto* when_note = new QLabel(viewStr(PROD_APPLY_NOTE_STR));
    when_note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(viewStr(OK_STR));
    buttons->button(QDialogButtonBox::Cancel)->setText(viewStr(CANCEL_STR));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(limits_box);
    layout->addWidget(records_box);
    layout->addWidget(when_note);
    layout->addWidget(buttons);
    // Needed once by hand, since the box was set before its signal was connected. It comes after
    // the four server fields exist, because the slot uses their pointers.
    reflashServerEnable();
}

// Fields are disabled, not cleared, so settings() still returns the server details while the
// server is off and they are there when it is turned on again.
void ProductionSettingsDlg::reflashServerEnable() {
    const bool on = serverCheck->isChecked();
    for (QWidget* widget : {static_cast<QWidget*>(hostEdit), static_cast<QWidget*>(portSpin),
                            static_cast<QWidget*>(databaseEdit), static_cast<QWidget*>(userEdit)}) {
        widget->setEnabled(on);
    }
}

// Starting from the original carries over the sweeps, slots, station plan, golden units and
// expected packet count. A new widget needs a line here, or its edits are lost.
ProductionSettings ProductionSettingsDlg::settings() const {
    ProductionSettings s = original;
    s.limits.bt_rx_per_max_percent = perMaxSpin->value();
    s.limits.rssi_min_dbm = rssiMinSpin->value();
    s.limits.rssi_max_dbm = rssiMaxSpin->value();
    s.limits.rf24g_rx_min_percent = rf24gMinSpin->value();
    s.station = stationEdit->text().trimmed();
    const QString path = recordsPathEdit->text().trimmed();
    // A blank path returns to the default file name, taken from a default-built object so the name
    // is not repeated here.
    s.store.sqlite_path = path.isEmpty() ? ProductionSettings().store.sqlite_path : path;
    s.store.server.enabled = serverCheck->isChecked();
    s.store.server.host = hostEdit->text().trimmed();
    s.store.server.port = portSpin->value();
    s.store.server.database = databaseEdit->text().trimmed();
    s.store.server.user = userEdit->text().trimmed();
    return s;
}
