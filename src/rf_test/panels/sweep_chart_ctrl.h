#pragma once

#include <QObject>

#include "records/test_result.h"
#include "sweep/sweep_start.h"

class QWidget;
class PanelPage;
class Ui_rf_face;
class SweepChartView;

// The sweep tab beside the log panes: the chart of the running (or last) channel sweep, fed by
// the page's sweep signals. The chart is built when the first sweep starts or the tab is first
// shown, so a start-up never pays for it. GUI thread only.
class SweepChartCtrl : public QObject {
    Q_OBJECT

public:
    explicit SweepChartCtrl(PanelPage& page);

    // Once, from the page's delayed start: adds the tab.
    void initFace();
    void reflashView();

    // A stored sweep's chart, brought to the front; nothing for a record of one channel.
    void showRecord(const TestResult& record);

    // Null until built.
    SweepChartView* chartView() const { return chart_view; }

    // The page's sweep signals: a sweep started, one of its channels done.
    void sweepStarted(const SweepStart& start);
    void channelDone(const ChannelResult& result);

private:
    void tabShown(int index);
    SweepChartView& ensureView();

    PanelPage& page;
    Ui_rf_face& face;
    QWidget* sweep_tab = nullptr;
    SweepChartView* chart_view = nullptr;
};
