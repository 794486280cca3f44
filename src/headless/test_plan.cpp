/*
 * Turns a plan's JSON text into a checked TestPlan, or into the first fault with its line and
 * field. parseTestPlan lets QJsonDocument accept the text, then walks it a second time to index
 * lines and catch repeated keys, and only then reads its meaning. planOf and the functions it
 * calls descend through the document carrying a path such as steps[1].params.channel; a check that
 * fails throws that path as a Fault, which is caught at the top and looked up in the index. Limits
 * come in layers: the station's, then the plan's, then the step's.
 */
#include "headless/test_plan.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "records/test_result.h"

namespace {

// Joins with a dot: steps[0] and mode give steps[0].mode, while at the root, where the path is
// empty, the name stands alone. LineIndex and the checks both build member paths here, which is
// what lets a fault's path be found in the index.
QString member(const QString& path, const QString& name) {
    // An empty name still needs a place in the path: alone it would name the object itself.
    if (name.isEmpty()) {
        return path + QStringLiteral("[\"\"]");
    }
    return path.isEmpty() ? name : path + '.' + name;
}

// The line of every object member and array element by its JSON path ("steps[1].params.channel"),
// since QJsonDocument keeps no positions. It walks text that QJsonDocument has already accepted,
// so it only has to find where values begin and end.
class LineIndex {
public:
    // The whole walk happens here; lineOf and the duplicate accessors read only what it stored.
    // The root goes in under the empty path, so a lookup that climbs all the way up still finds a
    // line.
    explicit LineIndex(const QByteArray& text) : source(text) {
        skipSpace();
        record(QString(), current_line);
        value(QString());
    }

    // The line of `path`, else of the nearest member or element that holds it (a missing field
    // is reported where its object begins).
    int lineOf(QString path) const {
        for (;;) {
            const auto found = lines.constFind(path);
            if (found != lines.constEnd()) {
                return *found;
            }
            if (path.isEmpty()) {
                return 1;
            }
            // Cuts off the last member or index: steps[1].params.channel becomes steps[1].params,
            // then steps[1], then steps. With neither separator left both searches give -1, and
            // the 0 leaves the empty path, so the loop ends.
            path.truncate(std::max(0, std::max(path.lastIndexOf('.'), path.lastIndexOf('['))));
        }
    }

    // A member given twice in one object: QJsonDocument would silently keep only one of them.
    const QString& duplicate() const { return duplicate_path; }
    int duplicateLine() const { return duplicate_at; }

private:
    char peek() const { return pos < source.size() ? source[pos] : '\0'; }

    // The one place that moves pos, so no line break is passed without being counted.
    void advance() {
        if (pos < source.size()) {
            current_line += source[pos] == '\n' ? 1 : 0;
            ++pos;
        }
    }

    void skipSpace() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') {
            advance();
        }
    }

    void skipString() {
        advance();
        while (pos < source.size() && peek() != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. The hex digits of a Unicode escape then pass as plain characters.
            if (peek() == '\\') {
                advance();
            }
            advance();
        }
        advance();
    }

    void record(const QString& path, int line) { lines.insert(path, line); }

    // The value at the current position, with its members or elements.
    void value(const QString& path) {
        const char first = peek();
        if (first == '"') {
            skipString();
        } else if (first != '{' && first != '[') {
            while (pos < source.size() && !QByteArrayLiteral(",]} \t\r\n").contains(peek())) {
                advance();
            }
        } else {
            advance();
            skipSpace();
            // Keys are compared within their object, as decoded: paths of different members can
            // coincide ("a.b" beside "a": {"b": ...}) without either being given twice.
            QSet<QString> keys;
            for (int index = 0; pos < source.size() && peek() != '}' && peek() != ']'; ++index) {
                QString child = path + QStringLiteral("[%1]").arg(index);
                // Taken before the key is skipped, so a member is reported on the line of its key
                // even when its value starts further down.
                const int line = current_line;
                if (first == '{') {
                    const int start = pos;
                    skipString();
                    // The key as QJsonDocument decodes it, escapes included.
                    const QByteArray quoted = "[" + source.mid(start, pos - start) + "]";
                    // A JSON document here is an object or an array, not a bare string, hence the
                    // one-element array around the key. Comparing decoded keys also catches a
                    // repeat that is spelled with escapes.
                    const QString key = QJsonDocument::fromJson(quoted).array().at(0).toString();
                    child = member(path, key);
                    // Only the first repeat is kept, with the line of its second occurrence. An
                    // empty duplicate_path can mean "none so far" because member never gives an
                    // empty path.
                    if (keys.contains(key) && duplicate_path.isEmpty()) {
                        duplicate_path = child;
                        duplicate_at = line;
                    }
                    keys.insert(key);
                    skipSpace();
                    advance();  // ':'
                    skipSpace();
                }
                record(child, line);
                value(child);
                skipSpace();
                if (peek() == ',') {
                    advance();
                    skipSpace();
                }
            }
            advance();
        }
    }

    // A reference, not a copy: the text has to live until the walk ends, which is within the
    // constructor.
    const QByteArray& source;
    int pos = 0;
    int current_line = 1;
    QHash<QString, int> lines;
    QString duplicate_path;
    int duplicate_at = 0;
};

