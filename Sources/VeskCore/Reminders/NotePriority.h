#pragma once

// A note's priority flag: the frontmatter key `priority` with a value that reads as high, highest or urgent
// (any letter case, a comment after "#" ignored). Written only as "high". Pure functions; any thread.

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk::NotePriority {

inline const QString key = QStringLiteral("priority");
inline const QString flaggedValue = QStringLiteral("high");
inline const QString label = QStringLiteral("HIGH");

// Whether a `priority` value counts as flagged; no value is not flagged.
bool isFlagged(const std::optional<QString>& value);
bool flagged(QStringView text);
// The note's `priority` value as text; absent without one or for a list or null.
std::optional<QString> raw(QStringView text);
// The text with the flag written as "high", or with every `priority` entry removed (whatever its value). A
// note without the key is returned unchanged when unflagging; a frontmatter left without keys is dropped
// together with the line breaks at the start of the body.
QString setting(bool flagged, QStringView text);

} // namespace vesk::NotePriority
