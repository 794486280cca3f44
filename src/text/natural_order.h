#pragma once

#include <QString>

// "Slot 2" before "Slot 10", "1-1.9" before "1-1.10": runs of digits compare by their value, the
// rest character by character. Independent of the locale (a collator's numeric mode is not
// available in every one).
bool naturalLess(const QString& a, const QString& b);
