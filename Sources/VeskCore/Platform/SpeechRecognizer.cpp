/*
 * Turns a stream of samples into text with pocketsphinx, one utterance at a time. The factory
 * checks the model's files, builds a configuration and hands the loaded decoder to the recogniser,
 * which owns it and keeps an utterance open until endAudio. A block that ends in speech refreshes
 * the current hypothesis; the first silent one after it moves that hypothesis to the finished list
 * and opens the next utterance. The transcript is joined from both on request.
 */
#include "Platform/SpeechRecognizer.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace vesk {

namespace {

constexpr auto installedModelFolder = "/usr/share/pocketsphinx/model/en-us";

// pocketsphinx's decoder in continuous mode: its voice-activity detection tells where an utterance ends.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    // An utterance must be open before the first feed, because ps_process_raw works only between
    // ps_start_utt and ps_end_utt.
    explicit PocketSphinxRecognizer(ps_decoder_t* decoder) : m_decoder(decoder) { ps_start_utt(m_decoder); }
    ~PocketSphinxRecognizer() override { ps_free(m_decoder); }

    bool feed(const qint16* samples, qsizetype count) override
    {
        if (m_ended || count <= 0)
            return false;
        ps_process_raw(m_decoder, samples, size_t(count), 0, 0);
        const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
        if (inSpeech) {
            m_inUtterance = true;
            return takeHypothesis();
        }
        if (m_inUtterance) {
            // Silence after speech: the utterance is over; the next one starts afresh.
            const bool changed = closeUtterance();
            ps_start_utt(m_decoder);
            return changed;
        }
        return false;
    }

    bool endAudio() override
    {
        if (m_ended)
            return false;
        m_ended = true;
        return closeUtterance();
    }

    QString transcript() const override
    {
        QStringList parts = m_finished;
        if (!m_current.isEmpty())
            parts.append(m_current);
        return parts.join(QLatin1Char(' '));
    }

private:
    bool takeHypothesis()
    {
        // The decoder returns null while it has no hypothesis, and the string stays its own, so
        // the text is copied here.
        const char* hypothesis = ps_get_hyp(m_decoder, nullptr);
        const QString text = QString::fromUtf8(hypothesis ? hypothesis : "").simplified();
        if (text == m_current)
            return false;
        m_current = text;
        return true;
    }

    // Ending the utterance can revise the hypothesis, so it is read once more. With "open file"
    // finished and "safe it" current, a revision to "save it" gives true; without one the words
    // only move to m_finished, the joined text stays the same and the result is false.
    bool closeUtterance()
    {
        ps_end_utt(m_decoder);
        const QString before = transcript();
        takeHypothesis();
        if (!m_current.isEmpty())
            m_finished.append(m_current);
        m_current.clear();
        m_inUtterance = false;
        return transcript() != before;
    }

    ps_decoder_t* m_decoder;
    QStringList m_finished;
    QString m_current;
    bool m_inUtterance = false;
    bool m_ended = false;
};

} // namespace

SpeechModel SpeechModel::installed()
{
    const QString folder = QString::fromLatin1(installedModelFolder);
    return SpeechModel{folder + QStringLiteral("/en-us"), folder + QStringLiteral("/en-us.lm.bin"),
                       folder + QStringLiteral("/cmudict-en-us.dict"), {}};
}

bool SpeechModel::isPresent() const
{
    const auto exists = [](const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); };
    // A grammar takes the language model's place, so only the one in use has to exist. The
    // acoustic model is a folder, hence the look for mdef inside it.
    return exists(acousticModel) && exists(dictionary) && (grammar.isEmpty() ? exists(languageModel) : exists(grammar))
        && QFileInfo(acousticModel + QStringLiteral("/mdef")).isFile();
}

std::unique_ptr<SpeechRecognizer> makeSpeechRecognizer(const SpeechModel& model, QString* error)
{
    const auto fail = [error](const QString& message) -> std::unique_ptr<SpeechRecognizer> {
        if (error)
            *error = message;
        return nullptr;
    };
    if (!model.isPresent())
        return fail(QStringLiteral("The speech model's files are missing."));
    // pocketsphinx logs every setting it reads to stderr; dictation has nothing to say there.
    err_set_logfp(nullptr);
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray dict = QFile::encodeName(model.dictionary);
    const QByteArray lm = QFile::encodeName(model.grammar.isEmpty() ? model.languageModel : model.grammar);
    const char* lmOption = model.grammar.isEmpty() ? "-lm" : "-jsgf";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), 1, "-hmm", hmm.constData(), lmOption, lm.constData(), "-dict",
                                   dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!config)
        return fail(QStringLiteral("The speech model's settings were refused."));
    ps_decoder_t* decoder = ps_init(config);
    // The decoder holds its own reference to the configuration, so this one is released whether or
    // not loading succeeded.
    cmd_ln_free_r(config);
    if (!decoder)
        return fail(QStringLiteral("The speech model couldn't be loaded."));
    return std::make_unique<PocketSphinxRecognizer>(decoder);
}

} // namespace vesk
