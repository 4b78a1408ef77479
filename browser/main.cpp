// sondscope: the browser of tagged wave files. Usage: sondscope [FOLDER]
#include "frmBrowse.h"
#include "modBrowse.h"

#include <sondrix/font.h>
#include <sondrix/services.h>
#include <sondrix/startup.h>
#include <sondrix/window.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char *argv[]) {
    sondrix::platform::PrepareStartup();
    // The toolkit gets the program's name alone: it would act on arguments such as "-reverse"
    // or "-display X" and take them away, and here every argument is part of a path.
    // CommandTail() reads the arguments from the kernel.
    char name[] = "sondscope";
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    sondrix::platform::InstallServices();
    const QString folder = sondrix::browser::StartFolder(
        sondrix::platform::CurrentServices().arguments(),
        QStandardPaths::writableLocation(QStandardPaths::MusicLocation), QDir::homePath());
    sondrix::browser::frmBrowse window(folder);
    window.show();
    return app.exec();
}
