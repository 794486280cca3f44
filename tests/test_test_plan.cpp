/*
 * Checks parseTestPlan(), which takes a plan as JSON bytes plus PlanDefaults and yields either a
 * TestPlan or a PlanError. The refusal rows pin the line, field path and message of an error; the
 * other tests go through parsed() and compare the resulting steps with expected values built by
 * hand from the same defaults. differences() and sameLimits() do those comparisons. The tests
 * share no state, so they may run in any order, but the expected values lean on what
 * testDefaults() sets.
 */
#include "headless/test_plan.h"
#include "test_main.h"

namespace {

// Defaults unlike the settings store's, so a step visibly starts from the ones it was given.
PlanDefaults testDefaults() {
    PlanDefaults defaults;
    defaults.bluetooth.rf_mode = BluetoothParams::CARRIER_MODE;
    // Zero keeps a bt_tx step without params open-ended, so stepStartsFromTheDefaults() can expect
    // the default duration for it. A packet count here would make the step end by itself.
    defaults.bluetooth.tx_pk_num = 0;
    defaults.bluetooth.tx_channel = 11;
    defaults.bluetooth.rx_channel = 7;
    defaults.bluetooth.rx_rssi = 1;
    defaults.rf24g.rf_mode = Rf24gParams::RX_MODE;
    defaults.rf24g.tx_channel = 21;
    defaults.rf24g.hop_pow = 2;
    defaults.rf24g.rx_count = 500;
    defaults.limits.rssi_min_dbm = -90;
    return defaults;
}

// A refused plan is logged and comes back as an empty TestPlan. Callers therefore compare
// steps.size() before they index steps: QCOMPARE leaves the test on a mismatch, so steps[0] of an
// empty plan is not reached.
TestPlan parsed(const QByteArray& json, const PlanDefaults& defaults = testDefaults()) {
    const auto result = parseTestPlan(json, defaults);
    if (const auto* error = std::get_if<PlanError>(&result)) {
        qWarning().noquote() << error->text(QStringLiteral("plan.json"));
        return {};
    }
    return std::get<TestPlan>(result);
}

// The fields of `Params` in which `a` and `b` differ ("rf_mode" included).
template <typename Params>
QStringList differences(const Params& a, const Params& b, const QVector<ParamField<Params>>& fields) {
    // Only rf_mode and the members listed in `fields` take part, so a parameter absent from that
    // table goes uncompared. Callers expect an empty list.
    QStringList names;
    if (a.rf_mode != b.rf_mode) {
        names << QStringLiteral("rf_mode");
    }
    // The member pointer in each table entry picks the value to compare. The mode goes into the
    // reported name because several modes use the same field name, such as "channel".
    for (const ParamField<Params>& field : fields) {
        if (a.*field.member != b.*field.member) {
            names << QStringLiteral("%1/%2").arg(field.mode).arg(QLatin1String(field.name));
        }
    }
    return names;
}

// Compares the limits one by one, so a limit added to ProductionLimits has to be added here too.
// Exact comparison suits the percentages used, since 12.5 and 99.5 have exact binary forms.
bool sameLimits(const ProductionLimits& a, const ProductionLimits& b) {
    return a.bt_rx_per_max_percent == b.bt_rx_per_max_percent && a.rssi_min_dbm == b.rssi_min_dbm &&
           a.rssi_max_dbm == b.rssi_max_dbm && a.rf24g_rx_min_percent == b.rf24g_rx_min_percent;
}

}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and QFETCH reads the
// columns by name. Column names and types must therefore agree between the two.
class TestTestPlan : public QObject {
    Q_OBJECT

private slots:
    // Each row holds a plan, the line of the fault, the path of the field and a part of the
    // message. Lines count from 1, while step indexes in the path count from 0, so "steps[1]" is
    // the second step. The path is empty when the fault belongs to no field.
    void refusedPlan_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");

