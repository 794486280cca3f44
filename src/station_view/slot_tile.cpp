/*
 * Draws one slot as a framed column of labels, a step bar and buttons. showStatus() stores a copy
 * of the status with the current step's name, and render() then sets the texts and button states
 * from those members, handing over to renderCalibration() at the end. reflashView() runs the same
 * render() on the stored state, so a language change needs no new status. reflashTime() can also
 * be called alone between two statuses to move the clock of a running unit. The buttons only emit
 * signals with the slot's index, and what they show settles with the next render().
 */
#include "station_view/slot_tile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "fun/fun.h"
#include "gol/gol.h"
#include "language/view_str.h"
#include "res/palette.h"

namespace {

constexpr int VERDICT_TEXT_PX = 40;
constexpr int NAME_TEXT_PX = 16;
constexpr int BORDER_PX = 1;
// A longer reason is cut; the tooltip and the log have all of it.
constexpr int REASON_LINES = 2;
// A calibration line with its next check and units left wraps once in a narrow tile.
constexpr int CALIBRATION_LINES = 2;
constexpr int SELECTED_BORDER_PX = 3;
constexpr double MS_PER_S = 1000.0;

// Works on a copy of the label's own font, so the family and its other traits stay as they were.
void setTextPixels(QLabel* label, int pixels, bool bold) {
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
}

// The verdict colours of the automatic mode's banner; an error is told apart from a measured
// failure as in the results table.
Palette::Rgb verdictColor(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return Palette::VERDICT_PASS;
        case Verdict::Fail:
            return Palette::VERDICT_FAIL;
        case Verdict::Error:
            break;
    }
    // Reached by Error through its break, and by a value that matches no case.
    return Palette::TEST_ERROR;
}

QString localTimeText(const QDateTime& utc, bool with_date) {
    return utc.toLocalTime().toString(with_date ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm"));
}

// What the tile says of a calibrated slot: when, and when it is checked next.
QString calibratedLine(const SlotCalibrationState& cal) {
    // The base calibration's time goes first; the last pass stands in when there is no base. If
    // that time is not valid either, the text gets an empty string in its place.
    const QDateTime calibrated = cal.base ? cal.base->time_utc : cal.last_pass_utc;
    QString line =
        viewStr(SLOT_CAL_OK_STR).arg(calibrated.isValid() ? localTimeText(calibrated, true) : QString());
    if (cal.next_check_utc.isValid()) {
        // Both dates are local, as the UTC day can differ from the one on the operator's clock. At
        // UTC+8 a check due at 17:00 UTC falls at 01:00 the next local day, so it is shown with
        // its date.
        const bool today = cal.next_check_utc.toLocalTime().date() == QDate::currentDate();
        line += QStringLiteral(" · ") +
                viewStr(SLOT_CAL_NEXT_CHECK_STR).arg(localTimeText(cal.next_check_utc, !today));
    }
    // A negative count means there is nothing to show; zero units left is still written out.
    if (cal.units_left >= 0) {
        line += QStringLiteral(" · ") + viewStr(SLOT_CAL_UNITS_LEFT_STR).arg(cal.units_left);
    }
    return line;
}

// Why a locked slot tests no production unit, in the view's language; a record's reason stays
// as the records keep it.
QString lockLine(const SlotCalibrationState& cal) {
    // A slot that is locked without a failed record only gets the "due" text. This test also
    // guards the dereference of cal.last below.
    if (cal.status != SlotCalibrationState::Status::Failed || !cal.last) {
        return viewStr(SLOT_CAL_DUE_STR);
    }
    const Calibration& last = *cal.last;
    // A drift fault is told before the record's own reason, with its size to one decimal and the
    // channel's frequency: a drift of 1.26 reads 1.3. Reading drift_db this way relies on
    // driftFault() returning a channel that has a drift value.
    if (const CalibrationChannel* worst = last.driftFault()) {
        return viewStr(SLOT_CAL_DRIFT_STR)
            .arg(QString::number(*worst->drift_db, 'f', 1))
            .arg(worst->freq_mhz);
    }
    return viewStr(last.kind == RunKind::Check ? SLOT_CHECK_FAILED_STR : SLOT_CAL_FAILED_STR)
        .arg(last.reason);
}

}  // namespace

