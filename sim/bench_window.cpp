/*
 * Builds a control window for the simulated bench and turns its form values into calls on the
 * sim::Bench singleton and its adapters. The list mirrors what the bench holds: button handlers
 * and a timer both go through reflashList, and a row carries the adapter's path, from which
 * selected() finds the adapter again. Selecting a row loads that adapter's MAC and its place's
 * fixture into the form, while the other values stay as typed until they are applied. Fixtures
 * belong to a port path rather than to an adapter, so the window keeps its own map of them beside
 * the functions it gives the bench.
 */
#include "bench_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

namespace {

// Adapters can vanish by themselves (the unplug fault), so the list is polled.
constexpr int LIST_POLL_MS = 500;
// A station's row is at most this many places wide.
constexpr int ROW_SLOTS_MAX = 16;
// The fixture form: a cable and shield box lose a few dB, an attenuator up to tens.
constexpr double FIXTURE_LOSS_MAX_DB = 60;
constexpr double FIXTURE_EXTRA_MAX_DB = 30;
constexpr double FIXTURE_STEP_DB = 0.5;
// The extra loss sits on one frequency of the band; the spin's lowest value reads "off", and it
// steps by the Bluetooth channels' 2 MHz.
constexpr int FIXTURE_AT_OFF = 2400;
// From 2400 the 2 MHz step reaches this end exactly, after 40 steps.
constexpr int FIXTURE_AT_MAX_MHZ = 2480;
constexpr int FIXTURE_AT_STEP_MHZ = 2;

// Starts at 0.0, the low end of its range. One decimal is enough to show the 0.5 dB steps without
// rounding.
QDoubleSpinBox* dbSpin(double max) {
    auto* s = new QDoubleSpinBox;
    s->setDecimals(1);
    s->setRange(0, max);
    s->setSingleStep(FIXTURE_STEP_DB);
    s->setSuffix(QStringLiteral(" dB"));
    return s;
}

// "11 22 33 44 55 66" (or with ':' or '-') as six bytes.
std::optional<sim::Mac> parseMac(const QString& text) {
    // Runs of separators count as one and leading or trailing ones are skipped, but digits without
    // separators, as in 112233445566, form a single part and are refused.
    const QStringList parts = text.split(QRegularExpression("[\\s:\\-]+"), Qt::SkipEmptyParts);
    if (parts.size() != 6) {
        return std::nullopt;
    }
    sim::Mac mac{};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        // Each part is read as hex whatever its length: "5" gives 0x05, while "100" is 256 and
        // fails the one-byte limit, which must be tested before the cast cuts the value down.
        const uint v = parts[i].toUInt(&ok, 16);
        if (!ok || v > 0xFF) {
            return std::nullopt;
        }
        mac[i] = static_cast<uint8_t>(v);
    }
    return mac;
}

// The range starts at 0, which several fields use as their "off" value: Qt shows a spin box's
// special text at its minimum. The range is set first, because setValue clamps to the range in
// force.
QSpinBox* spin(int max, int value) {
    auto* s = new QSpinBox;
    s->setRange(0, max);
    s->setValue(value);
    return s;
}

}  // namespace

