// A test process that finds a one-time set-up of an outside library spoilt
// beyond repair in this process may run its program again from the start.
#pragma once

namespace testing_support {

// Whether this process is such a second start (`marker` is set).
bool HasStartedOver(const char* marker);

// Runs this program again in place of this process, with the arguments it
// was started with and `marker` set in its environment. Flushes the output
// first. Returns never: aborts with the reason when the program cannot be
// started.
[[noreturn]] void StartOver(const char* marker);

} // namespace testing_support