SlotTile::SlotTile(int slot, QWidget* parent) : QFrame(parent), slot_index(slot) {
    // Object names count from one, so slot 0 is slotTile1. The name must be set before
    // renderFrame() runs, which builds its style sheet selector from it.
    setObjectName(QStringLiteral("slotTile%1").arg(slot + 1));
    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("slotNameLabel"));
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("slotStateLabel"));
    calibrationLabel = new QLabel(this);
    calibrationLabel->setObjectName(QStringLiteral("slotCalibrationLabel"));
    calibrationLabel->setWordWrap(true);
    calibrateNextLabel = new QLabel(this);
    calibrateNextLabel->setObjectName(QStringLiteral("slotCalibrateNextLabel"));
    calibrateNextLabel->setStyleSheet(Palette::textColorSheet(Palette::WARNING));
    stepBar = new QProgressBar(this);
    stepBar->setObjectName(QStringLiteral("slotStepBar"));
    stepBar->setTextVisible(false);
    stepBar->setMaximumHeight(8);
    verdictLabel = new QLabel(this);
    verdictLabel->setObjectName(QStringLiteral("slotVerdictLabel"));
    verdictLabel->setAlignment(Qt::AlignCenter);
    macLabel = new QLabel(this);
    macLabel->setObjectName(QStringLiteral("slotMacLabel"));
    reasonLabel = new QLabel(this);
    reasonLabel->setObjectName(QStringLiteral("slotReasonLabel"));
    reasonLabel->setWordWrap(true);
    timeLabel = new QLabel(this);
    timeLabel->setObjectName(QStringLiteral("slotTimeLabel"));
    for (QLabel* label : {nameLabel, stateLabel, calibrationLabel, calibrateNextLabel, verdictLabel, macLabel,
                          reasonLabel, timeLabel}) {
        // What a unit or a plan says is never taken for markup.
        label->setTextFormat(Qt::PlainText);
        // A click on a label selects the tile as well.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The fonts come before the heights below, which are measured once from the font each label
    // has at that moment. A font changed later would keep the old height.
    setTextPixels(nameLabel, NAME_TEXT_PX, true);
    setTextPixels(verdictLabel, VERDICT_TEXT_PX, true);
    // Each keeps its height whatever it shows, so the tiles neither jump nor outgrow their rows.
    verdictLabel->setMinimumHeight(verdictLabel->fontMetrics().height());
    // With a line spacing of 15 pixels, for example, two lines fix the label at 30 pixels.
    reasonLabel->setFixedHeight(REASON_LINES * reasonLabel->fontMetrics().lineSpacing());
    reasonLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    calibrationLabel->setFixedHeight(CALIBRATION_LINES * calibrationLabel->fontMetrics().lineSpacing());
    calibrationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    startBt = new QPushButton(this);
    startBt->setObjectName(QStringLiteral("slotStartBt"));
    startBt->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaPlay));
    stopBt = new QPushButton(this);
    stopBt->setObjectName(QStringLiteral("slotStopBt"));
    stopBt->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaStop));
    autoCkBox = new QCheckBox(this);
    autoCkBox->setObjectName(QStringLiteral("slotAutoCkBox"));
    connect(startBt, &QPushButton::clicked, this, [this] { emit startClicked(slot_index); });
    connect(stopBt, &QPushButton::clicked, this, [this] { emit stopClicked(slot_index); });
    // This listens to clicked, not toggled: setChecked() in render() does not emit clicked, so a
    // status that arrives is not sent back as if the user had asked for it.
    connect(autoCkBox, &QCheckBox::clicked, this, [this](bool on) { emit automaticClicked(slot_index, on); });
    calibrateBt = new QPushButton(this);
    calibrateBt->setObjectName(QStringLiteral("slotCalibrateBt"));
    // A click flips the button at once; the next render() sets it to calibrate_next, whatever the
    // click did.
    calibrateBt->setCheckable(true);
    offsetsBt = new QPushButton(this);
    offsetsBt->setObjectName(QStringLiteral("slotOffsetsBt"));
    connect(calibrateBt, &QPushButton::clicked, this,
            [this](bool on) { emit calibrateClicked(slot_index, on); });
    connect(offsetsBt, &QPushButton::clicked, this, [this] { emit offsetsClicked(slot_index); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    layout->addWidget(nameLabel);
    layout->addWidget(stateLabel);
    layout->addWidget(calibrationLabel);
    layout->addWidget(calibrateNextLabel);
    layout->addWidget(stepBar);
    layout->addWidget(verdictLabel);
    layout->addWidget(macLabel);
    layout->addWidget(reasonLabel);
    layout->addWidget(timeLabel);
    // Spare height collects here, which keeps the button rows at the bottom of the tile.
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(startBt);
    buttons->addWidget(stopBt);
    buttons->addStretch(1);
    buttons->addWidget(autoCkBox);
    layout->addLayout(buttons);
    auto* calibration_buttons = new QHBoxLayout();
    calibration_buttons->addWidget(calibrateBt);
    calibration_buttons->addWidget(offsetsBt);
    calibration_buttons->addStretch(1);
    layout->addLayout(calibration_buttons);

    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    // Both run on the default status, so the tile is fully drawn before the first showStatus().
    renderFrame();
    render();
}

void SlotTile::showStatus(const SlotStatus& now, const TestPlan& plan) {
    status = now;
    // The plan is not kept: the step count and the step's name are all that render() needs later,
    // also when only the language changes.
    step_count = plan.steps.size();
    step_name.clear();
    // Steps count from zero. One outside the plan, such as -1 before the first step, leaves the
    // name empty and is not used as an index.
    if (now.step >= 0 && now.step < step_count) {
        const PlanStep& step = plan.steps.at(now.step);
        step_name = step.name.isEmpty() ? step.mode : step.name;
    }
    render();
}

void SlotTile::setSelected(bool on) {
    // Setting a style sheet makes Qt restyle the tile and its children, so an unchanged selection
    // is skipped.
    if (selected != on) {
        selected = on;
        renderFrame();
    }
}

void SlotTile::reflashView() {
    render();
}

void SlotTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked(slot_index);
    }
    QFrame::mousePressEvent(event);
}