// Builds the widgets, then connects them, and fills the list last, so that the first selection
// already runs the handler that loads the form.
BenchWindow::BenchWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Simulated bench"));
    resize(920, 440);

    adapter_list = new QListWidget;
    auto* unplug_bt = new QPushButton(QStringLiteral("Unplug"));
    bench_note = new QLabel;
    bench_note->setWordWrap(true);
    row_spin = new QSpinBox;
    row_spin->setRange(1, ROW_SLOTS_MAX);
    row_spin->setValue(4);
    row_spin->setSuffix(QStringLiteral(" slots"));
    auto* row_bt = new QPushButton(QStringLiteral("Plug row"));
    row_bt->setToolTip(
        QStringLiteral("Plugs adapters at the port paths 1-1.1 to 1-1.N, each with its own MAC "
                       "(last byte = slot number) and the reference values of this window"));
    auto* row_line = new QHBoxLayout;
    row_line->addWidget(row_spin);
    row_line->addWidget(row_bt);

    vid_edit = new QLineEdit(QStringLiteral("046D"));
    pid_edit = new QLineEdit(QStringLiteral("C077"));
    interface_spin = spin(255, 2);
    product_edit = new QLineEdit(QStringLiteral("ZEL417x RF Test Adapter"));
    port_edit = new QLineEdit;
    port_edit->setPlaceholderText(QStringLiteral("empty: a new place"));
    port_edit->setToolTip(
        QStringLiteral("The USB port path to plug into, e.g. 1-1.2: an adapter unplugged "
                       "from there comes back into the same place with a new path"));
    auto* plug_bt = new QPushButton(QStringLiteral("Plug in"));
    auto* plug_box = new QGroupBox(QStringLiteral("New adapter"));
    auto* plug_form = new QFormLayout(plug_box);
    plug_form->addRow(QStringLiteral("Vendor id (hex)"), vid_edit);
    plug_form->addRow(QStringLiteral("Product id (hex)"), pid_edit);
    plug_form->addRow(QStringLiteral("Interface"), interface_spin);
    plug_form->addRow(QStringLiteral("Product name"), product_edit);
    plug_form->addRow(QStringLiteral("Port"), port_edit);
    plug_form->addRow(plug_bt);

    version_edit = new QLineEdit(QStringLiteral("01-00-0000-00000007"));
    mac_edit = new QLineEdit(QStringLiteral("11 22 33 44 55 66"));
    pair_mac_edit = new QLineEdit(QStringLiteral("66 55 44 33 22 11"));
    le_rx_count_spin = spin(0xFFFF, 0);
    rssi_out_spin = spin(0xFFFF, 0x0248);
    // The base changes only how the number is shown and typed; value() still returns the plain
    // integer, and the 0x is a fixed prefix outside the editable text.
    rssi_out_spin->setDisplayIntegerBase(16);
    rssi_out_spin->setPrefix(QStringLiteral("0x"));
    rf24g_rx_count_spin = spin(0xFFFF, 0);
    // The demo's reference transmitter sends 1000 packets with a little loss and a weak channel
    // at 2440 MHz, so receive tests and sweeps show a realistic shape from the start.
    offered_spin = spin(0xFFFF, 1000);
    // Shown in place of 0, the lowest value; applyReception passes that 0 on as the number of
    // packets offered.
    offered_spin->setSpecialValueText(QStringLiteral("off: fixed counts"));
    loss_spin = spin(100, 3);
    loss_spin->setSuffix(QStringLiteral(" %"));
    // The range runs from 0 rather than from the start of the band so that 0 can stand for "off";
    // applyReception tests for a value above 0.
    notch_spin = spin(2480, 2440);
    notch_spin->setSpecialValueText(QStringLiteral("off"));
    notch_spin->setSuffix(QStringLiteral(" MHz"));
    notch_spin->setToolTip(
        QStringLiteral("Channels within 3 MHz of this frequency lose 60 % of the reference packets and read "
                       "-88 dBm; the others lose the packet loss above and read -52 dBm"));
    no_reply_check = new QCheckBox(QStringLiteral("No reply"));
    delay_spin = spin(10000, 0);
    delay_spin->setSuffix(QStringLiteral(" ms"));
    wrong_byte_check = new QCheckBox(QStringLiteral("Wrong channel byte in replies"));
    garbage_check = new QCheckBox(QStringLiteral("Garbage replies"));
    write_fails_check = new QCheckBox(QStringLiteral("Writes fail"));
    open_fails_check = new QCheckBox(QStringLiteral("Cannot be opened"));
    auto* apply_bt = new QPushButton(QStringLiteral("Apply to selected"));
    auto* values_box = new QGroupBox(QStringLiteral("Selected adapter"));
    auto* values_form = new QFormLayout(values_box);
    values_form->addRow(QStringLiteral("Version"), version_edit);
    values_form->addRow(QStringLiteral("MAC"), mac_edit);
    values_form->addRow(QStringLiteral("Paired MAC"), pair_mac_edit);
    values_form->addRow(QStringLiteral("LE packets received"), le_rx_count_spin);
    values_form->addRow(QStringLiteral("RSSI OUT"), rssi_out_spin);
    values_form->addRow(QStringLiteral("2.4G packets received"), rf24g_rx_count_spin);
    values_form->addRow(QStringLiteral("Reference packets sent"), offered_spin);
    values_form->addRow(QStringLiteral("Packet loss"), loss_spin);
    values_form->addRow(QStringLiteral("Weak channel at"), notch_spin);
    values_form->addRow(QStringLiteral("Reply delay"), delay_spin);
    values_form->addRow(no_reply_check);
    values_form->addRow(wrong_byte_check);
    values_form->addRow(garbage_check);
    values_form->addRow(write_fails_check);
    values_form->addRow(open_fails_check);
    values_form->addRow(apply_bt);

    unplug_after_spin = spin(1000, 3);
    auto* arm_bt = new QPushButton(QStringLiteral("Unplug after writes"));
    auto* arm_row = new QHBoxLayout;
    arm_row->addWidget(unplug_after_spin);
    arm_row->addWidget(arm_bt);
    values_form->addRow(arm_row);

    fixture_loss_spin = dbSpin(FIXTURE_LOSS_MAX_DB);
    fixture_at_spin = new QSpinBox;
    // Here "off" is 2400 and not 0, so applyFixture and showFixtureOf have to translate between
    // the two. Moving the lower end of the range means changing both.
    fixture_at_spin->setRange(FIXTURE_AT_OFF, FIXTURE_AT_MAX_MHZ);
    fixture_at_spin->setSingleStep(FIXTURE_AT_STEP_MHZ);
    fixture_at_spin->setSpecialValueText(QStringLiteral("off"));
    fixture_at_spin->setSuffix(QStringLiteral(" MHz"));
    fixture_extra_spin = dbSpin(FIXTURE_EXTRA_MAX_DB);
    auto* fixture_bt = new QPushButton(QStringLiteral("Apply fixture"));
    fixture_bt->setToolTip(
        QStringLiteral("The RSSI of the adapter at the selected place, and of any adapter plugged there "
                       "later, reads this much lower; applied while the station runs, it is a drift"));
    auto* fixture_box = new QGroupBox(QStringLiteral("Fixture of the selected place"));
    auto* fixture_form = new QFormLayout(fixture_box);
    fixture_form->addRow(QStringLiteral("Path loss (dB)"), fixture_loss_spin);
    fixture_form->addRow(QStringLiteral("Extra loss at (MHz)"), fixture_at_spin);
    fixture_form->addRow(QStringLiteral("Extra loss (dB)"), fixture_extra_spin);
    fixture_form->addRow(fixture_bt);

    auto* right = new QVBoxLayout;
    right->addWidget(values_box);
    right->addWidget(fixture_box);
    right->addStretch(1);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Plugged adapters")));
    left->addWidget(adapter_list);
    left->addWidget(unplug_bt);
    left->addLayout(row_line);
    left->addWidget(bench_note);
    left->addWidget(plug_box);
    auto* layout = new QHBoxLayout(this);
    // Adding the columns to a layout installed on the window makes the window the parent of the
    // widgets created without one, so Qt deletes them with it.
    layout->addLayout(left);
    layout->addLayout(right);

    connect(plug_bt, &QPushButton::clicked, this, &BenchWindow::plugAdapter);
    connect(row_bt, &QPushButton::clicked, this, &BenchWindow::plugRow);
    connect(unplug_bt, &QPushButton::clicked, this, &BenchWindow::unplugSelected);
    connect(apply_bt, &QPushButton::clicked, this, &BenchWindow::applyValues);
    connect(arm_bt, &QPushButton::clicked, this, &BenchWindow::armUnplug);
    connect(fixture_bt, &QPushButton::clicked, this, &BenchWindow::applyFixture);
    // The form shows the selected slot's MAC: switching a fault on for one adapter of a row
    // keeps its own MAC instead of giving it the one last typed.
    connect(adapter_list, &QListWidget::currentItemChanged, this, [this] {
        // The selection can also become empty or name an adapter that is gone; the form then keeps
        // its last contents.
        if (const auto a = selected()) {
            const sim::Mac mac = a->mac();
            // Gives six spaced hex pairs, such as 11 22 33 44 55 66, a form parseMac reads back
            // unchanged when the values are applied.
            mac_edit->setText(
                QByteArray(reinterpret_cast<const char*>(mac.data()), static_cast<int>(mac.size()))
                    .toHex(' ')
                    .toUpper());
            showFixtureOf(a->info().port_path);
        }
    });
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &BenchWindow::reflashList);
    poll->start(LIST_POLL_MS);
    // With adapters on the bench this selects the first row, and the handler above puts its own
    // MAC into the form. The applyValues call that follows needs that selection and would
    // otherwise write the preset MAC over the adapter's own.
    reflashList();
    // The adapters already plugged behave as the window shows.
    applyValues();
}

