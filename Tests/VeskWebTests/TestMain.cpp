#include "Web/LockedWebView.h"

#include <QApplication>
#include <gtest/gtest.h>

// Qt WebEngine's own Chromium frees some objects through a base type of another size and keeps some allocations
// for the life of the process: neither is Vesk's to mend, so the sanitizers are told to pass over exactly these.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WebEngineCore.so\nleak:libQt6Pdf.so\nleak:libfontconfig.so\n"; }

// The web engine's tests: the scheme and Chromium's switches are set before the application object exists, as
// in the program; the offscreen platform serves unless the environment names another.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vesk::LockedWebView::prepareApplication();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
