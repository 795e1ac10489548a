#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// A window the user types in: a field with the keyboard and a button beside it.
struct Opener
{
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Other"), &window);

    Opener()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(button);
        window.resize(300, 120);
    }
    bool showActive()
    {
        window.show();
        window.activateWindow();
        field->setFocus();
        return QTest::qWaitForWindowActive(&window) && QApplication::focusWidget() == field;
    }
};

// Shows the dialog as the window with the keyboard, as a panel does: it is active while it is up. (Not
// qWaitForWindowActive: a dialog counts as active there while its parent is, before its own activation arrives.)
bool takeKeyboard(QDialog& dialog)
{
    dialog.activateWindow();
    return QTest::qWaitFor([&dialog] { return QGuiApplication::focusWindow() == dialog.windowHandle(); });
}

} // namespace

// A dialog takes the keyboard and goes, however it goes; the window that opened it has the keyboard again, in
// the field that had it, so typing goes on there. Nothing else hands it back without a window manager (the
// offscreen platform leaves no window active either).
TEST(KeyboardReturnTest, TheOpenerHasTheKeyboardAgainInTheSameFieldAfterADialog)
{
    struct Case
    {
        const char* name;
        std::function<void(QDialog&)> run;
    };
    const Case cases[] = {
        {"exec, accepted",
         [](QDialog& dialog) {
             QTimer::singleShot(0, &dialog, [&dialog] {
                 EXPECT_TRUE(takeKeyboard(dialog));
                 dialog.accept();
             });
             EXPECT_EQ(KeyboardReturn::exec(dialog), QDialog::Accepted);
         }},
        {"exec, cancelled",
         [](QDialog& dialog) {
             QTimer::singleShot(0, &dialog, [&dialog] {
                 EXPECT_TRUE(takeKeyboard(dialog));
                 dialog.reject();
             });
             EXPECT_EQ(KeyboardReturn::exec(dialog), QDialog::Rejected);
         }},
        {"open, then finished",
         [](QDialog& dialog) {
             KeyboardReturn::onFinished(&dialog);
             dialog.open();
             EXPECT_TRUE(takeKeyboard(dialog));
             dialog.reject();
         }},
        {"a panel of a seam, around which the caller restores",
         [](QDialog& dialog) {
             const KeyboardReturn back(dialog.parentWidget());
             QWidget panel; // a window of its own, as a folder panel outside the dialog's reach
             panel.resize(200, 100);
             panel.show();
             panel.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&panel));
             panel.hide();
             QCoreApplication::processEvents();
             EXPECT_NE(QApplication::activeWindow(), dialog.parentWidget()->window());
             back.restore();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opener opener;
        ASSERT_TRUE(opener.showActive());
        QDialog dialog(opener.button); // any widget of the window opens it
        dialog.resize(200, 100);
        c.run(dialog);
        ASSERT_FALSE(dialog.isVisible());
        // (Not qWaitForWindowActive: a window counts as active there while its hidden dialog still is.)
        EXPECT_TRUE(QTest::qWaitFor([&opener] { return QApplication::activeWindow() == &opener.window; }));
        ASSERT_EQ(QApplication::focusWidget(), opener.field);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("go on"));
        EXPECT_EQ(opener.field->text(), QStringLiteral("go on"));
    }
}