void SlotTile::renderFrame() {
    // A style sheet, not the palette: the central widget's style sheet reaches every widget below it.
    const QString name = objectName();
    // QLabel is itself a QFrame, so the selector names this one object; with the bare class, each
    // label in the tile would get the border too.
    setStyleSheet(QStringLiteral("QFrame#%1 { background-color: white; border: %2px solid %3; "
                                 "border-radius: 6px; }")
                      .arg(name)
                      .arg(selected ? SELECTED_BORDER_PX : BORDER_PX)
                      .arg(selected ? Palette::INFO.name() : Palette::DISABLED_TEXT.name()));
}

void SlotTile::render() {
    nameLabel->setText(status.port.isEmpty() ? status.name
                                             : QStringLiteral("%1   (%2)").arg(status.name, status.port));
    // Identifying and waiting for a resource count as in test too, so the unit can be stopped in
    // those phases.
    const bool in_test = status.activity != SlotStatus::Activity::Idle;
    QString state;
    switch (status.activity) {
        case SlotStatus::Activity::Idle:
            state = viewStr(status.present ? SLOT_READY_STR : SLOT_EMPTY_STR);
            break;
        case SlotStatus::Activity::Identifying:
            state = viewStr(SLOT_IDENTIFYING_STR);
            break;
        case SlotStatus::Activity::Testing:
            // A step of 2 in a plan of 5 reads as step 3 of 5. The name is filled in last, so that
            // a percent sign with a digit in it is not taken for a placeholder by a later arg().
            state = status.step < 0
                        ? viewStr(SLOT_IDENTIFYING_STR)
                        : viewStr(SLOT_STEP_STR).arg(status.step + 1).arg(step_count).arg(step_name);
            break;
        case SlotStatus::Activity::Waiting:
            state = viewStr(SLOT_WAITING_STR).arg(status.resource);
            break;
    }
    stateLabel->setText(state);
    stateLabel->setToolTip(state);
    // Steps done of the plan; the bar keeps its place while idle so the tiles do not jump.
    stepBar->setRange(0, std::max(step_count, 1));
    // The value is the steps finished: at step 2 of 5 the bar stands at 2, and -1 is raised to 0.
    // The range above ends at 1 or more because Qt draws a range of 0 to 0 as a moving busy bar.
    stepBar->setValue(in_test ? std::max(status.step, 0) : 0);
    stepBar->setEnabled(in_test);

    if (status.verdict) {
        verdictLabel->setText(verdictName(*status.verdict));
        verdictLabel->setStyleSheet(Palette::textColorSheet(verdictColor(*status.verdict)));
    } else {
        verdictLabel->clear();
    }
    macLabel->setText(status.mac.isEmpty() ? QString() : QStringLiteral("MAC: ") + status.mac);
    // Without a verdict a reason left in the status stays hidden.
    reasonLabel->setText(status.verdict ? status.reason : QString());
    reasonLabel->setToolTip(reasonLabel->text());
    reflashTime();

    startBt->setText(viewStr(SLOT_START_STR));
    stopBt->setText(viewStr(SLOT_STOP_STR));
    autoCkBox->setText(viewStr(STATION_AUTO_STR));
    startBt->setEnabled(status.present && !in_test);
    stopBt->setEnabled(in_test);
    autoCkBox->setChecked(status.automatic);
    renderCalibration();
}

