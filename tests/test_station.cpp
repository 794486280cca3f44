// A station tests many units at once: slots follow the places adapters are plugged into, a shared
// resource serves one slot at a time, a fault on one slot changes nothing of the others, and a
// stop of all leaves every radio idle.

#include <QSignalSpy>
#include <QTimer>
#include <variant>

#include "config/config.h"
#include "headless/test_plan.h"
#include "language/languge.h"
#include "radio_wire.h"
#include "station/station.h"
#include "test_main.h"
#include "text/natural_order.h"

namespace {

constexpr int RUN_TIMEOUT_MS = 60000;

// A plan the parser refuses is a mistake in the test itself, so qFatal() ends the whole run
// instead of failing one check.
TestPlan planOf(const QByteArray& json) {
    auto parsed = parseTestPlan(json, PlanDefaults());
    if (const PlanError* error = std::get_if<PlanError>(&parsed)) {
        qFatal("%s", qPrintable(error->text(QStringLiteral("plan.json"))));
    }
    return std::get<TestPlan>(parsed);
}

Station::Setup setupOf(const QByteArray& plan_json, bool automatic_slots = true) {
    Station::Setup setup;
    setup.plan = planOf(plan_json);
    setup.options.adapter = AdapterChoice{0x046D, 0xC077, QStringLiteral("&MI_02"), QByteArray()};
    setup.options.station = QStringLiteral("station-test");
    setup.layout.automatic = automatic_slots;
    return setup;
}

// Fixed figures, so two runs of one unit give the same record.
void steadyUnit(sim::Adapter& adapter, int) {
    adapter.setLeRxCount(950);
    adapter.setRf24gRxCount(990);
    adapter.setRssi(0x3F10);
}

// What a record says of a unit, without its id and times.
QString recordText(const TestResult& r) {
    QStringList parameters;
    for (const auto& [name, value] : r.parameters) {
        parameters << name + '=' + value;
    }
    return QStringList{r.slot,
                       r.mac,
                       r.mode,
                       verdictName(r.verdict),
                       r.reason,
                       QString::number(r.received.value_or(-1)),
                       QString::number(r.expected.value_or(-1)),
                       QString::number(r.rssi_dbm.value_or(0)),
                       parameters.join(',')}
        .join('|');
}

}  // namespace

// All tests share one simulated bench, and each builds its own Station. A test plugs or unplugs
// adapters on the bench; the station notices them while the QTRY macros run the event loop, then
// reports through its signals. A status read straight after plugging may therefore still be the
// old one. Tests that need units to run call setAllAutomatic(true) before begin().
class StationTest : public QObject {
    Q_OBJECT

    // Runs `plan` on a fresh row of `count` slots in automatic mode until every unit was tested;
    // `fault` is switched on the adapter of `faulty_slot` (-1: none). The records by slot.
    QMap<QString, QStringList> runRow(const QByteArray& plan, int count, int faulty_slot,
                                      const std::function<void(sim::Adapter&)>& fault) {
        // Declared before the station so that it outlives it: the lambda below writes into this
        // map through a reference. Each finished step adds one text, so a slot's list has its
        // steps in the order they finished.
        QMap<QString, QStringList> records;
        Station station(setupOf(plan));
        connect(&station, &Station::stepFinished, this,
                [&](int, const StepOutcome& done) { records[done.result.slot] << recordText(done.result); });
        QSignalSpy units(&station, &Station::unitFinished);
        station.setAllAutomatic(true);
        station.begin();
        sim::Bench::instance().plugRow(count, [&](sim::Adapter& adapter, int slot) {
            steadyUnit(adapter, slot);
            // Slots count from 0 here, so 0 is "Slot 1" in the records. With -1 nothing matches
            // and `fault` is not called; it may then be empty, and calling an empty std::function
            // throws.
            if (slot == faulty_slot) {
                fault(adapter);
            }
        });
        // On failure the macro does a bare `return`, which a function returning a value cannot
        // contain, so a void lambda holds it. After a timeout the failure is noted and the records
        // gathered so far are still returned.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(units.size(), count, RUN_TIMEOUT_MS); }();
        return records;
    }

private slots:
    void initTestCase() { gol.language->setModel(LGM_EN); }

