/*
 * Checks the byte frames exchanged with the device: fixed requests, the parsing of version and MAC
 * replies, and the wrapping of HCI packets. Frames start with 0A and a second byte that names the
 * kind of message, and each parser must refuse a reply meant for another one. The version and MAC
 * parsers return a success flag with their data, which the tests pass on to the matching text
 * function. The HCI unwrapper has no flag and signals failure with an empty array.
 */
#include <QtTest>

#include "rf_test/protocol/device_command.h"
#include "test_main.h"

namespace {

// fromHex() skips characters that are not hex digits, so the bytes can be written with spaces
// between them.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

}  // namespace

class TestDeviceCommand : public QObject {
    Q_OBJECT

private slots:
    void requests() {
        QCOMPARE(DeviceCommand::getDeviceVersionCmd(), hex("0A 00 01"));
        QCOMPARE(DeviceCommand::getDeviceMacCmd(), hex("0A 35"));
        QCOMPARE(DeviceCommand::getReplyPairMacCmd(), hex("0A 36"));
    }

    void versionReport_data() {
        QTest::addColumn<QByteArray>("rpt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<DeviceVersion>("fields");
        QTest::addColumn<QString>("shown");

        // A refused report yields four zero fields, not an empty version, so it is still shown as
        // "00-00-0000-00000000".
        const DeviceVersion zeros{0, 0, 0, 0};
        // The shortest valid report: 3 header bytes, two fields of 1 byte, one of 2 and one of 4,
        // which makes 3 + 1 + 1 + 2 + 4 = 11.
        QTest::newRow("exactly 11 bytes") << hex("0A 00 01 01 02 03 00 04 00 00 00") << true
                                          << DeviceVersion{1, 2, 3, 4} << "01-02-0003-00000004";
        QTest::newRow("bytes after offset 10 ignored")
            << hex("0A 00 01 01 02 03 00 04 00 00 00 77 88") << true << DeviceVersion{1, 2, 3, 4}
            << "01-02-0003-00000004";
        // The low byte comes first: 34 12 reads as 0x1234 and 78 56 34 12 as 0x12345678. The text
        // pads the fields to 2, 2, 4 and 8 upper-case hex digits.
        QTest::newRow("little-endian multi-byte fields")
            << hex("0A 00 01 AB CD 34 12 78 56 34 12") << true
            << DeviceVersion{0xAB, 0xCD, 0x1234, 0x12345678} << "AB-CD-1234-12345678";
        // Bytes read as signed char would be sign-extended, turning FF into FFFFFFFF.
        QTest::newRow("all bits set stay unsigned")
            << hex("0A 00 01 FF FF FF FF FF FF FF FF") << true
            << DeviceVersion{0xFF, 0xFF, 0xFFFF, 0xFFFFFFFF} << "FF-FF-FFFF-FFFFFFFF";
        QTest::newRow("10 bytes") << hex("0A 00 01 01 02 03 00 04 00 00") << false << zeros
                                  << "00-00-0000-00000000";
        QTest::newRow("empty") << QByteArray() << false << zeros << "00-00-0000-00000000";
        // Long enough at 11 bytes, so it is the header that must cause the refusal.
        QTest::newRow("MAC reply read instead")
            << hex("0A 35 11 22 33 44 55 66 77 88 99") << false << zeros << "00-00-0000-00000000";
        QTest::newRow("third byte not 01")
            << hex("0A 00 00 01 02 03 00 04 00 00 00") << false << zeros << "00-00-0000-00000000";
    }

    void versionReport() {
        QFETCH(QByteArray, rpt);
        QFETCH(bool, ok);
        QFETCH(DeviceVersion, fields);
        QFETCH(QString, shown);

        const auto [got_ok, got_fields] = DeviceCommand::checkDeviceVersionReport(rpt);
        QCOMPARE(got_ok, ok);
        QCOMPARE(got_fields, fields);
        QCOMPARE(DeviceCommand::getVersionStr(got_fields), shown);
    }

    void versionStrNeedsFourFields() {
        // With fewer than four fields the text is empty, which differs from the row of zeros shown
        // for a refused report.
        QCOMPARE(DeviceCommand::getVersionStr(DeviceVersion()), QString());
        QCOMPARE(DeviceCommand::getVersionStr(DeviceVersion{1, 2, 3}), QString());
    }

    void macReports_data() {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<QByteArray>("rpt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QString>("shown");

        // A refused MAC report gives six zero bytes, so the result keeps its usual length and the
        // flag is what tells failure from success.
        const QByteArray zeros(6, '\0');
        // Two header bytes and six address bytes need at least 8 bytes. The text has a space after
        // each byte, the last one included.
        QTest::newRow("own MAC") << false << hex("0A 35 11 22 33 44 55 66") << true
                                 << hex("11 22 33 44 55 66") << "11 22 33 44 55 66 ";
        QTest::newRow("own MAC, extra bytes ignored") << false << hex("0A 35 AA BB CC DD EE FF 01 02") << true
                                                      << hex("AA BB CC DD EE FF") << "AA BB CC DD EE FF ";
        QTest::newRow("own MAC, 7 bytes")
            << false << hex("0A 35 11 22 33 44 55") << false << zeros << "00 00 00 00 00 00 ";
        // The two replies differ only in their second byte, 35 for the device's own MAC and 36 for
        // the paired one. Mixing them up must fail in both directions.
        QTest::newRow("own MAC, paired reply read")
            << false << hex("0A 36 11 22 33 44 55 66") << false << zeros << "00 00 00 00 00 00 ";
        QTest::newRow("paired MAC") << true << hex("0A 36 01 02 03 04 05 06") << true
                                    << hex("01 02 03 04 05 06") << "01 02 03 04 05 06 ";
        QTest::newRow("paired MAC, own reply read")
            << true << hex("0A 35 01 02 03 04 05 06") << false << zeros << "00 00 00 00 00 00 ";
        QTest::newRow("paired MAC, bad head")
            << true << hex("0B 36 01 02 03 04 05 06") << false << zeros << "00 00 00 00 00 00 ";
    }

    void macReports() {
        QFETCH(bool, paired);
        QFETCH(QByteArray, rpt);
        QFETCH(bool, ok);
        QFETCH(QByteArray, mac);
        QFETCH(QString, shown);

        const auto [got_ok, got_mac] =
            paired ? DeviceCommand::checkReplyPairMacReport(rpt) : DeviceCommand::checkDeviceMacReport(rpt);
        QCOMPARE(got_ok, ok);
        QCOMPARE(got_mac, mac);
        QCOMPARE(DeviceCommand::getMacStr(got_mac), shown);
    }

    void wrapHciPacket() {
        // Wrapping puts 0A 30 in front and leaves the packet itself unchanged.
        QCOMPARE(DeviceCommand::buildPackData(hex("01 34 20 04 13 25 00 02")),
                 hex("0A 30 01 34 20 04 13 25 00 02"));
        QCOMPARE(DeviceCommand::buildPackData(hex("01 03 0C 00")), hex("0A 30 01 03 0C 00"));
    }

    void unwrapHciEvent_data() {
        QTest::addColumn<QByteArray>("rpt");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("event");

        // The expected length counts the HCI event without the two frame bytes. An event has 3
        // header bytes, the third of which gives the number of bytes after it: 3 + 04 = 7.
        QTest::newRow("exact") << hex("0A 30 04 0E 04 01 03 0C 00") << 7 << hex("04 0E 04 01 03 0C 00");
        QTest::newRow("extra bytes cut off")
            << hex("0A 30 04 0E 04 01 03 0C 00 AA BB") << 7 << hex("04 0E 04 01 03 0C 00");
        // Here the third byte is 06, so the length is 3 + 6 = 9. The trailing 00 lies outside the
        // event and is dropped.
        QTest::newRow("LE Test End with count")
            << hex("0A 30 04 0E 06 01 1F 20 00 E8 03 00") << 9 << hex("04 0E 06 01 1F 20 00 E8 03");
        // The frame has 8 bytes where 2 + 7 = 9 are needed. The result is empty, not a shortened
        // event.
        QTest::newRow("one byte short") << hex("0A 30 04 0E 04 01 03 0C") << 7 << QByteArray();
        QTest::newRow("2.4G channel") << hex("0A 31 04 0E 04 01 03 0C 00") << 7 << QByteArray();
        QTest::newRow("bad frame head") << hex("0B 30 04 0E 04 01 03 0C 00") << 7 << QByteArray();
        QTest::newRow("empty reply") << QByteArray() << 7 << QByteArray();
        QTest::newRow("no event length") << hex("0A 30 04") << 0 << QByteArray();
        // A length of -1 must be refused outright: given to QByteArray::mid(), it would mean
        // everything up to the end.
        QTest::newRow("negative length") << hex("0A 30 04") << -1 << QByteArray();
    }

    void unwrapHciEvent() {
        QFETCH(QByteArray, rpt);
        QFETCH(int, length);
        QFETCH(QByteArray, event);

        QCOMPARE(DeviceCommand::checkGetPackData(rpt, length), event);
    }
};

RFTOOL_TEST_MAIN(TestDeviceCommand)
#include "test_device_command.moc"
