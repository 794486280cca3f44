#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "headless/plan_runner.h"

// A run's steps as JUnit XML, the report CI servers read: one test suite per unit (named by its
// MAC, else its adapter's path), one test case per step with its verdict as the case's outcome
// and every figure of the step's JSON line in its output. Collected while the run goes on and
// written when it ends, so a run cut short still reports the steps it finished.
class JunitReport {
public:
    explicit JunitReport(QString path) : path(std::move(path)) {}

    // Whether the report's file can be written, leaving an existing file as it is: a run checks
    // this before any unit is tested rather than find out after testing them.
    bool checkWritable(QString* error) const;
    void add(const StepOutcome& outcome) { steps.append(outcome); }
    // An error of the run that no step carries (no adapter, a unit refused): a test case of its
    // own, so a CI server reading only the report sees the run failed.
    void addRunError(const QString& reason) { run_errors.append(reason); }
    // Writes the report of the steps added so far. The file is replaced only by a whole report:
    // it is written beside it and renamed over it.
    bool write(QString* error) const;
    QByteArray toXml() const;

    const QString& filePath() const { return path; }

private:
    QString path;
    QVector<StepOutcome> steps;
    QStringList run_errors;
};