// The first fault found; parseTestPlan turns it into a PlanError with its line.
struct Fault {
    QString field;
    QString message;
};

// Throwing leaves all the nested readers at once, so none of them has to pass an error up or go on
// with a half-read step. Being noreturn, it can stand at the end of modeAt in place of a return.
[[noreturn]] void fail(const QString& field, const QString& message) {
    throw Fault{field, message};
}

// Fifteen significant digits show a decimal as it was typed (0.1, without the binary remainder)
// and keep whole numbers such as 3600000 out of exponent form.
QString numberText(double value) {
    return QString::number(value, 'g', 15);
}

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return QStringLiteral("true/false");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        default:
            return QStringLiteral("null");
    }
}

QJsonObject objectAt(const QJsonValue& value, const QString& path) {
    if (!value.isObject()) {
        fail(path, QStringLiteral("must be an object, not %1").arg(typeName(value)));
    }
    return value.toObject();
}

// `context` names what the accepted names belong to: ` for mode bt_rx`.
void checkFields(const QJsonObject& object, const QString& path, const QStringList& accepted,
                 const QString& context = QString()) {
    // QJsonObject goes through its keys in sorted order, so of several unknown fields the first by
    // name is reported, which need not be the first in the text.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!accepted.contains(it.key())) {
            fail(member(path, it.key()), QStringLiteral("unknown field \"%1\"%2 (accepted: %3)")
                                             .arg(it.key(), context, accepted.join(QStringLiteral(", "))));
        }
    }
}

