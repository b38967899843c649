// The demo's stress-test and conversion steps, until the library offers them.
#include "demo.h"

namespace tavo::cli {

void addStressTests(const std::string&, DemoReport&) {}
void addConversions(const std::string&, DemoReport&) {}
void printStressReport(const DemoReport&) {}
void printConversionReport(const DemoReport&) {}

}  // namespace tavo::cli
