/*
 * Checks the bytes of HCI commands, the replies they accept and the texts and times derived from
 * their settings, with no device involved. A slot ending in _data fills a table, and QtTest then
 * runs the slot of the same name once per row, reading the row through QFETCH. The command and
 * refusal cases hold functions, so they live in tables of their own and a row carries an index
 * into them. Commands are built inside the test that uses them, so one row's settings cannot leak
 * into the next.
 */
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "gol/gol.h"
#include "language/languge.h"
#include "rf_test/protocol/hci_debug_constant_tone_v1.h"
#include "rf_test/protocol/hci_debug_read_rssi.h"
#include "rf_test/protocol/hci_le_end.h"
#include "rf_test/protocol/hci_le_rx_v2.h"
#include "rf_test/protocol/hci_le_tx_v2.h"
#include "rf_test/protocol/hci_reset.h"
#include "rf_test/protocol/hci_tx_packet_count.h"
#include "rf_test/protocol/hci_tx_power.h"
#include "test_main.h"

namespace {

// fromHex skips characters that are not hex digits, so the spaces in "04 0E" are layout and the
// result is two bytes. A mistyped letter is skipped too and shifts the digits after it.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A command built and configured by one table row; gives its packet and expected event.
struct CommandCase {
    // Becomes the name of the QtTest row, so it should be unique and say which setting the row is
    // about.
    const char* name;
    // Called while the row is running, so that a failed QVERIFY in the setup is recorded against
    // that row.
    std::function<std::unique_ptr<HciCommand>()> build;
    const char* packet;
    // Compared with the command's report_data, the reply it expects, which for LE Test End and
    // read RSSI includes returned values as well as the status.
    const char* event;
};

// Returns a builder and constructs nothing yet. The setup is captured by value, so the builder can
// outlive this call and run repeatedly, giving a new command each time.
template <typename Cmd>
std::function<std::unique_ptr<HciCommand>()> make(std::function<void(Cmd&)> setup = nullptr) {
    return [setup]() {
        auto cmd = std::make_unique<Cmd>();
        // Calling an empty std::function throws, and rows that test the initial state, such as
        // "Reset", pass no setup.
        if (setup) {
            setup(*cmd);
        }
        // The caller takes ownership through the base type, so HciCommand needs a virtual
        // destructor for the derived command to be destroyed properly.
        return std::unique_ptr<HciCommand>(std::move(cmd));
    };
}

// Built on the first call and constant afterwards, so the index stored by commandBytes_data still
// names the same case when commandBytes looks it up.
const std::vector<CommandCase>& commandCases() {
    // A packet is the type 01, the opcode low byte first, a length and the parameters. In the
    // event 04 0E 04 01 03 0C 00 the length 04 counts the four bytes after it: packet count, two
    // opcode bytes and status. LE Test End has 06 there because two count bytes follow the status.
    // Packet counts are also sent low byte first: 1000 is 0x03E8 and ends its packet as E8 03.
    static const std::vector<CommandCase> cases = {
        {"Reset", make<HciResetCommand>(), "01 03 0C 00", "04 0E 04 01 03 0C 00"},
        {"LE TX v2 initial", make<HciLeTxV2>(), "01 34 20 04 00 10 00 01", "04 0E 04 01 34 20 00"},
        {"LE TX v2 ch 19, 37 bytes, PRBS9, 2M", make<HciLeTxV2>([](HciLeTxV2& c) {
             // Channel 19 is sent as 0x13 and 37 bytes as 0x25. The PHY position counts from 0 but
             // the code sent counts from 1, so position 1 goes out as 02.
             QVERIFY(c.setChannelValue(19));
             QVERIFY(c.setDataLen(37));
             QVERIFY(c.setPacketPaload(0));
             QVERIFY(c.setPhyIdx(1));
         }),
         "01 34 20 04 13 25 00 02", "04 0E 04 01 34 20 00"},
        {"LE TX v2 2480 MHz, 255 bytes, 01010101, Coded S=2", make<HciLeTxV2>([](HciLeTxV2& c) {
             // 2480 MHz is 78 MHz above 2402, and at 2 MHz per channel that makes channel 39, sent
             // as 0x27. setPhyVal takes the code itself, so 4 is sent unchanged.
             QVERIFY(c.setChannelFreq(2480));
             QVERIFY(c.setDataLen(255));
             QVERIFY(c.setPacketPaload(7));
             QVERIFY(c.setPhyVal(4));
         }),
         "01 34 20 04 27 FF 07 04", "04 0E 04 01 34 20 00"},
        {"LE TX v2 2403 MHz is channel 0", make<HciLeTxV2>([](HciLeTxV2& c) {
             // Channel 0 is also the initial channel, so the command is moved to channel 5 first;
             // otherwise a setChannelFreq that did nothing would pass. 2403 is 1 MHz above 2402,
             // and half of that rounds down to channel 0.
             QVERIFY(c.setChannelValue(5));
             QVERIFY(c.setChannelFreq(2403));
         }),
         "01 34 20 04 00 10 00 01", "04 0E 04 01 34 20 00"},
        {"LE RX v2 initial", make<HciLeRxV2>(), "01 33 20 03 00 00 00", "04 0E 04 01 33 20 00"},
        {"LE RX v2 2440 MHz, Coded, stable", make<HciLeRxV2>([](HciLeRxV2& c) {
             // 2440 MHz is (2440 - 2402) / 2 = 19, sent as 0x13, and PHY position 2 becomes code
             // 03.
             QVERIFY(c.setChannelFreq(2440));
             QVERIFY(c.setPhyIdx(2));
             QVERIFY(c.setModulationIndex(1));
         }),
         "01 33 20 03 13 03 01", "04 0E 04 01 33 20 00"},
        {"LE Test End", make<HciLeEnd>(), "01 1F 20 00", "04 0E 06 01 1F 20 00 00 00"},
        {"TX power initial +7", make<HciTxPower>(), "01 C3 FF 01 07", "04 0E 04 01 C3 FF 00"},
        {"TX power index 0", make<HciTxPower>([](HciTxPower& c) { QVERIFY(c.setPowerIdx(0)); }),
         "01 C3 FF 01 D3", "04 0E 04 01 C3 FF 00"},
        {"TX power index 52", make<HciTxPower>([](HciTxPower& c) {
             // Position 52 is 7 dBm, which is also the initial power, so position 0 is set first
             // to make the second call a real change. Power is sent as a signed byte: -45 dBm is
             // 256 - 45 = 211, or 0xD3, and -20 dBm is 0xEC.
             QVERIFY(c.setPowerIdx(0));
             QVERIFY(c.setPowerIdx(52));
         }),
         "01 C3 FF 01 07", "04 0E 04 01 C3 FF 00"},
        {"TX power -20 dBm", make<HciTxPower>([](HciTxPower& c) { QVERIFY(c.setPower(-20)); }),
         "01 C3 FF 01 EC", "04 0E 04 01 C3 FF 00"},
        {"TX power 0 dBm", make<HciTxPower>([](HciTxPower& c) { QVERIFY(c.setPower(0)); }), "01 C3 FF 01 00",
         "04 0E 04 01 C3 FF 00"},
        {"packet count initial", make<HciTxPacketCount>(), "01 D1 FF 04 00 00 00 00", "04 0E 04 01 D1 FF 00"},
        {"packet count 1000",
         make<HciTxPacketCount>([](HciTxPacketCount& c) { QVERIFY(c.setPacketCount(1000)); }),
         "01 D1 FF 04 00 00 E8 03", "04 0E 04 01 D1 FF 00"},
        {"packet count 65535",
         make<HciTxPacketCount>([](HciTxPacketCount& c) { QVERIFY(c.setPacketCount(65535)); }),
         "01 D1 FF 04 00 00 FF FF", "04 0E 04 01 D1 FF 00"},
        {"constant tone initial", make<HciDebugConstantToneV1>(), "01 CB FF 01 00", "04 0E 04 01 CB FF 00"},
        {"constant tone 2480 MHz",
         make<HciDebugConstantToneV1>([](HciDebugConstantToneV1& c) { QVERIFY(c.setChannelFreq(2480)); }),
         "01 CB FF 01 27", "04 0E 04 01 CB FF 00"},
        {"read RSSI", make<HciDebugReadRssi>(), "01 CA FF 00", "04 0E 0B 01 CA FF 00 00 00 D9 00 40 3E 06"},
    };
    return cases;
}

// A setter call that must be refused, on a command whose state was first moved off its
// initial values, so that a refusal that resets the state is caught as well.
struct RefusalCase {
    const char* name;
    // Includes the setup, so the command it returns is already off its initial values.
    std::function<std::unique_ptr<HciCommand>()> build;
    // Returns the setter's own result, so false is what the test wants to see.
    std::function<bool(HciCommand&)> call;
};

// Hides the command type so that cases for different commands fit in one table. The static_cast is
// valid because the command handed to the call comes from make with the same Cmd; build and call
// of one case must stay paired.
template <typename Cmd>
RefusalCase refusal(const char* name, std::function<void(Cmd&)> setup, std::function<bool(Cmd&)> call) {
    return {name, make<Cmd>(setup), [call](HciCommand& cmd) { return call(static_cast<Cmd&>(cmd)); }};
}

// The setups are copied into the table, so these locals may go once it is built. Their setters'
// results are not looked at, so use values the command accepts and that differ from the initial
// ones.
const std::vector<RefusalCase>& refusalCases() {
    const std::function<void(HciLeTxV2&)> tx = [](HciLeTxV2& c) {
        c.setChannelValue(7);
        c.setDataLen(37);
        c.setPacketPaload(3);
        c.setPhyVal(2);
    };
    // Code 2 is set here through setPhyVal; the RX rows then try positions and codes just past the
    // RX list, which has three PHYs where TX has four.
    const std::function<void(HciLeRxV2&)> rx = [](HciLeRxV2& c) {
        c.setChannelValue(7);
        c.setPhyVal(2);
        c.setModulationIndex(1);
    };
    // -20 dBm is far from both the initial 7 dBm and the lowest power, so a setter that clamps
    // instead of refusing changes the packet and is caught.
    const std::function<void(HciTxPower&)> pow = [](HciTxPower& c) { c.setPower(-20); };
    const std::function<void(HciTxPacketCount&)> count = [](HciTxPacketCount& c) { c.setPacketCount(1000); };
    const std::function<void(HciDebugConstantToneV1&)> tone = [](HciDebugConstantToneV1& c) {
        c.setChannelValue(7);
    };
    // Values sit just outside the accepted ranges, which are channels 0 to 39, 2402 to 2480 MHz,
    // -45 to 7 dBm and counts up to 65535. The odd frequencies matter: in integer arithmetic (2481
    // - 2402) / 2 is 39 and (2401 - 2402) / 2 is 0, both valid channels, so the frequency has to
    // be checked before it is converted.
    static const std::vector<RefusalCase> cases = {
        refusal<HciLeTxV2>("TX channel 40", tx, [](HciLeTxV2& c) { return c.setChannelValue(40); }),
        refusal<HciLeTxV2>("TX channel -1", tx, [](HciLeTxV2& c) { return c.setChannelValue(-1); }),
        refusal<HciLeTxV2>("TX 2481 MHz", tx, [](HciLeTxV2& c) { return c.setChannelFreq(2481); }),
        refusal<HciLeTxV2>("TX 2400 MHz", tx, [](HciLeTxV2& c) { return c.setChannelFreq(2400); }),
        refusal<HciLeTxV2>("TX 2401 MHz", tx, [](HciLeTxV2& c) { return c.setChannelFreq(2401); }),
        refusal<HciLeTxV2>("TX length 256", tx, [](HciLeTxV2& c) { return c.setDataLen(256); }),
        refusal<HciLeTxV2>("TX length -1", tx, [](HciLeTxV2& c) { return c.setDataLen(-1); }),
        refusal<HciLeTxV2>("TX pattern 8", tx, [](HciLeTxV2& c) { return c.setPacketPaload(8); }),
        refusal<HciLeTxV2>("TX PHY position 4", tx, [](HciLeTxV2& c) { return c.setPhyIdx(4); }),
        refusal<HciLeTxV2>("TX PHY position -1", tx, [](HciLeTxV2& c) { return c.setPhyIdx(-1); }),
        refusal<HciLeTxV2>("TX PHY code 0", tx, [](HciLeTxV2& c) { return c.setPhyVal(0); }),
        refusal<HciLeTxV2>("TX PHY code 5", tx, [](HciLeTxV2& c) { return c.setPhyVal(5); }),
        refusal<HciLeRxV2>("RX channel 40", rx, [](HciLeRxV2& c) { return c.setChannelValue(40); }),
        refusal<HciLeRxV2>("RX 2482 MHz", rx, [](HciLeRxV2& c) { return c.setChannelFreq(2482); }),
        refusal<HciLeRxV2>("RX PHY position 3", rx, [](HciLeRxV2& c) { return c.setPhyIdx(3); }),
        refusal<HciLeRxV2>("RX PHY code 4", rx, [](HciLeRxV2& c) { return c.setPhyVal(4); }),
        refusal<HciLeRxV2>("RX PHY code 0", rx, [](HciLeRxV2& c) { return c.setPhyVal(0); }),
        refusal<HciLeRxV2>("RX modulation 2", rx, [](HciLeRxV2& c) { return c.setModulationIndex(2); }),
        refusal<HciTxPower>("power 8 dBm", pow, [](HciTxPower& c) { return c.setPower(8); }),
        refusal<HciTxPower>("power -46 dBm", pow, [](HciTxPower& c) { return c.setPower(-46); }),
        refusal<HciTxPower>("power index 53", pow, [](HciTxPower& c) { return c.setPowerIdx(53); }),
        refusal<HciTxPower>("power index -1", pow, [](HciTxPower& c) { return c.setPowerIdx(-1); }),
        refusal<HciTxPacketCount>("count 65536", count,
                                  [](HciTxPacketCount& c) { return c.setPacketCount(65536); }),
        refusal<HciTxPacketCount>("count -1", count,
                                  [](HciTxPacketCount& c) { return c.setPacketCount(-1); }),
        refusal<HciDebugConstantToneV1>("tone channel 40", tone,
                                        [](HciDebugConstantToneV1& c) { return c.setChannelValue(40); }),
        refusal<HciDebugConstantToneV1>("tone 2400 MHz", tone,
                                        [](HciDebugConstantToneV1& c) { return c.setChannelFreq(2400); }),
    };
    return cases;
}

}  // namespace

