/*
 * Runs dictation's audio and recognition on a thread of their own and reports back by signals.
 * `MicrophoneRecognition` stays on the GUI thread and posts `begin` and `end` to a
 * `MicrophoneWorker`, which owns the recogniser and the audio source. Audio travels from the
 * source's device through `take` into the recogniser, and a transcript goes out whenever it
 * changes. The worker's members are touched only on its thread once it runs, so they need no lock.
 */
#include "Dictation/SpeechRecognition.h"

#include "Platform/SpeechRecognizer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>

namespace vesk {

namespace {

QString microphoneUnavailable() { return QStringLiteral("The microphone isn't available right now."); }

// Lives on the worker thread: loads the model, records and feeds the recogniser. Everything it tells the GUI
// thread goes through queued signals.
class MicrophoneWorker : public QObject {
    Q_OBJECT
public:
    explicit MicrophoneWorker(QAudioDevice device) : m_device(std::move(device)) {}

    // Runs on the worker thread, so loading the model doesn't hold up the GUI. The audio source is
    // made here too, which gives it that thread's affinity. Each failure emits `failed` and
    // returns, so `ready` is sent only once the source has started.
    void begin()
    {
        QString error;
        m_recognizer = makeSpeechRecognizer(SpeechModel::installed(), &error);
        if (!m_recognizer) {
            Q_EMIT failed(QStringLiteral("Speech recognition isn't available right now."));
            return;
        }
        // The format must match what `take` assumes: two bytes a sample and one channel.
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(format)) {
            Q_EMIT failed(microphoneUnavailable());
            return;
        }
        m_source = new QAudioSource(m_device, format, this);
        // About a tenth of a second a read: partial results come quickly without a decode per few samples.
        m_source->setBufferSize(3200);
        m_input = m_source->start();
        if (!m_input || m_source->error() != QAudio::NoError) {
            Q_EMIT failed(QStringLiteral("The microphone couldn't be started: %1").arg(describe(m_source->error())));
            return;
        }
        connect(m_input, &QIODevice::readyRead, this, &MicrophoneWorker::take);
        Q_EMIT ready();
    }

    // The order matters: what the device still holds is fed before the source stops, and
    // `endAudio` comes before the last transcript is read. Dropping the recogniser at the end
    // turns a second `end` or a late `take` into a no-op.
    void end()
    {
        if (!m_recognizer)
            return;
        // There is no source when the device refused the format; the recogniser is loaded by then,
        // so a final result is still sent.
        if (m_source) {
            take();
            m_source->stop();
        }
        m_recognizer->endAudio();
        Q_EMIT result(m_recognizer->transcript(), true);
        m_recognizer.reset();
    }

Q_SIGNALS:
    void ready();
    void failed(const QString& reason);
    void result(const QString& transcript, bool isFinal);

private:
    static QString describe(QAudio::Error error)
    {
        switch (error) {
        case QAudio::OpenError: return QStringLiteral("the audio device couldn't be opened.");
        case QAudio::IOError: return QStringLiteral("reading from the audio device failed.");
        case QAudio::UnderrunError: return QStringLiteral("the audio device delivered too little.");
        case QAudio::FatalError: return QStringLiteral("the audio device is not usable.");
        case QAudio::NoError: break;
        }
        return QStringLiteral("the audio device is not usable.");
    }

    // A read may end in the middle of a sample. With 3201 bytes pending, 1600 samples are fed,
    // 3200 bytes are removed and the odd byte waits to be joined by the next read.
    void take()
    {
        if (!m_input || !m_recognizer)
            return;
        m_pending += m_input->readAll();
        const qsizetype samples = m_pending.size() / 2;
        if (samples == 0)
            return;
        const bool changed = m_recognizer->feed(reinterpret_cast<const qint16*>(m_pending.constData()), samples);
        m_pending.remove(0, samples * 2);
        if (changed)
            Q_EMIT result(m_recognizer->transcript(), false);
    }

    QAudioDevice m_device;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    QAudioSource* m_source = nullptr;
    QIODevice* m_input = nullptr;
    QByteArray m_pending;
};

class MicrophoneRecognition final : public SpeechRecognition {
public:
    using SpeechRecognition::SpeechRecognition;

    // Signals still queued for this object are dropped as it is destroyed, so a caller hears
    // nothing after deleting it.
    ~MicrophoneRecognition() override
    {
        if (!m_thread)
            return;
        // The worker (recorder and model) goes with its thread, which ends by itself: nothing here waits.
        QThread* thread = m_thread;
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
    }

    void start() override
    {
        // Starting again does nothing once a thread exists. Without a microphone no thread is
        // made, so a later call looks for a device afresh.
        if (m_thread)
            return;
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            // Queued so that `failed` arrives after `start` has returned, as it does from the
            // worker.
            QMetaObject::invokeMethod(this, [this] { Q_EMIT failed(microphoneUnavailable()); }, Qt::QueuedConnection);
            return;
        }
        // Has no parent, because the thread must outlive this object: the destructor only asks it
        // to quit.
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("Dictation"));
        m_worker = new MicrophoneWorker(device);
        m_worker->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        // Sender and receiver live on different threads, so these connections deliver through the
        // GUI thread's event loop. They are made before `begin` is posted, so no early signal is
        // missed.
        QObject::connect(m_worker, &MicrophoneWorker::ready, this, &SpeechRecognition::ready);
        QObject::connect(m_worker, &MicrophoneWorker::failed, this, &SpeechRecognition::failed);
        QObject::connect(m_worker, &MicrophoneWorker::result, this, &SpeechRecognition::result);
        m_thread->start();
        QMetaObject::invokeMethod(m_worker, &MicrophoneWorker::begin, Qt::QueuedConnection);
    }

    void endAudio() override
    {
        // Posted behind `begin` in the same queue, so ending right after starting still runs the
        // two in order.
        if (m_worker)
            QMetaObject::invokeMethod(m_worker, &MicrophoneWorker::end, Qt::QueuedConnection);
    }

private:
    QThread* m_thread = nullptr;
    // Deleted only once its thread has finished, which is after this object is gone.
    MicrophoneWorker* m_worker = nullptr;
};

} // namespace

SpeechRecognition* makeMicrophoneRecognition(QObject* parent) { return new MicrophoneRecognition(parent); }

} // namespace vesk

#include "SpeechRecognition.moc"
