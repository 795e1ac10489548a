#include <QApplication>
#include <gtest/gtest.h>

// Shared entry point of the application's test programs: a QApplication on the offscreen platform (unless the
// environment names another), so widget tests run without a display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
