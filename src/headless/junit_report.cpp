/*
 * Turns step outcomes and run errors into one JUnit XML document. toXml() writes the totals on the
 * root element, gives each unit a suite of its own steps and puts the run errors in a last suite;
 * write() saves the result through a QSaveFile. Totals serves the root and the suites alike, so
 * their figures follow the same counting rules. Text from outside passes xmlText() on its way into
 * the document.
 */
#include "headless/junit_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QSysInfo>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

#include "headless/step_report.h"

namespace {

constexpr double MS_PER_S = 1000.0;
// Largest whole number a double holds exactly: figures up to it are written without a point.
constexpr double EXACT_INTEGER_MAX = 9007199254740992.0;
const QString CLASS_PREFIX = QStringLiteral("zel417x-rftest.");
const QString PACKAGE = QStringLiteral("zel417x-rftest");
// The format's time stamp carries no zone: local time, as the format's other writers give it.
const QString TIMESTAMP_FORMAT = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// XML 1.0 cannot carry control characters, lone surrogates or U+FFFE/U+FFFF even escaped; a step
// name or a reason with one would make the whole report unreadable, so it is shown as U+FFFD.
QString xmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is one character above U+FFFF and is copied whole; `++i` steps over its
        // second half, which would otherwise be taken for a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const ushort u = c.unicode();
        // Surrogates that get here have no partner and are replaced, as is a control character:
        // "a", U+0001, "b" becomes "a", U+FFFD, "b". Tab, line feed and carriage return stay.
        const bool allowed = (u >= 0x20 || u == '\t' || u == '\n' || u == '\r') && !c.isSurrogate() &&
                             u != 0xFFFE && u != 0xFFFF;
        out += allowed ? c : QChar(QChar::ReplacementCharacter);
    }
    return out;
}

// Three decimals keep the full milliseconds: 1234 gives "1.234" and 0 gives "0.000".
// QString::number() ignores the locale, so the separator is a point.
QString seconds(qint64 ms) {
    return QString::number(static_cast<double>(ms) / MS_PER_S, 'f', 3);
}

QString valueText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // Whole numbers go through qint64 because the 'g' format below may switch to an
            // exponent for large ones. The bound also keeps the cast within range.
            if (std::trunc(number) == number && std::fabs(number) <= EXACT_INTEGER_MAX) {
                return QString::number(static_cast<qint64>(number));
            }
            // The shortest digits that read back as the same double, so 0.1 stays "0.1".
            return QString::number(number, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::String:
            return value.toString();
        // Null ends up here and gives an empty text, so its line reads "key=".
        default:
            return QString();
    }
}

// Every member of a step's JSON line as "key=value" lines, nested members by their path
// (parameters.channel, channels[2].per_percent): the same figures, at the same precision, as the
// line on stdout.
void appendMembers(QString& out, const QString& prefix, const QJsonValue& value) {
    // Recurses until it meets a plain value, with the path so far in `prefix`. {"channels":
    // [{"per_percent": 1.5}]} goes through "channels" and "channels[0]" to the line
    // "channels[0].per_percent=1.5". An empty object or array adds no line.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The outermost call has an empty prefix, and its keys must not start with a dot.
            appendMembers(out, prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key(),
                          it.value());
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i) {
            appendMembers(out, prefix + QStringLiteral("[%1]").arg(i), array.at(i));
        }
    } else {
        out += prefix + QLatin1Char('=') + valueText(value) + QLatin1Char('\n');
    }
}

// `step` counts from 0 and is shown from 1.
QString caseName(const StepOutcome& outcome) {
    // An unnamed step is named as the progress lines name it, with its place to tell it apart.
    return outcome.name.isEmpty()
               ? QStringLiteral("step %1 (%2)").arg(outcome.step + 1).arg(outcome.result.mode)
               : outcome.name;
}

QString suiteName(const StepOutcome& first) {
    return first.result.mac.isEmpty() ? first.device : first.result.mac;
}

