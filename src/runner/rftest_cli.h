#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QCommandLineParser;

// What a build of the headless runner adds to its command line: the simulated build its bench.
struct RftestCliExtras {
    // Adds the build's own options.
    std::function<void(QCommandLineParser& parser)> add_options;
    // Applies them once the plan is known to be good, before any adapter is looked for.
    std::function<void(const QCommandLineParser& parser)> apply_options;
};

// The headless runner's command line: reads the options and the plan, runs it, prints one JSON
// line per step on stdout and the progress on stderr. Gives the exit status (RUN_PASSED,
// RUN_FAILED, RUN_ERROR). Needs a QCoreApplication and an initialised application context.
int runRftestCli(const QStringList& arguments, const RftestCliExtras& extras = {});
