/*
 * Checks the 2.4 GHz RF test commands of Rf24gCommand byte by byte: request frames, the checks on
 * device replies, the choice lists and the log texts. Qt Test runs each private slot, and a slot
 * with a partner ending in _data runs once per row that the partner adds. Builder rows go through
 * two helpers that pick the static method by a kind string, so one table covers four frame types.
 * A reply is expected to repeat its request with the last byte changed from 01 to 00, and most
 * expectations here rest on that rule.
 */
#include <QtTest>

#include "rf_test/protocol/rf24g_command.h"
#include "test_main.h"

namespace {

// fromHex skips characters that are not hex digits, so the spaces only separate bytes: "0A 31 1A"
// gives three bytes. A mistyped digit is dropped in the same way without an error, which shifts
// the digits after it.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Builds a frame by command name, with the builder's parameters in order.
std::pair<bool, QByteArray> buildFrame(const QString& kind, const QList<int>& p) {
    // The branches index p without a length check, so a row must hold as many values as its kind
    // reads: two for carrier and rx, four for tx, six for hop.
    if (kind == "carrier") {
        return Rf24gCommand::getCarrierCmd(p[0], p[1]);
    }
    if (kind == "hop") {
        return Rf24gCommand::getHopCmd(p[0], p[1], p[2], p[3], p[4], p[5]);
    }
    if (kind == "rx") {
        return Rf24gCommand::getRxCmd(p[0], p[1]);
    }
    if (kind == "tx") {
        return Rf24gCommand::getTxCmd(p[0], p[1], p[2], p[3]);
    }
    // The text makes a mistyped kind fail even in a row that expects a refusal: ok would match
    // false, but this text differs from the empty frame such rows expect.
    return {false, QByteArray("unknown kind")};
}

// The matching check of a frame kind, given the same parameters.
bool checkFrame(const QString& kind, const QByteArray& rpt, const QList<int>& p) {
    if (kind == "carrier") {
        return Rf24gCommand::checkCarrierCmdReport(rpt, p[0], p[1]);
    }
    if (kind == "hop") {
        return Rf24gCommand::checkHopCmdReport(rpt, p[0], p[1], p[2], p[3], p[4], p[5]);
    }
    if (kind == "rx") {
        return Rf24gCommand::checkRxCmdReport(rpt, p[0], p[1]);
    }
    if (kind == "tx") {
        return Rf24gCommand::checkTxCmdReport(rpt, p[0], p[1], p[2], p[3]);
    }
    // An unknown kind counts as a refused reply. In builders() the frame comparison has already
    // stopped such a row before this is reached.
    return false;
}

}  // namespace

class TestRf24gCommand : public QObject {
    Q_OBJECT

private slots:
    void fixedFrames() {
        // Start and end share the command byte 1A and differ only in the fourth byte, 01 for start
        // and 00 for end. The reply tests further down depend on this difference.
        QCOMPARE(Rf24gCommand::getStartCmd(), hex("0A 31 1A 01 01"));
        QCOMPARE(Rf24gCommand::getTestEndCmd(), hex("0A 31 1A 00 01"));
    }

    // Each row streams its values in column order and with the column's exact type. Expected
    // frames are written out by hand as bytes, not computed, so a change in the encoding shows up
    // here.
    void builders_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<int>>("params");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("frame");

