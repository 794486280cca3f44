#pragma once

#include <QByteArray>

struct StepOutcome;

// One step's result as one line of compact JSON (UTF-8, no line break inside), the headless
// runner's output for scripts: the unit, the step, the verdict and every measured figure. A
// figure the mode does not measure is left out rather than written as zero.
QByteArray stepReportLine(const StepOutcome& outcome);
