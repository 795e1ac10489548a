// The ZIP writer: CRC check values, the exact bytes of small archives, DOS stamps at the edges of their
// range, and what unzip and zipinfo make of an archive.

#include "Export/ZipArchive.h"

#include "ExportTestVault.h"

#include <QTimeZone>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 | quint32(uchar(bytes[at + 2])) << 16
        | quint32(uchar(bytes[at + 3])) << 24;
}
quint16 le16(const QByteArray& bytes, qsizetype at)
{
    return quint16(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8);
}

TEST(ZipCRC32Test, CheckValues)
{
    EXPECT_EQ(ZipCRC32::checksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(ZipCRC32::checksum(""), 0u);
    EXPECT_EQ(ZipCRC32::checksum("a"), 0xE8B7BE43u);
    EXPECT_EQ(ZipCRC32::checksum("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(ZipArchiveTest, EmptyArchiveIsTheEndRecord)
{
    const QByteArray bytes = ZipArchive(QDateTime::currentDateTime()).finished();
    EXPECT_EQ(bytes, QByteArray::fromHex("504b0506000000000000000000000000000000000000"));
    EXPECT_EQ(bytes.size(), 22);
}

TEST(ZipArchiveTest, EntriesAndDirectory)
{
    const QDateTime moment(QDate(2026, 3, 1), QTime(13, 45, 59));
    ZipArchive archive(moment);
    archive.add("", QStringLiteral("empty"));
    archive.add("123456789", QStringLiteral("d\u00e9j\u00e0/\u00fc.txt"));
    const QByteArray bytes = archive.finished();
    const quint16 time = 13 * 2048 + 45 * 32 + 29;
    const quint16 date = (2026 - 1980) * 512 + 3 * 32 + 1;

    // First local header, directly followed by the second.
    EXPECT_EQ(le32(bytes, 0), 0x04034B50u);
    EXPECT_EQ(le16(bytes, 6), 0x0800);
    EXPECT_EQ(le16(bytes, 10), time);
    EXPECT_EQ(le16(bytes, 12), date);
    EXPECT_EQ(le32(bytes, 14), 0u);
    EXPECT_EQ(le32(bytes, 18), 0u);
    const qsizetype second = 30 + 5;
    EXPECT_EQ(le32(bytes, second), 0x04034B50u);
    const QByteArray name = QStringLiteral("d\u00e9j\u00e0/\u00fc.txt").toUtf8();
    EXPECT_EQ(le16(bytes, second + 26), name.size());
    EXPECT_EQ(le32(bytes, second + 14), 0xCBF43926u);
    EXPECT_EQ(bytes.mid(second + 30, name.size()), name);

    const qsizetype end = bytes.size() - 22;
    EXPECT_EQ(le32(bytes, end), 0x06054B50u);
    EXPECT_EQ(le16(bytes, end + 8), 2);
    EXPECT_EQ(le16(bytes, end + 10), 2);
    const quint32 directoryOffset = le32(bytes, end + 16);
    EXPECT_EQ(directoryOffset, quint32(second + 30 + name.size() + 9));
    EXPECT_EQ(le32(bytes, end + 12), quint32(end) - directoryOffset);
    EXPECT_EQ(le32(bytes, directoryOffset), 0x02014B50u);
    EXPECT_EQ(le16(bytes, directoryOffset + 8), 0x0800);
    EXPECT_EQ(le32(bytes, directoryOffset + 42), 0u);
    EXPECT_EQ(archive.entries()[1].offset, quint32(second));

    // Another moment changes only the stamps.
    ZipArchive later(moment.addSecs(3600));
    later.add("", QStringLiteral("empty"));
    later.add("123456789", QStringLiteral("d\u00e9j\u00e0/\u00fc.txt"));
    const QByteArray other = later.finished();
    ASSERT_EQ(other.size(), bytes.size());
    qsizetype differing = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        differing += bytes[i] != other[i];
    EXPECT_EQ(differing, 4); // the time's high byte in two local and two directory headers
}

TEST(ZipArchiveTest, AnEntryOfPiecesIsTheEntryOfThemJoined)
{
    const QDateTime moment(QDate(2026, 3, 1), QTime(13, 45, 59));
    ZipArchive joined(moment);
    joined.add(QByteArrayLiteral("<a>body</a>"), QStringLiteral("x.xml"));
    ZipArchive pieces(moment);
    pieces.reserve(4096);
    pieces.add({QByteArrayLiteral("<a>"), QByteArrayLiteral("body"), QByteArray(), QByteArrayLiteral("</a>")},
               QStringLiteral("x.xml"));
    EXPECT_EQ(pieces.finished(), joined.finished());
    // Taking the bytes gives the same archive as copying them.
    const QByteArray copied = pieces.finished();
    EXPECT_EQ(std::move(pieces).finished(), copied);
}

TEST(ZipArchiveTest, DosStamps)
{
    struct Row {
        QDateTime moment;
        quint16 time;
        quint16 date;
    };
    const Row rows[] = {
        {QDateTime(QDate(1979, 6, 15), QTime(0, 0, 1)), 0, 0 * 512 + 6 * 32 + 15},
        {QDateTime(QDate(2200, 1, 2), QTime(23, 59, 58)), 23 * 2048 + 59 * 32 + 29, 127 * 512 + 1 * 32 + 2},
        {QDateTime(QDate(1980, 1, 1), QTime(13, 45, 59)), 13 * 2048 + 45 * 32 + 29, 1 * 32 + 1},
    };
    for (const Row& row : rows) {
        const auto [time, date] = ZipArchive::dosStamp(row.moment);
        EXPECT_EQ(time, row.time) << row.moment.toString().toStdString();
        EXPECT_EQ(date, row.date) << row.moment.toString().toStdString();
    }
}

TEST(ZipArchiveTest, UnzipAndZipinfoReadIt)
{
    const auto unzip = findTool(QStringLiteral("unzip"));
    const auto zipinfo = findTool(QStringLiteral("zipinfo"));
    if (!unzip || !zipinfo)
        GTEST_SKIP() << "unzip is not installed";
    QTemporaryDir dir;
    ZipArchive archive(QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0)));
    archive.add("first", QStringLiteral("a.txt"));
    archive.add(QByteArray(70000, 'z'), QStringLiteral("sub/b\u00e9.bin"));
    archive.add("", QStringLiteral("empty"));
    const QString path = dir.path() + QStringLiteral("/t.zip");
    testsupport::writeFile(path, archive.finished());
    const ToolRun test = runTool(*unzip, {QStringLiteral("-t"), path});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();
    const ToolRun info = runTool(*zipinfo, {QStringLiteral("-v"), path});
    const QString text = QString::fromUtf8(info.out);
    EXPECT_EQ(text.count(QStringLiteral("compression method:                             none (stored)")), 3) << info.out.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("2026 Mar 1 09:30:00")), 3);
    const ToolRun list = runTool(*zipinfo, {QStringLiteral("-1"), path});
    EXPECT_EQ(QString::fromUtf8(list.out).split(u'\n', Qt::SkipEmptyParts).size(), 3);
    // Python's reader takes a name as UTF-8 only when the entry's UTF-8 flag is set (CP437 otherwise).
    if (const auto python = findPython({QStringLiteral("zipfile")})) {
        const ToolRun names = runTool(*python, {QStringLiteral("-c"),
                                                QStringLiteral("import zipfile, sys\n"
                                                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                                               "    sys.stdout.buffer.write((i.filename + '|%d|%d\\n' % (i.flag_bits & 0x800, i.compress_type)).encode())"),
                                                path});
        EXPECT_EQ(QString::fromUtf8(names.out),
                  QStringLiteral("a.txt|2048|0\nsub/b\u00e9.bin|2048|0\nempty|2048|0\n"));
    }
}

} // namespace
