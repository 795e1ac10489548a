/*
 * Builds the whole row in the constructor. Two local lambdas do the work, `add` for a button and
 * `divider` for a separator, and the order of their calls is the order on screen. Each button
 * carries a small function that takes a MarkdownTextView; the shared click handler looks the view
 * up and passes it in, so these functions need no check for a missing editor. Inline styles go
 * through `toggleInlineMarker` and line styles through `toggleLinePrefix`, differing only in the
 * text they pass.
 */
#include "Editor/FormattingToolbar.h"

#include "Editor/EditorBridge.h"
#include "Editor/MarkdownTextView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>
#include <functional>

namespace vesk {
namespace {

// Theme icon names for the symbols, the one-colour symbolic form first (the full-colour forms of some themes
// read poorly at toolbar size); a button without a theme icon shows a short text label instead.
QIcon symbol(const char* name)
{
    const QString plain = QString::fromLatin1(name);
    const QString symbolic = plain + QStringLiteral("-symbolic");
    // When the theme has neither form this gives a null icon, which is what makes `add` show the
    // text label.
    return QIcon::hasThemeIcon(symbolic) ? QIcon::fromTheme(symbolic) : QIcon::fromTheme(plain);
}

} // namespace

FormattingToolbar::FormattingToolbar(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(2);
    // Captures `row` and `this` by reference, so it may be used only while the constructor runs.
    // `fallback` is the visible label when there is no icon; `help` is both the tooltip and the
    // name a screen reader gets.
    auto add = [&](const QIcon& icon, const QString& fallback, const QString& help,
                   std::function<void(MarkdownTextView&)> action, bool monospaced = false) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolTip(help);
        button->setAccessibleName(help);
        if (icon.isNull() || monospaced) {
            button->setText(fallback);
            if (monospaced) {
                QFont font = button->font();
                // The hint lets Qt pick another fixed-pitch font where no family answers to the
                // name "monospace".
                font.setStyleHint(QFont::Monospace);
                font.setFamily(QStringLiteral("monospace"));
                font.setPointSize(10);
                button->setFont(font);
            }
        } else {
            button->setIcon(icon);
        }
        // With the row's margins of 4 above and below, a height of 18 makes the toolbar 26 pixels
        // high. The width has only a minimum, so that a longer label such as "Link" can still grow
        // the button.
        button->setFixedHeight(18);
        button->setMinimumWidth(22);
        // A click must not move the keyboard focus to the button, since the command is meant for
        // the editor that has it.
        button->setFocusPolicy(Qt::NoFocus);
        // `action` is copied into the handler because the handler outlives this call of `add`.
        connect(button, &QToolButton::clicked, this, [action] {
            MarkdownTextView* view = EditorBridge::textView();
            if (!view)
                return;
            action(*view);
            if (view->window())
                view->setFocus(Qt::OtherFocusReason);
        });
        row->addWidget(button);
    };
    auto divider = [&] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFixedHeight(14);
        row->addWidget(line);
    };
    add(symbol("format-text-bold"), QStringLiteral("B"), QStringLiteral("Bold (Ctrl+B)"),
        [](MarkdownTextView& v) { v.toggleInlineMarker(QStringLiteral("**")); });
    add(symbol("format-text-italic"), QStringLiteral("I"), QStringLiteral("Italic (Ctrl+I)"),
        [](MarkdownTextView& v) { v.toggleInlineMarker(QStringLiteral("*")); });
    add(symbol("format-text-strikethrough"), QStringLiteral("S"), QStringLiteral("Strikethrough"),
        [](MarkdownTextView& v) { v.toggleInlineMarker(QStringLiteral("~~")); });
    add(symbol("format-text-highlight"), QStringLiteral("=="), QStringLiteral("Highlight"),
        [](MarkdownTextView& v) { v.toggleInlineMarker(QStringLiteral("==")); });
    add(symbol("format-text-code"), QStringLiteral("</>"), QStringLiteral("Inline code"),
        [](MarkdownTextView& v) { v.toggleInlineMarker(QStringLiteral("`")); });
    divider();
    add(symbol("insert-link"), QStringLiteral("Link"), QStringLiteral("Link (Ctrl+K)"),
        [](MarkdownTextView& v) { v.insertMarkdownLink(); });
    // The null icon and the monospaced flag each force the text label, so this button shows its
    // brackets under any theme.
    add(QIcon(), QStringLiteral("[[ ]]"), QStringLiteral("Link to another note"),
        [](MarkdownTextView& v) { v.insertWikilink(); }, true);
    divider();
    add(symbol("format-text-heading"), QStringLiteral("#"), QStringLiteral("Heading"),
        [](MarkdownTextView& v) { v.toggleLinePrefix(QStringLiteral("# ")); });
    add(symbol("format-list-unordered"), QStringLiteral("\u2022"), QStringLiteral("Bulleted list"),
        [](MarkdownTextView& v) { v.toggleLinePrefix(QStringLiteral("- ")); });
    add(symbol("format-list-ordered"), QStringLiteral("1."), QStringLiteral("Numbered list"),
        [](MarkdownTextView& v) { v.toggleLinePrefix(QStringLiteral("1. ")); });
    add(symbol("checkbox"), QStringLiteral("\u2610"), QStringLiteral("Task"),
        [](MarkdownTextView& v) { v.toggleLinePrefix(QStringLiteral("- [ ] ")); });
    add(symbol("format-text-blockquote"), QStringLiteral("\u201D"), QStringLiteral("Quote"),
        [](MarkdownTextView& v) { v.toggleLinePrefix(QStringLiteral("> ")); });
    divider();
    add(symbol("insert-horizontal-rule"), QStringLiteral("\u2014"), QStringLiteral("Divider line"),
        [](MarkdownTextView& v) { v.insertDividerLine(); });
    // Takes up the spare width, so the buttons stay together at the start of the row.
    row->addStretch(1);
}

} // namespace vesk
