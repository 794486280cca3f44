#pragma once

#include "rf_test/protocol/hci_command.h"

// HCI Reset: no parameters; also switches off any running test of the controller.
class HciResetCommand : public HciCommand {
public:
    HciResetCommand();
};
