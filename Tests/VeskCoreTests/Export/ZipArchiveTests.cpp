// The ZIP writer: CRC check values, the exact bytes of small archives, DOS stamps at the edges of their
// range, and what unzip and zipinfo make of an archive.

#include "Export/ZipArchive.h"
#include "Export/ZipFileWriter.h"
#include "Platform/FileSystem.h"

#include "ExportTestVault.h"

#include <QTimeZone>

using namespace vesk;
using namespace vesk::exporttest;

namespace {

// Tests the ZIP writers from three sides: fixed bytes, outside tools, and each other. ZipArchive
// builds an archive in memory and is checked field by field through le32 and le16, which read
// little-endian numbers and leave it to the caller to stay inside the array. Its output then
// serves as the reference for ZipFileWriter, which takes an entry as begin, any number of writes
// and end, and needs finish before the file is read. Header stamps come from the moment given to
// the constructor, so archives to be compared must share one.
quint32 le32(const QByteArray& bytes, qsizetype at)
{
    // Each byte goes through uchar first, because a signed char such as 0xCB would spread its sign
    // over the higher bytes. Widening to quint32 before the shift keeps the top byte out of an
    // int's sign bit.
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
    // A finished checksum can be carried on: "1234" and then "56789" give the value of all nine
    // digits.
    EXPECT_EQ(ZipCRC32::extended(ZipCRC32::checksum("1234"), "56789"), 0xCBF43926u);
    // Zero, the checksum of no bytes, is the value to start from.
    EXPECT_EQ(ZipCRC32::extended(0, "123456789"), 0xCBF43926u);
    EXPECT_EQ(ZipCRC32::extended(ZipCRC32::checksum("a"), ""), 0xE8B7BE43u);
}

// Written to a file as it is made, an archive is byte for byte the one made in memory: small entries whose
// headers are patched while still buffered, entries larger than the buffer (patched on disk, written past
// the buffer), an entry of many small pieces, empty entries and a UTF-8 name.
TEST(ZipFileWriterTest, StreamedArchiveIsTheArchiveMadeInMemory)
{
    const QDateTime moment(QDate(2026, 3, 1), QTime(9, 30, 0));
    QByteArray large(700000, '\0');
    // The pattern repeats every 2048 bytes, which pieces of 4099 do not line up with, so
    // neighbouring pieces differ and a swap would show.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 3);
    const QByteArray pieceOfMany = "<w:p>many small pieces</w:p>";
    // 20000 pieces of 28 bytes make 560000.
    const int manyCount = 20000; // larger than the buffer altogether
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> entries;
    };
    const std::vector<Case> cases = {
        {"no entries", {}},
        {"small", {{QStringLiteral("a.txt"), "first"}, {QStringLiteral("empty"), ""}, {QStringLiteral("sub/b\u00e9.bin"), "second"}}},
        {"large between small", {{QStringLiteral("a"), "x"}, {QStringLiteral("big"), large}, {QStringLiteral("b"), "y"}}},
        {"large first and last", {{QStringLiteral("big1"), large}, {QStringLiteral("big2"), large.left(300000)}}},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ZipArchive memory(moment);
        const QString path = dir.path() + QStringLiteral("/%1.zip").arg(++n);
        ZipFileWriter file(path, moment);
        for (const auto& [name, data] : row.entries) {
            memory.add(data, name);
            // Handed over in uneven pieces.
            file.begin(name);
            // The last piece is cut to what is left, since slicing past the end is not allowed:
            // 700000 bytes are 170 full pieces and one of 3170. For an empty entry the loop does
            // not run, and end directly follows begin.
            for (qsizetype at = 0; at < data.size(); at += 4099)
                file.write(QByteArrayView(data).sliced(at, std::min<qsizetype>(4099, data.size() - at)));
            file.end();
        }
        file.finish();
        EXPECT_EQ(file.entries(), memory.entries());
        EXPECT_EQ(testsupport::readFile(path), memory.finished());
    }
    {
        SCOPED_TRACE("many pieces");
        QByteArray joined;
        ZipArchive memory(moment);
        const QString path = dir.path() + QStringLiteral("/many.zip");
        ZipFileWriter file(path, moment);
        // The list is made of pieces of one entry, and the empty one must add nothing: the archive
        // in memory gets just "head".
        file.add({"head", ""}, QStringLiteral("first"));
        file.begin(QStringLiteral("word/document.xml"));
        for (int i = 0; i < manyCount; ++i) {
            file.write(pieceOfMany);
            joined += pieceOfMany;
        }
        file.end();
        file.add({"tail"}, QStringLiteral("last"));
        file.finish();
        memory.add("head", QStringLiteral("first"));
        memory.add(joined, QStringLiteral("word/document.xml"));
        memory.add("tail", QStringLiteral("last"));
        EXPECT_EQ(testsupport::readFile(path), memory.finished());
    }
}

