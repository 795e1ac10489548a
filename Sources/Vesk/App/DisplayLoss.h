#pragma once

namespace vesk {

// When the display server goes away (the X server dies, the Wayland compositor quits), Qt's platform plugin
// logs a warning and calls exit(1). exit() runs the static destructors while the thread pool's threads are still
// indexing, parsing and reading the tables those destructors free, so an ended session could crash on its way
// out (and under AddressSanitizer always reports). Nothing the user typed depends on that teardown: typed text is
// already held on disk, and the index is a write-ahead SQLite file that survives an ended process. This installs
// a message handler that passes every message on to the one before it and, on the platform plugin's
// "connection broke" warning, ends the process at once with the same status, without the teardown.
void endAtOnceWhenTheDisplayIsLost();

// Whether a logged message is the platform plugin's announcement that the display connection is gone.
bool isDisplayLostMessage(const char* message);

} // namespace vesk
