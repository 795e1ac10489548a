/*
 * Checks the recognizer from audio to text with synthesized speech. speak() turns words into a WAV
 * file and raw samples, recognise() feeds the samples in blocks and returns the transcript, and
 * the tests compare it with the words spoken or with the output of pocketsphinx's own tool. Tests
 * that need the installed model, espeak-ng or sox are skipped where these are missing; the last
 * test needs none of them.
 */
#include "Platform/SpeechRecognizer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Speech no one here recorded: espeak-ng says the words, sox turns them into what the microphone delivers
// (16 kHz mono signed 16-bit) with half a second of silence either side, as a WAV file for pocketsphinx's own
// tool and as raw samples for ours.
struct SpokenWords {
    // A path inside the caller's QTemporaryDir, so it is good only while that directory exists.
    // The samples are held in memory and do not depend on it.
    QString wav;
    QByteArray samples;
};

// Blocks until the program ends. The output is filled only on success; a caller that passes no
// pointer drops it.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program could not start or took over 60 seconds. The
    // exit status comes before the exit code because the code means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Gives nullopt when a tool is not found, when a run fails and when the raw file cannot be opened;
// the tests skip on any of these.
std::optional<SpokenWords> speak(const QTemporaryDir& dir, const QString& words)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (espeak.isEmpty() || sox.isEmpty())
        return std::nullopt;
    const QString voice = dir.filePath(QStringLiteral("voice.wav"));
    SpokenWords spoken{dir.filePath(QStringLiteral("speech.wav")), {}};
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    // sox applies format options to the file named after them, so this list stands directly before
    // each output file.
    const QStringList format{QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                             QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                             QStringLiteral("signed-integer")};
    // An effect, which sox expects after the output file. At 16 kHz each half second adds 8000
    // samples.
    const QStringList pad{QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("0.5")};
    // No dither (-D): the samples are the same on every run, and so is what the general model hears.
    if (!runTool(espeak, {QStringLiteral("-v"), QStringLiteral("en-us+f2"), QStringLiteral("-s"), QStringLiteral("130"),
                          QStringLiteral("-w"), voice, words})
        || !runTool(sox, QStringList{QStringLiteral("-D"), voice} + format + QStringList{spoken.wav} + pad)
        || !runTool(sox, QStringList{QStringLiteral("-D"), voice} + format + QStringList{QStringLiteral("-t"), QStringLiteral("raw"), raw} + pad))
        return std::nullopt;
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Raw output has no header, so every byte belongs to a sample. A WAV header would be fed to
    // the recognizer as sound.
    spoken.samples = file.readAll();
    return spoken;
}

// Feeds the samples as a microphone would: 1,024 frames at a time.
QString recognise(SpeechRecognizer& recognizer, const QByteArray& samples)
{
    // Each sample takes two bytes, so the count is half the byte size. 5000 bytes are 2500
    // samples, fed as blocks of 1024, 1024 and 452.
    const auto* data = reinterpret_cast<const qint16*>(samples.constData());
    const qsizetype count = samples.size() / 2;
    for (qsizetype at = 0; at < count; at += 1024)
        recognizer.feed(data + at, std::min<qsizetype>(1024, count - at));
    // The end must be announced before the transcript is read, and feed() takes nothing
    // afterwards, so a recognizer serves one call of this function.
    recognizer.endAudio();
    return recognizer.transcript();
}

// Gives each test its own temporary directory, so file names may repeat between tests, and skips
// the test body when the model is not installed.
class SpeechRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SpeechModel::installed().isPresent())
            GTEST_SKIP() << "the pocketsphinx-en-us model is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

} // namespace

// The grammar allows 2 x 3 x 3 = 18 sentences, with "please" optional, and the spoken one is among
// them. With so few choices the test can demand an exact match.
TEST_F(SpeechRecognizerTest, AGrammarOfTheWordsGivesExactlyTheSpokenWords)
{
    const auto spoken = speak(dir, QStringLiteral("please open the window"));
    if (!spoken)
        GTEST_SKIP() << "espeak-ng or sox is missing";
    QFile grammar(dir.filePath(QStringLiteral("commands.gram")));
    ASSERT_TRUE(grammar.open(QIODevice::WriteOnly));
    grammar.write("#JSGF V1.0;\ngrammar commands;\n"
                  "public <command> = [please] (open | close | lock) the (window | door | drawer);\n");
    // Closing writes the buffered text to disk before the recognizer opens the file by name.
    grammar.close();
    SpeechModel model = SpeechModel::installed();
    model.grammar = grammar.fileName();
    QString error;
    auto recognizer = makeSpeechRecognizer(model, &error);
    ASSERT_TRUE(recognizer) << error.toStdString();
    EXPECT_EQ(recognise(*recognizer, spoken->samples), QStringLiteral("please open the window"));
}