void writeCase(QXmlStreamWriter& xml, const StepOutcome& outcome) {
    const TestResult& result = outcome.result;
    xml.writeStartElement(QStringLiteral("testcase"));
    xml.writeAttribute(QStringLiteral("name"), xmlText(caseName(outcome)));
    xml.writeAttribute(QStringLiteral("classname"), xmlText(CLASS_PREFIX + result.mode));
    xml.writeAttribute(QStringLiteral("time"), seconds(result.duration_ms));
    // A passed case has neither child element. Fail is written as a failure and any other verdict
    // as an error.
    if (result.verdict != Verdict::Pass) {
        const bool failed = result.verdict == Verdict::Fail;
        xml.writeStartElement(failed ? QStringLiteral("failure") : QStringLiteral("error"));
        xml.writeAttribute(QStringLiteral("message"), xmlText(result.reason));
        xml.writeAttribute(QStringLiteral("type"), verdictName(result.verdict));
        xml.writeCharacters(xmlText(result.reason));
        xml.writeEndElement();
    }
    QString figures;
    // Reads the step's JSON line back instead of picking fields again, so a member added to that
    // line shows up here by itself. A line that doesn't parse leaves the figures empty.
    appendMembers(figures, QString(), QJsonDocument::fromJson(stepReportLine(outcome)).object());
    xml.writeTextElement(QStringLiteral("system-out"), xmlText(figures));
    xml.writeEndElement();
}

// Sums for the attributes of a suite or of the root. Counting must be complete before writeTo(),
// which has to follow the start element directly: the stream writer takes no attributes once
// content has been written.
struct Totals {
    int tests = 0;
    int failures = 0;
    int errors = 0;
    qint64 time_ms = 0;

    void count(const TestResult& result) {
        ++tests;
        failures += result.verdict == Verdict::Fail ? 1 : 0;
        errors += result.verdict == Verdict::Error ? 1 : 0;
        time_ms += result.duration_ms;
    }
    // Each run error counts as a test and as an error, so three reasons add 3 to both; they add no
    // time.
    void countRunErrors(int count) {
        tests += count;
        errors += count;
    }
    void writeTo(QXmlStreamWriter& xml) const {
        xml.writeAttribute(QStringLiteral("tests"), QString::number(tests));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
        xml.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("time"), seconds(time_ms));
    }
};

// One unit's steps, `count` of them from `first`.
void writeSuite(QXmlStreamWriter& xml, int id, const StepOutcome* first, int count) {
    // A first pass just for the totals, since they stand in the start tag ahead of the cases.
    Totals totals;
    for (int i = 0; i < count; ++i) {
        totals.count(first[i].result);
    }
    // The first step speaks for the whole unit, so `count` must be at least 1; the grouping in
    // toXml() forms no empty group.
    const TestResult& unit = first->result;
    // A step without a valid start time gets the current time, so the attribute is present either
    // way.
    const QDateTime started = unit.start_utc.isValid() ? unit.start_utc : QDateTime::currentDateTimeUtc();
    // A station name of nothing but blanks counts as missing, and the machine's name takes its
    // place.
    const QString host = unit.station.trimmed().isEmpty() ? QSysInfo::machineHostName() : unit.station;
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), xmlText(suiteName(*first)));
    totals.writeTo(xml);
    xml.writeAttribute(QStringLiteral("timestamp"), started.toLocalTime().toString(TIMESTAMP_FORMAT));
    xml.writeAttribute(QStringLiteral("hostname"), xmlText(host));
    xml.writeAttribute(QStringLiteral("id"), QString::number(id));
    xml.writeAttribute(QStringLiteral("package"), PACKAGE);

    xml.writeStartElement(QStringLiteral("properties"));
    const std::pair<QString, QString> properties[] = {
        {QStringLiteral("unit"), QString::number(first->unit)},
        {QStringLiteral("device"), first->device},
        {QStringLiteral("slot"), unit.slot},
        {QStringLiteral("mac"), unit.mac},
        {QStringLiteral("paired_mac"), unit.paired_mac},
        {QStringLiteral("firmware"), unit.firmware_version},
        {QStringLiteral("station"), unit.station},
        {QStringLiteral("tool_version"), unit.tool_version},
    };
    // The names are the literals above and need no filtering; the values do.
    for (const auto& [name, value] : properties) {
        xml.writeStartElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("value"), xmlText(value));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    for (int i = 0; i < count; ++i) {
        writeCase(xml, first[i]);
    }
    xml.writeEndElement();
}

