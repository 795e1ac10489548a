#pragma once

// Small file helpers shared by the test programs: whole-file reads and writes, and temporary folders.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::testsupport {

// The whole file at `path`, or "<missing>" when it cannot be opened.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the file at `path` with `bytes`, creating its parent folders; fails the test when it cannot.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

// Creates an empty file at `path` (and its parent folders), emptying any file already there.
inline void touch(const QString& path)
{
    writeFile(path, QByteArray());
}

// A QTemporaryDir template on disk rather than /tmp, which may be a tmpfs without `user.` attributes.
inline QString diskTempTemplate(const QString& name)
{
    return QStringLiteral("/var/tmp/vesk-") + name + QStringLiteral("-XXXXXX");
}

// A fixture owning a fresh temporary folder (on disk when named), with `path()` for the files inside it.
class TempDirTest : public ::testing::Test {
protected:
    TempDirTest() = default;
    explicit TempDirTest(const QString& name)
        : dir(diskTempTemplate(name))
    {
    }

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }

    QTemporaryDir dir;
};

} // namespace vesk::testsupport
