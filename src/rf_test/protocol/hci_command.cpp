/*
 * Builds HCI command and event packets as bytes and checks replies against them. Setters refuse a
 * value outside its field and keep the old one, so the serializers can cast to single bytes
 * without losing bits. A command also holds the event it expects, and setCommandOpCode updates
 * both from one opcode so that they agree.
 */
#include "rf_test/protocol/hci_command.h"

#include "rf_test/protocol/device_command.h"

bool HciCommandPacketOpCode::setOcf(int val) {
    if (val < 0 || val > OCF_MAX) {
        return false;
    }
    ocf = val;
    return true;
}

bool HciCommandPacketOpCode::setOgf(int val) {
    if (val < 0 || val > OGF_MAX) {
        return false;
    }
    ogf = val;
    return true;
}

bool HciCommandPacketOpCode::setOpCode(int op_code) {
    if (op_code < 0 || op_code > 0xFFFF) {
        return false;
    }
    // Splits the opcode at bit 10: 0x2033 gives command field 0x33 and group field 8. The range
    // check above keeps the group within its six bits.
    ocf = op_code & OCF_MAX;
    ogf = op_code >> OCF_BITS;
    return true;
}

bool HciCommandPacketOpCode::setOpcodeList(const QByteArray& op_code) {
    if (op_code.size() != 2) {
        return false;
    }
    return setOpCode(readU16Le(op_code, 0));
}

quint16 HciCommandPacketOpCode::getOpCodeValue() const {
    return static_cast<quint16>((ogf << OCF_BITS) + ocf);
}

QByteArray HciCommandPacketOpCode::getOpCodeList() const {
    QByteArray list;
    appendU16Le(list, getOpCodeValue());
    return list;
}

bool HciCommandPacket::setCommand(int cmd) {
    switch (cmd) {
        case HCI_Command_packet:
        case HCI_ACL_Data_packet:
        case HCI_Event_packet:
        case HCI_ISO_Data_Packet:
            command = static_cast<HciPackType>(cmd);
            return true;
        default:
            return false;
    }
}

bool HciCommandPacket::setCmdParameter(const QByteArray& param) {
    // The length travels in a single byte, so a longer list could not be described by
    // getCommandData.
    if (param.size() > HCI_PARAMETER_MAX_LEN) {
        return false;
    }
    parameter = param;
    return true;
}

QByteArray HciCommandPacket::getCommandData() const {
    QByteArray data;
    data.append(static_cast<char>(command));
    data.append(op_code.getOpCodeList());
    data.append(static_cast<char>(parameter.size()));
    data.append(parameter);
    return data;
}

bool HciEventPacket::setEventCode(int code) {
    if (code < 0 || code > 0xFF) {
        return false;
    }
    event_code = code;
    return true;
}

bool HciEventPacket::setParameter(const QByteArray& param) {
    if (param.size() > HCI_PARAMETER_MAX_LEN) {
        return false;
    }
    parameter = param;
    return true;
}

QByteArray HciEventPacket::getCommandData() const {
    QByteArray data;
    data.append(static_cast<char>(HCI_Event_packet));
    data.append(static_cast<char>(event_code));
    data.append(static_cast<char>(parameter.size()));
    data.append(parameter);
    return data;
}

HciCommand::HciCommand() {
    // The default opcode is group 3, command 3, so a fresh object sends 0x0C03 and expects the
    // event 04 0E 04 01 03 0C 00.
    report_data.setEventCode(HCI_EVENT_COMMAND_COMPLETE);
    setCommandOpCode(op_code.getOgf(), op_code.getOcf());
}

bool HciCommand::checkCmdReport(const QByteArray& rx_data) const {
    return rx_data == report_data.getCommandData();
}

void HciCommand::setCommandOpCode(int ogf, int ocf, const QByteArray& return_params) {
    // Both fields must be set before the expected event is built, because its opcode bytes are
    // read back from op_code.
    op_code.setOgf(ogf);
    op_code.setOcf(ocf);
    QByteArray expected;
    // The controller's allowance of further command packets, always one here.
    expected.append(static_cast<char>(HCI_Command_packet));
    expected.append(op_code.getOpCodeList());
    expected.append(static_cast<char>(HCI_STATUS_SUCCESS));
    expected.append(return_params);
    // Replaces the whole expected list, including return parameters from an earlier call.
    report_data.setParameter(expected);
}

void HciCommand::setInitParameter(const QByteArray& param) {
    setCmdParameter(param);
}

QStringList hciChannelItems() {
    QStringList items;
    for (int k = 0; k <= HCI_CHANNEL_MAX; ++k) {
        items << QString::asprintf("%d MHz", HCI_FREQ_MIN_MHZ + 2 * k);
    }
    return items;
}

int hciChannelOfFreq(int freq) {
    if (freq < HCI_FREQ_MIN_MHZ || freq > HCI_FREQ_MAX_MHZ) {
        return -1;
    }
    // Integer division drops an odd megahertz: 2440 gives 19, and so does 2441.
    return (freq - HCI_FREQ_MIN_MHZ) / 2;
}

QString hciItemAt(const QStringList& items, int idx) {
    return idx >= 0 && idx < items.size() ? items.at(idx) : QString();
}
