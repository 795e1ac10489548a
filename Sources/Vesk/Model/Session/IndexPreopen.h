#pragma once

// The index of the vault the program is about to open, opened on the thread pool while the GUI thread goes on
// making the application. Opening an index reads its file and may write it (the schema is checked and made, a
// damaged or outdated file is discarded and made anew): on a busy disk that takes hundreds of milliseconds,
// which the GUI thread would otherwise spend waiting in the vault session's constructor.
//
// One hand-over for the whole process. `start` begins opening an index in the background; the next session
// made takes it (`take`, from its constructor) when it is the index of its own vault, instead of opening the
// file itself. Whatever that session does not take (it is for another vault, or the opening failed) is
// closed and freed on the pool, and so is a pre-open that no session asks for (`release`: the welcome view
// shows instead). An index is handed to one session at most, and only the first `take` after a `start` can
// receive it: a vault opened later always opens its own index.
//
// A pre-open that failed, threw, or had not yet begun when the session asked hands over nothing: the session
// then opens the index itself, with its usual error handling (a second try, so a transient failure does not
// stick). A file held by another process is the exception: `take` throws that failure for the session to meet.
//
// Start a pre-open only once no other Vesk process can be using the vault's index: the opening may discard
// the file.
//
// Threading: `start`, `take` and `release` may be called from any thread (they are the GUI thread's in the
// program). `take` waits while the opening it takes is running; it never waits for one still queued. The
// index is made on a pool thread and used on others afterwards: NoteIndex has no thread affinity (its
// connection is serialised, its reader connections and checkpoint thread are its own).

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace vesk {

class NoteIndex;

namespace indexpreopen {

// Opens on `pool` the index of the vault whose root folder `whichVault` names when it is called there (it
// answers none when no vault will open: nothing is opened then). A pre-open not yet taken is released first.
void start(std::function<std::optional<QString>()> whichVault, QThreadPool* pool = nullptr);
// The index pre-opened at `indexFile` (as Vault::indexURL() names it), ending the pre-open: null when none
// was started, it was for another file, it failed, or it had not begun. Waits while the opening runs. Throws
// the opening's IndexError when it found that file held by another process past the busy timeout (opening
// it again would only wait as long once more).
std::shared_ptr<NoteIndex> take(const QString& indexFile);
// Ends a pre-open that no session took: its index is closed and freed on the pool, once its opening is
// done. Returns at once.
void release();

// Test seam: how the pre-open makes the index of a file (by default, NoteIndex's constructor). Empty restores
// the default.
void setOpenerForTesting(std::function<std::shared_ptr<NoteIndex>(const QString& indexFile)> opener);

} // namespace indexpreopen

} // namespace vesk
