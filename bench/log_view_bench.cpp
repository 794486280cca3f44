// GUI-thread cost of the log panes: appending one entry must not grow with the pane's length,
// and saving a long run must stay quick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>

#include "gol/gol.h"
#include "rf_test/panels/log_view_ctrl.h"
#include "rf_test/rf_test_dlg.h"
#include "test_main.h"

namespace {

const QString ENTRY = QStringLiteral(
    "<font color=#969696>[2026-03-01 14:05:09.123456]</font><font color=#ff7f00>-&gt;:</font> "
    "<font color=#0000ff>0A 30 01 03 0C 00</font>");

void fillPane(QPlainTextEdit* pane, int lines) {
    QStringList text;
    text.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        text << QStringLiteral("[2026-03-01 14:05:09.123456]->: 0A 30 01 03 0C 00 %1").arg(i);
    }
    pane->setPlainText(text.join(QLatin1Char('\n')));
}

void BM_LogEntry(benchmark::State& state) {
    RfTestDlg page;
    fillPane(page.rfTranLogPTE, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        page.log_view_ctrl->setTranLogView(ENTRY, false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogEntry)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SaveLog(benchmark::State& state) {
    RfTestDlg page;
    const int lines = static_cast<int>(state.range(0));
    fillPane(page.rfTestLogPTE, lines);
    fillPane(page.rfTranLogPTE, lines);
    const QString path = QDir::current().filePath(QStringLiteral("bench_log.txt"));
    page.log_view_ctrl->save_file_chooser = [&](const FileFilters&, const QString&, const QString&) {
        return path;
    };
    // Opened as far as the log view knows, so no box interrupts the loop.
    page.log_view_ctrl->file_opener = [](const QString&) { return true; };
    for (auto _ : state) {
        page.log_view_ctrl->saveLogToFile();
    }
}
BENCHMARK(BM_SaveLog)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The same start as the tests: a fresh working folder, default settings, the context built.
    const auto work_dir = rftest::startInFreshWorkDir(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