// Brings the list in line with the bench and is cheap to call at any time: it compares the row
// texts first and leaves the widget alone when nothing differs.
void BenchWindow::reflashList() {
    // The selection is remembered by adapter path, not by row number, because rows shift when an
    // earlier adapter goes away.
    const QString current =
        adapter_list->currentItem() ? adapter_list->currentItem()->data(Qt::UserRole).toString() : QString();
    const auto adapters = sim::Bench::instance().adapters();
    QStringList texts;
    for (const auto& a : adapters) {
        const sim::AdapterInfo& info = a->info();
        // The place's fixture right after the place, where the narrow list still shows it.
        QString place = QString::fromStdString(info.port_path);
        if (const auto fixture = fixtures.find(info.port_path); fixture != fixtures.end()) {
            place += QStringLiteral(" [fixture %1]").arg(fixture->second.text());
        }
        // Ids are padded to four lower-case hex digits and the interface number is not padded:
        // 046D, C077 and 2 read as 046d:c077 MI_2. The text also decides whether the list is
        // redrawn, so a property left out of it can change without the list noticing.
        const QString text = QStringLiteral("%1  %2  %3:%4 MI_%5  %6")
                                 .arg(place)
                                 .arg(QString::fromStdString(info.path))
                                 .arg(info.vendor_id, 4, 16, QLatin1Char('0'))
                                 .arg(info.product_id, 4, 16, QLatin1Char('0'))
                                 .arg(info.interface_number)
                                 .arg(QString::fromStdWString(info.product));
        texts << text;
    }
    // The widget itself is the record of what was last drawn, so there is no second copy to keep
    // in step.
    QStringList shown;
    for (int i = 0; i < adapter_list->count(); ++i) {
        shown << adapter_list->item(i)->text();
    }
    if (texts == shown) {
        return;
    }
    {
        // Redrawn with the same adapter selected, the form keeps what is typed in it.
        const QSignalBlocker quiet(adapter_list);
        // Clearing and selecting again would emit currentItemChanged, and its handler would
        // overwrite a MAC or fixture value being typed.
        adapter_list->clear();
        for (size_t i = 0; i < adapters.size(); ++i) {
            auto* item = new QListWidgetItem(texts[int(i)]);
            // The path in the user role is the key selected() searches by; the visible text is for
            // reading only.
            item->setData(Qt::UserRole, QString::fromStdString(adapters[i]->info().path));
            adapter_list->addItem(item);
            if (item->data(Qt::UserRole).toString() == current) {
                adapter_list->setCurrentItem(item);
            }
        }
    }
    // Reached with signals on again. If the selected adapter has gone, the first row takes over,
    // and this time the handler must run so that the form shows the new adapter's MAC and fixture.
    if (adapter_list->currentItem() == nullptr && adapter_list->count() > 0) {
        adapter_list->setCurrentRow(0);
    }
}

