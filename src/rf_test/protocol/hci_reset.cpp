/*
 * Sets opcode 0x0C03 and leaves the parameter list empty.
 */
#include "rf_test/protocol/hci_reset.h"

HciResetCommand::HciResetCommand() {
    setCommandOpCode(BT_OGF_BASEBAND, HCI_Reset);
}
