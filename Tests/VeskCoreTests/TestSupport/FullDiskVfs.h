#pragma once

// A full disk for SQLite, without filling one: while alive, a VFS over SQLite's default one is the default
// for every new connection of the process, and while `setFull(true)` holds, its writes fail as they do on a
// full disk. A write gives SQLITE_FULL; growing the write-ahead log's shared-memory file gives
// SQLITE_IOERR_SHMSIZE with the system error ENOSPC (what SQLite's unix VFS reports when the file system has
// no room for the pages it writes to extend the file). Reads, locks and everything else go to the real VFS.
// Connections opened meanwhile keep it after it is gone (it then never fails). One at a time.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace vesk::testsupport {

class FullDiskVfs {
public:
    FullDiskVfs()
    {
        sqlite3_initialize();
        State& s = state();
        s.real = sqlite3_vfs_find(nullptr);
        s.vfs = *s.real;
        s.vfs.zName = "vesk-full-disk";
        s.vfs.pNext = nullptr;
        s.vfs.szOsFile = int(sizeof(File)) + s.real->szOsFile;
        s.vfs.xOpen = &FullDiskVfs::open;
        s.vfs.xGetLastError = &FullDiskVfs::lastError;
        s.full = false;
        EXPECT_EQ(sqlite3_vfs_register(&s.vfs, 1), SQLITE_OK);
    }
    ~FullDiskVfs()
    {
        State& s = state();
        s.full = false;
        sqlite3_vfs_unregister(&s.vfs);
        sqlite3_vfs_register(s.real, 1);
    }
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    void setFull(bool full) { state().full = full; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    struct State {
        sqlite3_vfs* real = nullptr;
        sqlite3_vfs vfs{};
        std::atomic<bool> full{false};
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }
    static const sqlite3_io_methods& methods(sqlite3_file* file) { return *real(file)->pMethods; }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* shim = reinterpret_cast<File*>(file);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        shim->base.pMethods = nullptr;
        const int rc = state().real->xOpen(state().real, name, shim->real, flags, outFlags);
        if (shim->real->pMethods)
            shim->base.pMethods = &ioMethods();
        return rc;
    }
    static int lastError(sqlite3_vfs*, int size, char* text)
    {
        if (state().full)
            return ENOSPC;
        return state().real->xGetLastError ? state().real->xGetLastError(state().real, size, text) : 0;
    }

    static const sqlite3_io_methods& ioMethods()
    {
        static const sqlite3_io_methods m = {
            3,
            [](sqlite3_file* f) { return methods(f).xClose(real(f)); },
            [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) { return methods(f).xRead(real(f), out, amount, offset); },
            [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
                return state().full ? SQLITE_FULL : methods(f).xWrite(real(f), data, amount, offset);
            },
            [](sqlite3_file* f, sqlite3_int64 size) { return methods(f).xTruncate(real(f), size); },
            [](sqlite3_file* f, int flags) { return methods(f).xSync(real(f), flags); },
            [](sqlite3_file* f, sqlite3_int64* size) { return methods(f).xFileSize(real(f), size); },
            [](sqlite3_file* f, int lock) { return methods(f).xLock(real(f), lock); },
            [](sqlite3_file* f, int lock) { return methods(f).xUnlock(real(f), lock); },
            [](sqlite3_file* f, int* out) { return methods(f).xCheckReservedLock(real(f), out); },
            [](sqlite3_file* f, int op, void* arg) { return methods(f).xFileControl(real(f), op, arg); },
            [](sqlite3_file* f) { return methods(f).xSectorSize(real(f)); },
            [](sqlite3_file* f) { return methods(f).xDeviceCharacteristics(real(f)); },
            [](sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
                const sqlite3_io_methods& m = methods(f);
                if (m.iVersion < 2 || !m.xShmMap)
                    return SQLITE_IOERR;
                if (!state().full || !extend)
                    return m.xShmMap(real(f), page, pageSize, extend, out);
                // A region that exists already is mapped; growing the file fails.
                const int rc = m.xShmMap(real(f), page, pageSize, 0, out);
                if (rc != SQLITE_OK || *out)
                    return rc;
                errno = ENOSPC;
                return SQLITE_IOERR_SHMSIZE;
            },
            [](sqlite3_file* f, int offset, int count, int flags) { return methods(f).xShmLock(real(f), offset, count, flags); },
            [](sqlite3_file* f) { methods(f).xShmBarrier(real(f)); },
            [](sqlite3_file* f, int deleteFlag) { return methods(f).xShmUnmap(real(f), deleteFlag); },
            [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
                const sqlite3_io_methods& m = methods(f);
                if (m.iVersion < 3 || !m.xFetch) {
                    *out = nullptr;
                    return SQLITE_OK;
                }
                return m.xFetch(real(f), offset, amount, out);
            },
            [](sqlite3_file* f, sqlite3_int64 offset, void* pointer) {
                const sqlite3_io_methods& m = methods(f);
                return m.iVersion < 3 || !m.xUnfetch ? SQLITE_OK : m.xUnfetch(real(f), offset, pointer);
            },
        };
        return m;
    }
};

} // namespace vesk::testsupport