// Asks the bench anew on each call instead of holding a pointer, since an adapter can vanish
// between two polls. The result is null when no row is selected, and callers test it before use.
std::shared_ptr<sim::Adapter> BenchWindow::selected() const {
    const QListWidgetItem* item = adapter_list->currentItem();
    return item ? sim::Bench::instance().find(item->data(Qt::UserRole).toString().toStdString()) : nullptr;
}

// Plugs in one adapter from the upper form. The values and faults of the other form are not
// written to it here; they wait for "Apply to selected".
void BenchWindow::plugAdapter() {
    bool vid_ok = false;
    bool pid_ok = false;
    const uint vid = vid_edit->text().toUInt(&vid_ok, 16);
    const uint pid = pid_edit->text().toUInt(&pid_ok, 16);
    // Checked before the casts to 16 bits, which would turn 1046D into 046D. A refused id leaves
    // the bench and the note as they were.
    if (!vid_ok || !pid_ok || vid > 0xFFFF || pid > 0xFFFF) {
        return;
    }
    sim::AdapterInfo info;
    info.vendor_id = static_cast<uint16_t>(vid);
    info.product_id = static_cast<uint16_t>(pid);
    info.interface_number = interface_spin->value();
    info.product = product_edit->text().toStdWString();
    info.port_path = port_edit->text().trimmed().toStdString();
    const auto adapter = sim::Bench::instance().plug(info);
    if (!adapter) {
        bench_note->setText(QStringLiteral("Port %1 already holds an adapter: unplug it first, or leave Port "
                                           "empty for a new place.")
                                .arg(QString::fromStdString(info.port_path)));
        return;
    }
    // Read from the plugged adapter and not from the request, whose port is empty when a new place
    // was asked for.
    bench_note->setText(QStringLiteral("Plugged in at %1 as %2.")
                            .arg(QString::fromStdString(adapter->info().port_path),
                                 QString::fromStdString(adapter->info().path)));
    // The port just named is now taken, so leaving it in the field would make the next plug-in
    // fail.
    port_edit->clear();
    // The list has to be redrawn before the last row can be selected; selecting it then loads the
    // form.
    reflashList();
    adapter_list->setCurrentRow(adapter_list->count() - 1);
}

