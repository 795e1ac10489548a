#pragma once

// One thread of the process that writes the user settings, so that the GUI thread never waits for a settings
// file to reach the disk (QSettings syncs every write, which takes long on a busy disk), and that reads the
// settings files ahead of the GUI thread's first use.
//
// Writes run one after another in the order they were posted. A QSettings on another thread that uses the
// same file waits while a write of it is under way (Qt guards each file with one lock): code that must not
// wait reads before posting, or keeps the value it wrote in memory. At the process's end the writes still
// queued are finished before it exits. Any thread may post.

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vesk::settingswriter {

// Runs `write` on the writer thread once the writes posted before it are done.
void post(std::function<void()> write);
// Blocks until every write posted so far is done (resuming the writer first).
void waitForWrites();
// Holds back the writes posted from now on until `resume`: while the first window is made, the GUI thread
// reads settings, and a QSettings waits for a write of its file under way on the writer thread (Qt guards
// each file with one lock) until that write reaches the disk. A read that must see a held write resumes.
void pause();
void resume();
// Reads the application's settings (the organisation and application names set now) on the writer thread,
// before any write posted after it: the GUI thread's first QSettings then finds the files in Qt's cache, and
// `readAheadValue` answers from what was read. Called once, early at start.
void readAhead();
// The value `key` had in the application's settings when they were read ahead (an invalid QVariant when it
// had none), waiting for the read if it is still under way; absent when nothing was read ahead. For values
// the first window needs, read while a write of the same file may be under way on the writer thread (a
// QSettings made then would wait for the write to reach the disk). Any thread.
std::optional<QVariant> readAheadValue(const QString& key);

} // namespace vesk::settingswriter