void SlotTile::renderCalibration() {
    const SlotCalibrationState& cal = status.calibration;
    using Status = SlotCalibrationState::Status;
    calibrateBt->setText(viewStr(SLOT_CALIBRATE_STR));
    offsetsBt->setText(viewStr(SLOT_OFFSETS_STR));
    // A station without golden units has no calibration to act on or look at: the tile keeps to
    // its tests.
    calibrateBt->setVisible(cal.status != Status::Off);
    offsetsBt->setVisible(cal.status != Status::Off);
    calibrateBt->setChecked(cal.calibrate_next);
    calibrateNextLabel->setText(viewStr(SLOT_CALIBRATE_NEXT_STR));
    // The early return leaves the label's old text in place but hidden; it is rewritten before it
    // is shown again.
    if (cal.status == Status::Off) {
        calibrationLabel->setVisible(false);
        calibrateNextLabel->setVisible(false);
        return;
    }
    // Each status other than Off and Ok is drawn as locked, in bold and the failure colour.
    const bool ok = cal.status == Status::Ok;
    const QString line = ok ? calibratedLine(cal) : lockLine(cal);
    calibrationLabel->setText(line);
    calibrationLabel->setToolTip(line);
    // The empty sheet for a calibrated slot takes away the colour and weight left by an earlier
    // lock.
    calibrationLabel->setStyleSheet(
        ok ? QString() : Palette::textColorSheet(Palette::FAILURE) + QStringLiteral("font-weight: bold;"));
    calibrationLabel->setVisible(true);
    // Its line is kept while hidden, so a tile does not grow when the next unit is to calibrate.
    QSizePolicy policy = calibrateNextLabel->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    calibrateNextLabel->setSizePolicy(policy);
    calibrateNextLabel->setVisible(cal.calibrate_next);
}

void SlotTile::reflashTime() {
    qint64 ms = 0;
    // A running unit goes before the last verdict, so its clock replaces the old duration. An
    // active slot without a valid start falls through to the verdict's duration, or to a blank
    // label.
    if (status.activity != SlotStatus::Activity::Idle && status.started_utc.isValid()) {
        // Measured from the start on each call instead of counted up, so late or skipped calls
        // lose no time.
        ms = status.started_utc.msecsTo(QDateTime::currentDateTimeUtc());
    } else if (status.verdict) {
        ms = status.duration_ms;
    } else {
        timeLabel->clear();
        return;
    }
    // Shown in seconds with one decimal: 12340 ms gives 12.3.
    timeLabel->setText(viewStr(SLOT_TIME_STR).arg(double(ms) / MS_PER_S, 0, 'f', 1));
}
