// The yardsticks for the editor's start-up: the least a Qt Widgets program does to show a window,
// and, with --label, the least it does to show a window with one line of text (which brings up
// the font system that every window with captions needs).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(346, 153);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        new QLabel(QStringLiteral("Wave File:"), &window);
    window.show();
    return QApplication::exec();
}
