// Test helpers for records opened through the boundary.
#ifndef TAVO_TESTS_SUPPORT_RECORDS_H
#define TAVO_TESTS_SUPPORT_RECORDS_H

#include <memory>

#include "tavo.h"

namespace tavo::test {

struct HeaderDeleter {
    void operator()(RecordHeader* header) const { TAVOFreeHeader(header); }
};
// A RecordHeader that is freed (and its files closed) when it goes.
using HeaderPtr = std::unique_ptr<RecordHeader, HeaderDeleter>;

}  // namespace tavo::test

#endif