    void init() {
        FaceConfig::resetToDefaults();
        sim::Bench::instance().unplugAll();
    }

    // Runs after failed tests too. A misuse counted by the bench fails a test even when all its
    // own checks passed.
    void cleanup() {
        sim::Bench::instance().unplugAll();
        QCOMPARE(sim::Bench::instance().misuseCount(), 0);
    }

    void slotsFollowThePlaces() {
        sim::Bench& bench = sim::Bench::instance();
        Station station(setupOf(R"({"steps": [{"mode": "bt_carrier", "duration_ms": 50}]})"));
        station.begin();
        const auto row = bench.plugRow(2);
        QTRY_COMPARE(station.slotCount(), 2);
        QTRY_VERIFY(station.status(0).present && station.status(1).present);
        QCOMPARE(station.status(0).port, QStringLiteral("1-1.1"));
        QCOMPARE(station.status(0).name, QStringLiteral("Slot 1"));
        // Kept to compare after the replug: a new path in the same slot shows that the place, not
        // the device, identifies the slot.
        const QByteArray first_device = station.status(0).device;

        // Replugged into the same place: the same slot, though the device path is new.
        bench.unplug(row[0]->info().path);
        // Without this wait the next check for `present` could pass on the old adapter, before the
        // station has noticed that it left.
        QTRY_VERIFY(!station.status(0).present);
        sim::AdapterInfo same_place;
        same_place.port_path = "1-1.1";
        bench.plug(same_place);
        QTRY_VERIFY(station.status(0).present);
        QVERIFY(station.status(0).device != first_device);
        QCOMPARE(station.slotCount(), 2);

        // Into another place: another slot; the first keeps its place.
        bench.unplug(bench.find(station.status(0).device.toStdString())->info().path);
        sim::AdapterInfo other_place;
        other_place.port_path = "1-1.3";
        bench.plug(other_place);
        QTRY_COMPARE(station.slotCount(), 3);
        QTRY_VERIFY(station.status(2).present);
        QVERIFY(!station.status(0).present);
        QCOMPARE(station.status(2).port, QStringLiteral("1-1.3"));
    }