class TestHciCommand : public QObject {
    Q_OBJECT

private slots:
    // The opcode arrives low byte first, with the group in its top six bits and the command in its
    // low ten. 34 20 is 0x2034, which splits into group 8 and command 0x34.
    void opcodeList_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("ogf");
        QTest::addColumn<int>("ocf");

        // Refused lists keep the initial opcode, Reset (group 3, command 3).
        QTest::newRow("03 0C") << hex("03 0C") << true << 3 << 3;
        QTest::newRow("34 20") << hex("34 20") << true << 8 << 0x34;
        // 0xFFC3 has command bits in both bytes: the low ten bits are 0x3C3 and the top six are
        // 0x3F. A split at the byte boundary would fail here.
        QTest::newRow("C3 FF") << hex("C3 FF") << true << 0x3F << 0x3C3;
        QTest::newRow("FF FF") << hex("FF FF") << true << 0x3F << 0x3FF;
        // Lists of one, three and zero bytes check that the length must be exactly two, not merely
        // at least two.
        QTest::newRow("one byte") << hex("34") << false << 3 << 3;
        QTest::newRow("three bytes") << hex("34 20 00") << false << 3 << 3;
        QTest::newRow("empty") << QByteArray() << false << 3 << 3;
    }

    void opcodeList() {
        QFETCH(QByteArray, list);
        QFETCH(bool, ok);
        QFETCH(int, ogf);
        QFETCH(int, ocf);

        HciCommandPacketOpCode op;
        QCOMPARE(op.setOpcodeList(list), ok);
        QCOMPARE(op.getOgf(), ogf);
        QCOMPARE(op.getOcf(), ocf);
        // A refused list leaves Reset in place, so reading the opcode back would not give the
        // input.
        if (ok) {
            QCOMPARE(op.getOpCodeList(), list);
        }
    }

    void opcodeFieldRanges() {
        HciCommandPacketOpCode op;
        // The initial opcode is Reset: group 3 shifted left by ten is 0x0C00, plus command 3.
        QCOMPARE(op.getOpCodeValue(), quint16(0x0C03));
        QVERIFY(op.setOpCode(0x2034));
        // The setter has to see the full int. Cut to 16 bits first, 65536 would become 0 and -1
        // would become 0xFFFF, and both would look valid.
        QVERIFY(!op.setOpCode(65536));
        QVERIFY(!op.setOpCode(-1));
        QCOMPARE(op.getOpCodeValue(), quint16(0x2034));

        // 1024 is the first value that needs an eleventh bit and 64 the first that needs a
        // seventh; let through, either would spill out of its field.
        QVERIFY(!op.setOcf(1024));
        QVERIFY(!op.setOcf(-1));
        QVERIFY(!op.setOgf(64));
        QCOMPARE(op.getOpCodeValue(), quint16(0x2034));
        // The fields are set one after the other to show that each setter keeps the other's bits:
        // 0x2034 becomes 0x23FF with command 1023, then 0xFFFF with group 63.
        QVERIFY(op.setOcf(1023));
        QVERIFY(op.setOgf(63));
        QCOMPARE(op.getOpCodeValue(), quint16(0xFFFF));
        QCOMPARE(op.getOpCodeList(), hex("FF FF"));
    }

    // A refused parameter or packet type must leave the earlier one in place, with the length byte
    // still matching the parameters.
    void commandPacketRefusals() {
        HciCommandPacket packet;
        QVERIFY(packet.setCmdParameter(hex("AA BB")));
        // The length is sent as one byte, so 255 is the most it can describe; 256 would wrap to 0.
        QVERIFY(!packet.setCmdParameter(QByteArray(256, 'x')));
        QCOMPARE(packet.getParameter(), hex("AA BB"));
        QCOMPARE(packet.getParameterTotalLen(), 2);
        QCOMPARE(packet.getCommandData(), hex("01 03 0C 02 AA BB"));
        QCOMPARE(packet.getCommandDataLen(), 6);

        // The largest accepted size: 4 header bytes plus 255 parameter bytes make 259, and the
        // length byte reads FF.
        QVERIFY(packet.setCmdParameter(QByteArray(255, '\x5A')));
        QCOMPARE(packet.getCommandDataLen(), 259);
        QCOMPARE(packet.getCommandData().left(4), hex("01 03 0C FF"));

        QVERIFY(!packet.setCommand(3));
        QVERIFY(!packet.setCommand(0));
        QCOMPARE(packet.getCommand(), HCI_Command_packet);
        // An accepted type other than the initial one shows that the setter does more than refuse
        // whatever it is given.
        QVERIFY(packet.setCommand(HCI_ISO_Data_Packet));
        QCOMPARE(packet.getCommand(), HCI_ISO_Data_Packet);
    }

    // The event header is three bytes, one fewer than a command's, since an event code takes the
    // place of the two-byte opcode.
    void eventPacketRefusals() {
        HciEventPacket event;
        QCOMPARE(event.getCommandData(), hex("04 00 00"));
        QVERIFY(event.setEventCode(0x0E));
        // The event code is one byte, so 256 and -1 must be refused instead of being cut to 0x00
        // and 0xFF.
        QVERIFY(!event.setEventCode(256));
        QVERIFY(!event.setEventCode(-1));
        QVERIFY(event.setParameter(hex("01 03 0C 00")));
        QVERIFY(!event.setParameter(QByteArray(256, '\0')));
        // The length byte 04 comes from the accepted parameter, and the total is 3 + 4 = 7 bytes.
        QCOMPARE(event.getCommandData(), hex("04 0E 04 01 03 0C 00"));
        QCOMPARE(event.getCommandDataLen(), 7);
    }

    void commandBytes_data() {
        QTest::addColumn<int>("idx");
        // The index is an int because a value streamed into a row must have the type of its
        // column; size() alone would give an unsigned type.
        for (int i = 0; i < static_cast<int>(commandCases().size()); ++i) {
            QTest::newRow(commandCases()[i].name) << i;
        }
    }

    void commandBytes() {
        QFETCH(int, idx);
        const CommandCase& c = commandCases()[idx];

        const auto cmd = c.build();
        // A QVERIFY that fails in a setup lambda returns from the lambda only, and build still
        // hands back a command. This stops the row there, before a half-configured packet adds a
        // misleading mismatch.
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(cmd->getCommandData(), hex(c.packet));
        QCOMPARE(cmd->getCommandDataLen(), hex(c.packet).size());
        // The expected reply must follow the command's own opcode, so a wrong opcode shows up here
        // as well as in the packet.
        QCOMPARE(cmd->report_data.getCommandData(), hex(c.event));
        QCOMPARE(cmd->report_data.getCommandDataLen(), hex(c.event).size());
    }

    void refusedSetterKeepsState_data() {
        QTest::addColumn<int>("idx");
        for (int i = 0; i < static_cast<int>(refusalCases().size()); ++i) {
            QTest::newRow(refusalCases()[i].name) << i;
        }
    }

    // The state is compared through the packet bytes, so a field is covered as long as it reaches
    // the packet.
    void refusedSetterKeepsState() {
        QFETCH(int, idx);
        const RefusalCase& c = refusalCases()[idx];

        const auto cmd = c.build();
        // Taken after the setup and before the refused call, so it holds the moved values and not
        // the initial ones.
        const QByteArray before = cmd->getCommandData();
        QVERIFY(!c.call(*cmd));
        QCOMPARE(cmd->getCommandData(), before);
    }

    // The refused rows depart from the exact reply in one respect: status, packet count, opcode or
    // size. A check that skips one of these fails the row named after it.
    void baseReportCheck_data() {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("ok");

        QTest::newRow("exact") << hex("04 0E 04 01 03 0C 00") << true;
        QTest::newRow("status not success") << hex("04 0E 04 01 03 0C 01") << false;
        QTest::newRow("packet count 2") << hex("04 0E 04 02 03 0C 00") << false;
        QTest::newRow("other opcode") << hex("04 0E 04 01 34 20 00") << false;
        // The length byte still says 4, so this is caught only if the size of the whole reply is
        // compared too.
        QTest::newRow("extra byte") << hex("04 0E 04 01 03 0C 00 00") << false;
        QTest::newRow("one byte short") << hex("04 0E 04 01 03 0C") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void baseReportCheck() {
        QFETCH(QByteArray, event);
        QFETCH(bool, ok);

        QCOMPARE(HciResetCommand().checkCmdReport(event), ok);
    }

    // The received count is the last two bytes, low byte first: E8 03 is 0x03E8, or 1000. A
    // refused reply reports 0.
    void leEndReport_data() {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");

        QTest::newRow("1000 packets") << hex("04 0E 06 01 1F 20 00 E8 03") << true << 1000;
        // A valid count of 0 looks the same as the 0 given for a refused reply; the ok flag alone
        // tells them apart.
        QTest::newRow("none received") << hex("04 0E 06 01 1F 20 00 00 00") << true << 0;
        QTest::newRow("65535 packets") << hex("04 0E 06 01 1F 20 00 FF FF") << true << 65535;
        QTest::newRow("extra byte") << hex("04 0E 06 01 1F 20 00 E8 03 00") << false << 0;
        QTest::newRow("count byte missing") << hex("04 0E 06 01 1F 20 00 E8") << false << 0;
        QTest::newRow("status not success") << hex("04 0E 06 01 1F 20 0C E8 03") << false << 0;
        QTest::newRow("reply of another command") << hex("04 0E 06 01 34 20 00 E8 03") << false << 0;
        // The bytes are those of a full reply and only the length byte is wrong, so checking the
        // size received is not enough.
        QTest::newRow("parameter length 4") << hex("04 0E 04 01 1F 20 00 E8 03") << false << 0;
    }

    void leEndReport() {
        QFETCH(QByteArray, event);
        QFETCH(bool, ok);
        QFETCH(int, count);

        // Unlike the Reset command's check, this one returns the verdict and the count together,
        // and both are compared since a refusal must not pass on a count.
        const auto [got_ok, got_count] = HciLeEnd().checkCmdReport(event);
        QCOMPARE(got_ok, ok);
        QCOMPARE(got_count, count);
    }

    // After the status come RSSI OUT, RAW and SEG, two bytes each with the low byte first, then
    // one gain byte. The texts fit value / 4 - 4096: 0x3F10 is 16144, a quarter is 4036, and that
    // gives -60.00 dBm.
    void readRssiReport_data() {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("seg");
        QTest::addColumn<int>("gain");

        // Before any good reply: RSSI OUT 0, RAW 0x00D9, SEG 0x3E40, gain 6.
        QTest::newRow("-60 dBm") << hex("04 0E 0B 01 CA FF 00 10 3F 34 12 78 56 09") << true
                                 << "RSSI OUT: -60.00 dBm" << 0x1234 << 0x5678 << 9;
        // One step lower, 0x3F0F, gives 4035.75 - 4096 = -60.25, so the quarter must survive the
        // division.
        QTest::newRow("quarter dBm") << hex("04 0E 0B 01 CA FF 00 0F 3F 00 00 00 00 00") << true
                                     << "RSSI OUT: -60.25 dBm" << 0 << 0 << 0;
        // 0x0248 is reported as a default value in hex and not converted to dBm.
        QTest::newRow("default value") << hex("04 0E 0B 01 CA FF 00 48 02 00 00 00 00 00") << true
                                       << "RSSI OUT: default value 0x0248" << 0 << 0 << 0;
        // Nothing from a refused reply may be stored. RSSI OUT is still 0, which prints as 0 / 4 -
        // 4096 = -4096.00 dBm.
        QTest::newRow("extra byte") << hex("04 0E 0B 01 CA FF 00 10 3F 34 12 78 56 09 00") << false
                                    << "RSSI OUT: -4096.00 dBm" << 0xD9 << 0x3E40 << 6;
        QTest::newRow("status not success") << hex("04 0E 0B 01 CA FF 01 10 3F 34 12 78 56 09") << false
                                            << "RSSI OUT: -4096.00 dBm" << 0xD9 << 0x3E40 << 6;
        QTest::newRow("short") << hex("04 0E 0B 01 CA FF 00 10 3F") << false << "RSSI OUT: -4096.00 dBm"
                               << 0xD9 << 0x3E40 << 6;
    }

    void readRssiReport() {
        QFETCH(QByteArray, event);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, raw);
        QFETCH(int, seg);
        QFETCH(int, gain);

        // A new object for each row, so that a refused reply is seen against the initial values
        // and not against an earlier row's.
        HciDebugReadRssi rssi;
        QCOMPARE(rssi.checkCmdReport(event), ok);
        QCOMPARE(rssi.getReportRssiOutStr(), text);
        QCOMPARE(rssi.getRssiRaw(), raw);
        QCOMPARE(rssi.getRssiSeg(), seg);
        QCOMPARE(rssi.getGain(), gain);
    }

    // Uses one object for three replies, to show that a refusal keeps the last good values rather
    // than returning to the initial ones.
    void readRssiKeepsLastGoodReply() {
        HciDebugReadRssi rssi;
        QVERIFY(rssi.checkCmdReport(hex("04 0E 0B 01 CA FF 00 10 3F 34 12 78 56 09")));
        // Carries a bad status and other data: had it been stored, RSSI OUT would read 0x0248
        // instead of 0x3F10.
        QVERIFY(!rssi.checkCmdReport(hex("04 0E 0B 01 CA FF 01 48 02 00 00 00 00 00")));
        QCOMPARE(rssi.getRssiOut(), 0x3F10);
        QCOMPARE(rssi.getReportRssiOutStr(), QString("RSSI OUT: -60.00 dBm"));
        // The next reply is checked on its head only, whatever the stored data.
        QVERIFY(rssi.checkCmdReport(hex("04 0E 0B 01 CA FF 00 48 02 00 00 00 00 00")));
        QCOMPARE(rssi.getReportRssiOutStr(), QString("RSSI OUT: default value 0x0248"));
    }

    // The sizes follow from the ranges: 2402 to 2480 MHz in steps of 2 is 40 items, 0 to 255 bytes
    // is 256, and -45 to 7 dBm is 53.
    void itemLists_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");

        QTest::newRow("TX channels") << HciLeTxV2::channel_items << 40 << "2402 MHz"
                                     << "2480 MHz";
        QTest::newRow("RX channels") << HciLeRxV2::channel_items << 40 << "2402 MHz"
                                     << "2480 MHz";
        QTest::newRow("tone channels") << HciDebugConstantToneV1::channel_items << 40 << "2402 MHz"
                                       << "2480 MHz";
        QTest::newRow("data lengths") << HciLeTxV2::data_len_items << 256 << "0 Bytes"
                                      << "255 Bytes";
        QTest::newRow("payloads") << HciLeTxV2::payload_items << 8 << "PRBS9"
                                  << "01010101";
        QTest::newRow("TX PHYs") << HciLeTxV2::phy_items << 4 << "1M PHY"
                                 << "Coded PHY(S=2)";
        QTest::newRow("RX PHYs") << HciLeRxV2::phy_items << 3 << "1M PHY"
                                 << "Coded PHY";
        QTest::newRow("modulation") << HciLeRxV2::modu_items << 2 << "Standard Modulation Index"
                                    << "Stable Modulation Index";
        QTest::newRow("powers") << HciTxPower::power_items << 53 << "-45 dBm"
                                << "7 dBm";
    }

    void itemLists() {
        QFETCH(QStringList, items);
        QFETCH(int, size);
        QFETCH(QString, first);
        QFETCH(QString, last);

        // Must come first: first() and last() require a list that is not empty, and a failed
        // QCOMPARE leaves the function here.
        QCOMPARE(items.size(), size);
        QCOMPARE(items.first(), first);
        QCOMPARE(items.last(), last);
    }

    // Looks inside the lists, because right ends and a right size do not show that the order
    // between them is right.
    void itemListsInside() {
        QCOMPARE(HciLeTxV2::channel_items.at(19), QString("2440 MHz"));
        // A position in this list is the pattern number sent, as with 01010101 at position 7 and
        // 07 in the packet, so reordering it would send other patterns than the ones shown.
        QCOMPARE(HciLeTxV2::payload_items, QStringList({"PRBS9", "11110000", "10101010", "PRBS15", "11111111",
                                                        "00000000", "00001111", "01010101"}));
        QCOMPARE(HciLeTxV2::phy_items, QStringList({"1M PHY", "2M PHY", "Coded PHY(S=8)", "Coded PHY(S=2)"}));
        // Position and power differ by 45: position 45 is 0 dBm and position 25 is -20 dBm.
        QCOMPARE(HciTxPower::power_items.at(45), QString("0 dBm"));
        QCOMPARE(HciTxPower::power_items.at(25), QString("-20 dBm"));
    }

    void logTexts() {
        HciLeTxV2 tx;
        QVERIFY(tx.setChannelValue(19));
        QVERIFY(tx.setDataLen(37));
        QVERIFY(tx.setPacketPaload(3));
        // Position 2 is Coded PHY(S=8) in the TX list but plain Coded PHY in the RX list below, so
        // the text has to come from the command's own list.
        QVERIFY(tx.setPhyIdx(2));
        QCOMPARE(tx.getChannelFreqStr(), QString("Frequency: 2440 MHz"));
        QCOMPARE(tx.getDataLenStr(), QString("Payload Length: 37 Bytes"));
        QCOMPARE(tx.getPacketPaloadStr(), QString("Payload Pattern: PRBS15"));
        QCOMPARE(tx.getPhyStr(), QString("PHY: Coded PHY(S=8)"));

        HciLeRxV2 rx;
        QVERIFY(rx.setChannelValue(39));
        QVERIFY(rx.setPhyIdx(2));
        QVERIFY(rx.setModulationIndex(1));
        QCOMPARE(rx.getChannelFreqStr(), QString("Frequency: 2480 MHz"));
        QCOMPARE(rx.getPhyStr(), QString("PHY: Coded PHY"));
        QCOMPARE(rx.getModulationIndexStr(), QString("Modulation Index: Stable Modulation Index"));

        HciTxPower pow;
        // Read before any setter, so the initial power has to have its text ready too.
        QCOMPARE(pow.getPowerStr(), QString("Power: 7 dBm"));
        QVERIFY(pow.setPower(-20));
        QCOMPARE(pow.getPower(), -20);
        QCOMPARE(pow.getPowerStr(), QString("Power: -20 dBm"));
        QVERIFY(pow.setPowerIdx(0));
        QCOMPARE(pow.getPowerStr(), QString("Power: -45 dBm"));

        HciDebugConstantToneV1 tone;
        QVERIFY(tone.setChannelValue(1));
        QCOMPARE(tone.getChannelFreqStr(), QString("Frequency: 2404 MHz"));
    }

    // A count of 0 stands for sending until stopped and has a text per language; other counts read
    // the same in both.
    void packetCountText_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");

        QTest::newRow("English, keep sending") << LGM_EN << 0 << "0: Keep Sending";
        QTest::newRow("Chinese, keep sending") << LGM_CN << 0 << QString::fromUtf8("0: 一直发射");
        QTest::newRow("English, 1000") << LGM_EN << 1000 << "Packet Count: 1000";
        QTest::newRow("Chinese, 1000") << LGM_CN << 1000 << "Packet Count: 1000";
        QTest::newRow("English, 65535") << LGM_EN << 65535 << "Packet Count: 65535";
    }

    void packetCountText() {
        QFETCH(int, language);
        QFETCH(int, count);
        QFETCH(QString, text);

        HciTxPacketCount cmd;
        // The initial count is 0, so 1 is set first to make the rows with 0 test a change back to
        // it.
        QVERIFY(cmd.setPacketCount(1));
        QVERIFY(cmd.setPacketCount(count));
        QCOMPARE(cmd.getPacketCount(), count);
        QCOMPARE(cmd.getPacketCountStr(language), text);
    }

    // The wait is five times the air time of all packets, cut to whole milliseconds, with a floor
    // of 10 ms. 376 us x 1000 x 5 is 1880 ms, while 188 us x 1 x 5 is 0.94 ms and becomes 10.
    void sendUsedTimes_data() {
        QTest::addColumn<int>("phy_val");
        QTest::addColumn<int>("data_len");
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("air_us");
        QTest::addColumn<double>("air_s");
        QTest::addColumn<qint64>("wait_ms");

        QTest::newRow("1M, 37 bytes, 1000 packets") << 1 << 37 << 1000 << 376 << 0.000376 << qint64(1880);
        QTest::newRow("2M, 37 bytes, 1 packet: 10 ms floor") << 2 << 37 << 1 << 188 << 0.000188 << qint64(10);
        QTest::newRow("Coded S=8, 255 bytes, 1 packet") << 3 << 255 << 1 << 17040 << 0.01704 << qint64(85);
        // 17040 x 65535 x 5 is 5583582000 us, which is more than a 32-bit integer holds, so the
        // product must be formed in 64 bits.
        QTest::newRow("Coded S=8, 255 bytes, 65535 packets")
            << 3 << 255 << 65535 << 17040 << 0.01704 << qint64(5583582);
        QTest::newRow("Coded S=2, 0 bytes, 100 packets") << 4 << 0 << 100 << 462 << 0.000462 << qint64(231);
        // 88 us x 1000 x 5 is 440 ms exactly; a floating-point product cut to whole ms gives 439.
        QTest::newRow("1M, 1 byte, 1000 packets") << 1 << 1 << 1000 << 88 << 0.000088 << qint64(440);
        QTest::newRow("no packets: floor") << 1 << 37 << 0 << 376 << 0.000376 << qint64(10);
    }

    void sendUsedTimes() {
        QFETCH(int, phy_val);
        QFETCH(int, data_len);
        QFETCH(int, packets);
        QFETCH(int, air_us);
        QFETCH(double, air_s);
        QFETCH(qint64, wait_ms);

        HciLeTxV2 tx;
        QVERIFY(tx.setPhyVal(phy_val));
        QVERIFY(tx.setDataLen(data_len));
        QCOMPARE(tx.getSendUsedTimesUs(), air_us);
        // QCOMPARE compares doubles with a small relative tolerance, so the seconds need not match
        // to the last bit; the microseconds above are compared exactly.
        QCOMPARE(tx.getSendUsedTimes(), air_s);
        QCOMPARE(tx.getSendWaitMs(packets), wait_ms);
    }
};

// Q_OBJECT is used in a .cpp file, so the generated moc code has to be included after the class.
RFTOOL_TEST_MAIN(TestHciCommand)
#include "test_hci_command.moc"
