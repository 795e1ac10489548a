#pragma once

// What the Markdown text view asks of its owner (the editor coordinator): showing the block inserter and the
// link picker under the caret, closing them, following a wikilink and storing a pasted or dropped image.

#include "Editor/ImagePasteboard.h"

#include <QRect>
#include <QString>
#include <optional>

namespace vesk {

class MarkdownTextView;

class MarkdownTextViewDelegate {
public:
    virtual ~MarkdownTextViewDelegate() = default;
    // `anchor` is the caret's rectangle in the text view's viewport coordinates.
    virtual void showInserter(MarkdownTextView* view, const QString& query, const QRect& anchor) = 0;
    virtual void showLinkPicker(MarkdownTextView* view, const QString& query, const QRect& anchor) = 0;
    // Closes the open inserter or link picker, if any.
    virtual void closePopover() = 0;
    virtual void openLink(const QString& target) = 0;
    // The Markdown to insert for a stored image, or absent when it could not be stored.
    virtual std::optional<QString> attachImage(const PastedImage& image) = 0;
};

} // namespace vesk