double numberIn(const QJsonValue& value, const QString& path, double min, double max, bool whole) {
    // A switch (0..1) may also be written as true/false.
    const bool takes_bool = whole && min == 0 && max == 1;
    if (takes_bool && value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (!value.isDouble()) {
        fail(path, QStringLiteral("must be a %1 in %2..%3%4, not %5")
                       .arg(whole ? QStringLiteral("whole number") : QStringLiteral("number"),
                            numberText(min), numberText(max),
                            takes_bool ? QStringLiteral(" or true/false") : QString(), typeName(value)));
    }
    const double number = value.toDouble();
    // What counts is the value, not its spelling: 12.0 and 1.2e1 pass as 12, while 12.5 is
    // refused.
    if (whole && std::trunc(number) != number) {
        fail(path, QStringLiteral("must be a whole number, not %1").arg(numberText(number)));
    }
    if (number < min || number > max) {
        fail(path, QStringLiteral("%1 is out of range %2..%3")
                       .arg(numberText(number), numberText(min), numberText(max)));
    }
    return number;
}

int wholeIn(const QJsonValue& value, const QString& path, int min, int max) {
    return static_cast<int>(numberIn(value, path, min, max, true));
}

// One row ties a plan's mode name to the engine's side. The band picks the parameter struct, and
// index belongs to that struct's own mode numbering, so it means nothing without the band.
struct ModeInfo {
    const char* id;
    ChannelBand band;
    int index;  // the band's rf_mode
    bool sweeps;
};

// The row order is the order in which error messages list the modes. A mode added here that ends
// by itself also needs a case in endsByItself, or its steps are given a run length.
const ModeInfo MODES[] = {
    {TestModeId::BT_TX, ChannelBand::Bluetooth, BluetoothParams::TX_MODE, true},
    {TestModeId::BT_RX, ChannelBand::Bluetooth, BluetoothParams::RX_MODE, true},
    {TestModeId::BT_CARRIER, ChannelBand::Bluetooth, BluetoothParams::CARRIER_MODE, false},
    {TestModeId::RF24G_CARRIER, ChannelBand::Rf24g, Rf24gParams::CARRIER_MODE, false},
    {TestModeId::RF24G_HOP, ChannelBand::Rf24g, Rf24gParams::HOP_MODE, false},
    {TestModeId::RF24G_TX, ChannelBand::Rf24g, Rf24gParams::TX_MODE, true},
    {TestModeId::RF24G_RX, ChannelBand::Rf24g, Rf24gParams::RX_MODE, true},
};

QStringList modeIds(bool sweeping_only) {
    QStringList ids;
    for (const ModeInfo& mode : MODES) {
        if (mode.sweeps || !sweeping_only) {
            ids << QLatin1String(mode.id);
        }
    }
    return ids;
}

const ModeInfo& modeAt(const QJsonObject& step, const QString& path) {
    const QString field = member(path, QStringLiteral("mode"));
    if (!step.contains(QStringLiteral("mode"))) {
        fail(field, QStringLiteral("missing"));
    }
    const QJsonValue value = step.value(QStringLiteral("mode"));
    for (const ModeInfo& mode : MODES) {
        if (value.toString() == QLatin1String(mode.id)) {
            return mode;
        }
    }
    const QString given = value.isString() ? '"' + value.toString() + '"' : typeName(value);
    fail(field, QStringLiteral("unknown mode %1 (accepted: %2)")
                    .arg(given, modeIds(false).join(QStringLiteral(", "))));
}

// Sets the band's mode and applies the plan's values for that mode.
template <typename Params>
void applyParams(const QJsonValue& value, const QString& path, const ModeInfo& mode,
                 const QVector<ParamField<Params>>& fields, Params& params) {
    // Set before the early return: a step without params still has to select its mode.
    params.rf_mode = mode.index;
    // Undefined means the member is absent; an explicit null goes on and is refused by objectAt.
    if (value.isUndefined()) {
        return;
    }
    const QJsonObject given = objectAt(value, path);
    QStringList names;
    for (const ParamField<Params>& field : fields) {
        if (field.mode == mode.index) {
            names << QLatin1String(field.name);
        }
    }
    checkFields(given, path, names, QStringLiteral(" for mode %1").arg(QLatin1String(mode.id)));
    for (const ParamField<Params>& field : fields) {
        const QString name = QLatin1String(field.name);
        // Fields the plan leaves out keep the station's value already in params. The mode is
        // compared again so that a row of another mode with the same name is left alone.
        if (field.mode == mode.index && given.contains(name)) {
            params.*field.member = wholeIn(given.value(name), member(path, name), field.min, field.max);
        }
    }
}

SweepPlan sweepOf(const QJsonValue& value, const QString& path, const ModeInfo& mode) {
    if (!mode.sweeps) {
        fail(path, QStringLiteral("mode %1 has no channel sweep (sweeping modes: %2)")
                       .arg(QLatin1String(mode.id), modeIds(true).join(QStringLiteral(", "))));
    }
    const QJsonObject given = objectAt(value, path);
    checkFields(
        given, path,
        {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("step"), QStringLiteral("dwell_ms")});
    // from and to must be given; step and dwell_ms keep SweepPlan's own values when left out.
    SweepPlan sweep;
    sweep.enabled = true;
    const auto channel = [&](const QString& name) {
        if (!given.contains(name)) {
            fail(member(path, name), QStringLiteral("missing"));
        }
        return wholeIn(given.value(name), member(path, name), 0, bandMaxChannel(mode.band));
    };
    sweep.from = channel(QStringLiteral("from"));
    sweep.to = channel(QStringLiteral("to"));
    if (given.contains(QStringLiteral("step"))) {
        sweep.step = wholeIn(given.value(QStringLiteral("step")), member(path, QStringLiteral("step")), 1,
                             SweepPlan::STEP_MAX);
    }
    if (given.contains(QStringLiteral("dwell_ms"))) {
        sweep.dwell_ms =
            wholeIn(given.value(QStringLiteral("dwell_ms")), member(path, QStringLiteral("dwell_ms")),
                    SweepPlan::DWELL_MIN_MS, SweepPlan::DWELL_MAX_MS);
    }
    return sweep;
}

// Applies the limits given at `path` over `limits`.
void applyLimits(const QJsonValue& value, const QString& path, ProductionLimits& limits) {
    if (value.isUndefined()) {
        return;
    }
    const QJsonObject given = objectAt(value, path);
    const QString per = QStringLiteral("per_max_percent");
    const QString rssi_min = QStringLiteral("rssi_min_dbm");
    const QString rssi_max = QStringLiteral("rssi_max_dbm");
    const QString received = QStringLiteral("received_min_percent");
    checkFields(given, path, {per, rssi_min, rssi_max, received});
    if (given.contains(per)) {
        limits.bt_rx_per_max_percent = numberIn(given.value(per), member(path, per), 0, 100, false);
    }
    if (given.contains(rssi_min)) {
        limits.rssi_min_dbm = wholeIn(given.value(rssi_min), member(path, rssi_min), -127, 20);
    }
    if (given.contains(rssi_max)) {
        limits.rssi_max_dbm = wholeIn(given.value(rssi_max), member(path, rssi_max), -127, 20);
    }
    if (given.contains(received)) {
        limits.rf24g_rx_min_percent = numberIn(given.value(received), member(path, received), 0, 100, false);
    }
    // The window is checked where it was last changed; values taken over unchanged were checked
    // where they were given.
    if (limits.rssi_min_dbm > limits.rssi_max_dbm) {
        // With a window of -70 to -30 taken over, a given rssi_min_dbm of -20 is above -30 and is
        // reported here; a given rssi_max_dbm of -80 is reported below. When both are given, the
        // minimum is the one named. Equal bounds pass.
        if (given.contains(rssi_min)) {
            fail(member(path, rssi_min), QStringLiteral("%1 is above rssi_max_dbm %2")
                                             .arg(limits.rssi_min_dbm)
                                             .arg(limits.rssi_max_dbm));
        }
        if (given.contains(rssi_max)) {
            fail(member(path, rssi_max), QStringLiteral("%1 is below rssi_min_dbm %2")
                                             .arg(limits.rssi_max_dbm)
                                             .arg(limits.rssi_min_dbm));
        }
    }
}

// Why a step has no run length of its own; empty for a step that runs until it is stopped.
QString endsByItself(const PlanStep& step) {
    if (step.sweep.enabled) {
        return QStringLiteral("a channel sweep");
    }
    // The count may come from the station's stored parameters as well as from the plan: a transmit
    // step that gives no count still ends by itself when the stored one is above 0. A count of 0
    // falls through and needs a duration.
    if (step.mode == QLatin1String(TestModeId::BT_TX) && step.bluetooth.tx_pk_num > 0) {
        return QStringLiteral("a transmission of %1 packets").arg(step.bluetooth.tx_pk_num);
    }
    if (step.mode == QLatin1String(TestModeId::RF24G_TX) && step.rf24g.tx_count > 0) {
        return QStringLiteral("a transmission of %1 packets").arg(step.rf24g.tx_count);
    }
    if (step.mode == QLatin1String(TestModeId::RF24G_RX)) {
        return QStringLiteral("a 2.4G receive run");
    }
    return QString();
}

// A shared resource's name: shown on the station's tiles and matched exactly between steps.
QString resourceNameOf(const QJsonValue& value, const QString& path) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_.-]{1,%1}$").arg(PLAN_RESOURCE_NAME_MAX));
    if (!value.isString()) {
        fail(path, QStringLiteral("must be a string, not %1").arg(typeName(value)));
    }
    const QString text = value.toString();
    if (!pattern.match(text).hasMatch()) {
        fail(path, QStringLiteral("must be 1 to %1 letters, digits or _ . - (e.g. \"reference_tx\")")
                       .arg(PLAN_RESOURCE_NAME_MAX));
    }
    return text;
}

