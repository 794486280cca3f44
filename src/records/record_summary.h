#pragma once

#include <QVector>

#include "records/record_filter.h"
#include "records/test_result.h"

// The summary line of a set of records. Units are the distinct MACs (compared without case or
// surrounding blanks); records without a MAC count in tested / passed / failed / yield but not
// as units, since nothing says which unit they belong to. A unit's first pass is its earliest
// record within the given set; of records with the same start time the one later in the list
// counts as earlier, because sources list newest first.
RecordSummary summarizeRecords(const QVector<TestResult>& records);

// Tested and passed per slot, by slot name.
QVector<SlotYield> slotYieldsOf(const QVector<TestResult>& records);
