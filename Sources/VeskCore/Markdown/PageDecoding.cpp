#include "Markdown/PageDecoding.h"

#include "Markdown/HTMLText.h"
#include "Markdown/UnicodeText.h"

#include <QStringDecoder>

#include <unicode/ucnv.h>

#include <array>
#include <memory>

namespace vesk::HTMLText {

namespace {

// MARK: - Decoders

// Strict UTF-8: absent on any invalid or incomplete sequence.
std::optional<QString> strictUTF8(QByteArrayView data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Windows code page 1252. ICU's converter maps the five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// to C1 controls, which would make it accept every byte and leave the lenient UTF-8 step unreachable, so
// the table is ours: the code page as the platform decoders define it, failing on those five.
std::optional<QString> strictWindows1252(QByteArrayView data)
{
    static constexpr std::array<char16_t, 32> high = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
    };
    QString text(data.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype k = 0; k < data.size(); ++k) {
        const unsigned char byte = static_cast<unsigned char>(data[k]);
        if (byte >= 0x80 && byte < 0xA0) {
            const char16_t mapped = high[byte - 0x80];
            if (!mapped)
                return std::nullopt;
            out[k] = mapped;
        } else {
            out[k] = byte;
        }
    }
    return text;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const QByteArray& name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    // Undefined and illegal bytes stop the conversion: a failed decode lets the caller fall back.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

std::optional<QString> strictICU(UConverter* converter, QByteArrayView data)
{
    ucnv_resetToUnicode(converter);
    if (data.isEmpty())
        return QString();
    QString text(data.size() * 2 + 2, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                   data.data(), int32_t(data.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        ucnv_resetToUnicode(converter);
        text.resize(length + 1);
        status = U_ZERO_ERROR;
        length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()), data.data(),
                               int32_t(data.size()), &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

std::optional<QString> strictNamed(const char* name, QByteArrayView data)
{
    Converter converter = openConverter(name);
    if (!converter)
        return std::nullopt;
    return strictICU(converter.get(), data);
}

// The declared charset's decoding of the whole data, or absent when the name is unknown, the encoding is
// not ASCII-compatible, or the data does not decode.
std::optional<QString> decodeDeclared(QString name, QByteArrayView data)
{
    if (name == u"iso-8859-1" || name == u"latin1" || name == u"us-ascii" || name == u"x-user-defined")
        name = QStringLiteral("windows-1252");
    Converter converter = openConverter(name.toLatin1());
    if (!converter)
        return std::nullopt;
    // A page that declares Windows-1252 under any of its names gets the strict table above.
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray canonical = ucnv_getName(converter.get(), &status);
    static const QByteArray windows1252 = [] {
        UErrorCode s = U_ZERO_ERROR;
        Converter c = openConverter("windows-1252");
        return c ? QByteArray(ucnv_getName(c.get(), &s)) : QByteArray();
    }();
    const bool isWindows1252 = U_SUCCESS(status) && !windows1252.isEmpty() && canonical == windows1252;

    const QByteArrayView probe("charset=");
    const std::optional<QString> probed = isWindows1252 ? strictWindows1252(probe) : strictICU(converter.get(), probe);
    if (probed != u"charset=")
        return std::nullopt;
    return isWindows1252 ? strictWindows1252(data) : strictICU(converter.get(), data);
}

bool isCharsetNameCharacter(char32_t c)
{
    return c == U'-' || c == U'_' || unicode::isAlphabetic(c) || unicode::numericType(c) == unicode::NumericType::decimal;
}

} // namespace

std::optional<QString> strictWindows1252Text(QByteArrayView data)
{
    return strictWindows1252(data);
}

// MARK: - Interface

QString decode(QByteArrayView data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.sliced(3));
    // UTF-16 by its byte-order mark. The mark itself is not text: a U+FEFF kept at the start would stand
    // before the page's first word.
    const bool littleEndian = data.startsWith("\xFF\xFE");
    if (littleEndian || data.startsWith("\xFE\xFF")) {
        QString text = strictNamed(littleEndian ? "UTF-16LE" : "UTF-16BE", data).value_or(QString());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }

    if (const std::optional<QString> declared = sniffCharset(data.first(std::min<qsizetype>(data.size(), 1024)))) {
        if (*declared != u"utf-8" && *declared != u"utf8") {
            if (std::optional<QString> text = decodeDeclared(*declared, data))
                return *text;
        }
    }

    if (std::optional<QString> text = strictUTF8(data))
        return *text;
    if (std::optional<QString> text = strictWindows1252(data))
        return *text;
    return QString::fromUtf8(data);
}

std::optional<QString> sniffCharset(QByteArrayView data)
{
    const QString text = unicode::lowercased(QString::fromUtf8(data));
    const qsizetype found = text.indexOf(u"charset");
    if (found < 0)
        return std::nullopt;
    qsizetype k = found + 7;
    while (k < text.size() && (text[k] == u' ' || text[k] == u'=' || text[k] == u'"' || text[k] == u'\''))
        ++k;
    const qsizetype start = k;
    while (k < text.size()) {
        qsizetype units = 1;
        if (!isCharsetNameCharacter(unicode::scalarAt(text, k, &units)))
            break;
        k += units;
    }
    if (k == start)
        return std::nullopt;
    return text.mid(start, k - start);
}

std::optional<QString> title(QByteArrayView prefix)
{
    const QByteArray head = withoutPartialUTF8(prefix.first(std::min(prefix.size(), titlePrefixBytes)));
    return extract(decode(head), true).title;
}

QString capped(QStringView text, qsizetype maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text.toString();
    if (maxBytes < 0)
        return QString();
    // At the last line feed within the cap (position maxBytes itself included: the bytes before it fit).
    for (qsizetype k = maxBytes; k >= 0; --k) {
        if (utf8[k] == '\n') {
            qsizetype end = k;
            while (end > 0 && utf8[end - 1] == '\n')
                --end;
            return QString::fromUtf8(utf8.constData(), end);
        }
    }
    for (qsizetype k = maxBytes; k >= 1; --k) {
        const unsigned char byte = static_cast<unsigned char>(utf8[k]);
        if (byte < 0x80 || byte >= 0xC0)
            return QString::fromUtf8(utf8.constData(), k);
    }
    return QString();
}

QByteArray withoutPartialUTF8(QByteArrayView data)
{
    const qsizetype size = data.size();
    for (qsizetype k = size - 1; k >= 0 && k >= size - 4; --k) {
        const unsigned char byte = static_cast<unsigned char>(data[k]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (k + length > size)
            return data.first(k).toByteArray();
        return data.toByteArray();
    }
    return data.toByteArray();
}

} // namespace vesk::HTMLText
