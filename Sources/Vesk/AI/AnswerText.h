#pragma once

#include "Model/Assistant/InlineMarkdown.h"

#include <QString>

class QTextDocument;

namespace vesk {

// Fills `document` with rendered answer text: the text goes in as plain text (never HTML, so nothing in it is
// markup and no image is ever loaded), then each span's format is merged over its range. Links carry their
// address as an anchor; whether a click opens it is decided by isOpenableAnswerLink.
void setAnswerText(QTextDocument& document, const InlineMarkdown::Rendered& rendered);

// Appends `rendered` at the end of `document`, its spans formatted as setAnswerText formats them (a code
// block's band excepted: a streaming answer shows its fenced lines as typed until it ends).
void appendAnswerText(QTextDocument& document, const InlineMarkdown::Rendered& rendered);

// A short message (a failure, a warning, a setup hint) as label rich text: its inline Markdown styled (code
// spans in fixed pitch, emphasis, strong, strikethrough; a link shows its text, underlined, and opens nothing),
// everything else escaped, so no markup of the message's own is ever drawn and nothing is loaded. White space
// and line breaks stay as written.
QString inlineMarkdownHtml(const QString& markdown);

// The message's text without its inline Markdown markers, for places that show plain text only (menus,
// tooltips): "Start it with `ollama serve`" reads "Start it with ollama serve".
QString inlineMarkdownPlain(const QString& markdown);

// A tooltip that shows `text` literally. Qt guesses whether a tooltip is rich text from its first tag, so
// text from notes or a model could otherwise draw markup or load an image: it is escaped and kept
// pre-wrapped.
QString plainToolTip(const QString& text);

// A menu item's text that shows `text` literally: "&" would otherwise mark a mnemonic.
QString plainMenuText(QString text);

} // namespace vesk
