/*
 * Keeps three values, the verdict, the MAC and the retest number, and draws the whole banner from
 * them. showVerdict and clearVerdict replace these values and then call render, which sets
 * colours, texts and visibility in one place. reflashView calls the same render with the values
 * unchanged, so language-dependent texts are looked up again without losing the result.
 */
#include "records/verdict_banner.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "res/palette.h"

namespace {

void setTextPixels(QLabel* label, int pixels, bool bold) {
    // Starts from the label's current font, so the family and other attributes are kept.
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
}

}  // namespace

VerdictBanner::VerdictBanner(QWidget* parent) : QWidget(parent) {
    // The style sheet in render selects the banner by this name; changing it here alone would lose
    // the background colour.
    setObjectName(QStringLiteral("verdictBanner"));
    verdictLabel = new QLabel(this);
    verdictLabel->setObjectName(QStringLiteral("verdictLabel"));
    macLabel = new QLabel(this);
    macLabel->setObjectName(QStringLiteral("macLabel"));
    retestLabel = new QLabel(this);
    retestLabel->setObjectName(QStringLiteral("retestLabel"));
    for (QLabel* label : {verdictLabel, macLabel, retestLabel}) {
        label->setAlignment(Qt::AlignCenter);
        // Plain text: a MAC read from a unit must never be taken for markup.
        label->setTextFormat(Qt::PlainText);
    }
    setTextPixels(macLabel, DETAIL_TEXT_PX, true);
    setTextPixels(retestLabel, DETAIL_TEXT_PX, true);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(verdictLabel);
    layout->addWidget(macLabel);
    layout->addWidget(retestLabel);
    layout->addStretch(1);
    // A QWidget subclass does not paint a style sheet's background by itself; without this
    // attribute the verdict colour would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    render();
}

Palette::Rgb VerdictBanner::backgroundColor() const {
    if (!shown_verdict) {
        return Palette::VERDICT_WAITING;
    }
    return *shown_verdict == Verdict::Pass ? Palette::VERDICT_PASS : Palette::VERDICT_FAIL;
}

void VerdictBanner::showVerdict(Verdict verdict, const QString& unit_mac, int retest_count) {
    shown_verdict = verdict;
    // A MAC of blanks becomes empty here, which makes render hide its line.
    mac = unit_mac.trimmed();
    retest = retest_count;
    render();
}

void VerdictBanner::clearVerdict() {
    shown_verdict.reset();
    mac.clear();
    retest = 0;
    render();
}

void VerdictBanner::reflashView() {
    render();
}

void VerdictBanner::render() {
    // A style sheet, not the widget's QPalette: the tool runs under an application style sheet, under
    // which palette colours do not reach the labels.
    setStyleSheet(QStringLiteral("QWidget#verdictBanner { background-color: %1; }\n"
                                 "QLabel { color: %2; background: transparent; }")
                      .arg(backgroundColor().name(), Palette::BANNER_TEXT.name()));

    if (shown_verdict) {
        // One label serves both states, so size and weight are set on every render: 96 px bold for
        // a verdict, 40 px regular while waiting.
        setTextPixels(verdictLabel, VERDICT_TEXT_PX, true);
        verdictLabel->setText(verdictName(*shown_verdict));
    } else {
        setTextPixels(verdictLabel, WAITING_TEXT_PX, false);
        verdictLabel->setText(viewStr(BANNER_WAITING_STR));
    }
    macLabel->setText(QStringLiteral("MAC: ") + mac);
    macLabel->setVisible(shown_verdict.has_value() && !mac.isEmpty());
    retestLabel->setText(viewStr(BANNER_RETEST_STR).arg(retest));
    retestLabel->setVisible(shown_verdict.has_value() && retest > 0);
}
