// The stress test as one call on values: a request in, a report out.
#ifndef TAVO_ANALYSIS_STRESS_REPORT_H
#define TAVO_ANALYSIS_STRESS_REPORT_H

#include "tavo.h"

namespace tavo {

// Runs the test that request describes and reports what it did, whether
// it succeeded or not; the calling thread's reason holds the report's
// error. Throws std::bad_alloc when memory runs out, with nothing left
// allocated.
TAVOStressReport* runStressRequest(const TAVOStressRequest& request);

// Releases a report and what it points to; null is accepted.
void freeStressReport(TAVOStressReport* report) noexcept;

}  // namespace tavo

#endif
