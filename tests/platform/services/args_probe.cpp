// Prints CommandTail() of a real Qt program, for the command-line tests.
#include <sondrix/services.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    std::fputs(sondrix::platform::CommandTail().toUtf8().constData(), stdout);
    return 0;
}