        QTest::newRow("syntax error") << QByteArray(R"({
  "steps": [
    {"mode": "bt_tx"}
    {"mode": "bt_rx"}
  ]
})") << 4 << ""
                                      << "not valid JSON: ";
        QTest::newRow("empty file") << QByteArray(" \n\t\n") << 1 << ""
                                    << "the plan is empty";
        QTest::newRow("root is an array") << QByteArray("\n[\n  {\"mode\": \"bt_tx\"}\n]\n") << 2 << ""
                                          << "must be a JSON object with a \"steps\" array, not an array";
        // A field that is absent has no line of its own; the error takes the line where the
        // enclosing object opens, here 2.
        QTest::newRow("steps missing") << QByteArray("\n{\n  \"limits\": {}\n}") << 2 << "steps"
                                       << "missing";
        QTest::newRow("steps empty") << QByteArray("{\n\n  \"steps\": [\n  ]\n}") << 3 << "steps"
                                     << "must hold at least one step";
        QTest::newRow("unknown root field")
            << QByteArray("{\n  \"steps\": [{\"mode\": \"bt_rx\"}],\n  \"step\": 1\n}") << 3 << "step"
            << "unknown field \"step\" (accepted: limits, steps)";
        QTest::newRow("step not an object")
            << QByteArray("{\"steps\": [\n  {\"mode\": \"bt_rx\"},\n  \"bt_tx\"\n]}") << 3 << "steps[1]"
            << "must be an object, not a string";
        QTest::newRow("mode missing") << QByteArray(R"({"steps": [
  {"mode": "bt_rx"},
  {
    "name": "no mode"
  }
]})") << 3 << "steps[1].mode"
                                      << "missing";
        QTest::newRow("unknown mode") << QByteArray(R"({"steps": [
  {"mode": "bt_rx"},
  {"name": "a",
   "mode": "bt_xx"}
]})") << 4 << "steps[1].mode"
                                      << "unknown mode \"bt_xx\" (accepted: bt_tx, bt_rx, bt_carrier, "
                                         "24g_carrier, 24g_hop, 24g_tx, 24g_rx)";
        QTest::newRow("unknown step field") << QByteArray(R"({"steps": [
  {"mode": "bt_carrier",
   "duration": 5}
]})") << 3 << "steps[0].duration"
                                            << "unknown field \"duration\" (accepted: name, mode, params, "
                                               "duration_ms, sweep, limits, uses)";
        QTest::newRow("param of another mode")
            << QByteArray(R"({"steps": [
  {"mode": "bt_rx", "params": {
     "channel": 3,
     "power": 2}}
]})") << 4 << "steps[0].params.power"
            << "unknown field \"power\" for mode bt_rx (accepted: channel, "
               "phy, modulation, read_rssi, quiet_log, expected_packets)";
        // moc misreads escapes inside raw string literals, so the plans that hold some are plain ones.
        // A name with escaped quotes and brackets before the fault, a key written with an escape and
        // its value on the next line.
        QTest::newRow("param out of range")
            << QByteArray(
                   "{\"steps\": [\n"
                   "  {\"mode\": \"bt_rx\", \"name\": \"say \\\"{[\\\" \\\\\",\n"
                   "   \"params\": {\"read_rssi\": true}},\n"
                   "  {\"mode\": \"bt_rx\", \"params\": {\n"
                   "     \"chan\\u006eel\":\n"
                   "        40}}\n"
                   "]}")
            << 5 << "steps[1].params.channel"
            << "40 is out of range 0..39";
        QTest::newRow("unknown param after nested arrays")
            << QByteArray(
                   "{\"steps\": [\n"
                   "  {\"mode\": \"bt_rx\", \"params\": {\"zz\": [\"a\\\"],\",\n"
                   "       [1, {\"x\": \"\\\\\"}, \"]\"],\n"
                   "       2],\n"
                   "     \"also\": 1}}\n"
                   "]}")
            << 5 << "steps[0].params.also"
            << "unknown field \"also\" for mode bt_rx";
        // A fraction is refused rather than rounded to 2 or 3 packets.
        QTest::newRow("fractional number") << QByteArray(R"({"steps": [
  {"mode": "24g_tx",
   "params": {"packets": 2.5}}
]})") << 3 << "steps[0].params.packets"
                                           << "must be a whole number, not 2.5";
        // A quoted number is not converted. The message carries the range of the 2.4G channel,
        // 0..78, where a Bluetooth channel would have 0..39.
        QTest::newRow("string for a number") << QByteArray(R"({"steps": [
  {"mode": "24g_carrier",
   "params": {"channel": "3"}}
]})") << 3 << "steps[0].params.channel"
                                             << "must be a whole number in 0..78, not a string";
        // true and false are values for switches such as read_rssi; a count does not take true as
        // 1.
        QTest::newRow("bool for a wide field") << QByteArray(R"({"steps": [
  {"mode": "bt_tx",
   "params": {"packets": true}}
]})") << 3 << "steps[0].params.packets"
                                               << "must be a whole number in 0..65535, not true/false";
        QTest::newRow("params not an object") << QByteArray(
                                                     "{\"steps\": [\n  {\"mode\": \"bt_tx\",\n   "
                                                     "\"params\": [1]}\n]}")
                                              << 3 << "steps[0].params"
                                              << "must be an object, not an array";
        // 100 packets give the transmission its own end, so a duration would contradict it. With
        // "packets": 0 a duration is accepted, as valuesReachTheirModesFields() shows.
        QTest::newRow("duration of a counted transmission") << QByteArray(R"({"steps": [
  {"mode": "bt_tx", "params": {"packets": 100},
   "duration_ms": 2000}
]})") << 3 << "steps[0].duration_ms"
                                                            << "the test ends by itself (a transmission of "
                                                               "100 packets)";
        QTest::newRow("duration of a 2.4G receive run") << QByteArray(R"({"steps": [
  {"mode": "24g_rx",
   "duration_ms": 2000}
]})") << 3 << "steps[0].duration_ms"
                                                        << "the test ends by itself (a 2.4G receive run)";
        // A bt_rx step without a sweep has a duration, so it is the sweep that rules it out here:
        // its channels and dwell set the length.
        QTest::newRow("duration of a sweep") << QByteArray(R"({"steps": [
  {"mode": "bt_rx", "sweep": {"from": 0, "to": 39},
   "duration_ms": 2000}
]})") << 3 << "steps[0].duration_ms"
                                             << "the test ends by itself (a channel sweep)";
        QTest::newRow("resource not a string") << QByteArray(R"({"steps": [
  {"mode": "bt_rx", "uses": 1}
]})") << 2 << "steps[0].uses"
                                               << "must be a string";
        // Resource names are limited to letters, digits and three punctuation characters, so the
        // space is refused. "reference_tx" passes in valuesReachTheirModesFields().
        QTest::newRow("resource with a space") << QByteArray(R"({"steps": [
  {"mode": "bt_rx", "uses": "reference tx"}
]})") << 2 << "steps[0].uses"
                                               << "letters, digits or _ . -";
        // In a parsed step a duration of 0 marks a test that ends by itself, so a plan may not ask
        // for it. The upper bound of 86400000 ms is 24 hours.
        QTest::newRow("duration zero") << QByteArray(R"({"steps": [
  {"mode": "24g_hop",
   "duration_ms": 0}
]})") << 3 << "steps[0].duration_ms"
                                       << "0 is out of range 1..86400000";
        QTest::newRow("sweep of a carrier") << QByteArray(R"({"steps": [
  {"mode": "bt_carrier",
   "sweep": {"from": 0, "to": 39}}
]})") << 3 << "steps[0].sweep"
                                            << "mode bt_carrier has no channel sweep (sweeping modes: "
                                               "bt_tx, bt_rx, 24g_tx, 24g_rx)";
        QTest::newRow("sweep beyond the Bluetooth band") << QByteArray(R"({"steps": [
  {"mode": "bt_tx", "sweep": {"from": 0,
                              "to": 40}}
]})") << 3 << "steps[0].sweep.to"
                                                         << "40 is out of range 0..39";
        // 79 is one past the 2.4G band. Running downwards is no fault in itself: sweepFilled() has
        // a sweep from 39 to 0 accepted.
        QTest::newRow("sweep beyond the 2.4G band") << QByteArray(R"({"steps": [
  {"mode": "24g_rx", "sweep": {"from": 79,
                               "to": 0}}
]})") << 2 << "steps[0].sweep.from"
                                                    << "79 is out of range 0..78";
        // A sweep needs its start spelled out; nothing is filled in for it. As with other absent
        // fields, the line is that of the enclosing object.
        QTest::newRow("sweep without its start") << QByteArray(R"({"steps": [
  {"mode": "24g_tx",
   "sweep": {"to": 5}}
]})") << 3 << "steps[0].sweep.from"
                                                 << "missing";
        // 99 is one below the shortest dwell. The longest, 600000, is accepted in sweepFilled().
        QTest::newRow("sweep dwell too short") << QByteArray(R"({"steps": [
  {"mode": "24g_tx",
   "sweep": {"from": 0, "to": 5, "dwell_ms": 99}}
]})") << 3 << "steps[0].sweep.dwell_ms"
                                               << "99 is out of range 100..600000";
        // Percentages may have fractions, as 12.5 in limitsMerge() does, so 100.5 fails on its
        // range and not on its form.
        QTest::newRow("limit out of range") << QByteArray(R"({
  "limits": {
    "per_max_percent": 100.5},
  "steps": [{"mode": "bt_rx"}]
})") << 3 << "limits.per_max_percent"
                                            << "100.5 is out of range 0..100";
        QTest::newRow("unknown limit")
            << QByteArray(R"({"steps": [
  {"mode": "bt_rx", "limits": {
     "per_max": 10}}
]})") << 3 << "steps[0].limits.per_max"
            << "unknown field \"per_max\" (accepted: per_max_percent, rssi_min_dbm, "
               "rssi_max_dbm, received_min_percent)";
        // The RSSI limits take whole dBm values, unlike the percentages beside them.
        QTest::newRow("rssi not whole") << QByteArray(R"({"limits": {"rssi_min_dbm": -80.5},
  "steps": [{"mode": "bt_rx"}]})") << 1 << "limits.rssi_min_dbm"
                                        << "must be a whole number, not -80.5";
        QTest::newRow("rssi min above max in the plan limits")
            << QByteArray(R"({"limits": {"rssi_max_dbm": -50,
            "rssi_min_dbm": -40},
  "steps": [{"mode": "bt_rx"}]})")
            << 2 << "limits.rssi_min_dbm"
            << "-40 is above rssi_max_dbm -50";
        // The step's maximum falls below the plan's minimum.
        QTest::newRow("rssi max below the plan's min") << QByteArray(R"({"limits": {"rssi_min_dbm": -40},
  "steps": [{"mode": "bt_rx"},
            {"mode": "bt_rx",
             "limits": {"rssi_max_dbm": -60}}]})") << 4 << "steps[1].limits.rssi_max_dbm"
                                                       << "-60 is below rssi_min_dbm -40";
        // QJsonDocument would keep one of the two without a word.
        QTest::newRow("field given twice") << QByteArray(R"({"steps": [
  {"mode": "bt_rx", "params": {"channel": 3,
                               "channel": 4}}
]})") << 3 << "steps[0].params.channel"
                                           << "given twice";
    }

    void refusedPlan() {
        QFETCH(QByteArray, plan);
        QFETCH(int, line);
        QFETCH(QString, field);
        QFETCH(QString, message);
        // Plain PlanDefaults stand in for testDefaults() here, so what a row expects has to follow
        // from its JSON and the built-in values.
        const auto result = parseTestPlan(plan, PlanDefaults());
        const auto* error = std::get_if<PlanError>(&result);
        // Leaves the test when the plan was accepted, before the null pointer is used below.
        QVERIFY(error != nullptr);
        QCOMPARE(error->line, line);
        QCOMPARE(error->field, field);
        // A row may give just a part of the message, such as the accepted characters of a resource
        // name. The full text is printed on a mismatch.
        QVERIFY2(error->message.contains(message), qPrintable(error->message));
    }

    void errorText() {
        QCOMPARE((PlanError{12, "steps[2].params.channel", "40 is out of range 0..39"}.text("plan.json")),
                 QStringLiteral("plan.json:12: steps[2].params.channel: 40 is out of range 0..39"));
        QCOMPARE((PlanError{4, "", "not valid JSON: x"}.text("p.json")),
                 QStringLiteral("p.json:4: not valid JSON: x"));
        QCOMPARE((PlanError{0, "", "cannot be read"}.text("p.json")),
                 QStringLiteral("p.json: cannot be read"));
    }

    // A step without params is the defaults with its mode set; the other band stays untouched.
    void stepStartsFromTheDefaults_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("rf_mode");
        QTest::addColumn<int>("duration_ms");
        // testDefaults() already holds the modes of bt_carrier and 24g_rx, so those rows check
        // that the mode stays, while the other rows check that it changes.
        QTest::newRow("bt_tx") << "bt_tx" << int(ChannelBand::Bluetooth) << BluetoothParams::TX_MODE
                               << PLAN_DEFAULT_DURATION_MS;
        QTest::newRow("bt_rx") << "bt_rx" << int(ChannelBand::Bluetooth) << BluetoothParams::RX_MODE
                               << PLAN_DEFAULT_DURATION_MS;
        QTest::newRow("bt_carrier") << "bt_carrier" << int(ChannelBand::Bluetooth)
                                    << BluetoothParams::CARRIER_MODE << PLAN_DEFAULT_DURATION_MS;
        QTest::newRow("24g_carrier") << "24g_carrier" << int(ChannelBand::Rf24g) << Rf24gParams::CARRIER_MODE
                                     << PLAN_DEFAULT_DURATION_MS;
        QTest::newRow("24g_hop") << "24g_hop" << int(ChannelBand::Rf24g) << Rf24gParams::HOP_MODE
                                 << PLAN_DEFAULT_DURATION_MS;
        QTest::newRow("24g_tx") << "24g_tx" << int(ChannelBand::Rf24g) << Rf24gParams::TX_MODE
                                << PLAN_DEFAULT_DURATION_MS;
        // A 2.4G receive run ends by itself, so its step has a duration of 0 where the rows above
        // have the default one.
        QTest::newRow("24g_rx") << "24g_rx" << int(ChannelBand::Rf24g) << Rf24gParams::RX_MODE << 0;
    }

    // Parses a step that holds nothing but its mode and compares both parameter sets, the limits,
    // the sweep and the duration with what the defaults lead to.
    void stepStartsFromTheDefaults() {
        QFETCH(QString, mode);
        QFETCH(int, band);
        QFETCH(int, rf_mode);
        QFETCH(int, duration_ms);
        const PlanDefaults defaults = testDefaults();
        const TestPlan plan = parsed(QStringLiteral(R"({"steps": [{"mode": "%1"}]})").arg(mode).toUtf8());
        QCOMPARE(plan.steps.size(), 1);
        const PlanStep& step = plan.steps[0];
        QCOMPARE(step.mode, mode);
        QCOMPARE(int(step.band), band);
        QCOMPARE(step.duration_ms, duration_ms);
        QVERIFY(!step.sweep.enabled);
        QVERIFY(sameLimits(step.limits, defaults.limits));
        // The expected values are the defaults with one change: the conditional below yields a
        // reference to the mode of the step's band, and the assignment goes there. For 24g_hop,
        // rf24g.rf_mode becomes HOP_MODE while bluetooth.rf_mode stays CARRIER_MODE.
        BluetoothParams bluetooth = defaults.bluetooth;
        Rf24gParams rf24g = defaults.rf24g;
        (band == int(ChannelBand::Bluetooth) ? bluetooth.rf_mode : rf24g.rf_mode) = rf_mode;
        QCOMPARE(differences(step.bluetooth, bluetooth, bluetoothParamFields()), QStringList());
        QCOMPARE(differences(step.rf24g, rf24g, rf24gParamFields()), QStringList());
    }

    // Names shared by several modes ("channel", "packets") reach the field of the step's mode.
    void valuesReachTheirModesFields() {
        const PlanDefaults defaults = testDefaults();
        // The channels 39 and 78 are the highest of their bands, and 65535 is the largest packet
        // count. The duration in the second step is allowed because "packets": 0 gives the
        // transmission no end of its own.
        const TestPlan plan = parsed(R"({"steps": [
            {"mode": "bt_rx", "params": {"channel": 39, "read_rssi": false, "quiet_log": true,
                                         "expected_packets": 1500}, "uses": "reference_tx"},
            {"mode": "24g_tx", "params": {"channel": 78, "packets": 0, "send_timeout_s": 10000},
             "duration_ms": 86400000},
            {"mode": "24g_tx", "params": {"packets": 65535}}]})");
        QCOMPARE(plan.steps.size(), 3);
        QCOMPARE(plan.steps[0].uses, QStringLiteral("reference_tx"));
        // A step that names no resource has an empty one.
        QCOMPARE(plan.steps[1].uses, QString());

        // The expected set starts from the defaults, so a value written to a field of another mode
        // shows up as a difference. read_rssi is given as false because the default of rx_rssi is
        // 1, and true would look the same as being ignored.
        BluetoothParams bluetooth = defaults.bluetooth;
        bluetooth.rf_mode = BluetoothParams::RX_MODE;
        bluetooth.rx_channel = 39;
        bluetooth.rx_rssi = 0;
        bluetooth.rx_only_view_read = 1;
        bluetooth.rx_expected = 1500;
        QCOMPARE(differences(plan.steps[0].bluetooth, bluetooth, bluetoothParamFields()), QStringList());
        // The unused band keeps its default mode as well, here RX_MODE, although the step is a
        // Bluetooth one.
        QCOMPARE(differences(plan.steps[0].rf24g, defaults.rf24g, rf24gParamFields()), QStringList());

        Rf24gParams rf24g = defaults.rf24g;
        rf24g.rf_mode = Rf24gParams::TX_MODE;
        rf24g.tx_channel = 78;
        rf24g.tx_count = 0;
        // send_timeout_s is stored as given, 10000, with no conversion of units.
        rf24g.tx_wait = 10000;
        QCOMPARE(differences(plan.steps[1].rf24g, rf24g, rf24gParamFields()), QStringList());
        QCOMPARE(differences(plan.steps[1].bluetooth, defaults.bluetooth, bluetoothParamFields()),
                 QStringList());
        // The upper bound itself is still accepted.
        QCOMPARE(plan.steps[1].duration_ms, PLAN_DURATION_MAX_MS);
        // A counted transmission ends by itself.
        QCOMPARE(plan.steps[2].rf24g.tx_count, 65535);
        QCOMPARE(plan.steps[2].duration_ms, 0);
    }

    // Limits come in three layers: the defaults, then the plan's "limits", then the step's. A
    // layer replaces just the values it names, and what one step sets does not reach another.
    void limitsMerge() {
        PlanDefaults defaults = testDefaults();
        // Neither the plan nor the first step names this limit, so 80 has to come through from the
        // defaults.
        defaults.limits.rf24g_rx_min_percent = 80;
        const TestPlan plan = parsed(R"({
            "limits": {"per_max_percent": 12.5, "rssi_min_dbm": -80},
            "steps": [
                {"mode": "bt_rx"},
                {"mode": "bt_rx", "limits": {"rssi_min_dbm": -127, "rssi_max_dbm": -127,
                                             "received_min_percent": 99.5}}]})",
                                     defaults);
        QCOMPARE(plan.steps.size(), 2);
        // The first step has no limits of its own: it gets 12.5 and -80 from the plan, where -80
        // replaces the -90 of testDefaults(), and the rest from the defaults.
        ProductionLimits first = defaults.limits;
        first.bt_rx_per_max_percent = 12.5;
        first.rssi_min_dbm = -80;
        QVERIFY(sameLimits(plan.steps[0].limits, first));
        // Built on the first step's values because per_max_percent, 12.5, is still inherited from
        // the plan. The minimum and maximum are both -127, which is accepted: only a minimum above
        // the maximum is a fault.
        ProductionLimits second = first;
        second.rssi_min_dbm = -127;
        second.rssi_max_dbm = -127;
        second.rf24g_rx_min_percent = 99.5;
        QVERIFY(sameLimits(plan.steps[1].limits, second));
    }

    void sweepFilled() {
        // "packets": 0 in the first step leaves the sweep as the sole reason for a duration of 0.
        // In the second, 2 + 40 = 42 and the next channel, 82, lies past 78, so the step size need
        // not divide the range.
        const TestPlan plan = parsed(R"({"steps": [
            {"mode": "bt_tx", "params": {"packets": 0}, "sweep": {"from": 39, "to": 0}},
            {"mode": "24g_rx", "sweep": {"from": 2, "to": 78, "step": 40, "dwell_ms": 600000}}]})");
        QCOMPARE(plan.steps.size(), 2);
        // The step size and dwell time are left at SweepPlan's own defaults, which the parsed
        // sweep must keep when the plan omits them.
        SweepPlan bluetooth;
        bluetooth.enabled = true;
        bluetooth.from = 39;
        bluetooth.to = 0;
        QCOMPARE(plan.steps[0].sweep, bluetooth);
        QCOMPARE(plan.steps[0].sweep.dwell_ms, 1000);
        // The sweep's dwell times the steps, so the step has no run length of its own.
        QCOMPARE(plan.steps[0].duration_ms, 0);
        // The values go in member order: enabled, from, to, step, dwell_ms.
        const SweepPlan rf24g{true, 2, 78, 40, 600000};
        QCOMPARE(plan.steps[1].sweep, rf24g);
    }

    void stepsKnowTheirLines() {
        const TestPlan plan = parsed(
            "{\n"
            "  \"steps\": [\n"
            "    {\"name\": \"first\", \"mode\": \"bt_carrier\"},\n"
            "\n"
            "    {\n"
            "      \"name\": \"say \\\"[{\\\" \\\\\",\n"
            "      \"mode\": \"24g_carrier\"},  {\"mode\": \"24g_hop\"}\n"
            "  ]}");
        QCOMPARE(plan.steps.size(), 3);
        QCOMPARE(plan.steps[0].line, 3);
        QCOMPARE(plan.steps[0].name, QStringLiteral("first"));
        QCOMPARE(plan.steps[1].line, 5);
        QCOMPARE(plan.steps[1].name, QStringLiteral("say \"[{\" \\"));
        QCOMPARE(plan.steps[2].line, 7);
        QVERIFY(plan.steps[2].name.isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included below it, where
// the full definition is known.
RFTOOL_TEST_MAIN(TestTestPlan)
#include "test_test_plan.moc"
