// Automatic-mode soak with production records on: simulated units are plugged one after another
// into the real page in automatic mode (2.4G carrier, the shortest test), each leaves one record,
// and the line's PostgreSQL server (a throw-away one, as in the tests) goes away for a tenth of
// the units in the middle of the run. At the end every record must be in the local file and on
// the server exactly once. Run by hand; about 1.2 s a unit, most of it the one-second wait of
// automatic mode before each test:
//   bin/records_soak [units, default 1000]
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>
#include <cstdio>

#include "config/config.h"
#include "event_loop_wait.h"
#include "gol/gol.h"
#include "page_fixture.h"
#include "postgres_server.h"
#include "records/production_settings.h"
#include "records/records_store.h"
#include "records/store_schema.h"
#include "rf_test/records_ctrl.h"
#include "test_main.h"

using records_schema::Connection;

namespace {

constexpr int UNIT_TIMEOUT_MS = 10000;
constexpr int DRAIN_TIMEOUT_MS = 120000;

void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// (rows, distinct ids) of a table.
std::pair<qint64, qint64> countRows(Connection& db, const QString& table) {
    QSqlQuery q(db.database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT id) FROM %1").arg(table)) || !q.next()) {
        return {-1, -1};
    }
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const auto work_dir = rftest::startInFreshWorkDir(app);
    const int units = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    if (units < 10) {
        print(QStringLiteral("usage: records_soak [units >= 10]"));
        return 2;
    }

    PostgresServer server;
    QString error;
    if (!server.start(&error)) {
        print(QStringLiteral("no PostgreSQL server: %1").arg(error));
        return 1;
    }
    ProductionSettings settings;
    settings.store.server =
        ServerOptions{true, server.host(), server.port(), server.database(), server.user()};
    settings.save(productionSettingsPath());

    gol.face_cfg->setIntCfg(FACE_I_DEV_MODE, 1);
    gol.face_cfg->setIntCfg(FACE_I_RF_24G_T_MODE, 0);
    PageFixture fx;
    QSignalSpy records(fx.page, &RfTestDlg::run_recorded);
    fx.page->autoOpenCBox->click();
    QTest::mouseClick(fx.page->rf24gStartBt, Qt::LeftButton);

    const int outage_from = units / 2;
    const int outage_to = outage_from + units / 10;
    QElapsedTimer run;
    run.start();
    for (int i = 0; i < units; ++i) {
        if (i == outage_from && !server.stop(&error)) {
            print(QStringLiteral("cannot stop the server: %1").arg(error));
        }
        if (i == outage_to && !server.start(&error)) {
            print(QStringLiteral("cannot start the server again: %1").arg(error));
        }
        sim::AdapterInfo info;
        info.path = "/dev/hidraw-soak";
        sim::Bench::instance().plug(info, [i](sim::Adapter& adapter) {
            adapter.setMac({0xA4, 0xC1, 0x38, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i)});
        });
        if (!waitFor([&] { return records.size() == i + 1; }, UNIT_TIMEOUT_MS)) {
            print(QStringLiteral("unit %1: no record").arg(i));
            return 1;
        }
        sim::Bench::instance().unplug(info.path);
        if (!waitFor([&] { return fx.page->status_state == RfTestDlg::STATUS_LOST; }, UNIT_TIMEOUT_MS)) {
            print(QStringLiteral("unit %1: unplug not seen").arg(i));
            return 1;
        }
        if ((i + 1) % 100 == 0) {
            print(QStringLiteral("%1 units, %2 s").arg(i + 1).arg(run.elapsed() / 1000));
        }
    }
    QTest::mouseClick(fx.page->rf24gStartBt, Qt::LeftButton);
    const double per_unit_ms = double(run.elapsed()) / units;

    RecordsStore& store = fx.page->records_ctrl->store();
    const bool drained = store.waitIdle(DRAIN_TIMEOUT_MS);
    Connection local;
    Connection remote;
    if (!local.openLocal(settings.store.sqlite_path, true, &error) ||
        !remote.openServer(server.host(), server.port(), server.database(), server.user(), 5, &error)) {
        print(error);
        return 1;
    }
    const auto [local_rows, local_ids] = countRows(local, QStringLiteral("records"));
    const auto [server_rows, server_ids] = countRows(remote, QStringLiteral("production_records"));
    print(QStringLiteral("units %1, records reported %2, %3 ms a unit; server down for units %4..%5")
              .arg(units)
              .arg(records.size())
              .arg(per_unit_ms, 0, 'f', 0)
              .arg(outage_from)
              .arg(outage_to - 1));
    print(QStringLiteral("local file: %1 rows, %2 distinct ids").arg(local_rows).arg(local_ids));
    print(QStringLiteral("server: %1 rows, %2 distinct ids (drained: %3)")
              .arg(server_rows)
              .arg(server_ids)
              .arg(drained ? "yes" : "no"));
    const bool exact =
        local_rows == units && local_ids == units && server_rows == units && server_ids == units;
    print(exact ? QStringLiteral("OK: every record once, none lost") : QStringLiteral("MISMATCH"));
    return exact ? 0 : 1;
}
