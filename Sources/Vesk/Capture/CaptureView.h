#pragma once

// The content of the quick-capture panel: the text field, a notice line when something needs saying, and a
// footer with the destination menu, the microphone, where the text will be filed and the keys. Everything it
// shows is the controller's and the settings' state, drawn again on every change of either (each keystroke
// resolves the target once).

#include <QWidget>

class QLabel;
class QToolButton;

namespace vesk {

class CaptureController;
class CaptureTextField;
class DictationService;

class CaptureView final : public QWidget {
    Q_OBJECT

public:
    // The dictation service defaults to the application's one.
    CaptureView(CaptureController* controller, DictationService* dictation = nullptr, QWidget* parent = nullptr);

    CaptureTextField* field() const { return m_field; }
    // What the footer and the notice say now (tests).
    QString planText() const;
    QString noticeText() const;
    bool noticeShown() const;

    // Draws the state again; the panel's height follows.
    void refresh();

Q_SIGNALS:
    void contentHeightChanged();

private:
    void showNotice(const QString& text, const QString& symbol, const QColor& colour);
    void updateMic();

    CaptureController* m_controller;
    DictationService* m_dictation;
    CaptureTextField* m_field;
    QWidget* m_noticeRow;
    QLabel* m_noticeIcon;
    QLabel* m_notice;
    QToolButton* m_destination;
    QToolButton* m_mic;
    QLabel* m_plan;
    QString m_planText;
    int m_focusToken = -1;
};

} // namespace vesk
