#pragma once

// Dictation into the text view the user works in. The recogniser's whole transcript of each result goes
// through spoken formatting (`DictationFormatter::markdown`) and replaces the stretch of text dictation placed
// last (the segment), so revised words are rewritten in place. An edit by the user inside or around the segment
// makes the next result open a new segment at the caret holding only the words not yet placed. Writes are one
// undoable edit each, through the document, so the editor saves and undoes them like typing; dictation belongs
// to the note its editor showed when it began and ends, writing nothing, when that editor shows another note.
//
// There is one instance (`shared()`); the note pane's microphone button and "Dictate a Note" use it. Linux has
// no system dictation to hand over to: every reason the own recogniser cannot run ends in one alert, "Dictation
// can't start", that gives the reason. Escape stops dictation and never reaches the text view. GUI thread only.

#include "Views/PaneServices.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QTextEdit;

namespace vesk {

class SpeechRecognition;

class DictationController final : public DictationService {
    Q_OBJECT
public:
    struct Seams {
        // False when Vesk runs without its desktop services (--no-desktop-services): no recogniser is started.
        std::function<bool()> desktopServices;
        // True when the speech model's files are installed.
        std::function<bool()> speechAllowed;
        std::function<SpeechRecognition*()> makeRecognition;
        std::function<void(const QString& message, const QString& informative)> alert;
    };

    explicit DictationController(Seams seams = {}, QObject* parent = nullptr);
    ~DictationController() override;

    static DictationController& shared();
    // Set before the first use of `shared()`.
    static void setDesktopServices(bool enabled);

    bool isDictating() const override { return m_dictating; }
    void start(MarkdownTextView* view) override;
    void stop(MarkdownTextView* view) override;
    void startIn(QTextEdit* view);
    void stopIn(QTextEdit* view);

    // The spaces around the inserted text at a position of `text` (UTF-16): before, after.
    static std::pair<bool, bool> gaps(qsizetype position, const QString& text);
    // What of `formatted` is new after the words already placed in earlier segments (`frozen`).
    static QString tail(const QString& formatted, const QString& frozen);

    // The reasons of the alert (first paragraph of its informative text).
    static QString noDesktopServicesReason();
    static QString noTargetReason();
    static QString noSpeechModelReason();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Mode { idle, own };

    QTextEdit* focused(QTextEdit* given) const;
    void begin(QTextEdit* view);
    void aim(QTextEdit* view);
    void write(const QString& transcript);
    void noteStarted();
    void noteStopped();
    void finish();
    void startSystem(const QString& reason);
    void dropRecognition();
    static std::optional<QString> ownerOf(QTextEdit* view);

    Seams m_seams;
    bool m_dictating = false;
    Mode m_mode = Mode::idle;
    bool m_starting = false;
    SpeechRecognition* m_recognition = nullptr;
    QPointer<QTextEdit> m_target;
    std::optional<QString> m_owner;
    int m_sessionID = 0;
    qsizetype m_anchor = 0;
    QString m_written;
    QString m_lastFormatted;
    QString m_frozen;
    bool m_gapBefore = false;
    bool m_gapAfter = false;
    bool m_escapeFilter = false;
};

} // namespace vesk
