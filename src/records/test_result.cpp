/*
 * Maps verdicts to their stored names and back, the reverse search reusing the forward mapping so
 * the two cannot drift apart.
 */
#include "records/test_result.h"

QString verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return QStringLiteral("PASS");
        case Verdict::Fail:
            return QStringLiteral("FAIL");
        case Verdict::Error:
            break;
    }
    return QStringLiteral("ERROR");
}

std::optional<Verdict> verdictFromName(const QString& name) {
    // A new verdict has to join this list; matching is exact, so "pass" yields nothing.
    for (Verdict v : {Verdict::Pass, Verdict::Fail, Verdict::Error})
        if (verdictName(v) == name)
            return v;
    return std::nullopt;
}
