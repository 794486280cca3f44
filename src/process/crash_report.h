#pragma once

// On a fatal signal (a crash or an abort), writes the signal and the call stack to stderr before
// the program ends as the signal would end it, so a crash seen once on a line or in CI can be
// traced afterwards (`addr2line -e <program> <offset>` resolves the "(+0x...)" frames).
void installCrashReport();
