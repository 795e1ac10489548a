#pragma once

// Helpers for the editor's tests: an editor view in a shown window, and the style of each line read back
// from the layout formats the highlighter set.

#include "Editor/BlockPresentation.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownHighlighter.h"
#include "Editor/MarkdownTextView.h"

#include <QApplication>
#include <QTextBlock>
#include <QTimer>
#include <QTextDocument>
#include <QTextLayout>
#include <functional>
#include <memory>

namespace vesk::test {

struct Editor {
    QStringList saves;
    QString boundText;
    EditorView* view = nullptr;
    std::unique_ptr<QWidget> window; // last: destroyed first, while the save callbacks' targets still live

    MarkdownTextView& text() const { return *view->textView(); }
    MarkdownHighlighter& highlighter() const { return *view->coordinator()->highlighter; }
};

// An editor showing `text` with the caret at `caret`, in a 900 x 700 window (shown, not necessarily active).
inline std::unique_ptr<Editor> makeEditor(const QString& text, qsizetype caret = 0, const QString& path = QStringLiteral("Notes/Test note.md"),
                                          bool focus = true)
{
    auto editor = std::make_unique<Editor>();
    editor->window = std::make_unique<QWidget>();
    editor->window->resize(900, 700);
    EditorInputs inputs;
    inputs.text = text;
    inputs.notePath = path;
    Editor* e = editor.get();
    inputs.onSave = [e](const QString& saved) { e->saves.append(saved); };
    inputs.onTextChanged = [e](const QString& changed) { e->boundText = changed; };
    editor->view = new EditorView(inputs, editor->window.get());
    editor->view->resize(900, 700);
    editor->window->show();
    if (focus)
        editor->view->textView()->setFocus();
    editor->view->textView()->setSelectedRange(TextRange{caret, 0});
    QApplication::processEvents();
    return editor;
}

// Runs the event loop until `done` answers true, for at most `rounds` rounds, and says whether it did. A round
// handles what is pending, or waits for the next event (a tick comes every 10 ms, so a wait for a pause in
// typing ends): the bound counts steps of the work, not time. A slow or loaded machine only takes longer;
// work that stops scheduling itself before it is done runs out of rounds.
inline bool runsOutWithin(int rounds, const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(10);
    for (int round = 0; round < rounds && !done(); ++round)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Lets the deferred restyle run its idle slices until it is over (see runsOutWithin).
inline bool lazyStylingRunsOut(const MarkdownHighlighter& highlighter, int rounds)
{
    return runsOutWithin(rounds, [&] { return !highlighter.hasDeferredRestyle(); });
}

// One character per unit of the block: h hidden, f faint, a accent, X bold italic, B bold, I italic, m mono,
// S struck, H heading size, . plain.
inline QString styleOf(const QTextBlock& block, const QColor& faint, const QColor& accent)
{
    QString out(block.length() - 1, u'.');
    for (const QTextLayout::FormatRange& f : block.layout()->formats()) {
        for (int i = f.start; i < f.start + f.length && i < out.size(); ++i) {
            const QTextCharFormat& c = f.format;
            const QFont font = c.font();
            QChar code = u'.';
            const QRgb color = c.foreground().color().rgba();
            if (c.hasProperty(QTextFormat::FontPointSize) && c.fontPointSize() < 1)
                code = u'h';
            else if (color == faint.rgba())
                code = u'f';
            else if (color == accent.rgba())
                code = u'a';
            else if (c.hasProperty(QTextFormat::FontPointSize) && c.fontPointSize() > 14.5)
                code = u'H';
            else if (font.weight() >= QFont::Bold && font.italic())
                code = u'X';
            else if (font.weight() >= QFont::Bold)
                code = u'B';
            else if (font.italic())
                code = u'I';
            else if (c.fontStrikeOut())
                code = u'S';
            else if (font.fixedPitch() || font.styleHint() == QFont::Monospace)
                code = u'm';
            out[i] = code;
        }
    }
    return out;
}

inline QString lineStyle(const Editor& e, int line)
{
    const auto& theme = e.highlighter().theme;
    return styleOf(e.text().document()->findBlockByNumber(line), theme.faint, theme.accent);
}

} // namespace vesk::test
