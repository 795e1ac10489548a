/*
 * Loads one stylesheet in a fixed order: stamp, bounded read, truncation, decoding, then
 * reformatting if a line is too long. The text is decoded before its lines are measured because
 * the limit counts UTF-16 units, not bytes. A read error ends the sequence early and becomes the
 * failure alternative of the result.
 */
#include "Viewer/PreparedStylesheet.h"

#include "Markdown/CSSText.h"
#include "Markdown/PageDecoding.h"
#include "Support/Error.h"
#include "Vault/AtomicWrite.h"

#include <QStringDecoder>
#include <QStringList>

namespace vesk {

namespace {

// A leading U+FEFF is kept as text: the converter's default would drop it.
constexpr auto utf8Flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

std::optional<QString> strictUTF8(QByteArrayView data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, utf8Flags);
    // The decoder converts lazily, when its result is assigned to a QString, so the error flag
    // means something only after this line.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString PreparedStylesheet::decode(QByteArrayView data, bool cut)
{
    if (std::optional<QString> text = strictUTF8(data))
        return *std::move(text);
    if (cut) {
        // A cut through a character of up to four bytes leaves at most three of them behind.
        for (qsizetype dropped = 1; dropped <= 3 && data.size() > dropped; ++dropped) {
            // For a euro sign cut to E2 82, dropping one byte still leaves a lone E2 and fails;
            // dropping two succeeds.
            if (std::optional<QString> text = strictUTF8(data.first(data.size() - dropped)))
                return *std::move(text);
        }
    }
    if (std::optional<QString> text = HTMLText::strictWindows1252Text(data))
        return *std::move(text);
    QStringDecoder lenient(QStringDecoder::Utf8, utf8Flags);
    return lenient.decode(data);
}

bool PreparedStylesheet::hasLongLine(QStringView text)
{
    int units = 0;
    for (const QChar unit : text) {
        if (unit == u'\n' || unit == u'\r') {
            units = 0;
            continue;
        }
        // Tested before counting, so a line of exactly 5,000 units passes and the 5,001st unit
        // makes it long.
        if (units == longLineUnits)
            return true;
        ++units;
    }
    return false;
}

PreparedStylesheet PreparedStylesheet::read(const QString& path)
{
    // Stamping first means a write during the read leaves an outdated stamp, which a later
    // comparison can notice.
    const std::optional<VaultPageFile::Stamp> stamp = VaultPageFile::stamp(path);
    QByteArray bytes;
    try {
        bytes = AtomicWrite::readData(path, readLimit);
    } catch (const Error& error) {
        return {Failed{failurePrefix() + error.description()}};
    }

    QStringList notes;
    const bool cut = bytes.size() > shownLimit;
    if (cut) {
        bytes.truncate(shownLimit);
        notes.append(cutNote());
    }
    QString text = decode(bytes, cut);
    bytes = QByteArray(); // up to 2 MiB less held while the text is reformatted
    if (hasLongLine(text)) {
        text = CSSText::indexable(text);
        // Put in front, so the cut note comes last when both apply.
        notes.prepend(reformattedNote());
    }
    return {Shown{std::move(text), notes.isEmpty() ? std::nullopt : std::optional<QString>(notes.join(u' ')), stamp}};
}

} // namespace vesk
