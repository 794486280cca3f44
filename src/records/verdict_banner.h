#pragma once

#include <QWidget>
#include <optional>

#include "records/test_result.h"
#include "res/palette.h"

class QLabel;

// The verdict of the unit just tested in automatic mode, large enough to read from two metres:
// PASS on green, FAIL on red; ERROR on the same red under its own word. The unit's MAC and the
// retest count go below it. Without a verdict it shows a grey waiting state. GUI thread only.
class VerdictBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr int VERDICT_TEXT_PX = 96;
    static constexpr int DETAIL_TEXT_PX = 28;
    static constexpr int WAITING_TEXT_PX = 40;

    explicit VerdictBanner(QWidget* parent = nullptr);

    // The shown verdict; nothing while waiting.
    std::optional<Verdict> verdict() const { return shown_verdict; }
    Palette::Rgb backgroundColor() const;

public slots:
    // `retest`: the unit's retest number; 0, a first test, shows no retest line.
    void showVerdict(Verdict verdict, const QString& mac, int retest);
    void clearVerdict();
    void reflashView();

private:
    void render();

    std::optional<Verdict> shown_verdict;
    QString mac;
    int retest = 0;

    QLabel* verdictLabel = nullptr;
    QLabel* macLabel = nullptr;
    QLabel* retestLabel = nullptr;
};
