#pragma once

// Expands the double-brace tokens of note templates and of the capture line format:
//   {{title}}                  the context's title, unchanged
//   {{date}} {{time}}          the context's moment as "yyyy-MM-dd" or "HH:mm"
//   {{date+1}} {{date-7:EEEE}} moved by whole calendar days, written with a Unicode (UTS #35) date pattern
//   {{cursor}}                 where the caret lands (the first one; later ones vanish)
// Names are case-insensitive; spaces may stand around the name and the offset, not inside the offset. Any
// other name, and anything malformed, stays exactly as written. Text written for a token is not scanned
// again.
//
// Pure apart from the calling thread's formatter cache (Capture/CaptureDates.h); callable from any thread;
// never fails.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

struct TemplateContext {
    QString title;
    QDateTime date;
    // The zone dates are written in (an IANA identifier); empty: the host's zone, read at the expansion.
    QByteArray timeZone;
};

struct ExpandedTemplate {
    QString text;
    // UTF-16 offset into `text` of the first cursor token; absent when the template has none.
    std::optional<qsizetype> cursor;
    friend bool operator==(const ExpandedTemplate&, const ExpandedTemplate&) = default;
};

namespace TemplateEngine {

ExpandedTemplate expand(const QString& text, const TemplateContext& context);

} // namespace TemplateEngine

} // namespace vesk
