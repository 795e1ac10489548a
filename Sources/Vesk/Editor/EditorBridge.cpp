/*
 * Finds the editor that the rest of the application should act on, and guards text that couldn't
 * be written to its file. `textView` picks the view, and `selectionSnapshot` reads from it. When
 * the user quits or changes vault, `confirmLeavingUnsavedText` retries the held saves through
 * `EditorHandle`, asks about what is still unwritten, and lets go of the text only after it was
 * saved elsewhere or the user chose to lose it. Everything shown to the user goes through the
 * `Dialogs` record, so that flow doesn't depend on real windows.
 */
#include "Editor/EditorBridge.h"

#include "Editor/EditorHandle.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Vault/AtomicWrite.h"
#include "Support/Error.h"
#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace vesk::EditorBridge {
namespace {

// The guarded pointer turns null when the window is destroyed, so a closed main window is never
// returned.
QPointer<QWidget>& mainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

// Goes depth first in child order and returns the first match. With `shownOnly`, a hidden view
// counts as no match and the search moves on to its siblings.
MarkdownTextView* search(QWidget* widget, bool shownOnly)
{
    if (auto* view = qobject_cast<MarkdownTextView*>(widget))
        return !shownOnly || view->isVisible() ? view : nullptr;
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            if (MarkdownTextView* found = search(w, shownOnly))
                return found;
    return nullptr;
}

// Gathers hidden views as well, since an editor that isn't on screen may still have a save
// pending.
void collect(QWidget* widget, QList<MarkdownTextView*>& out)
{
    if (auto* view = qobject_cast<MarkdownTextView*>(widget)) {
        out.append(view);
        return;
    }
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            collect(w, out);
}

QWidget* mainWindow()
{
    if (QWidget* set = mainWindowSlot().data())
        return set;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::ToolTip))
            return w;
    return nullptr;
}

QString quoted(const QString& path)
{
    return QStringLiteral("\u201C") + path + QStringLiteral("\u201D");
}

// Returns 0 to stay, 1 to save the text elsewhere and 2 to leave, the codes
// `confirmLeavingUnsavedText` switches on. Closing the box without a choice counts as staying, so
// nothing is lost by dismissing it.
int defaultAsk(const QString& message, const QString& informative, const QString& leave)
{
    QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, QApplication::activeWindow());
    box.setInformativeText(informative);
    QPushButton* stay = box.addButton(QObject::tr("Stay"), QMessageBox::RejectRole);
    QPushButton* elsewhere = box.addButton(QStringLiteral("Save Text Elsewhere\u2026"), QMessageBox::ActionRole);
    QPushButton* go = box.addButton(leave, QMessageBox::DestructiveRole);
    // The default is the choice that loses nothing.
    box.setDefaultButton(stay);
    KeyboardReturn::exec(box);
    if (box.clickedButton() == elsewhere)
        return 1;
    if (box.clickedButton() == go)
        return 2;
    return 0;
}

std::optional<QString> defaultChooseFolder()
{
    QFileDialog dialog(QApplication::activeWindow(), QStringLiteral("Choose a folder for the text Vesk couldn't save."));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        dialog.setDirectory(documents);
    if (KeyboardReturn::exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace

// One record for the whole process, handed out by reference, so a replaced function is used by
// every later call.
Dialogs& dialogs()
{
    static Dialogs d{defaultAsk, defaultChooseFolder,
                     [](const QString& message, const QString& informative) {
                         QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok,
                                         QApplication::activeWindow());
                         box.setInformativeText(informative);
                         KeyboardReturn::exec(box);
                     },
                     [](const QStringList& files) {
                         // A file manager shows the folder; selecting several files is not portable.
                         if (!files.isEmpty())
                             QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(files.front()).absolutePath()));
                     }};
    return d;
}

void setMainWindow(QWidget* window)
{
    mainWindowSlot() = window;
}

MarkdownTextView* textView()
{
    QWidget* const active = QApplication::activeWindow();
    // A dialog shown on a window (the template picker, a sheet) stands in front of that window's editor: the
    // window behind it is the main window then, as a sheet's window is, not the application's first window.
    QWidget* const behind = active && active->parentWidget() ? active->parentWidget()->window() : nullptr;
    // Either entry may be null, which the loop below skips. While a dialog is active, its parent's
    // window takes the place of the main window.
    QWidget* const windows[] = {active, behind ? behind : mainWindow()};
    // The editor the user typed or selected in last, while it is on screen in one of those windows: moving
    // the focus into another pane (the assistant's composer) leaves its selection shown, and it stays the
    // selection. Only then the first editor on screen, and at last any editor of the window.
    if (MarkdownTextView* last = MarkdownTextView::lastFocused())
        if (last->isVisible() && (last->window() == windows[0] || last->window() == windows[1]))
            return last;
    // Visibility outranks window order: an editor on screen in the second window is chosen before
    // a hidden one in the active window.
    for (const bool shownOnly : {true, false})
        for (QWidget* window : windows)
            if (window)
                if (MarkdownTextView* found = search(window, shownOnly))
                    return found;
    return nullptr;
}

void flushAllPendingSaves()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isWindow())
            continue;
        QList<MarkdownTextView*> views;
        collect(window, views);
        for (MarkdownTextView* view : views) {
            // The cast gives null when the view has no delegate or one of another type; such views
            // are passed over, as are those not being edited.
            auto* coordinator = dynamic_cast<EditorCoordinator*>(view->mdDelegate);
            if (coordinator && coordinator->isEditing)
                coordinator->flushSave(view);
        }
    }
}

