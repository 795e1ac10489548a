#include "Settings/HotKeyRecorder.h"

#include "Capture/HotKeyDispatcher.h"
#include "Model/Capture/KeyTable.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace vesk {

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Shift:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

HotKeyRecorder::HotKeyRecorder(QWidget* parent) : QPushButton(parent)
{
    setMinimumWidth(108);
    setObjectName(QStringLiteral("hotKeyRecorder"));
    connect(this, &QPushButton::clicked, this, [this] { m_recording ? stop() : start(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            stop();
    });
    updateLook();
}

HotKeyRecorder::~HotKeyRecorder()
{
    if (m_recording)
        releaseKeyboard();
}

void HotKeyRecorder::setCombo(const KeyCombo& combo)
{
    m_combo = combo;
    updateLook();
}

void HotKeyRecorder::setTrigger(const std::optional<QString>& trigger)
{
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    updateLook();
}

QSize HotKeyRecorder::sizeHint() const
{
    // The style's push-button margins are sized for words such as "OK" beside others; a shortcut alone in
    // its button then touches the frame. The text plus room on each side, and never less than the style asks.
    QStyleOptionButton option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    const QSize styled = QPushButton::sizeHint();
    return {std::max({styled.width(), minimumWidth(), fontMetrics().horizontalAdvance(text()) + 2 * (frame + textRoom)}),
            styled.height()};
}

void HotKeyRecorder::updateLook()
{
    setText(m_recording ? QStringLiteral("Press a shortcut\u2026") : m_trigger ? *m_trigger : KeyTable::displayString(m_combo));
    setToolTip(m_recording ? QStringLiteral("Press the keys you want, or Esc to keep the current shortcut.")
                           : QStringLiteral("Click, then press the keys you want to use anywhere on the desktop."));
}

void HotKeyRecorder::start()
{
    if (m_recording)
        return;
    m_recording = true;
    updateLook();
    if (onRecordingChanged)
        onRecordingChanged(true);
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
}

void HotKeyRecorder::stop()
{
    if (!m_recording)
        return;
    releaseKeyboard();
    m_recording = false;
    updateLook();
    if (onRecordingChanged)
        onRecordingChanged(false);
}

bool HotKeyRecorder::event(QEvent* event)
{
    // While recording, every key is the recorder's: no shortcut of a menu or a button takes it first.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void HotKeyRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        stop();
        return;
    }
    if (isModifierKey(event->key()))
        return;
    // The key's own keysym, whatever Shift made of it; the keysym as delivered where X is not there.
    quint32 keysym = event->nativeVirtualKey();
    if (HotKeyDispatcher* x11 = HotKeyDispatcher::application(); x11 && event->nativeScanCode() != 0)
        keysym = x11->baseKeysym(quint8(event->nativeScanCode()));
    const std::optional<KeyCombo> combo = KeyTable::fromKeyPress(keysym, event->key(), event->modifiers());
    if (!combo) {
        if (beep)
            beep();
        else
            QApplication::beep();
        return;
    }
    m_combo = *combo;
    Q_EMIT comboRecorded(*combo);
    stop();
}

void HotKeyRecorder::hideEvent(QHideEvent* event)
{
    stop();
    QPushButton::hideEvent(event);
}

} // namespace vesk