// Without a grammar the model may mishear a word, so three of the four are enough. The exact
// comparison is made against pocketsphinx's tool instead, given the same model files and the same
// audio.
TEST_F(SpeechRecognizerTest, TheGeneralModelHearsMostWordsAndAgreesWithPocketsphinxsOwnTool)
{
    const auto spoken = speak(dir, QStringLiteral("please open the window"));
    if (!spoken)
        GTEST_SKIP() << "espeak-ng or sox is missing";
    const SpeechModel model = SpeechModel::installed();
    auto recognizer = makeSpeechRecognizer(model);
    ASSERT_TRUE(recognizer);
    const QString transcript = recognise(*recognizer, spoken->samples);
    int heard = 0;
    // Counts matching words wherever they stand; order is not checked, and a repeated word counts
    // again.
    for (const QString& word : transcript.split(QLatin1Char(' ')))
        heard += QStringList{QStringLiteral("please"), QStringLiteral("open"), QStringLiteral("the"),
                             QStringLiteral("window")}.contains(word);
    EXPECT_GE(heard, 3) << transcript.toStdString();

    // Looked up only now, so the word count above is still checked where the tool is not
    // installed.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_continuous"));
    if (tool.isEmpty())
        GTEST_SKIP() << "pocketsphinx_continuous is missing";
    QByteArray output;
    ASSERT_TRUE(runTool(tool, {QStringLiteral("-infile"), spoken->wav, QStringLiteral("-hmm"), model.acousticModel,
                               QStringLiteral("-lm"), model.languageModel, QStringLiteral("-dict"), model.dictionary,
                               QStringLiteral("-logfn"), QStringLiteral("/dev/null")},
                        &output));
    // The tool's output may hold line breaks; simplified() turns each run of whitespace into one
    // space and trims the ends, to match the transcript's form.
    EXPECT_EQ(transcript, QString::fromUtf8(output).simplified());
}

// The grammar accepts just one greeting of two words, so four words in the transcript can only
// come from two utterances joined by a space.
TEST_F(SpeechRecognizerTest, APauseEndsAnUtteranceNotTheTranscript)
{
    const auto first = speak(dir, QStringLiteral("hello world"));
    if (!first)
        GTEST_SKIP() << "espeak-ng or sox is missing";
    QFile grammar(dir.filePath(QStringLiteral("greetings.gram")));
    ASSERT_TRUE(grammar.open(QIODevice::WriteOnly));
    grammar.write("#JSGF V1.0;\ngrammar greetings;\npublic <greeting> = (hello | goodbye) (world | moon);\n");
    grammar.close();
    SpeechModel model = SpeechModel::installed();
    model.grammar = grammar.fileName();
    auto recognizer = makeSpeechRecognizer(model);
    ASSERT_TRUE(recognizer);
    // The same words twice with a second of silence between them: two utterances, one transcript.
    const QByteArray silence(16000 * 2, '\0');
    // The padding from speak() adds half a second on each side of the silence, so the pause lasts
    // two seconds in all.
    EXPECT_EQ(recognise(*recognizer, first->samples + silence + first->samples),
              QStringLiteral("hello world hello world"));
    // After the end nothing more is taken.
    EXPECT_FALSE(recognizer->feed(reinterpret_cast<const qint16*>(first->samples.constData()), 1024));
}

// Replacing one path is enough to make the model not present, whether or not the real one is
// installed, so this test needs no fixture and never skips.
TEST(SpeechModelTest, AModelWithAMissingFileIsNotPresentAndLoadsNothing)
{
    SpeechModel model = SpeechModel::installed();
    model.dictionary = QStringLiteral("/nonexistent/cmudict.dict");
    EXPECT_FALSE(model.isPresent());
    QString error;
    // Failure shows as a null recognizer together with a message in the error string.
    EXPECT_EQ(makeSpeechRecognizer(model, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}