        // carrier: channel, power index
        QTest::newRow("carrier ch 40, 0 dBm")
            << "carrier" << QList<int>{40, 45} << true << hex("0A 31 1B 8A 09 00 01");
        // The channel is sent as a frequency in MHz, low byte first: 2402 + 0 = 0x0962 becomes 62
        // 09. The power index is sent as index - 45 in one signed byte, so index 0 is -45 dBm, or
        // D3.
        QTest::newRow("carrier ch 0, -45 dBm")
            << "carrier" << QList<int>{0, 0} << true << hex("0A 31 1B 62 09 D3 01");
        QTest::newRow("carrier ch 78, +7 dBm")
            << "carrier" << QList<int>{78, 52} << true << hex("0A 31 1B B0 09 07 01");
        // 79 and -1 lie just outside the channel range 0 to 78, and 53 just above the power range
        // 0 to 52. A refused row expects false together with an empty frame.
        QTest::newRow("carrier ch 79") << "carrier" << QList<int>{79, 45} << false << QByteArray();
        QTest::newRow("carrier ch -1") << "carrier" << QList<int>{-1, 45} << false << QByteArray();
        QTest::newRow("carrier power 53") << "carrier" << QList<int>{40, 53} << false << QByteArray();
        // hop: min channel, max channel, power index, PHY index, hop time, count
        QTest::newRow("hop 0..78, 3 s") << "hop" << QList<int>{0, 78, 52, 1, 3, 0} << true
                                        << hex("0A 31 1C B0 09 62 09 07 02 03 00 00 01");
        // The maximum channel comes before the minimum: 20 gives 2422 = 0x0976, so 76 09, then 10
        // gives 2412 = 0x096C, so 6C 09. Power index 40 is -5 dBm, or FB, and PHY index 0 is sent
        // as 01. A hop time of 0 is accepted, and 65535 is the largest count that fits the two
        // count bytes.
        QTest::newRow("hop by count 65535") << "hop" << QList<int>{10, 20, 40, 0, 0, 65535} << true
                                            << hex("0A 31 1C 76 09 6C 09 FB 01 00 FF FF 01");
        // 10 is the highest hop time accepted; it is sent as the plain number 0A, with no offset
        // like the one used for power or PHY.
        QTest::newRow("hop time 10") << "hop" << QList<int>{0, 1, 45, 0, 10, 0} << true
                                     << hex("0A 31 1C 63 09 62 09 00 01 0A 00 00 01");
        QTest::newRow("hop time 11") << "hop" << QList<int>{0, 78, 52, 1, 11, 0} << false << QByteArray();
        QTest::newRow("hop time -1") << "hop" << QList<int>{0, 78, 52, 1, -1, 0} << false << QByteArray();
        // 65536 needs a third byte; cut to two bytes it would read as 0, so it has to be refused.
        QTest::newRow("hop count 65536")
            << "hop" << QList<int>{0, 78, 52, 1, 0, 65536} << false << QByteArray();
        QTest::newRow("hop max channel 79")
            << "hop" << QList<int>{0, 79, 52, 1, 3, 0} << false << QByteArray();
        QTest::newRow("hop min channel 79")
            << "hop" << QList<int>{79, 78, 52, 1, 3, 0} << false << QByteArray();
        QTest::newRow("hop PHY 2") << "hop" << QList<int>{0, 78, 52, 2, 3, 0} << false << QByteArray();
        QTest::newRow("hop power -1") << "hop" << QList<int>{0, 78, -1, 1, 3, 0} << false << QByteArray();
        // rx: channel, PHY index
        QTest::newRow("rx ch 2, 1M") << "rx" << QList<int>{2, 0} << true << hex("0A 31 1D 64 09 01 01");
        // PHY index 1 is sent as 02, one more than the index, and channel 78 as 2480 = 0x09B0.
        QTest::newRow("rx ch 78, 2M") << "rx" << QList<int>{78, 1} << true << hex("0A 31 1D B0 09 02 01");
        QTest::newRow("rx PHY 2") << "rx" << QList<int>{2, 2} << false << QByteArray();
        QTest::newRow("rx PHY -1") << "rx" << QList<int>{2, -1} << false << QByteArray();
        QTest::newRow("rx ch 79") << "rx" << QList<int>{79, 0} << false << QByteArray();
        // tx: channel, power index, PHY index, count
        QTest::newRow("tx ch 0, 1000 packets, -5 dBm")
            << "tx" << QList<int>{0, 40, 0, 1000} << true << hex("0A 31 1E 62 09 E8 03 FB 01 01");
        // In a tx frame the count stands between frequency and power, unlike in a hop frame, where
        // it comes last before the 01. A count of 0 is valid here and means sending without a
        // limit.
        QTest::newRow("tx ch 78, keep sending, +7 dBm, 2M")
            << "tx" << QList<int>{78, 52, 1, 0} << true << hex("0A 31 1E B0 09 00 00 07 02 01");
        QTest::newRow("tx count 65536") << "tx" << QList<int>{0, 40, 0, 65536} << false << QByteArray();
        QTest::newRow("tx count -1") << "tx" << QList<int>{0, 40, 0, -1} << false << QByteArray();
        QTest::newRow("tx power 53") << "tx" << QList<int>{0, 53, 0, 1000} << false << QByteArray();
        QTest::newRow("tx PHY 2") << "tx" << QList<int>{0, 40, 2, 1000} << false << QByteArray();
    }

    void builders() {
        QFETCH(QString, kind);
        QFETCH(QList<int>, params);
        QFETCH(bool, ok);
        QFETCH(QByteArray, frame);

        // For a refused row this is the whole test; the reply check below needs a valid frame to
        // start from.
        const auto [got_ok, got_frame] = buildFrame(kind, params);
        QCOMPARE(got_ok, ok);
        QCOMPARE(got_frame, frame);

        // The matching check rebuilds the same frame.
        if (ok) {
            QByteArray good = frame;
            // Turns the request into a good reply by setting its last byte to 00. The extra AA
            // shows that bytes after the echo are ignored, while the unchanged request, still
            // ending in 01, has to fail.
            good[good.size() - 1] = '\0';
            QVERIFY(checkFrame(kind, good + hex("AA"), params));
            QVERIFY(!checkFrame(kind, frame, params));
        }
    }

    void replyCheck_data() {
        QTest::addColumn<QByteArray>("cmd");
        QTest::addColumn<QByteArray>("rpt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("shown");

        // Two request lengths, five and seven bytes, show that the echo is measured by the request
        // and not by a fixed size.
        const QByteArray start = hex("0A 31 1A 01 01");
        const QByteArray carrier = hex("0A 31 1B 8A 09 00 01");
        QTest::newRow("start, last byte 01")
            << start << hex("0A 31 1A 01 01") << false << hex("0A 31 1A 01 01");
        QTest::newRow("start, status 00") << start << hex("0A 31 1A 01 00") << true << hex("0A 31 1A 01 00");
        // The shown bytes stop at the request's length: of eight reply bytes, five remain. Bad
        // replies are cut in the same way.
        QTest::newRow("start, status 00 and more")
            << start << hex("0A 31 1A 01 00 12 34 56") << true << hex("0A 31 1A 01 00");
        QTest::newRow("start, bad echo and more")
            << start << hex("0A 31 1A 00 00 12 34") << false << hex("0A 31 1A 00 00");
        // A reply shorter than the request fails and is shown whole, as there is nothing to cut.
        QTest::newRow("start, shorter than the request")
            << start << hex("0A 31 1A") << false << hex("0A 31 1A");
        QTest::newRow("start, empty reply") << start << QByteArray() << false << QByteArray();
        QTest::newRow("carrier, good")
            << carrier << hex("0A 31 1B 8A 09 00 00") << true << hex("0A 31 1B 8A 09 00 00");
        QTest::newRow("carrier, other channel byte")
            << carrier << hex("0A 30 1B 8A 09 00 00") << false << hex("0A 30 1B 8A 09 00 00");
        QTest::newRow("carrier, other frequency")
            << carrier << hex("0A 31 1B 8B 09 00 00") << false << hex("0A 31 1B 8B 09 00 00");
        // An empty request has no last byte to compare, so it fails for whatever reply comes, and
        // nothing of the reply is shown.
        QTest::newRow("empty request") << QByteArray() << hex("00") << false << QByteArray();
    }

    void replyCheck() {
        QFETCH(QByteArray, cmd);
        QFETCH(QByteArray, rpt);
        QFETCH(bool, ok);
        QFETCH(QByteArray, shown);

        // Both entry points have to give the same verdict; only the second also returns the bytes
        // to show.
        QCOMPARE(Rf24gCommand::checkReportResult(cmd, rpt), ok);
        const auto [got_ok, got_shown] = Rf24gCommand::checkAndGetReportResult(cmd, rpt);
        QCOMPARE(got_ok, ok);
        QCOMPARE(got_shown, shown);
    }

    void countReply_data() {
        QTest::addColumn<QByteArray>("rpt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<int>("count");

        // The count follows the five echoed bytes, low byte first: E8 03 is 0x03E8 = 1000.
        QTest::newRow("1000 received")
            << hex("0A 31 1A 00 00 E8 03") << true << hex("0A 31 1A 00 00") << 1000;
        QTest::newRow("65535 received, more bytes")
            << hex("0A 31 1A 00 00 FF FF 11") << true << hex("0A 31 1A 00 00") << 65535;
        // A count of 0 is also what failed replies return, so only ok tells "nothing received"
        // from "no valid reply".
        QTest::newRow("none received") << hex("0A 31 1A 00 00 00 00") << true << hex("0A 31 1A 00 00") << 0;
        // With half a count the echo itself is good, yet the report fails, and the shown bytes
        // keep all six instead of being cut to five.
        QTest::newRow("one count byte short")
            << hex("0A 31 1A 00 00 E8") << false << hex("0A 31 1A 00 00 E8") << 0;
        QTest::newRow("echo only") << hex("0A 31 1A 00 00") << false << hex("0A 31 1A 00 00") << 0;
        QTest::newRow("bad status") << hex("0A 31 1A 00 01 E8 03") << false << hex("0A 31 1A 00 01") << 0;
        // The fourth byte is 01, which belongs to the start command, so the count is not taken
        // although its bytes are there.
        QTest::newRow("start reply") << hex("0A 31 1A 01 00 E8 03") << false << hex("0A 31 1A 01 00") << 0;
    }

    void countReply() {
        QFETCH(QByteArray, rpt);
        QFETCH(bool, ok);
        QFETCH(QByteArray, shown);
        QFETCH(int, count);

        const Rf24gCountReport report =
            Rf24gCommand::checkAndGetCountReportResult(Rf24gCommand::getTestEndCmd(), rpt);
        QCOMPARE(report.ok, ok);
        QCOMPARE(report.shown, shown);
        QCOMPARE(report.count, count);

        // The same reply through the receive test's end check.
        const auto [end_ok, end_count] = Rf24gCommand::checkTestEndCmdReport(rpt, true);
        QCOMPARE(end_ok, ok);
        QCOMPARE(end_count, count);
    }

    void endReportWithoutCount_data() {
        QTest::addColumn<QByteArray>("rpt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("shown");

        QTest::newRow("end report") << hex("0A 31 1A 00 00") << true << hex("0A 31 1A 00 00");
        // Count bytes are allowed but ignored when no count is asked for, so the same reply passes
        // with or without them.
        QTest::newRow("end report with count")
            << hex("0A 31 1A 00 00 E8 03") << true << hex("0A 31 1A 00 00");
        QTest::newRow("another frame")
            << hex("0A 31 1E 62 09 E8 03 FB 01 00") << false << hex("0A 31 1E 62 09");
        QTest::newRow("short") << hex("0A 31") << false << hex("0A 31");
    }

    void endReportWithoutCount() {
        QFETCH(QByteArray, rpt);
        QFETCH(bool, ok);
        QFETCH(QByteArray, shown);

        const auto [got_ok, got_shown] = Rf24gCommand::checkNormalTestEndReport(rpt);
        QCOMPARE(got_ok, ok);
        QCOMPARE(got_shown, shown);
        // Without the receive count the count is never read.
        QCOMPARE(Rf24gCommand::checkTestEndCmdReport(rpt, false), std::make_pair(ok, 0));
    }

    void outOfRangeCheckFails() {
        // These replies echo what the out-of-range values would encode to; the check must
        // refuse the values, not compare bytes.
        QVERIFY(!Rf24gCommand::checkCarrierCmdReport(hex("0A 31 1B B1 09 00 00"), 79, 45));
        // The same trap for the other kinds: PHY index 2 as 03, power index 53 as 08 and hop time
        // 11 as 0B.
        QVERIFY(!Rf24gCommand::checkRxCmdReport(hex("0A 31 1D 64 09 03 00"), 2, 2));
        QVERIFY(!Rf24gCommand::checkTxCmdReport(hex("0A 31 1E 62 09 00 00 08 01 00"), 0, 53, 0, 0));
        QVERIFY(!Rf24gCommand::checkHopCmdReport(hex("0A 31 1C B0 09 62 09 07 02 0B 00 00 00"), 0, 78, 52, 1,
                                                 11, 0));
    }

    void startReply() {
        QVERIFY(Rf24gCommand::checkStartCmdReport(hex("0A 31 1A 01 00 99")));
        QVERIFY(!Rf24gCommand::checkStartCmdReport(hex("0A 31 1A 01 01")));
        // This is the good reply to the end command; it must not pass as a reply to start.
        QVERIFY(!Rf24gCommand::checkStartCmdReport(hex("0A 31 1A 00 00")));
    }

    void itemLists_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");

        // Sizes follow from the ranges: 2402 to 2480 MHz in steps of 1 is 79 entries, and -45 to 7
        // dBm is 53.
        QTest::newRow("channels") << Rf24gCommand::getChannelItems() << 79 << "2402 MHz"
                                  << "2480 MHz";
        QTest::newRow("powers") << Rf24gCommand::getPowItems() << 53 << "-45 dbm"
                                << "7 dbm";
        QTest::newRow("PHYs") << Rf24gCommand::getPhyItems() << 2 << "1M PHY"
                              << "2M PHY";
        QTest::newRow("hop times") << Rf24gCommand::getHopTimeItems() << 10 << "1 s"
                                   << "10 s";
    }

    void itemLists() {
        QFETCH(QStringList, items);
        QFETCH(int, size);
        QFETCH(QString, first);
        QFETCH(QString, last);

        QCOMPARE(items.size(), size);
        QCOMPARE(items.first(), first);
        QCOMPARE(items.last(), last);
    }

    void itemListsInside() {
        QCOMPARE(Rf24gCommand::getChannelItems().at(40), QString("2442 MHz"));
        QCOMPARE(Rf24gCommand::getPowItems().at(45), QString("0 dbm"));
        // Hop times start at 1 s, so entry 2 is 3 s. The frame builder takes the seconds
        // themselves, so a list index needs 1 added before it is passed on.
        QCOMPARE(Rf24gCommand::getHopTimeItems().at(2), QString("3 s"));
    }

    void logTexts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("freq 0") << "freq" << 0 << "Frequency: 2402 MHz";
        QTest::newRow("freq 78") << "freq" << 78 << "Frequency: 2480 MHz";
        QTest::newRow("freq 79") << "freq" << 79 << "";
        QTest::newRow("freq -1") << "freq" << -1 << "";
        QTest::newRow("power 0") << "pow" << 0 << "Power: -45 dbm";
        QTest::newRow("power 45") << "pow" << 45 << "Power: 0 dbm";
        QTest::newRow("power 52") << "pow" << 52 << "Power: 7 dbm";
        QTest::newRow("power 53") << "pow" << 53 << "";
        QTest::newRow("PHY 0") << "phy" << 0 << "PHY: 1M";
        QTest::newRow("PHY 1") << "phy" << 1 << "PHY: 2M";
        QTest::newRow("PHY 2") << "phy" << 2 << "";
        // The value is the time in seconds, not the list index: 3 gives "3 s", while entry 3 of
        // the list would be 4 s.
        QTest::newRow("hop 3") << "hop" << 3 << "Hop Time: 3 s";
        // 0 gives no text, although the hop builder accepts it as a time; the tx count of 0 below
        // behaves the same way.
        QTest::newRow("hop 0") << "hop" << 0 << "";
        QTest::newRow("count 1") << "count" << 1 << "Tx Count: 1";
        QTest::newRow("count 65535") << "count" << 65535 << "Tx Count: 65535";
        QTest::newRow("count 0") << "count" << 0 << "";
        QTest::newRow("count 65536") << "count" << 65536 << "";
    }

    void logTexts() {
        QFETCH(QString, kind);
        QFETCH(int, value);
        QFETCH(QString, text);

        QString got;
        if (kind == "freq") {
            got = Rf24gCommand::getFreqInfoStr(value);
        } else if (kind == "pow") {
            got = Rf24gCommand::getPowInfoStr(value);
        } else if (kind == "phy") {
            got = Rf24gCommand::GetPhyInfoStr(value);
        } else if (kind == "hop") {
            got = Rf24gCommand::getHopTimeInfoStr(value);
        } else if (kind == "count") {
            got = Rf24gCommand::getTxCountInfoStr(value);
        } else {
            // Without this, a mistyped kind would leave got empty and pass in the rows that expect
            // an empty text.
            QFAIL("unknown kind");
        }
        QCOMPARE(got, text);
    }
};

RFTOOL_TEST_MAIN(TestRf24gCommand)
#include "test_rf24g_command.moc"
