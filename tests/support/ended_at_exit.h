// Processes a test starts that must never outlive it: its private X server,
// its sound server, the program copies it drives. Their owners end them in
// their destructors; a test process that ends without running those (an
// abort, a crash, a sanitizer's report, exit() from deep inside, Ctrl-C or a
// kill) ends each one here by its pid, at exit or in the fatal signal's
// handler, before it dies of the signal as it would have.
#pragma once

namespace testing_support {

// Ends `pid` (SIGTERM, then SIGKILL once it lingers) when this process ends,
// unless forgotten first.
void EndAtExit(int pid);
// Its owner has ended it.
void ForgetAtExit(int pid);

// Lets `pid`, which the test stopped (SIGSTOP), go on (SIGCONT) when this
// process ends, before ending the processes above: a stopped process takes
// no signal but SIGKILL, so a stopped child of a process ended at exit
// would stay stopped for good. Unless forgotten first, once its owner let
// it go on.
void ContinueAtExit(int pid);
void ForgetContinueAtExit(int pid);

} // namespace testing_support
