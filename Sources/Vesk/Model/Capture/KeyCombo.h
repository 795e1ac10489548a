#pragma once

// A keyboard shortcut as the capture settings keep it: the macOS virtual key code (the kVK_ numbering), the
// Carbon modifier mask and the label shown for the key. The stored form is shared with the macOS build, so
// the numbers stay in those terms on every platform; the hot-key layer translates them for the desktop.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

struct KeyCombo {
    // The Carbon modifier bits; recording never sets any other.
    static constexpr quint32 commandMask = 0x100;
    static constexpr quint32 shiftMask = 0x200;
    static constexpr quint32 optionMask = 0x800;
    static constexpr quint32 controlMask = 0x1000;

    quint32 keyCode = 45; // the N key
    quint32 carbonModifiers = controlMask | optionMask | commandMask;
    QString label = QStringLiteral("N");

    // Control-Option-Command-N.
    static KeyCombo defaultCombo() { return {}; }

    // One JSON object with exactly the keys "keyCode", "carbonModifiers" (numbers) and "label" (text).
    QByteArray toJSON() const;
    // Absent when the data is not such an object: a key missing, a number that is not a whole number from 0
    // to 4294967295, a label that is not text. Other keys are ignored.
    static std::optional<KeyCombo> fromJSON(const QByteArray& data);

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

} // namespace vesk
