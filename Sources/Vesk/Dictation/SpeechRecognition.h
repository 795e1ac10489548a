#pragma once

// What dictation listens with: the microphone in, transcripts out. `start` answers later with `ready` (audio is
// flowing) or `failed` with the sentence that says why it cannot run; while it runs, `result` carries the whole
// transcript so far each time it changes, final only after `endAudio`. Deleting the object stops everything and
// nothing more arrives. Lives on the GUI thread; the real one records and recognises on a worker thread.

#include <QObject>
#include <QString>

namespace vesk {

class SpeechRecognition : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void endAudio() = 0;

Q_SIGNALS:
    void ready();
    void failed(const QString& reason);
    void result(const QString& transcript, bool isFinal);
};

// The default microphone at 16 kHz mono, 16-bit, into pocketsphinx with the installed English model.
SpeechRecognition* makeMicrophoneRecognition(QObject* parent = nullptr);

} // namespace vesk
