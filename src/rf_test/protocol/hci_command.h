#pragma once

#include <QByteArray>
#include <QStringList>

// Packet indicators of the HCI UART transport.
enum HciPackType {
    HCI_Command_packet = 1,
    HCI_ACL_Data_packet = 2,
    HCI_Event_packet = 4,
    HCI_ISO_Data_Packet = 5,
};

// Opcode group fields.
enum HciOpCodeOgf {
    BT_OGF_LINK_CTRL = 1,
    BT_OGF_BASEBAND = 3,
    BT_OGF_INFO = 4,
    BT_OGF_STATUS = 5,
    BT_OGF_LE = 8,
    BT_OGF_VS = 0x3F,
};

// Opcode command fields of the standard commands in use; vendor commands give plain numbers.
enum HciOpCodeOcf {
    HCI_Reset = 3,
    HCI_LE_RX_V3 = 0x4F,
    HCI_LE_RX_V2 = 0x33,
    HCI_LE_RX_V1 = 0x1D,
    HCI_LE_TX_V3 = 0x50,
    HCI_LE_TX_V2 = 0x34,
    HCI_LE_TX_V1 = 0x1E,
    HCI_LE_END = 0x1F,
};

inline constexpr int HCI_EVENT_COMMAND_COMPLETE = 0x0E;
inline constexpr int HCI_STATUS_SUCCESS = 0x00;
inline constexpr int HCI_PARAMETER_MAX_LEN = 255;

// The 16-bit opcode: a 6-bit group field over a 10-bit command field, sent low byte first.
class HciCommandPacketOpCode {
public:
    static constexpr int OCF_MAX = 0x3FF;
    static constexpr int OGF_MAX = 0x3F;
    static constexpr int OCF_BITS = 10;

    bool setOcf(int val);
    bool setOgf(int val);
    bool setOpCode(int op_code);
    // Exactly two bytes, low first.
    bool setOpcodeList(const QByteArray& op_code);

    int getOcf() const { return ocf; }
    int getOgf() const { return ogf; }
    quint16 getOpCodeValue() const;
    QByteArray getOpCodeList() const;

private:
    int ocf = HCI_Reset;
    int ogf = BT_OGF_BASEBAND;
};

// Indicator, opcode, parameter length, parameters.
class HciCommandPacket {
public:
    static constexpr int HEAD_LEN = 4;

    bool setCommand(int cmd);
    // 0 to 255 bytes; the length field follows the list.
    bool setCmdParameter(const QByteArray& param);

    HciPackType getCommand() const { return command; }
    const QByteArray& getParameter() const { return parameter; }
    int getParameterTotalLen() const { return parameter.size(); }

    QByteArray getCommandData() const;
    int getCommandDataLen() const { return HEAD_LEN + parameter.size(); }

    HciCommandPacketOpCode op_code;

protected:
    // Commands keep their parameter list at its fixed size and edit single bytes.
    void setParameterByte(int idx, int value) { parameter[idx] = static_cast<char>(value); }
    int parameterByte(int idx) const { return static_cast<quint8>(parameter.at(idx)); }

    HciPackType command = HCI_Command_packet;
    QByteArray parameter;
};

// Indicator 0x04, event code, parameter length, parameters.
class HciEventPacket {
public:
    static constexpr int HEAD_LEN = 3;

    bool setEventCode(int code);
    bool setParameter(const QByteArray& param);

    HciPackType getCommand() const { return HCI_Event_packet; }
    int getEventCode() const { return event_code; }
    const QByteArray& getParameter() const { return parameter; }
    int getParameterTotalLen() const { return parameter.size(); }

    QByteArray getCommandData() const;
    int getCommandDataLen() const { return HEAD_LEN + parameter.size(); }

private:
    int event_code = 0;
    QByteArray parameter;
};

// A command packet together with the exact Command Complete event it expects in reply.
// Commands with return parameters hide checkCmdReport with their own form; callers use the
// concrete classes, so the check is deliberately not virtual.
class HciCommand : public HciCommandPacket {
public:
    HciCommand();
    virtual ~HciCommand() = default;

    // True only for a byte-for-byte copy of the expected event.
    bool checkCmdReport(const QByteArray& rx_data) const;

    HciEventPacket report_data;

protected:
    // Sets the opcode and rebuilds the expected event: packet count 1, opcode, status
    // success, then the expected return parameters.
    void setCommandOpCode(int ogf, int ocf, const QByteArray& return_params = QByteArray());
    // Initial parameter list of the command.
    void setInitParameter(const QByteArray& param);
};

// "2402 MHz" to "2480 MHz" in 2 MHz steps; the position is the channel index sent.
QStringList hciChannelItems();
inline constexpr int HCI_CHANNEL_MAX = 39;
inline constexpr int HCI_FREQ_MIN_MHZ = 2402;
inline constexpr int HCI_FREQ_MAX_MHZ = 2480;
// Channel index of a frequency in MHz (rounded toward zero), or -1 outside the band.
int hciChannelOfFreq(int freq);
// Entry `idx` of `items`, or empty when out of range.
QString hciItemAt(const QStringList& items, int idx);
