#pragma once

#include "Model/Assistant/InlineMarkdown.h"

#include <QTextBrowser>

namespace vesk {

// Read-only, selectable answer or question text that takes the height its text needs at the width it is
// given. Its content is set as plain text plus formats (setAnswerText), never as HTML; a click on a link
// opens it with the desktop only when isOpenableAnswerLink allows (web pages and mail), and does nothing
// otherwise.
class AnswerView : public QTextBrowser {
    Q_OBJECT
public:
    explicit AnswerView(QWidget* parent = nullptr);

    void setRendered(const InlineMarkdown::Rendered& rendered);
    // While streaming: the complete lines styled as Markdown, the line being written plain; a new token on the
    // same line is appended in place.
    void setStreamingText(const QString& text);
    // Limits the view to `lines` lines (0: no limit).
    void setLineLimit(int lines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where link clicks go; tests replace it. Default: QDesktopServices::openUrl.
    static std::function<void(const QUrl&)>& linkOpener();

protected:
    void resizeEvent(QResizeEvent* event) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void contentChanged();
    QString m_plain;
    // While streaming: how many UTF-16 units of m_plain (its complete lines) are shown styled (-1 when not
    // streaming), the document position where the plain tail after them starts, and where the last block of
    // those lines starts (the blocks before it are closed: new lines are read from there).
    qsizetype m_styledLines = -1;
    int m_styledEnd = 0;
    qsizetype m_blocksFrom = 0;
    int m_lineLimit = 0;
};

} // namespace vesk
