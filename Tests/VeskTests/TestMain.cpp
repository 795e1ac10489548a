#include "Brain/OpenAICompatibleProvider.h"

#include <QApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

// Shared entry point of the application's test programs: a QApplication on the offscreen platform (unless the
// environment names another), so widget tests run without a display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // A provider made by a test may still be listing its server on a thread of its own; the process ends
    // after that thread, never while it is still using the network libraries.
    vesk::OpenAICompatibleProvider::awaitStartupRefreshes();
    // Work a test's workspace left running on the pool (a listing, an index read) ends before the process does,
    // and what it posted back is delivered or dropped with the application object: nothing it holds is still in
    // flight when the leak check runs at exit.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
