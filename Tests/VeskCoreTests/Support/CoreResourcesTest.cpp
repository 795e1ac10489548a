#include <QFile>
#include <gtest/gtest.h>

// The core's texts are compiled into the library; a program linking it reads them without any set-up call.
TEST(CoreResourcesTest, ACoreResourceIsReadableFromAProgramLinkingTheLibrary)
{
    QFile file(QStringLiteral(":/vesk/Probe/hello.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello\n"));
}
