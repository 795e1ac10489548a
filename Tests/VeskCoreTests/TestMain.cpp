#include "Brain/OpenAICompatibleProvider.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Shared entry point of every core test program: a QCoreApplication exists for code that needs an
// event loop or application paths, and the user's locale never leaks into number or date formatting.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // A provider made by a test may still be listing its server on a thread of its own; the process ends
    // after that thread, never while it is still using the network libraries.
    vesk::OpenAICompatibleProvider::awaitStartupRefreshes();
    return result;
}
