// Helpers of every Qt test: row names, paths as text, small folders, environment scopes, child
// programs that record their arguments, and modal windows.
#pragma once

#include "wave_fixture.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

class QComboBox;
class QDialog;
class QLineEdit;
class QListView;
class QPushButton;
class QWidget;

// Readable failure output for texts.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace sondrix::test {

// The base of every table row: gtest prints and names a row by its `name`.
struct NamedRow {
    const char *name;
};

template <typename Row>
requires std::derived_from<Row, NamedRow>
void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

// The test name of a row: its `name`. For INSTANTIATE_TEST_SUITE_P.
struct RowName {
    template <typename Info>
    std::string operator()(const Info &info) const {
        return info.param.name;
    }
};

// A file-system path as Qt text, and back, byte for byte (PathText, PathBytes).
QString ToQString(const std::filesystem::path &path);
std::filesystem::path ToPath(const QString &path);
// A file-system path as the bytes the platform's services take.
QByteArray ToQByteArray(const std::filesystem::path &path);

// "Grün.wav" as an archive copied from an old disk names it, in Latin-1: its bytes are not UTF-8.
QString Latin1Name();

// Creates each entry of `entries` inside `folder`:
//   "name"           a small wave file
//   "dir:name"       a folder
//   "fifo:name"      a named pipe
//   "link:name>to"   a symbolic link to `to`, relative to the folder
void MakeEntries(const std::filesystem::path &folder, const QStringList &entries);

// Sets (or with nullopt unsets) one environment variable and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

// Writes an executable shell script.
void WriteScript(const std::filesystem::path &path, const QByteArray &body);

// A script at `path` that writes its arguments, each followed by NUL, to `record`.
void WriteRecorder(const std::filesystem::path &path, const std::filesystem::path &record);

// The arguments the recorder wrote, waiting up to `timeout` for it to run; nullopt if it did not.
std::optional<QStringList> ReadRecord(const std::filesystem::path &record,
                                      std::chrono::milliseconds timeout);

// The tag lock of a file held by another program (a child process), shared for `exclusive`
// false, as any reader holds it, else exclusive, as a writer does, until this object goes.
// locked() is false when the child could not take it (or python3 is missing).
class LockHeldElsewhere {
public:
    LockHeldElsewhere(const std::filesystem::path &file, bool exclusive);
    ~LockHeldElsewhere();
    LockHeldElsewhere(const LockHeldElsewhere &) = delete;
    LockHeldElsewhere &operator=(const LockHeldElsewhere &) = delete;
    bool locked() const { return m_locked; }

private:
    std::unique_ptr<QProcess> m_holder;
    bool m_locked = false;
};

// Runs `trigger`, which opens a modal window and waits for it (a message box, a dialog), and
// hands the first modal window other than `besides` to `onModal` as soon as it is open. Returns
// whether one opened; `onModal` must close it.
bool WithModal(const std::function<void()> &trigger, const std::function<void(QWidget *)> &onModal,
               QWidget *besides = nullptr);

// The open-file dialog's parts, found by their names in the modal window `modal`; each is null
// when the window is not the dialog.
struct OpenDialog {
    explicit OpenDialog(QWidget *modal);
    bool found() const;
    // The names the list shows, folders first, in their order.
    QStringList rows() const;
    // Gives the keyboard focus to `widget` in the dialog (the offscreen platform does not always
    // hand it to a dialog as it opens) and types `keys` there, key by key. Keys typed into the
    // list within QApplication::keyboardInputInterval() of the last add to its search.
    void typeInto(QWidget *widget, const QString &keys) const;

    QDialog *dialog = nullptr;
    QLineEdit *folder = nullptr;
    QListView *list = nullptr;
    QLineEdit *name = nullptr;
    QComboBox *types = nullptr;
    QPushButton *open = nullptr;
    QPushButton *cancel = nullptr;
};

}  // namespace sondrix::test
