#include "Model/Capture/KeyTable.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

TEST(KeyTable, ShortcutsShowWithLinuxKeyNames)
{
    const struct {
        KeyCombo combo;
        const char* shown;
    } cases[] = {
        {KeyCombo::defaultCombo(), "Ctrl+Alt+Super+N"},
        {{0, 0x300, QStringLiteral("A")}, "Ctrl+Shift+A"},
        {{96, 0x1800, QStringLiteral("F5")}, "Alt+Super+F5"},
        {{49, 0x100, QStringLiteral("Space")}, "Ctrl+Space"},
        // A named key shows its Linux name, not the glyph stored for the macOS build.
        {{36, 0x100, QStringLiteral("\u21A9")}, "Ctrl+Return"},
        {{116, 0x800, QStringLiteral("\u21DE")}, "Alt+Page Up"},
        // A key the table does not know shows its stored label.
        {{10, 0x100, QStringLiteral("\u00A7")}, "Ctrl+\u00A7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyTable::displayString(c.combo), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(KeyTable, KeyPressesBecomeStoredShortcuts)
{
    const auto ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier, super = Qt::MetaModifier;
    const struct {
        quint32 keysym;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyCombo> expected;
    } cases[] = {
        // Shift keeps the key's own keysym (an upper-case letter) and adds the shift bit.
        {'A', Qt::Key_A, ctrl | shift, KeyCombo {0, 0x300, QStringLiteral("A")}},
        {'a', Qt::Key_A, alt, KeyCombo {0, 0x800, QStringLiteral("A")}},
        {0xffc2, Qt::Key_F5, super | alt, KeyCombo {96, 0x1800, QStringLiteral("F5")}},
        {0, Qt::Key_Space, ctrl, KeyCombo {49, 0x100, QStringLiteral("Space")}},
        // Shift+1 reports Qt's "!"; the keysym of the key without modifiers names it.
        {'1', Qt::Key_Exclam, ctrl | shift, KeyCombo {18, 0x300, QStringLiteral("1")}},
        {0xff0d, Qt::Key_Return, ctrl, KeyCombo {36, 0x100, QStringLiteral("\u21A9")}},
        // Without Ctrl, Alt or Super there is no shortcut.
        {'a', Qt::Key_A, Qt::NoModifier, std::nullopt},
        {'A', Qt::Key_A, shift, std::nullopt},
        // A key outside the table cannot be stored.
        {0xa7, Qt::Key_section, ctrl, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyTable::fromKeyPress(c.keysym, c.qtKey, c.modifiers), c.expected) << std::hex << c.keysym;
}

TEST(KeyTable, EveryKeyHasOneRowInEachNumbering)
{
    // A number used twice would grab or record the wrong key.
    QSet<quint32> codes, keysyms;
    QSet<int> qtKeys;
    int rows = 0;
    for (quint32 code = 0; code < 128; ++code) {
        const std::optional<KeyTableRow> row = KeyTable::forKeyCode(code);
        if (!row)
            continue;
        ++rows;
        EXPECT_FALSE(keysyms.contains(row->keysym)) << code;
        EXPECT_FALSE(qtKeys.contains(row->qtKey)) << code;
        keysyms << row->keysym;
        qtKeys << row->qtKey;
        EXPECT_EQ(KeyTable::forKeysym(row->keysym)->keyCode, code);
        EXPECT_EQ(KeyTable::forQtKey(row->qtKey)->keyCode, code);
    }
    // 26 letters, 10 digits, 11 punctuation keys, 15 named keys and F1-F12.
    EXPECT_EQ(rows, 26 + 10 + 11 + 15 + 12);
}

} // namespace
