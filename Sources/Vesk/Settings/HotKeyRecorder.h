#pragma once

// The button that records a new capture shortcut: clicked, it takes the whole keyboard and the next press
// with Ctrl, Alt or Super becomes the shortcut; Esc keeps the current one; a press without those (or of a
// key the shortcut cannot use) beeps and keeps recording. Recording ends on a click, on Esc, on a taken
// shortcut, when the button is hidden and when Vesk stops being the active application.

#include "Model/Capture/KeyCombo.h"

#include <QPushButton>

#include <functional>
#include <optional>

namespace vesk {

class HotKeyRecorder final : public QPushButton {
    Q_OBJECT

public:
    // The room, in pixels, between the text and the button's frame on either side.
    static constexpr int textRoom = 12;

    explicit HotKeyRecorder(QWidget* parent = nullptr);
    ~HotKeyRecorder() override;

    const KeyCombo& combo() const { return m_combo; }
    void setCombo(const KeyCombo& combo);
    // The desktop's own name of the bound shortcut (the Wayland portal chooses the keys): shown in place of
    // the combination while set and not recording.
    void setTrigger(const std::optional<QString>& trigger);
    bool isRecording() const { return m_recording; }

    // Told true when recording starts and false when it ends, once each.
    std::function<void(bool)> onRecordingChanged;
    // A refused press (tests replace the system beep).
    std::function<void()> beep;

    void start();
    void stop();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void comboRecorded(const KeyCombo& combo);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateLook();

    KeyCombo m_combo;
    std::optional<QString> m_trigger;
    bool m_recording = false;
};

} // namespace vesk
