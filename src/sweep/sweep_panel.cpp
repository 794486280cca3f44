/*
 * Shows one sweep plan as a single row and edits it in a dialog that is built on first demand. The
 * plan lives in two places: `shown` holds range, step and dwell, the check box holds whether it is
 * on, and plan() joins them. A user's change runs through fieldEdited or the check box into
 * edited, which redraws the summary and emits planChanged. setPlan goes the other way with
 * `showing` raised, so nothing is reported. Methods that touch the dialog return early until it
 * exists, and ensureDialog calls them to catch up.
 */
#include "sweep/sweep_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"

namespace {
// Applies to the arrows of the dwell field only; a value between the steps, such as 250, can still
// be typed.
constexpr int DWELL_STEP_MS = 100;
}  // namespace

SweepPanel::SweepPanel(ChannelBand channel_band, QWidget* parent) : QWidget(parent), band(channel_band) {
    check = new QCheckBox(this);
    summary = new QLabel(this);
    summary->setEnabled(false);
    // The column's width is the test panel's to choose; a summary wider than it is cut, and the
    // tip shows it whole.
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    edit_bt = new QToolButton(this);
    edit_bt->setText(QStringLiteral("..."));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(check);
    row->addWidget(summary, 1);
    row->addWidget(edit_bt);

    // The row's widgets must exist by now, as setPlan writes to the check box and the summary. The
    // dialog does not exist yet, so its fields are passed over.
    setPlan(SweepPlan::forBand(band));
    connect(check, &QCheckBox::toggled, this, &SweepPanel::edited);
    connect(edit_bt, &QToolButton::clicked, this, &SweepPanel::editPlan);
    reflashView();
}

// Builds the dialog once and brings it level with whatever was set before it existed: font, plan,
// own length and texts.
void SweepPanel::ensureDialog() {
    if (dialog != nullptr) {
        return;
    }
    // Edits apply as they are made, as everywhere on the test panels; the box only closes.
    dialog = new QDialog(this);
    from_label = new QLabel(dialog);
    to_label = new QLabel(dialog);
    step_label = new QLabel(dialog);
    dwell_label = new QLabel(dialog);
    own_length_note = new QLabel(dialog);
    own_length_note->setWordWrap(true);
    own_length_note->hide();
    from_box = new QComboBox(dialog);
    to_box = new QComboBox(dialog);
    // The position in the list is the channel index, so currentIndex() and `shown.from` or
    // `shown.to` convert without a table. An entry added, left out or sorted differently would
    // shift every channel after it.
    for (int ch = 0; ch <= bandMaxChannel(band); ++ch) {
        const QString text = QStringLiteral("%1 MHz").arg(bandFreqMhz(band, ch));
        from_box->addItem(text);
        to_box->addItem(text);
    }
    step_box = new QSpinBox(dialog);
    step_box->setRange(1, SweepPlan::STEP_MAX);
    dwell_box = new QSpinBox(dialog);
    dwell_box->setRange(SweepPlan::DWELL_MIN_MS, SweepPlan::DWELL_MAX_MS);
    dwell_box->setSingleStep(DWELL_STEP_MS);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, hence `rejected`. Closing only hides the dialog, so
    // the field pointers stay valid and the next editPlan shows the same widgets.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* form = new QFormLayout(dialog);
    form->addRow(from_label, from_box);
    form->addRow(to_label, to_box);
    form->addRow(step_label, step_box);
    form->addRow(dwell_label, dwell_box);
    form->addRow(own_length_note);
    form->addRow(buttons);

    applyFieldFont();
    // Filled before their change signals are connected: showing the plan is not an edit.
    showFields();
    showOwnLength();
    showDialogTexts();
    connect(from_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &SweepPanel::fieldEdited);
    connect(to_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &SweepPanel::fieldEdited);
    connect(step_box, qOverload<int>(&QSpinBox::valueChanged), this, &SweepPanel::fieldEdited);
    connect(dwell_box, qOverload<int>(&QSpinBox::valueChanged), this, &SweepPanel::fieldEdited);
}

QDialog* SweepPanel::planDialog() {
    ensureDialog();
    return dialog;
}

QComboBox* SweepPanel::fromBox() {
    ensureDialog();
    return from_box;
}

QComboBox* SweepPanel::toBox() {
    ensureDialog();
    return to_box;
}

QSpinBox* SweepPanel::stepBox() {
    ensureDialog();
    return step_box;
}

QSpinBox* SweepPanel::dwellBox() {
    ensureDialog();
    return dwell_box;
}