// The file is made anew: an existing file (or a link) at the path is never written through.
TEST(ZipFileWriterTest, NeverReplacesAFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/taken.zip");
    testsupport::writeFile(path, "keep");
    // The constructor itself has to throw, before any entry is written.
    EXPECT_THROW(ZipFileWriter(path, QDateTime::currentDateTime()), FileSystemError);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("keep"));
    const QString link = dir.path() + QStringLiteral("/link.zip");
    // The link's target does not exist, so a check that follows links would call the path free,
    // and creating the file through it would make the target. That is why the target is looked for
    // afterwards.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/absent"), link));
    EXPECT_THROW(ZipFileWriter(link, QDateTime::currentDateTime()), FileSystemError);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/absent")));
}

TEST(ZipArchiveTest, EmptyArchiveIsTheEndRecord)
{
    const QByteArray bytes = ZipArchive(QDateTime::currentDateTime()).finished();
    // A four-byte signature and 18 zero bytes. No stamp is among them, so the current time does no
    // harm here.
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
    // DOS time counts in steps of two seconds, so 59 is stored as 29; the years of the date count
    // from 1980.
    const quint16 time = 13 * 2048 + 45 * 32 + 29;
    const quint16 date = (2026 - 1980) * 512 + 3 * 32 + 1;

    // First local header, directly followed by the second.
    EXPECT_EQ(le32(bytes, 0), 0x04034B50u);
    // Bit 11 declares the name to be UTF-8. It is set here even though "empty" is plain ASCII.
    EXPECT_EQ(le16(bytes, 6), 0x0800);
    EXPECT_EQ(le16(bytes, 10), time);
    EXPECT_EQ(le16(bytes, 12), date);
    EXPECT_EQ(le32(bytes, 14), 0u);
    EXPECT_EQ(le32(bytes, 18), 0u);
    // The fixed part of a local header is 30 bytes, followed by the five letters of "empty" and no
    // data.
    const qsizetype second = 30 + 5;
    EXPECT_EQ(le32(bytes, second), 0x04034B50u);
    const QByteArray name = QStringLiteral("d\u00e9j\u00e0/\u00fc.txt").toUtf8();
    // The length field counts bytes, not characters: the ten characters here take 13 bytes in
    // UTF-8.
    EXPECT_EQ(le16(bytes, second + 26), name.size());
    EXPECT_EQ(le32(bytes, second + 14), 0xCBF43926u);
    EXPECT_EQ(bytes.mid(second + 30, name.size()), name);

    // The end record has no comment after it, so it is exactly the last 22 bytes.
    const qsizetype end = bytes.size() - 22;
    EXPECT_EQ(le32(bytes, end), 0x06054B50u);
    EXPECT_EQ(le16(bytes, end + 8), 2);
    EXPECT_EQ(le16(bytes, end + 10), 2);
    const quint32 directoryOffset = le32(bytes, end + 16);
    // The directory starts right after the nine data bytes of the second entry: 35 + 30 + 13 + 9 =
    // 87.
    EXPECT_EQ(directoryOffset, quint32(second + 30 + name.size() + 9));
    // The directory reaches to the end record with nothing in between.
    EXPECT_EQ(le32(bytes, end + 12), quint32(end) - directoryOffset);
    EXPECT_EQ(le32(bytes, directoryOffset), 0x02014B50u);
    EXPECT_EQ(le16(bytes, directoryOffset + 8), 0x0800);
    // A directory record points back to its local header, which for the first entry lies at 0.
    EXPECT_EQ(le32(bytes, directoryOffset + 42), 0u);
    EXPECT_EQ(archive.entries()[1].offset, quint32(second));

    // Another moment changes only the stamps.
    ZipArchive later(moment.addSecs(3600));
    later.add("", QStringLiteral("empty"));
    later.add("123456789", QStringLiteral("d\u00e9j\u00e0/\u00fc.txt"));
    const QByteArray other = later.finished();
    // Equal sizes are asserted first because the loop indexes both arrays by the length of one.
    ASSERT_EQ(other.size(), bytes.size());
    qsizetype differing = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        differing += bytes[i] != other[i];
    // One hour adds 2048 to the time, which is 8 in the high byte and leaves the low byte alone.
    EXPECT_EQ(differing, 4); // the time's high byte in two local and two directory headers
}

