/*
 * Translates shortcuts between key presses, their stored form and the text shown, by searching one
 * constant table. fromKeyPress() turns a press into a KeyCombo to store, and displayString() turns
 * a stored one into text. The modifier pairing is written out twice, in carbonModifiers() and in
 * displayString(), so a change to one needs the same change in the other. Nothing here keeps state
 * between calls.
 */
#include "Model/Capture/KeyTable.h"

#include <QStringList>

#include <array>

namespace vesk {

namespace {

// Letters, digits, the US punctuation keys, the 27 named keys and F1-F12 (named keys' stored labels are the
// glyphs the macOS build shows).
constexpr std::array rows = std::to_array<KeyTableRow>({
    {0, 'a', Qt::Key_A, "A", "A"},
    {11, 'b', Qt::Key_B, "B", "B"},
    {8, 'c', Qt::Key_C, "C", "C"},
    {2, 'd', Qt::Key_D, "D", "D"},
    {14, 'e', Qt::Key_E, "E", "E"},
    {3, 'f', Qt::Key_F, "F", "F"},
    {5, 'g', Qt::Key_G, "G", "G"},
    {4, 'h', Qt::Key_H, "H", "H"},
    {34, 'i', Qt::Key_I, "I", "I"},
    {38, 'j', Qt::Key_J, "J", "J"},
    {40, 'k', Qt::Key_K, "K", "K"},
    {37, 'l', Qt::Key_L, "L", "L"},
    {46, 'm', Qt::Key_M, "M", "M"},
    {45, 'n', Qt::Key_N, "N", "N"},
    {31, 'o', Qt::Key_O, "O", "O"},
    {35, 'p', Qt::Key_P, "P", "P"},
    {12, 'q', Qt::Key_Q, "Q", "Q"},
    {15, 'r', Qt::Key_R, "R", "R"},
    {1, 's', Qt::Key_S, "S", "S"},
    {17, 't', Qt::Key_T, "T", "T"},
    {32, 'u', Qt::Key_U, "U", "U"},
    {9, 'v', Qt::Key_V, "V", "V"},
    {13, 'w', Qt::Key_W, "W", "W"},
    {7, 'x', Qt::Key_X, "X", "X"},
    {16, 'y', Qt::Key_Y, "Y", "Y"},
    {6, 'z', Qt::Key_Z, "Z", "Z"},
    {29, '0', Qt::Key_0, "0", "0"},
    {18, '1', Qt::Key_1, "1", "1"},
    {19, '2', Qt::Key_2, "2", "2"},
    {20, '3', Qt::Key_3, "3", "3"},
    {21, '4', Qt::Key_4, "4", "4"},
    {23, '5', Qt::Key_5, "5", "5"},
    {22, '6', Qt::Key_6, "6", "6"},
    {26, '7', Qt::Key_7, "7", "7"},
    {28, '8', Qt::Key_8, "8", "8"},
    {25, '9', Qt::Key_9, "9", "9"},
    {27, '-', Qt::Key_Minus, "-", "-"},
    {24, '=', Qt::Key_Equal, "=", "="},
    {33, '[', Qt::Key_BracketLeft, "[", "["},
    {30, ']', Qt::Key_BracketRight, "]", "]"},
    {42, '\\', Qt::Key_Backslash, "\\", "\\"},
    {41, ';', Qt::Key_Semicolon, ";", ";"},
    {39, '\'', Qt::Key_Apostrophe, "'", "'"},
    {43, ',', Qt::Key_Comma, ",", ","},
    {47, '.', Qt::Key_Period, ".", "."},
    {44, '/', Qt::Key_Slash, "/", "/"},
    {50, '`', Qt::Key_QuoteLeft, "`", "`"},
    {49, 0x20, Qt::Key_Space, "Space", "Space"},
    {36, 0xff0d, Qt::Key_Return, "Return", "\u21A9"},
    {76, 0xff8d, Qt::Key_Enter, "Enter", "\u2324"},
    {48, 0xff09, Qt::Key_Tab, "Tab", "\u21E5"},
    {53, 0xff1b, Qt::Key_Escape, "Esc", "\u238B"},
    {51, 0xff08, Qt::Key_Backspace, "Backspace", "\u232B"},
    {117, 0xffff, Qt::Key_Delete, "Delete", "\u2326"},
    {123, 0xff51, Qt::Key_Left, "Left", "\u2190"},
    {124, 0xff53, Qt::Key_Right, "Right", "\u2192"},
    {126, 0xff52, Qt::Key_Up, "Up", "\u2191"},
    {125, 0xff54, Qt::Key_Down, "Down", "\u2193"},
    {115, 0xff50, Qt::Key_Home, "Home", "\u2196"},
    {119, 0xff57, Qt::Key_End, "End", "\u2198"},
    {116, 0xff55, Qt::Key_PageUp, "Page Up", "\u21DE"},
    {121, 0xff56, Qt::Key_PageDown, "Page Down", "\u21DF"},
    {122, 0xffbe, Qt::Key_F1, "F1", "F1"},
    {120, 0xffbf, Qt::Key_F2, "F2", "F2"},
    {99, 0xffc0, Qt::Key_F3, "F3", "F3"},
    {118, 0xffc1, Qt::Key_F4, "F4", "F4"},
    {96, 0xffc2, Qt::Key_F5, "F5", "F5"},
    {97, 0xffc3, Qt::Key_F6, "F6", "F6"},
    {98, 0xffc4, Qt::Key_F7, "F7", "F7"},
    {100, 0xffc5, Qt::Key_F8, "F8", "F8"},
    {101, 0xffc6, Qt::Key_F9, "F9", "F9"},
    {109, 0xffc7, Qt::Key_F10, "F10", "F10"},
    {103, 0xffc8, Qt::Key_F11, "F11", "F11"},
    {111, 0xffc9, Qt::Key_F12, "F12", "F12"},
});

// Goes through the table from the top and returns a copy of the first row that matches. A number
// repeated within a column would therefore hide the later row from lookups by that column.
template <typename Match>
std::optional<KeyTableRow> find(Match match)
{
    for (const KeyTableRow& row : rows) {
        if (match(row))
            return row;
    }
    return std::nullopt;
}

} // namespace

namespace KeyTable {

std::optional<KeyTableRow> forKeyCode(quint32 keyCode)
{
    return find([keyCode](const KeyTableRow& row) { return row.keyCode == keyCode; });
}

std::optional<KeyTableRow> forKeysym(quint32 keysym)
{
    // The table lists letters by their lower-case keysym, while Shift or Caps Lock yields the
    // upper-case one. For Latin letters the keysym equals the ASCII code, so adding 32 is enough:
    // 'N' (0x4e) becomes 'n' (0x6e).
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    return find([keysym](const KeyTableRow& row) { return row.keysym == keysym; });
}

std::optional<KeyTableRow> forQtKey(int qtKey)
{
    return find([qtKey](const KeyTableRow& row) { return row.qtKey == qtKey; });
}

// The order of the names is fixed by the order of these tests. The default shortcut has the mask
// 0x1900 (0x1000, 0x800 and 0x100) and key code 45, which gives "Ctrl+Alt+Super+N". With no
// modifier bit set, the key's name stands alone.
QString displayString(const KeyCombo& combo)
{
    QStringList parts;
    if (combo.carbonModifiers & KeyCombo::commandMask)
        parts << QStringLiteral("Ctrl");
    if (combo.carbonModifiers & KeyCombo::optionMask)
        parts << QStringLiteral("Alt");
    if (combo.carbonModifiers & KeyCombo::shiftMask)
        parts << QStringLiteral("Shift");
    if (combo.carbonModifiers & KeyCombo::controlMask)
        parts << QStringLiteral("Super");
    const std::optional<KeyTableRow> row = forKeyCode(combo.keyCode);
    // The table's name goes before the stored label, so key code 36 is shown as "Return" although
    // its stored label is a glyph.
    parts << (row ? QString::fromUtf8(row->name) : combo.label);
    return parts.join(u'+');
}

// Builds the mask bit by bit: Ctrl with Shift gives 0x100 | 0x200 = 0x300. Other Qt modifiers,
// such as the keypad flag, are dropped, so they don't make two recordings of the same shortcut
// differ.
quint32 carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= KeyCombo::commandMask;
    if (modifiers & Qt::AltModifier)
        mask |= KeyCombo::optionMask;
    if (modifiers & Qt::MetaModifier)
        mask |= KeyCombo::controlMask;
    if (modifiers & Qt::ShiftModifier)
        mask |= KeyCombo::shiftMask;
    return mask;
}

std::optional<KeyCombo> fromKeyPress(quint32 keysym, int qtKey, Qt::KeyboardModifiers modifiers)
{
    const quint32 mask = carbonModifiers(modifiers);
    // Shift alone is not enough, since a shortcut such as Shift+N would take over ordinary typing.
    // Its mask 0x200 shares no bit with the three tested here, so the result is absent.
    if ((mask & (KeyCombo::commandMask | KeyCombo::optionMask | KeyCombo::controlMask)) == 0)
        return std::nullopt;
    // The keysym names the key whatever Shift made of it (Shift+1 reports Qt's "!"); the Qt key serves where
    // no keysym is known.
    std::optional<KeyTableRow> row = keysym ? forKeysym(keysym) : std::nullopt;
    // The Qt key is also tried when a keysym was given but has no row in the table.
    if (!row)
        row = forQtKey(qtKey);
    if (!row)
        return std::nullopt;
    // Ctrl+Alt+N arrives with the keysym 0x6e, finds the row with key code 45 and gives 45, 0x900
    // and "N". The label kept is the stored one and not the Linux name, so Return is recorded with
    // its glyph.
    return KeyCombo {row->keyCode, mask, QString::fromUtf8(row->storedLabel)};
}

} // namespace KeyTable
} // namespace vesk