// The run's own errors as one suite of the runner, a case each.
void writeRunErrors(QXmlStreamWriter& xml, int id, const QStringList& reasons) {
    // These errors belong to no unit, so the suite has no properties and its cases are numbered
    // "run 1", "run 2" and so on.
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), PACKAGE);
    Totals totals;
    totals.countRunErrors(reasons.size());
    totals.writeTo(xml);
    xml.writeAttribute(QStringLiteral("timestamp"), QDateTime::currentDateTime().toString(TIMESTAMP_FORMAT));
    xml.writeAttribute(QStringLiteral("hostname"), xmlText(QSysInfo::machineHostName()));
    xml.writeAttribute(QStringLiteral("id"), QString::number(id));
    xml.writeAttribute(QStringLiteral("package"), PACKAGE);
    for (int i = 0; i < reasons.size(); ++i) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("run %1").arg(i + 1));
        xml.writeAttribute(QStringLiteral("classname"), CLASS_PREFIX + QStringLiteral("run"));
        xml.writeAttribute(QStringLiteral("time"), seconds(0));
        xml.writeStartElement(QStringLiteral("error"));
        xml.writeAttribute(QStringLiteral("message"), xmlText(reasons[i]));
        xml.writeAttribute(QStringLiteral("type"), verdictName(Verdict::Error));
        xml.writeCharacters(xmlText(reasons[i]));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

}  // namespace

QByteArray JunitReport::toXml() const {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), PACKAGE);
    Totals totals;
    // The root's totals cover the steps of all units and the run errors, and must be known before
    // the first suite is written.
    for (const StepOutcome& step : steps) {
        totals.count(step.result);
    }
    totals.countRunErrors(run_errors.size());
    totals.writeTo(xml);
    // Units tested at once report their steps interleaved: a suite takes its unit's steps
    // together, in the order the units were numbered and each unit's steps ran.
    QVector<StepOutcome> by_unit = steps;
    // The sort must be stable: it moves units together but keeps each unit's steps in the order
    // they came. Steps of units 1, 2, 1, 2 become 1, 1, 2, 2.
    std::stable_sort(by_unit.begin(), by_unit.end(),
                     [](const StepOutcome& a, const StepOutcome& b) { return a.unit < b.unit; });
    int suite = 0;
    // Each pass takes one stretch of equal unit numbers, from `begin` up to but not including
    // `end`. Units 1, 1, 2 give suite 0 with steps 0 and 1, then suite 1 with step 2. `end` starts
    // one past `begin`, so the loop moves on each time.
    for (int begin = 0; begin < by_unit.size();) {
        int end = begin + 1;
        while (end < by_unit.size() && by_unit[end].unit == by_unit[begin].unit) {
            ++end;
        }
        writeSuite(xml, suite++, by_unit.constData() + begin, end - begin);
        begin = end;
    }
    // Takes the next free id after the units' suites. Without errors the suite is left out, and
    // with no steps either, the root stands alone with zero totals.
    if (!run_errors.isEmpty()) {
        writeRunErrors(xml, suite, run_errors);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Opens the file the same way write() does, so a missing folder or missing rights show up here.
// `error` may be null and is set only on failure.
bool JunitReport::checkWritable(QString* error) const {
    // The file as the report will be written: a file beside it, to be renamed over it. Not
    // committed, so an existing report stays as it is.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    file.cancelWriting();
    return true;
}

bool JunitReport::write(QString* error) const {
    QSaveFile file(path);
    const QByteArray xml = toXml();
    // A short write counts as a failure and stops before commit(), so an earlier report isn't
    // replaced by a cut-off one.
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}
