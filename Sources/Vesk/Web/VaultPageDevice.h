#pragma once

// The body of one served vault file as the web engine reads it: a random-access, read-only QIODevice over the
// opened file's descriptor. The web engine reads it on its own thread; reads are pread calls at the device's
// position, at most 1 MiB each, under a lock. The first chunk, already read to choose the charset, is served
// from memory so nothing is read twice. The descriptor closes when the device dies (the scheme handler ties that
// to the request job's destruction).

#include "Viewer/VaultPageFile.h"

#include <QIODevice>
#include <QMutex>

namespace vesk {

class VaultPageDevice final : public QIODevice {
    Q_OBJECT
public:
    VaultPageDevice(VaultPageFile file, QByteArray firstChunk, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    mutable QMutex m_lock;
    VaultPageFile m_file;
    QByteArray m_first;
    qint64 m_size;
};

} // namespace vesk
