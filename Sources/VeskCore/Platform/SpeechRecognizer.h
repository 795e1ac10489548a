#pragma once

// Speech to text on this device, for dictation. A recogniser is fed 16 kHz mono signed 16-bit samples and keeps
// a transcript: the utterances it has finished, joined by single spaces, then its current hypothesis of the one
// in progress. A pause ends an utterance, never the dictation; the transcript is final only after `endAudio`.
// The only recogniser is pocketsphinx with Debian's US English model: it serves every locale, and its words come
// in lower case without punctuation (spoken formatting adds the rest). One thread feeds and reads a recogniser.

#include <QString>
#include <memory>

namespace vesk {

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // Feeds samples; true when the transcript changed.
    virtual bool feed(const qint16* samples, qsizetype count) = 0;
    // No more audio: the utterance in progress is finished. True when the transcript changed.
    virtual bool endAudio() = 0;
    virtual QString transcript() const = 0;
};

// Where the model's files are. `grammar`, a JSGF file, replaces the language model when set.
struct SpeechModel {
    QString acousticModel;
    QString languageModel;
    QString dictionary;
    QString grammar;

    // Debian's pocketsphinx-en-us.
    static SpeechModel installed();
    // True when every file the model names exists: dictation is allowed only then.
    bool isPresent() const;
};

// Loads the model (a second or so: never on the GUI thread). Null, with `error` set to pocketsphinx's complaint,
// when it cannot be loaded.
std::unique_ptr<SpeechRecognizer> makeSpeechRecognizer(const SpeechModel& model, QString* error = nullptr);

} // namespace vesk