// The plan is clamped before it is stored, so a step of 50 is shown and later returned as 40. The
// summary is redrawn explicitly because the check box signals nothing when its state stays the
// same.
void SweepPanel::setPlan(const SweepPlan& plan) {
    shown = plan.clamped(band);
    showing = true;
    check->setChecked(shown.enabled);
    // Without `showing`, the first box to change would make fieldEdited read the others back too
    // early. With `shown.to` at 20 and the box still on 39, setting `from` would overwrite the 20
    // with 39.
    showFields();
    showing = false;
    showSummary();
}

// Callers keep the fields' change signals from counting as edits (setPlan sets `showing`).
void SweepPanel::showFields() {
    if (dialog == nullptr) {
        return;
    }
    from_box->setCurrentIndex(shown.from);
    to_box->setCurrentIndex(shown.to);
    step_box->setValue(shown.step);
    dwell_box->setValue(shown.dwell_ms);
}

// `shown.enabled` is only what setPlan last stored and goes stale when the box is clicked, so the
// check box has the last word.
SweepPlan SweepPanel::plan() const {
    SweepPlan plan = shown;
    plan.enabled = check->isChecked();
    return plan;
}

// Unlike setPlan this leaves `showing` down, so a real change of state emits planChanged; setting
// the state it already has emits nothing.
void SweepPanel::setChecked(bool on) {
    check->setChecked(on);
}

bool SweepPanel::isChecked() const {
    return check->isChecked();
}

// Changes only what is displayed: the stored dwell is kept, and planChanged is not emitted.
void SweepPanel::setOwnLength(bool own) {
    own_length = own;
    showOwnLength();
    showSummary();
}

void SweepPanel::showOwnLength() {
    if (dialog == nullptr) {
        return;
    }
    dwell_label->setEnabled(!own_length);
    dwell_box->setEnabled(!own_length);
    own_length_note->setVisible(own_length);
}

// Remembered as well as applied, because the dialog may not be built until later.
void SweepPanel::setFieldFont(const QFont& font) {
    field_font = font;
    applyFieldFont();
}

void SweepPanel::applyFieldFont() {
    if (dialog == nullptr || !field_font) {
        return;
    }
    // The list's type is spelled out because combo boxes and spin boxes are different pointer
    // types, from which none could be deduced.
    for (QWidget* field : std::initializer_list<QWidget*>{from_box, to_box, step_box, dwell_box}) {
        field->setFont(*field_font);
    }
}

// show() does nothing for a dialog that is already open behind another window, so it is also
// raised and activated.
void SweepPanel::editPlan() {
    ensureDialog();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Reads all four fields, since the signal does not tell which one changed. The fields' own ranges
// keep the values valid, and a `from` above `to` is left as it is because it means a downward
// sweep.
void SweepPanel::fieldEdited() {
    if (showing) {
        return;
    }
    shown.from = from_box->currentIndex();
    shown.to = to_box->currentIndex();
    shown.step = step_box->value();
    shown.dwell_ms = dwell_box->value();
    edited();
}

// The summary is redrawn even while setPlan is filling the widgets; only the report is held back.
void SweepPanel::edited() {
    showSummary();
    if (!showing) {
        emit planChanged(plan());
    }
}

void SweepPanel::showSummary() {
    const SweepPlan current = plan();
    // "2402-2480 MHz /2, 1000 ms": the range, the step in channels, the dwell where it applies.
    QString text = QStringLiteral("%1-%2 MHz /%3")
                       .arg(bandFreqMhz(band, current.from))
                       .arg(bandFreqMhz(band, current.to))
                       .arg(current.step);
    // With `own_length` set the text ends after the step, as in "2402-2480 MHz /2".
    if (!own_length) {
        text += QStringLiteral(", %1 ms").arg(current.dwell_ms);
    }
    summary->setText(text);
    summary->setToolTip(text);
    summary->setEnabled(current.enabled);
}

void SweepPanel::reflashView() {
    check->setText(viewStr(SWEEP_STR));
    edit_bt->setToolTip(viewStr(SWEEP_STR));
    showDialogTexts();
    showSummary();
}

void SweepPanel::showDialogTexts() {
    if (dialog == nullptr) {
        return;
    }
    dialog->setWindowTitle(viewStr(SWEEP_STR));
    from_label->setText(viewStr(SWEEP_FROM_STR));
    to_label->setText(viewStr(SWEEP_TO_STR));
    step_label->setText(viewStr(SWEEP_STEP_STR));
    dwell_label->setText(viewStr(SWEEP_DWELL_STR));
    own_length_note->setText(viewStr(SWEEP_DWELL_COUNT_STR));
}