PlanStep stepOf(const QJsonValue& value, const QString& path, const PlanDefaults& defaults,
                const ProductionLimits& plan_limits) {
    const QJsonObject given = objectAt(value, path);
    const QString name = QStringLiteral("name");
    const QString params = QStringLiteral("params");
    const QString duration = QStringLiteral("duration_ms");
    const QString sweep = QStringLiteral("sweep");
    const QString limits = QStringLiteral("limits");
    const QString uses = QStringLiteral("uses");
    // Checked before the mode is read, so a misspelt "mod" is reported as an unknown field rather
    // than as a missing mode.
    checkFields(given, path, {name, QStringLiteral("mode"), params, duration, sweep, limits, uses});
    const ModeInfo& mode = modeAt(given, path);

    PlanStep step;
    step.mode = QLatin1String(mode.id);
    step.band = mode.band;
    step.bluetooth = defaults.bluetooth;
    step.rf24g = defaults.rf24g;
    if (given.contains(name)) {
        if (!given.value(name).isString()) {
            fail(member(path, name),
                 QStringLiteral("must be a string, not %1").arg(typeName(given.value(name))));
        }
        step.name = given.value(name).toString();
    }
    if (given.contains(uses)) {
        step.uses = resourceNameOf(given.value(uses), member(path, uses));
    }
    if (mode.band == ChannelBand::Bluetooth) {
        applyParams(given.value(params), member(path, params), mode, bluetoothParamFields(), step.bluetooth);
    } else {
        applyParams(given.value(params), member(path, params), mode, rf24gParamFields(), step.rf24g);
    }
    if (given.contains(sweep)) {
        step.sweep = sweepOf(given.value(sweep), member(path, sweep), mode);
    }
    // Asked only now, because params can set the packet count and a sweep can turn a test that
    // runs until stopped into one that ends by itself.
    const QString ending = endsByItself(step);
    if (given.contains(duration)) {
        // PlanRunner takes a positive duration_ms as the time until its stop press, so a value
        // accepted here could cut the test short.
        if (!ending.isEmpty()) {
            fail(member(path, duration),
                 QStringLiteral(
                     "not allowed: the test ends by itself (%1); duration_ms is only for tests that run "
                     "until stopped")
                     .arg(ending));
        }
        step.duration_ms = wholeIn(given.value(duration), member(path, duration), 1, PLAN_DURATION_MAX_MS);
    } else if (ending.isEmpty()) {
        // A test that runs until stopped must have a length, so it gets the default. One that ends
        // by itself keeps the initial duration_ms of PlanStep.
        step.duration_ms = PLAN_DEFAULT_DURATION_MS;
    }
    // Each step starts from its own copy, so limits given by one step do not reach the next. With
    // per_max_percent 20 in the plan and 10 in this step, 10 holds here and 20 in the steps that
    // give none.
    step.limits = plan_limits;
    applyLimits(given.value(limits), member(path, limits), step.limits);
    return step;
}