TEST(ZipArchiveTest, AnEntryOfPiecesIsTheEntryOfThemJoined)
{
    const QDateTime moment(QDate(2026, 3, 1), QTime(13, 45, 59));
    ZipArchive joined(moment);
    joined.add(QByteArrayLiteral("<a>body</a>"), QStringLiteral("x.xml"));
    ZipArchive pieces(moment);
    // Reserving room ahead must not show in the bytes.
    pieces.reserve(4096);
    // The empty piece in the middle must change neither the contents nor the checksum.
    pieces.add({QByteArrayLiteral("<a>"), QByteArrayLiteral("body"), QByteArray(), QByteArrayLiteral("</a>")},
               QStringLiteral("x.xml"));
    EXPECT_EQ(pieces.finished(), joined.finished());
    // Taking the bytes gives the same archive as copying them.
    const QByteArray copied = pieces.finished();
    // The copy is taken beforehand because the moved archive gives up its bytes and is not used
    // again.
    EXPECT_EQ(std::move(pieces).finished(), copied);
}

TEST(ZipArchiveTest, DosStamps)
{
    struct Row {
        QDateTime moment;
        quint16 time;
        quint16 date;
    };
    // The year field has seven bits, so years outside 1980 to 2107 are held at the nearest end
    // while month, day and time stay: 1979 gives 0 and 2200 gives 127. Second 1 rounds down to 0.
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
    // 70000 bytes do not fit in 16 bits, so the size has to use its whole field.
    archive.add(QByteArray(70000, 'z'), QStringLiteral("sub/b\u00e9.bin"));
    archive.add("", QStringLiteral("empty"));
    const QString path = dir.path() + QStringLiteral("/t.zip");
    testsupport::writeFile(path, archive.finished());
    // With -t unzip reads every entry and compares its checksum, and any mismatch gives a nonzero
    // exit code.
    const ToolRun test = runTool(*unzip, {QStringLiteral("-t"), path});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();
    const ToolRun info = runTool(*zipinfo, {QStringLiteral("-v"), path});
    const QString text = QString::fromUtf8(info.out);
    // The run of spaces is zipinfo's own column padding and has to match exactly. One hit per
    // entry shows that all three are stored uncompressed.
    EXPECT_EQ(text.count(QStringLiteral("compression method:                             none (stored)")), 3) << info.out.toStdString();
    // An even second survives the two-second steps, so the full time can be expected back.
    EXPECT_EQ(text.count(QStringLiteral("2026 Mar 1 09:30:00")), 3);
    const ToolRun list = runTool(*zipinfo, {QStringLiteral("-1"), path});
    EXPECT_EQ(QString::fromUtf8(list.out).split(u'\n', Qt::SkipEmptyParts).size(), 3);
    // Python's reader takes a name as UTF-8 only when the entry's UTF-8 flag is set (CP437 otherwise).
    if (const auto python = findPython({QStringLiteral("zipfile")})) {
        // Names are written as encoded bytes to the raw output, which keeps the console's encoding
        // out of the comparison.
        const ToolRun names = runTool(*python, {QStringLiteral("-c"),
                                                QStringLiteral("import zipfile, sys\n"
                                                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                                               "    sys.stdout.buffer.write((i.filename + '|%d|%d\\n' % (i.flag_bits & 0x800, i.compress_type)).encode())"),
                                                path});
        // 2048 is the UTF-8 flag 0x800, and 0 is the method for stored data.
        EXPECT_EQ(QString::fromUtf8(names.out),
                  QStringLiteral("a.txt|2048|0\nsub/b\u00e9.bin|2048|0\nempty|2048|0\n"));
    }
}

} // namespace
