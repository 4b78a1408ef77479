// The editor `sondrix`: tags one wave file, named on the command line.
#include "frmSondrix.h"

#include <sondrix/platform.h>

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    sondrix::platform::InstallServices();
    sondrix::frmSondrix window;
    window.Form_Load();
    window.show();
    return QApplication::exec();
}
