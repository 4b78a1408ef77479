// Starting a program that outlives its caller, its argument vector the file system's bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace sondrix::platform {

// An exec argument vector of `program` and `arguments`, each as the file system's bytes
// (PathBytes): QProcess would encode the texts itself and lose the bytes of a name that is
// not UTF-8. `argv` points into `bytes` and ends with a null pointer.
struct ArgumentVector {
    std::vector<QByteArray> bytes;
    std::vector<char *> argv;
};
ArgumentVector MakeArgumentVector(const QString &program, const QStringList &arguments);

// Starts the executable at `program` (a path with a folder; nothing is looked up) with
// `arguments` after its own name, each turned into the file system's bytes by PathBytes, so that
// a name read from a folder or a command line reaches the program byte for byte. The program
// gets standard input from /dev/null and a session of its own, is never waited for and leaves
// no zombie behind. Returns true once it runs; false, with `reason` set to the system's reason,
// when it cannot be started (no such file, not executable, a missing interpreter, no processes
// left).
bool StartDetached(const QString &program, const QStringList &arguments, QString *reason);

}  // namespace sondrix::platform
