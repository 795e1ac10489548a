/*
 * Serves reads from the first chunk in memory, then from the file, within the size taken at
 * construction.
 */
#include "Web/VaultPageDevice.h"

#include <QMutexLocker>

namespace vesk {

VaultPageDevice::VaultPageDevice(VaultPageFile file, QByteArray firstChunk, QObject* parent)
    : QIODevice(parent), m_file(std::move(file)), m_first(std::move(firstChunk)), m_size(m_file.size())
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool VaultPageDevice::atEnd() const
{
    QMutexLocker locker(&m_lock);
    return pos() >= m_size;
}

qint64 VaultPageDevice::readData(char* data, qint64 maxSize)
{
    QMutexLocker locker(&m_lock);
    const qint64 at = pos();
    const qint64 wanted = std::min({maxSize, m_size - at, qint64(VaultPageFile::chunkBytes)});
    // At the end gives -1, while a zero-length request before it gives 0.
    if (wanted <= 0)
        return at >= m_size ? -1 : 0;
    // With a 1000-byte first chunk, a 500-byte read at 900 copies 100 here; the next read, at
    // 1000, goes to the file.
    if (at < m_first.size()) {
        const qint64 count = std::min(wanted, qint64(m_first.size()) - at);
        std::memcpy(data, m_first.constData() + at, size_t(count));
        return count;
    }
    const std::int64_t got = m_file.readAt(at, data, wanted);
    if (got < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(int(-got))));
        return -1;
    }
    return got == 0 ? -1 : got; // a file that shrank ends here
}

} // namespace vesk
