#include "sweep/sweep_panel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include "language/languge.h"
#include "language/view_str.h"

namespace {
constexpr int DWELL_STEP_MS = 100;
}  // namespace

SweepPanel::SweepPanel(ChannelBand channel_band, QWidget* parent) : QGroupBox(parent), band(channel_band) {
    setCheckable(true);
    setChecked(false);
    from_label = new QLabel(this);
    to_label = new QLabel(this);
    step_label = new QLabel(this);
    dwell_label = new QLabel(this);
    own_length_note = new QLabel(this);
    own_length_note->setWordWrap(true);
    own_length_note->hide();
    from_box = new QComboBox(this);
    to_box = new QComboBox(this);
    for (int ch = 0; ch <= bandMaxChannel(band); ++ch) {
        const QString text = QStringLiteral("%1 MHz").arg(bandFreqMhz(band, ch));
        from_box->addItem(text);
        to_box->addItem(text);
    }
    step_box = new QSpinBox(this);
    step_box->setRange(1, SweepPlan::STEP_MAX);
    dwell_box = new QSpinBox(this);
    dwell_box->setRange(SweepPlan::DWELL_MIN_MS, SweepPlan::DWELL_MAX_MS);
    dwell_box->setSingleStep(DWELL_STEP_MS);

    auto* grid = new QGridLayout(this);
    grid->addWidget(from_label, 0, 0);
    grid->addWidget(from_box, 0, 1);
    grid->addWidget(to_label, 1, 0);
    grid->addWidget(to_box, 1, 1);
    grid->addWidget(step_label, 2, 0);
    grid->addWidget(step_box, 2, 1);
    grid->addWidget(dwell_label, 3, 0);
    grid->addWidget(dwell_box, 3, 1);
    grid->addWidget(own_length_note, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    setPlan(SweepPlan::forBand(band));
    connect(this, &QGroupBox::toggled, this, &SweepPanel::edited);
    connect(from_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &SweepPanel::edited);
    connect(to_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &SweepPanel::edited);
    connect(step_box, qOverload<int>(&QSpinBox::valueChanged), this, &SweepPanel::edited);
    connect(dwell_box, qOverload<int>(&QSpinBox::valueChanged), this, &SweepPanel::edited);
    reflashView();
}

void SweepPanel::setPlan(const SweepPlan& plan) {
    const SweepPlan shown = plan.clamped(band);
    showing = true;
    setChecked(shown.enabled);
    from_box->setCurrentIndex(shown.from);
    to_box->setCurrentIndex(shown.to);
    step_box->setValue(shown.step);
    dwell_box->setValue(shown.dwell_ms);
    showing = false;
}

SweepPlan SweepPanel::plan() const {
    SweepPlan plan;
    plan.enabled = isChecked();
    plan.from = from_box->currentIndex();
    plan.to = to_box->currentIndex();
    plan.step = step_box->value();
    plan.dwell_ms = dwell_box->value();
    return plan;
}

void SweepPanel::setOwnLength(bool own) {
    own_length = own;
    dwell_label->setEnabled(!own);
    dwell_box->setEnabled(!own);
    own_length_note->setVisible(own);
}

void SweepPanel::setFieldFont(const QFont& font) {
    for (QWidget* field : std::initializer_list<QWidget*>{from_box, to_box, step_box, dwell_box}) {
        field->setFont(font);
    }
}

void SweepPanel::edited() {
    if (!showing) {
        emit planChanged(plan());
    }
}

void SweepPanel::reflashView() {
    setTitle(viewStr(SWEEP_STR));
    from_label->setText(viewStr(SWEEP_FROM_STR));
    to_label->setText(viewStr(SWEEP_TO_STR));
    step_label->setText(viewStr(SWEEP_STEP_STR));
    dwell_label->setText(viewStr(SWEEP_DWELL_STR));
    own_length_note->setText(viewStr(SWEEP_DWELL_COUNT_STR));
}
