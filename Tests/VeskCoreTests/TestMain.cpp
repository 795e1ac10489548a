#include <QCoreApplication>
#include <gtest/gtest.h>

// Shared entry point of every core test program: a QCoreApplication exists for code that needs an
// event loop or application paths, and the user's locale never leaks into number or date formatting.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
