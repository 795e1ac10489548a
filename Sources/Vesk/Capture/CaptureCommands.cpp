/*
 * Adds one menu to a window's menu bar and connects its items to a capture controller and a
 * template callback. Two small closures carry the work: `with` wraps a controller call in a check
 * that the controller still exists, and `add` turns the result into a menu item. After
 * construction the object holds no changing state, and an item whose target is missing simply does
 * nothing.
 */
#include "Capture/CaptureCommands.h"

#include "Model/Capture/CaptureController.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vesk {

CaptureCommands::CaptureCommands(QMainWindow* window, CaptureController* controller, std::function<void()> insertTemplate)
    : QObject(window)
{
    QMenuBar* bar = window->menuBar();
    // insertMenu() does not take ownership, so the menu bar is made the parent here.
    m_menu = new QMenu(QStringLiteral("&Capture"), bar);
    m_menu->setObjectName(QStringLiteral("captureMenu"));
    // Before Help, which stays last.
    QAction* before = nullptr;
    // The text may carry a mnemonic mark, so "&Help" is compared as "Help"; text() returns a copy
    // and the item keeps its mark. Without a match `before` stays null and insertMenu() appends
    // the menu at the end.
    for (QAction* item : bar->actions()) {
        if (item->text().remove(u'&') == QLatin1String("Help"))
            before = item;
    }
    bar->insertMenu(before, m_menu);

    // The closures copy this QPointer, not the raw pointer, so they notice when the controller has
    // been destroyed.
    const QPointer<CaptureController> capture(controller);
    const auto add = [this](const QString& title, const QKeySequence& shortcut, std::function<void()> run) {
        QAction* item = m_menu->addAction(title);
        item->setObjectName(title);
        item->setShortcut(shortcut);
        connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
    };
    // Takes a plain function pointer, so the lambdas passed in cannot capture anything; what they
    // need comes through the controller argument.
    const auto with = [capture](void (*work)(CaptureController&)) {
        return [capture, work] {
            if (capture)
                work(*capture);
        };
    };
    // The shortcut comes from the shared function because the capture panel registers the same
    // keys to hide itself.
    add(QStringLiteral("Quick Capture"), quickCaptureShortcut(),
        with([](CaptureController& c) { c.toggle(); }));
    m_menu->addSeparator();
    // The argument counts days from today: 0 here, -1 for yesterday and 1 for tomorrow. The latter
    // two have no shortcut, given as an empty key sequence.
    add(QStringLiteral("Today's Daily Note"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
        with([](CaptureController& c) { c.openDailyNote(0); }));
    add(QStringLiteral("Yesterday's Daily Note"), {}, with([](CaptureController& c) { c.openDailyNote(-1); }));
    add(QStringLiteral("Tomorrow's Daily Note"), {}, with([](CaptureController& c) { c.openDailyNote(1); }));
    m_menu->addSeparator();
    // Control-Command-[ and ] on the Mac; Super combinations belong to the desktop on Linux, so Alt stands in
    // for Super, as in the View menu.
    add(QStringLiteral("Previous Daily Note"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft),
        with([](CaptureController& c) { c.stepDailyNote(-1); }));
    add(QStringLiteral("Next Daily Note"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketRight),
        with([](CaptureController& c) { c.stepDailyNote(1); }));
    m_menu->addSeparator();
    add(QStringLiteral("Insert Template\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
        [insertTemplate = std::move(insertTemplate)] {
            if (insertTemplate)
                insertTemplate();
        });
}

} // namespace vesk