// Gives nothing when there is no editor, the selection is empty or it reaches past the end of the
// text. Location and length count UTF-16 units, as QString does, so they index the returned full
// text directly.
std::optional<SelectionSnapshot> selectionSnapshot()
{
    MarkdownTextView* view = textView();
    if (!view)
        return std::nullopt;
    const TextRange selection = view->selectedRange();
    const QString text = view->string();
    if (selection.length < 1 || text.size() < selection.end())
        return std::nullopt;
    return SelectionSnapshot{text.mid(selection.location, selection.length), selection.location, text};
}

std::optional<QString> selectedText(MarkdownTextView* view)
{
    if (!view)
        return std::nullopt;
    const TextRange selection = view->selectedRange();
    const QString text = view->string();
    // Compares by subtraction, so a huge length can't overflow a sum. With 10 characters, location
    // 8 and length 3, the 2 characters left are fewer than 3 and nothing is returned.
    if (selection.length < 1 || selection.location < 0 || text.size() < selection.location
        || text.size() - selection.location < selection.length)
        return std::nullopt;
    return text.mid(selection.location, selection.length);
}

// Builds the wording only and shows nothing. One path is named in the message itself; for two, the
// message says "2 notes" and the paths are listed in the informative text. Duplicates go first, so
// the same path given twice still reads as one note.
Confirmation confirmation(const QStringList& unwrittenPaths, Leaving reason)
{
    QStringList paths = unwrittenPaths;
    paths.removeDuplicates();
    // Compares by code point, since QString's own order goes by UTF-16 unit and would put
    // characters beyond U+FFFF before some below it.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    QStringList quotedPaths;
    for (const QString& p : paths)
        quotedPaths.append(quoted(p));
    Confirmation c;
    c.message = QStringLiteral("Vesk couldn't save your changes to ")
                + (paths.size() == 1 ? quotedPaths.front() : QString::number(paths.size()) + QStringLiteral(" notes"));
    if (paths.size() > 1)
        c.informative = quotedPaths.join(QStringLiteral(", ")) + QStringLiteral(".\n\n");
    c.informative += QStringLiteral("The text is still in Vesk, but writing it to the file failed again just now. ");
    c.informative += reason == Leaving::quit ? QStringLiteral("If you quit now, those changes are lost.")
                                             : QStringLiteral("If you open another vault now, those changes are lost.");
    c.informative += QStringLiteral(" Save Text Elsewhere puts it in a folder you choose first. Or stay, and try "
                                    "again once the problem is fixed.");
    c.leaveButton = reason == Leaving::quit ? QStringLiteral("Quit Anyway") : QStringLiteral("Open Anyway");
    return c;
}

// True means the caller may go on. The saves are tried again first, so the user is asked only when
// a write still fails.
bool confirmLeavingUnsavedText(Leaving reason)
{
    const QStringList unwritten = EditorHandle::saveEverythingHeld();
    if (unwritten.isEmpty())
        return true;
    const Confirmation c = confirmation(unwritten, reason);
    switch (dialogs().ask(c.message, c.informative, c.leaveButton)) {
    case 1:
        // A cancelled folder choice or a failed write keeps the text held and stops the leaving;
        // forgetting comes only after each text has been written.
        if (!saveHeldTextElsewhere())
            return false;
        EditorHandle::forgetEverythingHeld();
        return true;
    case 2:
        EditorHandle::forgetEverythingHeld();
        return true;
    default:
        return false;
    }
}

// Writes each held text into one chosen folder. Returns true when nothing is held, and false when
// no folder is chosen or a write fails. It never lets go of the held text itself; that is left to
// the caller.
bool saveHeldTextElsewhere()
{
    QList<std::pair<QString, QString>> held = EditorHandle::everythingHeld();
    if (held.isEmpty())
        return true;
    const std::optional<QString> folder = dialogs().chooseFolder();
    if (!folder || folder->isEmpty())
        return false;
    // A fixed order makes the numbering below predictable when notes share a name.
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first.toUcs4() < b.first.toUcs4(); });
    QStringList written;
    for (const auto& [path, text] : held) {
        const QString base = QFileInfo(path).completeBaseName();
        const QDir dir(*folder);
        QString candidate = dir.filePath(base + QStringLiteral(".md"));
        // Notes from different folders can share a name, and the target may already have such a
        // file. Two notes called Plan become "Plan.md" and "Plan 2.md", the second because the
        // first now exists.
        for (int n = 2; QFileInfo::exists(candidate); ++n)
            candidate = dir.filePath(base + u' ' + QString::number(n) + QStringLiteral(".md"));
        try {
            AtomicWrite::write(text, candidate);
        } catch (const Error& error) {
            dialogs().report(QStringLiteral("Vesk couldn't save the text there"),
                             error.description() + QStringLiteral(" Nothing has been let go; the text is still in Vesk."));
            // Stops at the first failure. Copies already written stay in the folder, and are not
            // revealed.
            return false;
        } catch (const std::exception& error) {
            dialogs().report(QStringLiteral("Vesk couldn't save the text there"),
                             QString::fromLocal8Bit(error.what())
                                 + QStringLiteral(" Nothing has been let go; the text is still in Vesk."));
            return false;
        }
        written.append(candidate);
    }
    dialogs().reveal(written);
    return true;
}

} // namespace vesk::EditorBridge
