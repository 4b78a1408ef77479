// Runs the editor's window tests inside one QApplication on the offscreen platform.
#include <sondrix/services.h>

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[]) {
    // Listing the tests at build time happens without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Failed tag writes beep through the platform, as in the program.
    sondrix::platform::InstallServices();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
