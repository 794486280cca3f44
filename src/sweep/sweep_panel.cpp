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

#include "language/languge.h"
#include "language/view_str.h"

namespace {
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
    buildDialog();

    setPlan(SweepPlan::forBand(band));
    connect(check, &QCheckBox::toggled, this, &SweepPanel::edited);
    connect(edit_bt, &QToolButton::clicked, this, &SweepPanel::editPlan);
    connect(from_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &SweepPanel::edited);
    connect(to_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &SweepPanel::edited);
    connect(step_box, qOverload<int>(&QSpinBox::valueChanged), this, &SweepPanel::edited);
    connect(dwell_box, qOverload<int>(&QSpinBox::valueChanged), this, &SweepPanel::edited);
    reflashView();
}

void SweepPanel::buildDialog() {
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
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* form = new QFormLayout(dialog);
    form->addRow(from_label, from_box);
    form->addRow(to_label, to_box);
    form->addRow(step_label, step_box);
    form->addRow(dwell_label, dwell_box);
    form->addRow(own_length_note);
    form->addRow(buttons);
}

void SweepPanel::setPlan(const SweepPlan& plan) {
    const SweepPlan shown = plan.clamped(band);
    showing = true;
    check->setChecked(shown.enabled);
    from_box->setCurrentIndex(shown.from);
    to_box->setCurrentIndex(shown.to);
    step_box->setValue(shown.step);
    dwell_box->setValue(shown.dwell_ms);
    showing = false;
    showSummary();
}

SweepPlan SweepPanel::plan() const {
    SweepPlan plan;
    plan.enabled = check->isChecked();
    plan.from = from_box->currentIndex();
    plan.to = to_box->currentIndex();
    plan.step = step_box->value();
    plan.dwell_ms = dwell_box->value();
    return plan;
}

void SweepPanel::setChecked(bool on) {
    check->setChecked(on);
}

bool SweepPanel::isChecked() const {
    return check->isChecked();
}

void SweepPanel::setOwnLength(bool own) {
    own_length = own;
    dwell_label->setEnabled(!own);
    dwell_box->setEnabled(!own);
    own_length_note->setVisible(own);
    showSummary();
}

void SweepPanel::setFieldFont(const QFont& font) {
    for (QWidget* field : std::initializer_list<QWidget*>{from_box, to_box, step_box, dwell_box}) {
        field->setFont(font);
    }
}

void SweepPanel::editPlan() {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void SweepPanel::edited() {
    showSummary();
    if (!showing) {
        emit planChanged(plan());
    }
}

void SweepPanel::showSummary() {
    const SweepPlan shown = plan();
    // "2402-2480 MHz /2, 1000 ms": the range, the step in channels, the dwell where it applies.
    QString text = QStringLiteral("%1-%2 MHz /%3")
                       .arg(bandFreqMhz(band, shown.from))
                       .arg(bandFreqMhz(band, shown.to))
                       .arg(shown.step);
    if (!own_length) {
        text += QStringLiteral(", %1 ms").arg(shown.dwell_ms);
    }
    summary->setText(text);
    summary->setToolTip(text);
    summary->setEnabled(shown.enabled);
}

void SweepPanel::reflashView() {
    check->setText(viewStr(SWEEP_STR));
    edit_bt->setToolTip(viewStr(SWEEP_STR));
    dialog->setWindowTitle(viewStr(SWEEP_STR));
    from_label->setText(viewStr(SWEEP_FROM_STR));
    to_label->setText(viewStr(SWEEP_TO_STR));
    step_label->setText(viewStr(SWEEP_STEP_STR));
    dwell_label->setText(viewStr(SWEEP_DWELL_STR));
    own_length_note->setText(viewStr(SWEEP_DWELL_COUNT_STR));
    showSummary();
}