// Gives the row's adapters the reception values but not the fault switches. A slot that already
// holds an adapter comes back as null and is reported, not treated as a failure of the whole row.
void BenchWindow::plugRow() {
    const auto row = sim::Bench::instance().plugRow(
        row_spin->value(), [this](sim::Adapter& adapter, int) { applyReception(adapter); });
    QStringList taken;
    for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) {
            // Index 0 is slot 1, so a null at index 2 is reported as 1-1.3.
            taken << QStringLiteral("1-1.%1").arg(i + 1);
        }
    }
    // Null entries count in the row's size: a row of 4 with one place taken reports 3 plugged.
    const int plugged = static_cast<int>(row.size()) - taken.size();
    bench_note->setText(taken.isEmpty() ? QStringLiteral("Plugged a row of %1.").arg(plugged)
                                        : QStringLiteral("Plugged %1; already taken, left as they were: %2.")
                                              .arg(plugged)
                                              .arg(taken.join(", ")));
    reflashList();
}

void BenchWindow::unplugSelected() {
    // The shared pointer keeps the adapter alive after the bench lets go of it, so its port path
    // can still be read below.
    if (auto a = selected()) {
        sim::Bench::instance().unplug(a->info().path);
        // The place is free again: "Plug in" puts the next adapter back into it.
        port_edit->setText(QString::fromStdString(a->info().port_path));
        bench_note->setText(QStringLiteral("Unplugged from %1; Plug in puts a new adapter there.")
                                .arg(QString::fromStdString(a->info().port_path)));
        // The adapter's row disappears and another may be selected. That changes the MAC and
        // fixture fields but not the port field, so the freed place stays filled in.
        reflashList();
    }
}

// Writes the whole form to the selected adapter. A malformed version or MAC is skipped by itself,
// and the remaining values still go through.
void BenchWindow::applyValues() {
    auto a = selected();
    if (!a) {
        return;
    }
    // Four hex fields are expected: 01-00-0000-00000007 gives 1, 0, 0 and 7. With another number
    // of fields the version stays as it was; a field that is not hex counts as 0.
    const QStringList v = version_edit->text().split(QLatin1Char('-'));
    if (v.size() == 4) {
        a->setVersion(static_cast<uint8_t>(v[0].toUInt(nullptr, 16)),
                      static_cast<uint8_t>(v[1].toUInt(nullptr, 16)),
                      static_cast<uint16_t>(v[2].toUInt(nullptr, 16)), v[3].toUInt(nullptr, 16));
    }
    if (const auto mac = parseMac(mac_edit->text())) {
        a->setMac(*mac);
    }
    if (const auto mac = parseMac(pair_mac_edit->text())) {
        a->setPairMac(*mac);
    }
    applyReception(*a);
    // The switches are written in both states, so applying with a box unchecked turns that fault
    // off again.
    a->setNoReply(no_reply_check->isChecked());
    a->setReplyDelayMs(delay_spin->value());
    a->setWrongByte(wrong_byte_check->isChecked());
    a->setGarbage(garbage_check->isChecked());
    a->setWriteFails(write_fails_check->isChecked());
    a->setOpenFails(open_fails_check->isChecked());
}

