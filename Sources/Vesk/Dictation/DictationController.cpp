/*
 * Takes a recogniser from start to finish and turns its successive transcripts into edits of one
 * text view. Starting has two stages: startIn checks the conditions and waits for the recogniser's
 * ready signal, then begin picks the insertion point through aim and connects the results to
 * write. Late signals are told apart by two marks: the recogniser pointer during startup, and
 * while running the session number, which aim and finish both raise. A running dictation ends
 * through finish, whether by a final result, a stop, an error or a lost target.
 */
#include "Dictation/DictationController.h"

#include "Dictation/SpeechRecognition.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Markdown/DictationFormatter.h"
#include "Platform/SpeechRecognizer.h"
#include "Support/KeyboardReturn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace vesk {

namespace {

bool dictationDesktopServices = true;

bool isGapCharacter(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t'); }

// The view's text is read a few characters at a time: a whole copy of a long note for each result would cost
// more than the edit. Positions are the document's cursor positions; block separators read as line feeds.
qsizetype textLength(QTextEdit* view) { return view->document()->characterCount() - 1; }

QChar characterAt(QTextEdit* view, qsizetype position)
{
    const QChar c = view->document()->characterAt(int(position));
    return c == QChar::ParagraphSeparator ? QChar(u'\n') : c;
}

// Does no range check of its own: write compares start + length with the document's length first.
// Block separators become line feeds so that the result can be compared with m_written.
QString textIn(QTextEdit* view, qsizetype start, qsizetype length)
{
    QTextCursor cursor(view->document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// A side needs a space when a character stands there and is not a gap character. In "ab cd" at
// position 2 this gives {true, false}: 'b' lies before, the space after. At either end of the text
// the outer side is false.
template <typename CharacterAt> std::pair<bool, bool> gapsWith(qsizetype position, qsizetype length, CharacterAt at)
{
    const bool before = position > 0 && position - 1 < length && !isGapCharacter(at(position - 1));
    const bool after = position >= 0 && position < length && !isGapCharacter(at(position));
    return {before, after};
}

std::pair<bool, bool> gapsIn(QTextEdit* view, qsizetype position)
{
    return gapsWith(position, textLength(view), [view](qsizetype at) { return characterAt(view, at); });
}

// The end, not the start, so that dictated words follow selected text instead of replacing it.
qsizetype selectionEnd(QTextEdit* view, qsizetype length)
{
    return std::min<qsizetype>(view->textCursor().selectionEnd(), length);
}

void showAlert(const QString& message, const QString& informative)
{
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, QApplication::activeWindow());
    box.setInformativeText(informative);
    KeyboardReturn::exec(box);
}

} // namespace

DictationController::DictationController(Seams seams, QObject* parent) : DictationService(parent), m_seams(std::move(seams))
{
    if (!m_seams.desktopServices)
        m_seams.desktopServices = [] { return dictationDesktopServices; };
    if (!m_seams.speechAllowed)
        m_seams.speechAllowed = [] { return SpeechModel::installed().isPresent(); };
    if (!m_seams.makeRecognition)
        m_seams.makeRecognition = [] { return makeMicrophoneRecognition(); };
    if (!m_seams.alert)
        m_seams.alert = showAlert;
}

DictationController::~DictationController()
{
    if (m_escapeFilter && qApp)
        qApp->removeEventFilter(this);
    // Deleted directly, unlike in dropRecognition: a deferred deletion needs an event loop, which
    // may no longer run by now.
    delete m_recognition;
}

DictationController& DictationController::shared()
{
    // The application object is the parent and deletes the instance, so the first call must come
    // after the application object has been made.
    static DictationController* instance = new DictationController({}, qApp);
    return *instance;
}

void DictationController::setDesktopServices(bool enabled) { dictationDesktopServices = enabled; }

void DictationController::start(MarkdownTextView* view) { startIn(view); }

void DictationController::stop(MarkdownTextView* view) { stopIn(view); }

QString DictationController::noDesktopServicesReason()
{
    return QStringLiteral("Dictation with spoken formatting needs Vesk to run with the desktop's services rather "
                          "than with --no-desktop-services.");
}

QString DictationController::noTargetReason()
{
    return QStringLiteral("Vesk couldn't tell where the dictated words should go.");
}

QString DictationController::noSpeechModelReason()
{
    return QStringLiteral("Vesk can't use speech recognition, so spoken formatting is off. Install the English "
                          "speech model (the pocketsphinx-en-us package).");
}

void DictationController::startIn(QTextEdit* view)
{
    if (m_dictating || m_starting)
        return;
    if (!m_seams.desktopServices()) {
        startSystem(noDesktopServicesReason());
        return;
    }
    QTextEdit* target = focused(view);
    if (!target) {
        startSystem(noTargetReason());
        return;
    }
    if (!m_seams.speechAllowed()) {
        startSystem(noSpeechModelReason());
        return;
    }
    // Covers the wait between start() and ready, when m_dictating is still false, so that a second
    // start in that time is ignored.
    m_starting = true;
    dropRecognition();
    m_recognition = m_seams.makeRecognition();
    QPointer<QTextEdit> aimed(target);
    SpeechRecognition* recognition = m_recognition;
    connect(recognition, &SpeechRecognition::ready, this, [this, recognition, aimed] {
        // The captured pointer is only compared: a recogniser that has since been dropped or
        // replaced must not begin a session.
        if (recognition != m_recognition || !m_starting)
            return;
        m_starting = false;
        // The view was destroyed while the recogniser was starting; the attempt ends without an
        // alert.
        if (!aimed) {
            dropRecognition();
            return;
        }
        begin(aimed);
    });
    connect(recognition, &SpeechRecognition::failed, this, [this, recognition](const QString& reason) {
        if (recognition != m_recognition)
            return;
        if (m_starting) {
            m_starting = false;
            dropRecognition();
            startSystem(reason);
        } else if (m_mode == Mode::own) {
            // Errors while running are not shown: the run ends as a stop would.
            finish();
        }
    });
    // Comes after both connections, so that a signal emitted from inside start() is not missed.
    recognition->start();
}

// Tries the given view, then the focused widget if it is a text edit, then a text edit found in
// the active window. The view it settles on also receives the keyboard focus. Null means there is
// no target, which startIn reports.
QTextEdit* DictationController::focused(QTextEdit* given) const
{
    QTextEdit* view = given;
    if (!view)
        view = qobject_cast<QTextEdit*>(QApplication::focusWidget());
    if (!view) {
        QWidget* window = QApplication::activeWindow();
        if (!window)
            return nullptr;
        view = window->findChild<QTextEdit*>();
    }
    if (view && !view->hasFocus())
        view->setFocus(Qt::OtherFocusReason);
    return view;
}

void DictationController::begin(QTextEdit* view)
{
    aim(view);
    noteStarted();
    // Read after aim has raised the number; finish raises it again, so results that arrive after
    // the end no longer match.
    const int session = m_sessionID;
    connect(m_recognition, &SpeechRecognition::result, this, [this, session](const QString& transcript, bool isFinal) {
        if (session != m_sessionID)
            return;
        write(transcript);
        // write may have finished the session already; finish then returns at once, because the
        // mode is idle.
        if (isFinal)
            finish();
    });
}

// A view without an editor coordinator has no owner. Two absent owners compare equal, so the owner
// check in write does not end dictation in such a view.
std::optional<QString> DictationController::ownerOf(QTextEdit* view)
{
    auto* markdown = qobject_cast<MarkdownTextView*>(view);
    if (!markdown)
        return std::nullopt;
    if (auto* coordinator = dynamic_cast<EditorCoordinator*>(markdown->mdDelegate))
        return coordinator->notePath;
    return std::nullopt;
}

void DictationController::aim(QTextEdit* view)
{
    m_target = view;
    m_owner = ownerOf(view);
    ++m_sessionID;
    m_written.clear();
    m_lastFormatted.clear();
    m_frozen.clear();
    m_anchor = selectionEnd(view, textLength(view));
    // Collapses any selection to its end, where the first words will go.
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(int(m_anchor));
    view->setTextCursor(cursor);
    std::tie(m_gapBefore, m_gapAfter) = gapsIn(view, m_anchor);
}

std::pair<bool, bool> DictationController::gaps(qsizetype position, const QString& text)
{
    return gapsWith(position, text.size(), [&text](qsizetype at) { return text.at(at); });
}

// If `frozen` is a prefix of `formatted`, ignoring case, the rest is cut by characters: "Buy milk"
// against "buy milk and eggs" leaves "and eggs". If the recogniser has revised earlier words, as
// in "By silk and eggs", the cut is by count: `frozen` has two words, so two are skipped, and "and
// eggs" is left again. With too few words in `formatted` the result is empty.
QString DictationController::tail(const QString& formatted, const QString& frozen)
{
    QString rest;
    if (frozen.isEmpty()) {
        rest = formatted;
    } else {
        qsizetype common = 0;
        const qsizetype limit = std::min(formatted.size(), frozen.size());
        while (common < limit && formatted.at(common).toCaseFolded() == frozen.at(common).toCaseFolded())
            ++common;
        if (common == frozen.size()) {
            rest = formatted.mid(common);
        } else {
            const auto isBreak = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n'); };
            qsizetype words = 0;
            for (qsizetype i = 0; i < frozen.size(); ++i) {
                if (!isBreak(frozen.at(i)) && (i == 0 || isBreak(frozen.at(i - 1))))
                    ++words;
            }
            qsizetype at = 0;
            for (qsizetype w = 0; w < words; ++w) {
                while (at < formatted.size() && isBreak(formatted.at(at)))
                    ++at;
                while (at < formatted.size() && !isBreak(formatted.at(at)))
                    ++at;
            }
            rest = formatted.mid(at);
        }
    }
    // Only spaces are dropped, since write adds its own where needed; a leading line feed stays,
    // as it belongs to the formatting.
    qsizetype lead = 0;
    while (lead < rest.size() && rest.at(lead) == QLatin1Char(' '))
        ++lead;
    return rest.mid(lead);
}

void DictationController::write(const QString& transcript)
{
    QTextEdit* view = m_target;
    if (!view || !view->document()) {
        finish();
        return;
    }
    if (ownerOf(view) != m_owner) {
        finish();
        return;
    }
    const QString formatted = DictationFormatter::markdown(transcript);
    const qsizetype length = textLength(view);
    // Nothing of this segment is in the document yet, so the caret may still move and is read
    // afresh.
    if (m_written.isEmpty()) {
        m_anchor = selectionEnd(view, length);
        std::tie(m_gapBefore, m_gapAfter) = gapsIn(view, m_anchor);
    }
    qsizetype oldLength = m_written.size();
    // The length test comes first because textIn needs positions inside the document. An empty
    // segment passes, so the words frozen earlier stay as they are.
    const bool inPlace = length >= m_anchor + oldLength && textIn(view, m_anchor, oldLength) == m_written;
    if (!inPlace) {
        // The whole formatted text, not just m_written: each transcript starts from the beginning
        // and so repeats the words of all earlier segments too.
        m_frozen = m_lastFormatted;
        m_anchor = selectionEnd(view, length);
        std::tie(m_gapBefore, m_gapAfter) = gapsIn(view, m_anchor);
        m_written.clear();
        oldLength = 0;
    }
    m_lastFormatted = formatted;
    QString piece = tail(formatted, m_frozen);
    if (!piece.isEmpty()) {
        static const QString noSpaceBefore = QStringLiteral("\n,.;:!?");
        // With the caret between "ab" and "cd", "hello" becomes " hello " and gives "ab hello cd";
        // a piece starting with a comma gets no space in front. The added spaces become part of
        // m_written, so the next result replaces them as well.
        if (m_gapBefore && !noSpaceBefore.contains(piece.front()))
            piece.prepend(QLatin1Char(' '));
        if (m_gapAfter && !piece.endsWith(QLatin1Char('\n')))
            piece.append(QLatin1Char(' '));
    }
    // A repeated result must not add an empty step to the undo history.
    if (piece == m_written)
        return;
    // The view refuses changes while it is read-only (a note it cannot keep unchanged, say).
    if (view->isReadOnly())
        return;
    // Noted before the edit, because changing the document also moves the view's own cursor.
    const QTextCursor noted = view->textCursor();
    const qsizetype notedStart = noted.selectionStart();
    const qsizetype notedLength = noted.selectionEnd() - notedStart;
    const qsizetype notedAnchor = noted.anchor();
    QTextCursor edit(view->document());
    edit.beginEditBlock();
    edit.setPosition(int(m_anchor));
    edit.setPosition(int(m_anchor + oldLength), QTextCursor::KeepAnchor);
    edit.insertText(piece);
    edit.endEditBlock();
    m_written = piece;
    const qsizetype newLength = textLength(view);
    QTextCursor selection = view->textCursor();
    // A selection at or behind the old segment's end shifts by the change in length: with the
    // anchor at 10, an old length of 5 and a new one of 8, a caret at 15 goes to 18. One that
    // starts earlier keeps its positions, cut to the new length. In both cases the anchor stays on
    // its side, so Shift+arrow keeps extending the same end.
    if (notedStart >= m_anchor + oldLength) {
        const qsizetype moved = std::max<qsizetype>(0, notedStart + piece.size() - oldLength);
        const bool anchoredAtStart = notedAnchor == notedStart;
        const qsizetype start = std::min(moved, newLength);
        const qsizetype end = std::min(moved + notedLength, newLength);
        selection.setPosition(int(anchoredAtStart ? start : end));
        selection.setPosition(int(anchoredAtStart ? end : start), QTextCursor::KeepAnchor);
    } else {
        const qsizetype start = std::min(notedStart, newLength);
        const qsizetype end = std::min(notedStart + notedLength, newLength);
        selection.setPosition(int(notedAnchor == notedStart ? start : end));
        selection.setPosition(int(notedAnchor == notedStart ? end : start), QTextCursor::KeepAnchor);
    }
    view->setTextCursor(selection);
}

void DictationController::noteStarted()
{
    m_mode = Mode::own;
    m_dictating = true;
    if (!m_escapeFilter && qApp) {
        // Installed on the application, so that Escape is seen before any widget gets it.
        qApp->installEventFilter(this);
        m_escapeFilter = true;
    }
    Q_EMIT dictatingChanged();
}

void DictationController::noteStopped()
{
    const bool changed = m_dictating;
    m_mode = Mode::idle;
    m_dictating = false;
    if (m_escapeFilter && qApp) {
        qApp->removeEventFilter(this);
        m_escapeFilter = false;
    }
    // stopIn calls this even when nothing runs; listeners hear only of a real change.
    if (changed)
        Q_EMIT dictatingChanged();
}

void DictationController::dropRecognition()
{
    if (!m_recognition)
        return;
    SpeechRecognition* recognition = m_recognition;
    m_recognition = nullptr;
    recognition->disconnect(this);
    // Deferred because this can run inside a signal of the recogniser itself, through the ready,
    // failed and result handlers; deleting it there would destroy the sender in mid-call.
    recognition->deleteLater();
}

void DictationController::finish()
{
    if (m_mode != Mode::own)
        return;
    // Raised before dictatingChanged goes out, so that no result of this session can be written
    // from then on. Text already placed stays.
    ++m_sessionID;
    m_owner.reset();
    noteStopped();
    dropRecognition();
}

// The view is not looked at, as there is at most one running dictation.
void DictationController::stopIn(QTextEdit*)
{
    if (m_mode != Mode::own) {
        noteStopped();
        return;
    }
    if (m_recognition)
        m_recognition->endAudio();
    finish();
}

void DictationController::startSystem(const QString& reason)
{
    // Linux has no system dictation that Vesk could start in the focused view: say why Vesk's own could not run.
    m_seams.alert(QStringLiteral("Dictation can't start"),
                  reason + QStringLiteral("\n\nThis system has no dictation of its own to use instead."));
}

bool DictationController::eventFilter(QObject* watched, QEvent* event)
{
    if (m_mode == Mode::own && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Qt sends ShortcutOverride before the key press, and accepting it keeps a shortcut on
            // Escape from taking the key. Stopping must wait for the press: if the mode were
            // already idle by then, the press would pass this filter and reach the text view.
            if (event->type() == QEvent::KeyPress)
                stopIn(nullptr);
            event->accept();
            return true;
        }
    }
    return DictationService::eventFilter(watched, event);
}

} // namespace vesk
