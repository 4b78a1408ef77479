// The editor `sondrix`: tags one wave file, named on the command line.
#include "frmSondrix.h"

#include <sondrix/font.h>
#include <sondrix/services.h>
#include <sondrix/startup.h>
#include <sondrix/window.h>

#include <QApplication>

int main(int argc, char *argv[]) {
    sondrix::platform::PrepareStartup();
    // The toolkit gets the program's name alone: it would act on arguments such as "-reverse"
    // or "-display X" and take them away, and here every argument is part of a path.
    // CommandTail() reads the arguments from the kernel.
    char name[] = "sondrix";
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    sondrix::platform::InstallServices();
    sondrix::frmSondrix window;
    window.Form_Load();
    window.show();
    return QApplication::exec();
}
