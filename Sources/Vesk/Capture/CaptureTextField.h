#pragma once

// The capture panel's text field: plain text, Return files, Shift+Return starts a new line (a real line
// feed), Escape discards, and pasted images are stored as vault attachments and arrive as their embeds in
// one undoable edit. A QTextEdit in plain-text use, so dictation writes into it as into the editor.

#include "Editor/ImagePasteboard.h"

#include <QTextEdit>

#include <functional>
#include <optional>

namespace vesk {

class CaptureTextField final : public QTextEdit {
    Q_OBJECT

public:
    explicit CaptureTextField(QWidget* parent = nullptr);

    // The text with line feeds between its lines.
    QString text() const;
    // Replaces the text when it differs (the caret then goes to the end).
    void setText(const QString& text);
    // Focuses the field with the caret at the end of the text.
    void focusAtEnd();

    std::function<void()> onSubmit;
    std::function<void()> onCancel;
    // Ctrl+1 .. Ctrl+3 with no other modifier: true when the number was taken.
    std::function<bool(int)> onCommandDigit;
    // Stores a pasted image; the text to insert, or nothing when the image was not stored.
    std::function<std::optional<QString>(const PastedImage&)> onAttachImage;

Q_SIGNALS:
    void textEdited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool m_settingText = false;
};

} // namespace vesk
