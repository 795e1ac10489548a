#pragma once

// One thread of the process that writes the user settings, so that the GUI thread never waits for a settings
// file to reach the disk (QSettings syncs every write, which takes long on a busy disk), and that reads the
// settings files ahead of the GUI thread's first use.
//
// Writes run one after another in the order they were posted. A QSettings on another thread that uses the
// same file waits while a write of it is under way (Qt guards each file with one lock): code that must not
// wait reads before posting, or keeps the value it wrote in memory. At the process's end the writes still
// queued are finished before it exits. Any thread may post.

#include <functional>

namespace vesk::settingswriter {

// Runs `write` on the writer thread once the writes posted before it are done.
void post(std::function<void()> write);
// Blocks until every write posted so far is done.
void waitForWrites();
// Reads the application's settings files (the organisation and application names set now) on the writer
// thread: the GUI thread's first QSettings then finds them in Qt's cache, or waits only for the rest of the
// read. Called once, early at start.
void readAhead();

} // namespace vesk::settingswriter
