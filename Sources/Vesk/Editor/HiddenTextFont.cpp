#include "Editor/HiddenTextFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <QtEndian>
#include <array>
#include <cstring>
#include <vector>

namespace vesk::HiddenTextFont {

namespace {

const QString familyName = QStringLiteral("Vesk Hidden Text");

// Big-endian fields of an sfnt table.
class TableWriter {
public:
    TableWriter& u16(quint16 value)
    {
        const quint16 be = qToBigEndian(value);
        m_bytes.append(reinterpret_cast<const char*>(&be), 2);
        return *this;
    }
    TableWriter& i16(qint16 value) { return u16(quint16(value)); }
    TableWriter& u32(quint32 value)
    {
        const quint32 be = qToBigEndian(value);
        m_bytes.append(reinterpret_cast<const char*>(&be), 4);
        return *this;
    }
    TableWriter& zeros(int count)
    {
        m_bytes.append(count, '\0');
        return *this;
    }
    TableWriter& utf16(const QString& text)
    {
        for (const QChar c : text)
            u16(c.unicode());
        return *this;
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The sum of a table's big-endian 32-bit words, the last one padded with zeros.
quint32 checksum(const QByteArray& data)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        quint32 word = 0;
        for (qsizetype k = 0; k < 4; ++k)
            word = (word << 8) | quint8(i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

QByteArray head()
{
    TableWriter t;
    t.u32(0x00010000).u32(0x00010000); // version, font revision
    t.u32(0);                          // checksum adjustment, set once the whole file is known
    t.u32(0x5F0F3CF5);                 // magic number
    t.u16(0x000B);                     // baseline and left side bearing at 0, integer pixel sizes
    t.u16(1000);                       // units per em
    t.zeros(16);                       // created, modified
    t.i16(0).i16(0).i16(0).i16(0);     // bounding box of all glyphs
    t.u16(0).u16(1);                   // style, smallest readable size in pixels
    t.i16(2).i16(0).i16(0);            // direction hint, short offsets in loca, glyph data format
    return t.bytes();
}

QByteArray hhea()
{
    TableWriter t;
    t.u32(0x00010000);
    t.i16(0).i16(0).i16(0);       // ascender, descender, line gap
    t.u16(0);                     // widest advance
    t.i16(0).i16(0).i16(0);       // least left and right side bearings, widest extent
    t.i16(1).i16(0).i16(0);       // caret slope (upright) and offset
    t.zeros(8);                   // reserved
    t.i16(0).u16(1);              // metric data format, one horizontal metric
    return t.bytes();
}

QByteArray maxp()
{
    TableWriter t;
    t.u32(0x00010000).u16(1); // version 1.0, one glyph
    for (const quint16 value : std::array<quint16, 13>{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) // no points, contours or instructions; two zones
        t.u16(value);
    return t.bytes();
}

QByteArray cmap()
{
    // One Unicode subtable (format 4) with only the closing segment U+FFFF, which maps to glyph 0 as every other
    // character does: no character is covered, and the layout draws the empty glyph for each.
    TableWriter t;
    t.u16(0).u16(1);                        // version, one subtable
    t.u16(3).u16(1).u32(12);                // Windows Unicode BMP, at offset 12
    t.u16(4).u16(24).u16(0);                // format, length, language
    t.u16(2).u16(2).u16(0).u16(0);          // two bytes per segment count, search range, entry selector, shift
    t.u16(0xFFFF).u16(0).u16(0xFFFF);       // end code, padding, start code
    t.i16(1).u16(0);                        // delta (U+FFFF + 1 wraps to glyph 0), no range offset
    return t.bytes();
}

QByteArray name()
{
    const std::array<std::pair<quint16, QString>, 3> names{{
        {1, familyName},
        {2, QStringLiteral("Regular")},
        {4, familyName},
    }};
    TableWriter t;
    t.u16(0).u16(quint16(names.size())).u16(quint16(6 + 12 * names.size()));
    quint16 offset = 0;
    for (const auto& [id, text] : names) {
        const auto length = quint16(text.size() * 2);
        t.u16(3).u16(1).u16(0x0409).u16(id).u16(length).u16(offset); // Windows, Unicode, English
        offset += length;
    }
    for (const auto& [id, text] : names)
        t.utf16(text);
    return t.bytes();
}

QByteArray make()
{
    TableWriter hmtx;
    hmtx.u16(0).i16(0); // the one glyph: no advance, no side bearing
    TableWriter loca;
    loca.u16(0).u16(0); // the one glyph has no outline
    struct Table {
        const char* tag;
        QByteArray data;
    };
    // In the order of their tags, as the table directory wants them.
    std::vector<Table> tables{{"cmap", cmap()}, {"glyf", {}},          {"head", head()}, {"hhea", hhea()},
                              {"hmtx", hmtx.bytes()}, {"loca", loca.bytes()}, {"maxp", maxp()}, {"name", name()}};
    const auto count = quint16(tables.size());
    quint16 power = 1;
    quint16 log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    TableWriter directory;
    directory.u32(0x00010000).u16(count).u16(quint16(power * 16)).u16(log).u16(quint16(count * 16 - power * 16));
    QByteArray body;
    quint32 offset = 12 + 16 * quint32(count);
    qsizetype headAt = -1;
    for (const Table& table : tables) {
        directory.u32(qFromBigEndian<quint32>(table.tag)).u32(checksum(table.data)).u32(offset).u32(quint32(table.data.size()));
        if (qstrcmp(table.tag, "head") == 0)
            headAt = 12 + 16 * count + body.size();
        QByteArray padded = table.data;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        body += padded;
        offset += quint32(padded.size());
    }
    QByteArray file = directory.bytes() + body;
    const quint32 adjustment = qToBigEndian(quint32(0xB1B0AFBA - checksum(file)));
    std::memcpy(file.data() + headAt + 8, &adjustment, 4);
    return file;
}

} // namespace

QByteArray fontData()
{
    static const QByteArray data = make();
    return data;
}

QString family()
{
    static const QString registered = [] {
        const int id = QFontDatabase::addApplicationFontFromData(fontData());
        return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(familyName) ? familyName : QString();
    }();
    return registered;
}

} // namespace vesk::HiddenTextFont