// Where the keyboard stays: a window the user went to meanwhile keeps it, and a widget the opener's own
// handlers focused when the dialog finished keeps the focus.
TEST(KeyboardReturnTest, ItLeavesTheKeyboardWhereTheUserOrTheWindowPutIt)
{
    {
        SCOPED_TRACE("another window went active");
        Opener opener;
        ASSERT_TRUE(opener.showActive());
        const KeyboardReturn back(opener.field);
        Opener other;
        ASSERT_TRUE(other.showActive());
        back.restore();
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &other.window);
    }
    {
        SCOPED_TRACE("the opener's handler moved the focus");
        Opener opener;
        ASSERT_TRUE(opener.showActive());
        QDialog dialog(&opener.window);
        QObject::connect(&dialog, &QDialog::finished, opener.button, [&opener] { opener.button->setFocus(); });
        KeyboardReturn::onFinished(&dialog);
        dialog.open();
        ASSERT_TRUE(takeKeyboard(dialog));
        dialog.accept();
        EXPECT_TRUE(QTest::qWaitFor([&opener] { return QApplication::activeWindow() == &opener.window; }));
        EXPECT_EQ(QApplication::focusWidget(), opener.button);
    }
}

// Whether the keyboard was Vesk's as the dialog went, as the window system names its holder (a seam here: on X11
// the input focus). Another program's window keeps it; nobody's, the dialog's own, or no answer (any platform but
// X11) gives it back to the opener. The holder is noted as the dialog starts to go: its going may move the focus
// to the window manager's frame, which is no window of Vesk's, and a panel may be deleted before its caller
// restores. Without a window manager (and offscreen) no window is active after the dialog, as while another
// program has the keyboard.
TEST(KeyboardReturnTest, ItTakesTheKeyboardBackOnlyWhenItWasVesksAsTheDialogWent)
{
    constexpr WId outsideWindow = 0x5a00007;
    constexpr WId managerFrame = 0x5a000f3;
    using Holder = std::function<std::optional<WId>(QWidget& dialog)>;
    struct Case
    {
        const char* name;
        Holder whileUp; // the holder while the dialog is up and as it starts to go
        std::optional<WId> afterwards; // once it has gone
        bool back;
    };
    const Case cases[] = {
        {"another program's window, the dialog closed from a taskbar",
         [](QWidget&) { return outsideWindow; }, outsideWindow, false},
        {"the dialog's own window, its frame focused once it went",
         [](QWidget& dialog) { return dialog.winId(); }, managerFrame, true},
        {"nobody's (none, the root window)", [](QWidget&) { return WId(0); }, WId(0), true},
        {"the window system does not say", [](QWidget&) { return std::nullopt; }, std::nullopt, true},
    };
    enum class Way { exec, onFinished, panelOfASeam };
    for (const Way way : {Way::exec, Way::onFinished, Way::panelOfASeam}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", way " << int(way));
            Opener opener;
            ASSERT_TRUE(opener.showActive());
            QPointer<QDialog> dialog = new QDialog(opener.button);
            dialog->resize(200, 100);
            const KeyboardReturn::KeyboardHolder holder = [&dialog, &c]() -> std::optional<WId> {
                return dialog && dialog->isVisible() ? c.whileUp(*dialog) : c.afterwards;
            };
            switch (way) {
            case Way::exec:
                QTimer::singleShot(0, dialog, [&dialog] {
                    EXPECT_TRUE(takeKeyboard(*dialog));
                    dialog->reject();
                });
                KeyboardReturn::exec(*dialog, holder);
                break;
            case Way::onFinished:
                KeyboardReturn::onFinished(dialog, holder);
                dialog->open();
                EXPECT_TRUE(takeKeyboard(*dialog));
                dialog->reject();
                break;
            case Way::panelOfASeam: {
                // The caller knows no dialog; the seam's panel is deleted before the caller restores.
                const KeyboardReturn back(opener.field, holder);
                dialog->show();
                EXPECT_TRUE(takeKeyboard(*dialog));
                dialog->hide();
                delete dialog;
                back.restore();
                break;
            }
            }
            if (c.back) {
                EXPECT_TRUE(QTest::qWaitFor([&opener] { return QApplication::activeWindow() == &opener.window; }));
                EXPECT_EQ(QApplication::focusWidget(), opener.field);
            } else {
                QCoreApplication::processEvents();
                EXPECT_NE(QApplication::activeWindow(), &opener.window);
            }
            delete dialog;
        }
    }
}
