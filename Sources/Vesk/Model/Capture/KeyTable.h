#pragma once

// The keys a capture shortcut may use, in three numberings at once: the macOS virtual key code the settings
// store, the X keysym the hot key grabs and the `Qt::Key` a key press reports. Modifiers: the stored
// command bit is Ctrl, option is Alt, control is Super, shift is Shift. Shortcuts are shown with Linux key
// names ("Ctrl+Alt+Super+N"), never with the macOS glyphs.

#include "Model/Capture/KeyCombo.h"

#include <Qt>

#include <optional>

namespace vesk {

struct KeyTableRow {
    quint32 keyCode; // macOS virtual key code
    quint32 keysym; // X keysym (letters in lower case)
    int qtKey; // Qt::Key
    const char* name; // the key's name on Linux
    const char* storedLabel; // the label stored with a recorded shortcut (the macOS build shows it)
};

namespace KeyTable {

std::optional<KeyTableRow> forKeyCode(quint32 keyCode);
// By X keysym; upper-case letters find their key.
std::optional<KeyTableRow> forKeysym(quint32 keysym);
std::optional<KeyTableRow> forQtKey(int qtKey);

// "Ctrl+Alt+Shift+Super+" followed by the key's Linux name (the stored label for a key outside the table).
QString displayString(const KeyCombo& combo);

// The Carbon mask of Qt modifiers: Ctrl -> command, Alt -> option, Super (Meta) -> control, Shift -> shift.
quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

// A shortcut from a key press (its keysym when known, else 0, and its Qt key): absent when neither Ctrl, Alt
// nor Super is held, or when the key has no place in the table.
std::optional<KeyCombo> fromKeyPress(quint32 keysym, int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace KeyTable
} // namespace vesk
