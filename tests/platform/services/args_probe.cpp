// Writes CommandTail() of a real Qt program, as the file system's bytes followed by NUL, to the
// file SONDRIX_PROBE_RECORD names, for the command-line tests.
#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QApplication>
#include <QFile>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QString record = QFile::decodeName(qgetenv("SONDRIX_PROBE_RECORD"));
    // Written aside and renamed, so that the test never reads half a record.
    QFile part(record + QStringLiteral(".part"));
    if (record.isEmpty() || !part.open(QIODevice::WriteOnly))
        return 1;
    part.write(sondrix::platform::PathBytes(sondrix::platform::CommandTail()) + '\0');
    part.close();
    return part.rename(record) ? 0 : 1;
}