TestPlan planOf(const QJsonDocument& document, const PlanDefaults& defaults, const LineIndex& index) {
    if (!document.isObject()) {
        fail(QString(), QStringLiteral("the plan must be a JSON object with a \"steps\" array, not %1")
                            .arg(typeName(QJsonValue(document.array()))));
    }
    const QJsonObject root = document.object();
    const QString steps = QStringLiteral("steps");
    const QString limits = QStringLiteral("limits");
    checkFields(root, QString(), {limits, steps});
    ProductionLimits plan_limits = defaults.limits;
    // Applied before the steps are read, so the plan's limits hold for all of them even when they
    // stand after the steps in the text.
    applyLimits(root.value(limits), limits, plan_limits);
    if (!root.contains(steps)) {
        fail(steps, QStringLiteral("missing"));
    }
    if (!root.value(steps).isArray()) {
        fail(steps, QStringLiteral("must be an array of steps, not %1").arg(typeName(root.value(steps))));
    }
    const QJsonArray given = root.value(steps).toArray();
    // Without this check a plan with no steps would test nothing and PlanRunner would still end
    // with RUN_PASSED.
    if (given.isEmpty()) {
        fail(steps, QStringLiteral("must hold at least one step"));
    }
    TestPlan plan;
    for (int i = 0; i < given.size(); ++i) {
        // Must be spelled as LineIndex spells array elements; otherwise lineOf would fall back to
        // the line of steps for each of them.
        const QString path = QStringLiteral("steps[%1]").arg(i);
        plan.steps << stepOf(given.at(i), path, defaults, plan_limits);
        plan.steps.last().line = index.lineOf(path);
    }
    return plan;
}

}  // namespace

// Gives for example "plan.json:12: steps[1].mode: missing". A line of 0 or an empty field is left
// out together with its separator.
QString PlanError::text(const QString& file_name) const {
    QString where = file_name;
    if (line > 0) {
        where += ':' + QString::number(line);
    }
    if (!field.isEmpty()) {
        where += QStringLiteral(": ") + field;
    }
    return where + QStringLiteral(": ") + message;
}

std::variant<TestPlan, PlanError> parseTestPlan(const QByteArray& json, const PlanDefaults& defaults) {
    if (json.trimmed().isEmpty()) {
        return PlanError{1, QString(), QStringLiteral("the plan is empty")};
    }
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        const int line = static_cast<int>(json.left(parse_error.offset).count('\n')) + 1;
        return PlanError{line, QString(), QStringLiteral("not valid JSON: ") + parse_error.errorString()};
    }
    const LineIndex index(json);
    // Reported before the meaning is read, since planOf sees only one of the two values and would
    // judge the plan by it.
    if (!index.duplicate().isEmpty()) {
        return PlanError{index.duplicateLine(), index.duplicate(), QStringLiteral("given twice")};
    }
    try {
        return planOf(document, defaults, index);
    } catch (const Fault& fault) {
        return PlanError{index.lineOf(fault.field), fault.field, fault.message};
    }
}
