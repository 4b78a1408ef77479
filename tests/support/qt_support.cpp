// Helpers of every Qt test.
#include "qt_support.h"

#include <sondrix/file_io.h>
#include <sondrix/store_bridge.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>
#include <thread>

namespace sondrix::test {

// Prepares folders, environment variables and recording scripts for Qt tests, and deals with modal
// windows that block the caller. ToQString and ToPath carry names between std::filesystem and Qt,
// so that a name that is not valid UTF-8 keeps its bytes; MakeEntries, the scripts and ReadRecord
// all go through this conversion. A test writes a recorder, lets the program under test start it,
// and then waits in ReadRecord for the finished file. WithModal runs the blocking call itself and
// handles the window from a timer.
QString ToQString(const std::filesystem::path &path) {
    return platform::PathText(QByteArray::fromStdString(path.native()));
}

QByteArray ToQByteArray(const std::filesystem::path &path) {
    return QByteArray::fromStdString(path.native());
}

std::filesystem::path ToPath(const QString &path) {
    return std::filesystem::path(platform::PathBytes(path).toStdString());
}

QString Latin1Name() {
    // The escape ends at "n", which is no hex digit; a letter from a to f in its place would be
    // read as part of it.
    return ToQString("Gr\xFCn.wav");
}

// Entries are made in the order given, so a folder has to come before anything placed in it. An
// exception leaves the earlier entries in place.
void MakeEntries(const std::filesystem::path &folder, const QStringList &entries) {
    for (const QString &entry : entries) {
        const QString kind = entry.section(QLatin1Char(':'), 0, 0);
        // Everything after the first colon is kept, so "link:a>b:c" has the kind "link" and the
        // rest "a>b:c".
        const QString rest = entry.section(QLatin1Char(':'), 1);
        // Tested before the kinds, so a plain entry called "dir" becomes a wave file.
        if (!entry.contains(QLatin1Char(':'))) {
            WriteFileBytes(folder / ToPath(entry), MakeWave());
        } else if (kind == QLatin1String("dir")) {
            std::filesystem::create_directory(folder / ToPath(rest));
        } else if (kind == QLatin1String("fifo")) {
            if (mkfifo((folder / ToPath(rest)).c_str(), 0600) != 0)
                throw std::runtime_error("mkfifo failed");
        } else if (kind == QLatin1String("link")) {
            // The target is stored as written and not joined with the folder, so the link resolves
            // from its own place and may also dangle.
            std::filesystem::create_symlink(ToPath(rest.section(QLatin1Char('>'), 1)),
                                            folder / ToPath(rest.section(QLatin1Char('>'), 0, 0)));
        } else {
            throw std::runtime_error("unknown entry kind");
        }
    }
}

ScopedEnv::ScopedEnv(const char *name, std::optional<QByteArray> value) : m_name(name) {
    // Being set to an empty text counts as set, which lets the destructor tell "empty" from
    // "unset".
    if (qEnvironmentVariableIsSet(name))
        m_saved = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_saved)
        qputenv(m_name, *m_saved);
    else
        qunsetenv(m_name);
}

void WriteScript(const std::filesystem::path &path, const QByteArray &body) {
    QFile file(ToQString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void WriteRecorder(const std::filesystem::path &path, const std::filesystem::path &record) {
    // Must contain no single quote, as the script puts it between single quotes.
    const QByteArray out = QByteArray::fromStdString(record.string());
    // Written aside and renamed, so that the test never reads half a record.
    WriteScript(path, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + ".part' && mv '"
                          + out + ".part' '" + out + "'\n");
}

std::optional<QStringList> ReadRecord(const std::filesystem::path &record,
                                      std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!std::filesystem::exists(record)) {
        if (clock.elapsed() > timeout.count())
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QFile file(ToQString(record));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<QByteArray> parts = file.readAll().split('\0');
    // With no arguments the file is empty and its single empty part goes here, leaving an empty
    // list.
    parts.removeLast();  // after the last NUL
    QStringList arguments;
    // PathText, not fromUtf8, so that a file name in Latin-1 can be compared with the one the test
    // passed.
    for (const QByteArray &part : parts)
        arguments.append(platform::PathText(part));
    return arguments;
}

bool WithModal(const std::function<void()> &trigger, const std::function<void(QWidget *)> &onModal,
               QWidget *besides) {
    // The modal window holds `trigger` until it closes, so it is handled from a timer that
    // waits for it to open.
    bool handled = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == besides || handled)
            return;
        // Set before onModal, which may run an event loop of its own; the flag and the stopped
        // timer keep a second window from being handed over.
        handled = true;
        poll.stop();
        onModal(modal);
    });
    poll.start();
    trigger();
    // If trigger returned without opening a window, the timer is still running here and `handled`
    // is false.
    poll.stop();
    return handled;
}

// An open file description's lock (F_OFD_SETLK, 37), so that it conflicts with this process's
// own locks as another program's does; the child says "locked" once it holds it.
LockHeldElsewhere::LockHeldElsewhere(const std::filesystem::path &file, bool exclusive)
    : m_holder(std::make_unique<QProcess>()) {
    const QString script = QStringLiteral(
        "import fcntl, os, struct, sys\n"
        "fd = os.open(sys.argv[1], os.O_RDWR)\n"
        "kind = fcntl.F_WRLCK if sys.argv[2] == 'w' else fcntl.F_RDLCK\n"
        "fcntl.fcntl(fd, 37, struct.pack('hhqqi', kind, 0, int(sys.argv[3]), 1, 0) + bytes(4))\n"
        "print('locked', flush=True)\n"
        "sys.stdin.read()\n");
    m_holder->start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), script, ToQString(file),
         exclusive ? QStringLiteral("w") : QStringLiteral("r"), QString::number(kTagLockOffset)});
    m_locked = m_holder->waitForStarted(5000) && m_holder->waitForReadyRead(5000)
               && m_holder->readAllStandardOutput().startsWith("locked");
}

LockHeldElsewhere::~LockHeldElsewhere() {
    m_holder->closeWriteChannel();
    if (!m_holder->waitForFinished(5000))
        m_holder->kill();
    m_holder->waitForFinished(5000);
}

OpenDialog::OpenDialog(QWidget *modal) : dialog(qobject_cast<QDialog *>(modal)) {
    if (dialog == nullptr || dialog->objectName() != QLatin1String("dlgOpen")) {
        dialog = nullptr;
        return;
    }
    folder = dialog->findChild<QLineEdit *>(QStringLiteral("txtFolder"));
    list = dialog->findChild<QListView *>(QStringLiteral("filFiles"));
    name = dialog->findChild<QLineEdit *>(QStringLiteral("txtName"));
    types = dialog->findChild<QComboBox *>(QStringLiteral("cboType"));
    open = dialog->findChild<QPushButton *>(QStringLiteral("cmdOpen"));
    cancel = dialog->findChild<QPushButton *>(QStringLiteral("cmdCancel"));
}

bool OpenDialog::found() const {
    return dialog && folder && list && name && types && open && cancel;
}

QStringList OpenDialog::rows() const {
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    return names;
}

void OpenDialog::typeInto(QWidget *widget, const QString &keys) const {
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            widget->setFocus();
            return QApplication::focusWidget() == widget;
        },
        2000));
    QTest::keyClicks(widget, keys);
}

}  // namespace sondrix::test
