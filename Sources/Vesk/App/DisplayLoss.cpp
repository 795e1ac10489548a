#include "App/DisplayLoss.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vesk {

namespace {

QtMessageHandler previousHandler = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (type == QtWarningMsg && isDisplayLostMessage(message.toUtf8().constData())) {
        std::fflush(nullptr);
        // The status Qt would have ended with; _Exit skips the static destructors and atexit handlers.
        std::_Exit(1);
    }
}

} // namespace

bool isDisplayLostMessage(const char* message)
{
    // The xcb plugin: "The X11 connection broke (error 1). Did the X11 server die?"; the Wayland plugin:
    // "The Wayland connection broke. Did the Wayland compositor die?".
    return message
        && (std::strncmp(message, "The X11 connection broke", 24) == 0
            || std::strncmp(message, "The Wayland connection broke", 28) == 0);
}

void endAtOnceWhenTheDisplayIsLost()
{
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // Installed twice, the handler must not call itself.
    if (previous != handleMessage)
        previousHandler = previous;
}

} // namespace vesk