    // Places and slots are listed as a person counts them.
    void naturalOrder_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        // Runs of digits compare as numbers: 9 comes before 10, though as plain text "1-1.10"
        // would sort first. Text ahead of the digits still decides, so "A 10" precedes "B 2".
        QTest::newRow("numbers by value") << "1-1.9" << "1-1.10" << true;
        QTest::newRow("not the other way") << "Slot 10" << "Slot 2" << false;
        QTest::newRow("leading zeros") << "Slot 02" << "Slot 10" << true;
        QTest::newRow("equal") << "Slot 3" << "Slot 3" << false;
        QTest::newRow("prefix first") << "Slot" << "Slot 1" << true;
        QTest::newRow("text decides") << "A 10" << "B 2" << true;
        QTest::newRow("empty first") << "" << "Slot 1" << true;
    }

    void naturalOrder() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(naturalLess(a, b), less);
    }

    void learnedSlotsTakeThePlugOrderAndNoOtherPlace() {
        sim::Bench& bench = sim::Bench::instance();
        bench.plugRow(1);  // plugged before learning: counts only once replugged
        Station station(setupOf(R"({"steps": [{"mode": "bt_carrier", "duration_ms": 50}]})", false));
        station.begin();
        // The adapter already plugged in has to be noticed before learning begins, or it could
        // count as a new arrival.
        QTRY_COMPARE(station.adaptersSeen(), 1);
        QVERIFY(station.beginLearning());
        // 2-4 is plugged before 2-1, so an order sorted by name would fail. Waiting until each
        // place is the last one learned keeps the two arrivals apart; slotCount() is tested first
        // because constLast() needs a list that is not empty.
        for (const char* port : {"2-4", "2-1"}) {
            sim::AdapterInfo info;
            info.port_path = port;
            bench.plug(info);
            QTRY_VERIFY(station.slotCount() > 0 &&
                        station.layout().places.constLast().port == QLatin1String(port));
        }
        station.endLearning();
        QCOMPARE(station.slotCount(), 2);
        sim::AdapterInfo elsewhere;
        elsewhere.port_path = "3-1";
        bench.plug(elsewhere);
        // A place not learned is no slot while the station does not make slots by itself.
        QTRY_COMPARE(station.adaptersSeen(), 4);
        // The four adapters seen are the early one, the two learned and this one. Waiting for that
        // number first means the slot count is read after the station has noticed the last one.
        QCOMPARE(station.slotCount(), 2);
        QCOMPARE(station.layout().indexOfPort(QStringLiteral("1-1.1")), -1);
    }

    void aSharedResourceServesOneSlotAtATime() {
        sim::Bench& bench = sim::Bench::instance();
        // Every slot receives from the one reference transmitter, in turn; the counted burst needs
        // none and runs everywhere at once.
        const QByteArray plan = R"({"steps": [
            {"mode": "bt_tx", "params": {"packets": 200}},
            {"mode": "bt_rx", "duration_ms": 300, "uses": "reference_tx"}]})";
        Station station(setupOf(plan));
        QStringList waited;
        // The highest number of adapters found receiving at once, sampled every 1 ms while a
        // receive lasts 300 ms. Exactly 1 is expected: 2 would be an overlap, 0 would mean that no
        // receive was seen.
        int most_receiving = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            int receiving = 0;
            for (const auto& adapter : bench.adapters()) {
                receiving += adapter->radioState() == sim::RadioState::LeRx ? 1 : 0;
            }
            most_receiving = std::max(most_receiving, receiving);
        });
        connect(&station, &Station::slotChanged, this, [&](int slot) {
            if (station.status(slot).activity == SlotStatus::Activity::Waiting) {
                QVERIFY(station.status(slot).resource == QLatin1String("reference_tx"));
                waited << station.status(slot).name;
            }
        });
        QSignalSpy units(&station, &Station::unitFinished);
        watch.start(1);
        station.setAllAutomatic(true);
        station.begin();
        bench.plugRow(4, steadyUnit);
        QTRY_COMPARE_WITH_TIMEOUT(units.size(), 4, RUN_TIMEOUT_MS);
        QCOMPARE(most_receiving, 1);
        // Slots that merely happened to run one after another would also give 1 above, so at least
        // one must have been kept waiting.
        QVERIFY2(waited.size() >= 1, "no slot ever waited for the reference");
        for (const QList<QVariant>& unit : units) {
            QCOMPARE(unit.at(2).toInt(), RUN_PASSED);
        }
    }

    void resourceTurnsGoInTheOrderAsked() {
        // ask() gives a ticket, and the oldest ticket still queued holds the resource. With second
        // gone before first leaves, the turn passes straight to third.
        ResourceQueue queue;
        const QString name = QStringLiteral("reference_tx");
        const auto first = queue.ask(name);
        const auto second = queue.ask(name);
        const auto third = queue.ask(name);
        QVERIFY(queue.holds(name, first));
        QVERIFY(!queue.holds(name, second) && !queue.holds(name, third));
        // One that gives up waiting loses its place, and keeps nobody waiting.
        queue.leave(name, second);
        queue.leave(name, first);
        QVERIFY(queue.holds(name, third));
        QVERIFY(queue.holds(QStringLiteral("other"), queue.ask(QStringLiteral("other"))));
        queue.leave(name, third);
        QCOMPARE(queue.queued(name), 0);
    }

    void aFaultOnOneSlotChangesNoOtherRecord_data() {
        // The number is the position in the list of faults in the test below, so both must keep
        // the same order.
        QTest::addColumn<int>("fault");
        QTest::newRow("unplugged mid-test") << 0;
        QTest::newRow("no reply") << 1;
        QTest::newRow("garbage") << 2;
        QTest::newRow("slow replies") << 3;
        QTest::newRow("writes fail") << 4;
    }

    void aFaultOnOneSlotChangesNoOtherRecord() {
        QFETCH(int, fault);
        // The middle step needs the shared transmitter, so a faulty slot that never let go of it
        // would hold up the others, and runRow() would time out waiting for all three units.
        const QByteArray plan = R"({"steps": [
            {"mode": "bt_tx", "params": {"packets": 100}},
            {"mode": "bt_rx", "duration_ms": 300, "uses": "reference_tx"},
            {"mode": "24g_rx", "params": {"wait_s": 1}}]})";
        const auto faults = std::vector<std::function<void(sim::Adapter&)>>{
            [](sim::Adapter& a) { a.unplugAfterWrites(8); }, [](sim::Adapter& a) { a.setNoReply(true); },
            [](sim::Adapter& a) { a.setGarbage(true); }, [](sim::Adapter& a) { a.setReplyDelayMs(90); },
            [](sim::Adapter& a) { a.setWriteFails(true); }};
        const auto clean = runRow(plan, 3, -1, {});
        sim::Bench::instance().unplugAll();
        const auto faulty = runRow(plan, 3, 0, faults[size_t(fault)]);
        // One record per step makes three. Without this check two empty lists would compare as
        // equal below and prove nothing.
        QCOMPARE(clean.value(QStringLiteral("Slot 2")).size(), 3);
        for (const QString& slot : {QStringLiteral("Slot 2"), QStringLiteral("Slot 3")}) {
            QCOMPARE(faulty.value(slot), clean.value(slot));
        }
        // The faulty slot itself has to differ, which shows that the fault took effect.
        QVERIFY(faulty.value(QStringLiteral("Slot 1")) != clean.value(QStringLiteral("Slot 1")));
    }

    void stopAllLeavesEveryRadioIdle_data() {
        QTest::addColumn<QByteArray>("plan");
        // Neither step names a shared resource, so all four slots can transmit together; in the
        // second row one receives while three wait. The 60 s durations keep units from finishing
        // by themselves before the stop.
        QTest::newRow("every slot on air")
            << QByteArray(R"({"steps": [{"mode": "bt_carrier", "duration_ms": 60000},
                                                                      {"mode": "24g_carrier"}]})");
        QTest::newRow("one on air, the others waiting") << QByteArray(
            R"({"steps": [{"mode": "24g_rx", "params": {"wait_s": 60}, "uses": "reference_tx"}]})");
    }

    void stopAllLeavesEveryRadioIdle() {
        QFETCH(QByteArray, plan);
        sim::Bench& bench = sim::Bench::instance();
        Station station(setupOf(plan));
        QSignalSpy units(&station, &Station::unitFinished);
        station.setAllAutomatic(true);
        station.begin();
        const auto row = bench.plugRow(4, steadyUnit);
        // The stop has to arrive in the middle of a test. One radio on air is enough, since the
        // second row never has more.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(row.begin(), row.end(), [](const auto& a) { return radio_wire::onAirFor(*a, 1); }),
            RUN_TIMEOUT_MS);
        station.requestStopAll();
        QTRY_COMPARE_WITH_TIMEOUT(units.size(), 4, RUN_TIMEOUT_MS);
        QVERIFY(!station.busy());
        for (const auto& adapter : row) {
            QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
            // A slot stopped while waiting may never have started a test and so owes no closing
            // request. For the others, the last request sent must be the one that ends the test.
            if (adapter->testsStarted() > 0) {
                QVERIFY2(radio_wire::endsTheTest(adapter->requests().back()),
                         qPrintable(radio_wire::lastRequests(*adapter)));
            }
        }
        for (const QList<QVariant>& unit : units) {
            QCOMPARE(unit.at(2).toInt(), RUN_ERROR);
        }
        // Nothing starts after a stop of all, not even a unit plugged now.
        bench.plug();
        // The new adapter must first be seen and get its slot. Only then do an idle slot and a
        // count still at 4 show that nothing was started for it.
        QTRY_COMPARE(station.adaptersSeen(), 5);
        QCOMPARE(station.slotCount(), 5);
        QCOMPARE(station.status(4).activity, SlotStatus::Activity::Idle);
        QCOMPARE(units.size(), 4);
    }
};

RFTOOL_TEST_MAIN(StationTest)
#include "test_station.moc"
