#pragma once

// A vault stylesheet made ready for the stylesheet pane: at most its first 2 MiB, decoded whatever encoding it
// was saved in, and reformatted one rule per line when a line is too long for a text view to lay out quickly.
// With the text comes a one-line note for the user when something was cut or reformatted, and the file's stamp
// taken just before the read, by which the pane later tells whether the file moved on disk.
//
// No state. `read` does blocking file input and must not run on the GUI thread; `decode` and `hasLongLine`
// are pure. Nothing throws: a read that fails becomes a `failed` sentence.

#include "Viewer/VaultPageFile.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace vesk {

struct PreparedStylesheet {
    // Bytes read at most: one more than is shown, so that a longer file is known to be longer.
    static constexpr qint64 readLimit = 2'097'153;
    static constexpr qint64 shownLimit = 2'097'152;
    // UTF-16 units a line may hold before the text is reformatted.
    static constexpr int longLineUnits = 5'000;

    struct Shown {
        QString text;
        std::optional<QString> note;                // one line for the user, absent when there is nothing to say
        std::optional<VaultPageFile::Stamp> stamp;  // before the read; absent when the file's lstat failed
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    struct Failed {
        QString sentence; // finished, for the user
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Shown, Failed> value;

    bool isShown() const { return std::holds_alternative<Shown>(value); }
    const Shown* shown() const { return std::get_if<Shown>(&value); }
    const Failed* failed() const { return std::get_if<Failed>(&value); }
    friend bool operator==(const PreparedStylesheet&, const PreparedStylesheet&) = default;

    static QString cutNote() { return QStringLiteral("Only the first 2 MB is shown."); }
    static QString reformattedNote() { return QStringLiteral("Shown one rule per line."); }
    static QString failurePrefix() { return QStringLiteral("Vesk couldn't read this stylesheet. "); }

    // Reads, decodes and, when a line is too long, reformats the stylesheet at the absolute `path`. A pipe,
    // device or folder there is refused without being opened for reading; so is a file not on this computer
    // yet (its download is requested). Blocking.
    static PreparedStylesheet read(const QString& path);

    // The text of the bytes, first success wins: strict UTF-8; when `cut` (the bytes were truncated, so the
    // last character may be incomplete) strict UTF-8 of the bytes without their last 1, 2 or 3 bytes; strict
    // Windows-1252 (five of its bytes are undefined); UTF-8 with every invalid sequence replaced by U+FFFD.
    // A byte-order mark is text like any other.
    static QString decode(QByteArrayView data, bool cut);

    // Whether a line of the text holds more than `longLineUnits` UTF-16 units; CR and LF each end a line.
    static bool hasLongLine(QStringView text);
};

} // namespace vesk
