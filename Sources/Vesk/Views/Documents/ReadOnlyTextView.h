#pragma once

// A plain text shown read-only and selectable, in the monospaced system font at 12 points, wrapped at the
// view's width, with the find bar that Qt's text views lack (Ctrl+F; Return and Shift+Return for the next and
// previous match; Escape closes it). Setting the same text again leaves the text, its selection and its scroll
// position alone. Layout is by lines and lazy, so a long text shows without being laid out whole. Main thread
// only.

#include <QPlainTextEdit>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vesk {

class ReadOnlyTextView;

// The bar above the text: the search field, the count of matches, previous and next, and Done.
class TextFindBar final : public QWidget {
    Q_OBJECT
public:
    explicit TextFindBar(ReadOnlyTextView* text, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QLabel* status() const { return m_status; }

    // Shows the bar with its field focused and its text selected.
    void open();
    // Hides the bar and gives the focus back to the text, whose selection keeps the last match.
    void close();
    // Selects the next (or previous) match after (or before) the selection, around the end; false when the text
    // holds none.
    bool find(bool backward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchFromSelectionStart();
    void updateStatus();

    ReadOnlyTextView* m_text = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_status = nullptr;
};

class ReadOnlyTextView final : public QPlainTextEdit {
    Q_OBJECT
    // The window's Find command asks a focused view with this property for its own find bar.
    Q_PROPERTY(bool usesFindBar READ usesFindBar CONSTANT)
public:
    explicit ReadOnlyTextView(QWidget* parent = nullptr);

    // Replaces the text only when it differs from the one shown.
    void setText(const QString& text);
    const QString& text() const { return m_text; }

    bool usesFindBar() const { return true; }
    Q_INVOKABLE void showFindBar();

Q_SIGNALS:
    void findRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_text;
};

} // namespace vesk