// Shared by applyValues and plugRow, so both give an adapter the same reception settings. The
// 16-bit casts lose nothing, because these spin boxes stop at 0xFFFF.
void BenchWindow::applyReception(sim::Adapter& adapter) const {
    adapter.setLeRxCount(static_cast<uint16_t>(le_rx_count_spin->value()));
    adapter.setRssi(static_cast<uint16_t>(rssi_out_spin->value()));
    adapter.setRf24gRxCount(static_cast<uint16_t>(rf24g_rx_count_spin->value()));
    // Seeded apart, so the adapters of a row do not lose the same packets.
    static uint32_t seeds = 0;
    // The loss goes in as a fraction, 3 % as 0.03. The counter separates adapters set up within
    // the same millisecond, where the clock alone would give equal seeds; applying again also
    // changes the seed.
    adapter.setLossRate(loss_spin->value() / 100.0, static_cast<uint16_t>(offered_spin->value()),
                        static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch()) + ++seeds);
    // The 3 MHz, 60 %, -52 and -88 dBm passed below are also spelled out in the tooltip of
    // notch_spin, so change them together.
    if (notch_spin->value() > 0) {
        adapter.setChannelProfile(
            sim::notchProfile({loss_spin->value() / 100.0, -52}, notch_spin->value(), 3, {0.6, -88}));
    } else {
        // Clears a profile from an earlier apply; without this, switching the weak channel off
        // would leave it in force.
        adapter.setChannelProfile(nullptr);
    }
}

// Takes effect some writes later, without a further click; the polling timer then notices the
// missing adapter and drops its row.
void BenchWindow::armUnplug() {
    if (auto a = selected()) {
        a->unplugAfterWrites(unplug_after_spin->value());
    }
}

// Reads like "3.0 dB, +6.0 dB at 2440 MHz", or just the first part without an extra loss. It
// appears in the list rows too, so a changed fixture changes the row text and makes reflashList
// redraw.
QString BenchWindow::Fixture::text() const {
    QString said = QStringLiteral("%1 dB").arg(loss_db, 0, 'f', 1);
    if (extra_at_mhz > 0) {
        said += QStringLiteral(", +%1 dB at %2 MHz").arg(extra_db, 0, 'f', 1).arg(extra_at_mhz);
    }
    return said;
}

// Stores the fixture under the port path of the selected adapter, so it outlasts that adapter and
// is shown again for the next one plugged into the same place.
void BenchWindow::applyFixture() {
    const auto a = selected();
    if (!a) {
        bench_note->setText(QStringLiteral("Select an adapter: its place gets the fixture."));
        return;
    }
    const std::string port = a->info().port_path;
    Fixture fixture;
    fixture.loss_db = fixture_loss_spin->value();
    // The spin box's 2400 becomes 0, the value that means no extra loss in a Fixture.
    fixture.extra_at_mhz = fixture_at_spin->value() == FIXTURE_AT_OFF ? 0 : fixture_at_spin->value();
    // An extra loss typed while the frequency is off is dropped; otherwise it would keep the test
    // below from seeing a lossless fixture.
    fixture.extra_db = fixture.extra_at_mhz > 0 ? fixture_extra_spin->value() : 0.0;
    const QString place = QString::fromStdString(port);
    if (fixture.loss_db == 0 && fixture.extra_db == 0) {
        // A lossless fixture is none: the place reads as it did before any was set.
        sim::Bench::instance().setFixture(port, nullptr);
        // The map and the bench are changed together in both branches, because the list and the
        // form read the map while the adapters follow the bench.
        fixtures.erase(port);
        bench_note->setText(QStringLiteral("Place %1 has no fixture loss now.").arg(place));
    } else {
        // The fixture is captured by value since the function stays in use after this call
        // returns. The extra loss needs an exact frequency match: with 3 dB and 6 dB more at 2440,
        // it gives 9 dB at 2440 and 3 dB at 2442.
        sim::Bench::instance().setFixture(port, [fixture](int freq_mhz) {
            return fixture.loss_db + (freq_mhz == fixture.extra_at_mhz ? fixture.extra_db : 0.0);
        });
        fixtures[port] = fixture;
        bench_note->setText(QStringLiteral("Fixture of place %1: %2.").arg(place, fixture.text()));
    }
    // Shows the new fixture text at once instead of at the next poll.
    reflashList();
}

void BenchWindow::showFixtureOf(const std::string& port_path) {
    const auto found = fixtures.find(port_path);
    // A place without an entry gets a default Fixture, so the figures of the previously selected
    // place do not stay in the form and get applied here by mistake.
    const Fixture fixture = found != fixtures.end() ? found->second : Fixture{};
    fixture_loss_spin->setValue(fixture.loss_db);
    // The reverse of the step in applyFixture: 0 goes back to the spin box's lowest value, which
    // reads "off".
    fixture_at_spin->setValue(fixture.extra_at_mhz > 0 ? fixture.extra_at_mhz : FIXTURE_AT_OFF);
    fixture_extra_spin->setValue(fixture.extra_db);
}
