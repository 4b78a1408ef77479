// sondscope: the browser of tagged wave files. Usage: sondscope [FOLDER]
#include "frmBrowse.h"
#include "modBrowse.h"

#include <sondrix/platform.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    sondrix::platform::InstallServices();
    const QString folder = sondrix::browser::StartFolder(
        sondrix::platform::CurrentServices().arguments(),
        QStandardPaths::writableLocation(QStandardPaths::MusicLocation), QDir::homePath());
    sondrix::browser::frmBrowse window(folder);
    window.show();
    return app.exec();
}
