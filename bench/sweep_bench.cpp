// What a channel sweep costs beyond its dwell: a full 40-channel Bluetooth receiver sweep on the
// simulated adapter, driven through the real page in hand mode with the panel's defaults (quiet
// receive log, RSSI read after each count). Prints the sweep's time against the sum of its
// dwells and their ratio, then the log's entry counts and a digest of its text without time stamps.
// Run by hand:
//   bin/sweep_bench [dwell ms, default 1000] [runs, default 1]
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <cstdio>

#include "config/config.h"
#include "gol/gol.h"
#include "page_fixture.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/panels/bluetooth_rf_panel.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "sweep/sweep_panel.h"
#include "test_main.h"

namespace {

constexpr int CHANNELS = 40;

void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const auto work_dir = rftest::startInFreshWorkDir(app);
    const int dwell_ms = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
    if (dwell_ms < SweepPlan::DWELL_MIN_MS || dwell_ms > SweepPlan::DWELL_MAX_MS || runs < 1) {
        print(QStringLiteral("usage: sweep_bench [dwell ms %1..%2] [runs >= 1]")
                  .arg(SweepPlan::DWELL_MIN_MS)
                  .arg(SweepPlan::DWELL_MAX_MS));
        return 2;
    }

    gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 0);
    PageFixture fx;
    fx.configure({{FACE_I_BLUETOOTH_T_MODE, BluetoothRfTest::BLUETOOTH_RX_MODE}});
    fx.plug("/dev/hidraw-bench")->setLossRate(0.05, 1000, 1);
    fx.page->usb_setting_ctrl->findUsbDeviceView();
    QTest::mouseClick(fx.page->usbOpenCtrlBt, Qt::LeftButton);
    if (!fx.page->usb_setting_ctrl->isOpen()) {
        print(QStringLiteral("the simulated adapter did not open"));
        return 1;
    }
    SweepPanel& panel = *fx.page->bluetooth_rf_panel->sweepPanel();
    panel.setChecked(true);
    panel.fromBox()->setCurrentIndex(0);
    panel.toBox()->setCurrentIndex(CHANNELS - 1);
    panel.stepBox()->setValue(1);
    panel.dwellBox()->setValue(dwell_ms);

    const double dwell_sum_ms = double(CHANNELS) * dwell_ms;
    print(QStringLiteral("Bluetooth RX sweep, %1 channels, dwell %2 ms (sum of dwells %3 ms)")
              .arg(CHANNELS)
              .arg(dwell_ms)
              .arg(dwell_sum_ms));
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        QSignalSpy records(fx.page, &RfTestDlg::run_recorded);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(fx.page->bluetoothStartBt, Qt::LeftButton);
        while (records.isEmpty() && timer.elapsed() < dwell_sum_ms * 3 + 60000) {
            QTest::qWait(5);
        }
        const qint64 elapsed = timer.elapsed();
        const TestResult result =
            records.isEmpty() ? TestResult() : records.first().first().value<TestResult>();
        if (result.channels.size() != CHANNELS) {
            print(QStringLiteral("run %1: %2 channels recorded, expected %3")
                      .arg(run + 1)
                      .arg(result.channels.size())
                      .arg(CHANNELS));
            ok = false;
            continue;
        }
        print(QStringLiteral("run %1: %2 ms, ratio %3, %4 ms per channel beyond its dwell")
                  .arg(run + 1)
                  .arg(elapsed)
                  .arg(elapsed / dwell_sum_ms, 0, 'f', 3)
                  .arg((elapsed - dwell_sum_ms) / CHANNELS, 0, 'f', 1));
        QTest::qWait(200);
        // The log itself, so runs of different builds can be compared line for line.
        const QRegularExpression stamp(QStringLiteral(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\])"));
        const QString info = fx.page->rfTestLogPTE->toPlainText();
        const QString tran = fx.page->rfTranLogPTE->toPlainText();
        print(
            QStringLiteral("run %1: log %2 information entries, %3 communication entries, text without time "
                           "stamps %4")
                .arg(run + 1)
                .arg(fx.page->rfTestLogPTE->blockCount())
                .arg(fx.page->rfTranLogPTE->blockCount())
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(
                        (QString(info).remove(stamp) + QLatin1Char('\f') + QString(tran).remove(stamp))
                            .toUtf8(),
                        QCryptographicHash::Sha256)
                        .toHex()
                        .left(16))));
    }
    return ok ? 0 : 1;
}
