// Runs a binary's Qt tests inside one QApplication: on the display given, else offscreen.
#include <sondrix/services.h>

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[]) {
    // Listing the tests at build time happens without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Failed tag writes beep through the platform, as in the programs.
    sondrix::platform::InstallServices();
    return RUN_ALL_TESTS();
}
