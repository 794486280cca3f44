/*
 * Gives the HCI Reset command its opcode from the Baseband group.
 */
#include "rf_test/hci_reset.h"

HciResetCommand::HciResetCommand() {
    setCommandOpCode(BT_OGF_BASEBAND, HCI_Reset);
}
