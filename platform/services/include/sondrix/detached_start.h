// Starting a program that outlives its caller, its argument vector the file system's bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <vector>

namespace sondrix::platform {

// An exec argument vector of `program` (PathBytes of it) and `arguments`, the file system's
// bytes: QProcess would encode texts itself and lose the bytes of a name that is not UTF-8.
// `argv` points into `bytes` and ends with a null pointer.
struct ArgumentVector {
    std::vector<QByteArray> bytes;
    std::vector<char *> argv;
};
ArgumentVector MakeArgumentVector(const QString &program, const QByteArrayList &arguments);

// Starts the executable at `program` (a path with a folder; nothing is looked up) with
// `arguments` (the file system's bytes) after its own name, so that a name read from a folder or
// a command line reaches the program byte for byte. The program
// gets standard input from /dev/null and a session of its own, is never waited for and leaves
// no zombie behind. Returns true once it runs; false, with `reason` set to the system's reason,
// when it cannot be started (no such file, not executable, a missing interpreter, no processes
// left).
bool StartDetached(const QString &program, const QByteArrayList &arguments, QString *reason);

}  // namespace sondrix::platform
