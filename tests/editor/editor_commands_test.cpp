// About, Tag Info, Browse and Help on the real window, with real files and the real dialog.
#include "editor_fixture.h"

#include <sondrix/tagstore.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace sondrix::test {
namespace {

const QString kNL = QStringLiteral("\n\r");

TEST_F(EditorTest, AboutCopiesContactAddressAndShowsItsText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier text"));
    frmSondrix &w = Open();

    QTest::mouseClick(w.cmdAbout, Qt::LeftButton);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sondrix@sondrix.org"));
    ASSERT_EQ(m_services->messages.size(), 1u);
    EXPECT_EQ(m_services->messages[0].title, QStringLiteral("Sondrix"));
    EXPECT_EQ(m_services->messages[0].text,
              QStringLiteral("About Sondrix...") + kNL + kNL + QStringLiteral("Sondrix 1.00") + kNL
                  + QStringLiteral("Tags wave files with a short text kept inside the file.") + kNL
                  + QStringLiteral("Contact: sondrix@sondrix.org") + kNL
                  + QStringLiteral("The contact address has been copied to the clipboard.") + kNL
                  + kNL + QStringLiteral("Thank you for using Sondrix."));
}

QString InfoText(const QString &path, std::int64_t size, const QString &text,
                 const QString &version) {
    return QStringLiteral("Sondrix Information for ") + path + QStringLiteral("...") + kNL + kNL
           + QStringLiteral("File Size: ") + QString::number(size) + kNL
           + QStringLiteral("Tag Text: ") + text + kNL + QStringLiteral("Version: ") + version;
}

enum class Before { NoRead, StartUpRead };

struct InfoRow : NamedRow {
    const char *storedTag;    // nullptr: untagged
    std::int64_t sparseSize;  // > 0: a sparse file of that size instead of a wave file; < 0: empty
    Before before;
    const char *edited;  // typed into the tag field afterwards; nullptr: left as it is
    bool shiftHeld;
    const char *expectedText;
    const char *expectedVersion;
};

class TagInfo : public EditorTest, public ::testing::WithParamInterface<InfoRow> {};

TEST_P(TagInfo, ShowsSizeFieldTextAndLastReadVersion) {
    const InfoRow &row = GetParam();
    const std::filesystem::path file = m_dir / "info.wav";
    const QString path = ToQString(file);
    if (row.sparseSize > 0) {
        WriteFileBytes(file, {});
        std::filesystem::resize_file(file, static_cast<std::uintmax_t>(row.sparseSize));
    } else if (row.sparseSize < 0) {
        WriteFileBytes(file, {});
    } else {
        MakeWaveFile("info.wav");
    }
    if (row.storedTag != nullptr)
        WriteTag(QFile::encodeName(path).toStdString(), row.storedTag);

    frmSondrix &w = Open(row.before == Before::StartUpRead ? QStringList{path} : QStringList{});
    if (row.before == Before::NoRead)
        w.txtFile->setText(path);
    if (row.edited != nullptr)
        w.txtText->setText(QString::fromUtf8(row.edited));
    if (row.shiftHeld)
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Shift);

    QTest::mouseClick(w.cmdInfo, Qt::LeftButton,
                      row.shiftHeld ? Qt::ShiftModifier : Qt::KeyboardModifiers());

    ASSERT_EQ(m_services->messages.size(), 1u);
    EXPECT_EQ(m_services->messages[0].title, QStringLiteral("Sondrix"));
    EXPECT_EQ(
        m_services->messages[0].text,
        InfoText(path, static_cast<std::int64_t>(std::filesystem::file_size(file)),
                 QString::fromUtf8(row.expectedText), QString::fromUtf8(row.expectedVersion)));
    EXPECT_EQ(m_services->played, row.shiftHeld ? QStringList{} : QStringList{path});
    EXPECT_TRUE(w.cmdInfo->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Editor, TagInfo,
    ::testing::Values(InfoRow{"BeforeAnyRead", "stored", 0, Before::NoRead, nullptr, false, "", ""},
                      InfoRow{"AfterUntaggedRead", nullptr, 0, Before::StartUpRead, nullptr, false,
                              "No Tag Found", "No Tag Found"},
                      InfoRow{"AfterTaggedRead", "Gulls", 0, Before::StartUpRead, nullptr, false,
                              "Gulls", "1.00"},
                      // The field's text is shown, not the file's tag.
                      InfoRow{"EditedText", "Gulls", 0, Before::StartUpRead, "Geese", false,
                              "Geese", "1.00"},
                      InfoRow{"ShiftHeldPlaysNothing", "Gulls", 0, Before::StartUpRead, nullptr,
                              true, "Gulls", "1.00"},
                      InfoRow{"EmptyFile", nullptr, -1, Before::StartUpRead, nullptr, false,
                              "No Tag Found", "No Tag Found"},
                      // Sizes past the 32-bit range are shown whole.
                      InfoRow{"BeyondTwoGigabytes", nullptr, 3LL * 1024 * 1024 * 1024 + 7,
                              Before::NoRead, nullptr, false, "", ""}),
    RowName());

// Paths whose size cannot be taken: the button turns off and nothing is shown.
struct UnreadableRow : NamedRow {
    const char *path;  // relative to the test folder
};

class TagInfoUnreadable : public EditorTest, public ::testing::WithParamInterface<UnreadableRow> {};

TEST_P(TagInfoUnreadable, DisablesTheButtonAndShowsNothing) {
    std::filesystem::create_directory(m_dir / "folder");
    const QString path = ToQString(m_dir / GetParam().path);
    frmSondrix &w = Open({path});
    ASSERT_TRUE(w.cmdInfo->isEnabled());

    QTest::mouseClick(w.cmdInfo, Qt::LeftButton);

    EXPECT_TRUE(m_services->messages.empty());
    EXPECT_FALSE(w.cmdInfo->isEnabled());
    EXPECT_EQ(m_services->played, QStringList{path}) << "the playback request comes first";

    w.txtFile->setText(path + QStringLiteral("x"));
    EXPECT_TRUE(w.cmdInfo->isEnabled()) << "the next change of the field enables it again";
}

INSTANTIATE_TEST_SUITE_P(Editor, TagInfoUnreadable,
                         ::testing::Values(UnreadableRow{"MissingFile", "absent.wav"},
                                           UnreadableRow{"MissingFolder", "nowhere/absent.wav"},
                                           UnreadableRow{"Folder", "folder"}),
                         RowName());

// What the open-file dialog showed when it opened.
struct DialogSeen {
    QString title;
    QStringList filters;
    QString presetName;
    QString folder;
    bool refused = false;  // the dialog stayed open after Return
};

DialogSeen Look(QFileDialog *dialog) {
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    return {dialog->windowTitle(), dialog->nameFilters(), name ? name->text() : QStringLiteral("?"),
            dialog->directory().absolutePath()};
}

// Types `typed` into the dialog's name box and presses Return, or cancels when it is null.
void Answer(QWidget *modal, const QString &typed, DialogSeen *seen) {
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    ASSERT_NE(dialog, nullptr) << "the modal window is not a file dialog";
    *seen = Look(dialog);
    if (typed.isNull()) {
        dialog->reject();
        return;
    }
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Typed key by key, as the dialog follows typing (not setText) to select what it names.
    // Typing goes to the focused window; the offscreen platform does not always hand the focus
    // to a dialog as it opens.
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            name->setFocus();
            return QApplication::focusWidget() == name;
        },
        2000));
    name->clear();
    QTest::keyClicks(name, typed);
    // The dialog checks a typed name against its folder listing, which loads in the background,
    // and enables its Open button once the name is found.
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    // A refused name never enables it; the wait then ends and Return does nothing.
    (void)QTest::qWaitFor([&] { return open->isEnabled(); }, 1000);
    // Return belongs to the dialog, not to the completion list that typing opened.
    if (name->completer() != nullptr)
        name->completer()->popup()->hide();
    // A name the dialog refuses brings up a warning over it, which blocks the key click.
    QTimer warning;
    warning.setInterval(10);
    QObject::connect(&warning, &QTimer::timeout, [&] {
        QWidget *top = QApplication::activeModalWidget();
        if (top != nullptr && top != dialog)
            top->close();
    });
    warning.start();
    QTest::keyClick(name, Qt::Key_Return);
    warning.stop();
    if (dialog->isVisible()) {
        seen->refused = true;
        dialog->reject();
    }
}

TEST_F(EditorTest, BrowseWithEmptyFieldPutsChosenPathIntoIt) {
    const QString path = MakeWaveFile("picked.wav");
    frmSondrix &w = Open();
    w.txtText->setFocus();
    DialogSeen seen;

    EXPECT_TRUE(WithModal([&] { QTest::mouseClick(w.cmdBrowse, Qt::LeftButton); },
                          [&](QWidget *modal) { Answer(modal, path, &seen); }));

    EXPECT_EQ(seen.title, QStringLiteral("Sondrix 1.00"));
    ASSERT_EQ(seen.filters.size(), 2);
    EXPECT_TRUE(seen.filters[0].startsWith(QStringLiteral("Wave Files")))
        << seen.filters[0].toStdString();
    EXPECT_TRUE(seen.filters[0].contains(QStringLiteral("*.wav")));
    EXPECT_TRUE(seen.filters[1].startsWith(QStringLiteral("All Files")));
    EXPECT_EQ(seen.presetName, QString()) << "no preset from an empty field";
    EXPECT_EQ(w.txtFile->text(), path);
    EXPECT_TRUE(w.cmdInfo->isEnabled());
    EXPECT_EQ(w.focusWidget(), w.txtFile);
    EXPECT_EQ(w.txtText->text(), QString()) << "Browse does not read the tag";
    EXPECT_EQ(modSondrix::TagVersion, QString());
}

struct BrowseRow : NamedRow {
    const char *typed;          // nullptr: cancel
    const char *expectedField;  // relative to the test folder
    bool refused;
};

class BrowsePreset : public EditorTest, public ::testing::WithParamInterface<BrowseRow> {};

TEST_P(BrowsePreset, StartsFromTheFieldAndWritesBackTheDialogName) {
    const BrowseRow &row = GetParam();
    const QString current = MakeWaveFile("current.wav");
    MakeWaveFile("other.wav");
    frmSondrix &w = Open({current});
    const QString textBefore = w.txtText->text();
    DialogSeen seen;

    const QString typed = row.typed == nullptr ? QString() : ToQString(m_dir / row.typed);
    EXPECT_TRUE(WithModal([&] { QTest::mouseClick(w.cmdBrowse, Qt::LeftButton); },
                          [&](QWidget *modal) { Answer(modal, typed, &seen); }));

    EXPECT_EQ(seen.folder, ToQString(m_dir.path()));
    EXPECT_EQ(seen.presetName, QStringLiteral("current.wav"));
    EXPECT_EQ(seen.refused, row.refused);
    EXPECT_EQ(w.txtFile->text(), ToQString(m_dir / row.expectedField));
    EXPECT_EQ(w.txtText->text(), textBefore);
    EXPECT_EQ(w.focusWidget(), w.txtFile);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, BrowsePreset,
    ::testing::Values(BrowseRow{"ChooseOther", "other.wav", "other.wav", false},
                      // The default extension completes a bare name.
                      BrowseRow{"ChooseWithoutExtension", "other", "other.wav", false},
                      // The chosen file must exist; a refused name keeps the field.
                      BrowseRow{"MissingFileRefused", "absent.wav", "current.wav", true},
                      BrowseRow{"Cancel", nullptr, "current.wav", false}),
    RowName());

TEST_F(EditorTest, EscapeInTheDialogCancelsItAndKeepsTheEditor) {
    const QString path = MakeWaveFile();
    frmSondrix &w = Open({path});
    bool closed = false;

    EXPECT_TRUE(WithModal([&] { QTest::mouseClick(w.cmdBrowse, Qt::LeftButton); },
                          [&](QWidget *modal) {
                              QWidget *target = modal->focusWidget() ? modal->focusWidget() : modal;
                              QTest::keyClick(target, Qt::Key_Escape);
                              closed = !modal->isVisible();
                              if (!closed)
                                  modal->close();
                          }));

    EXPECT_TRUE(closed);
    EXPECT_EQ(m_services->ends, 0) << "the window's Escape is not the dialog's";
    EXPECT_EQ(w.txtFile->text(), path);
}

TEST_F(EditorTest, HelpOpensHelpTextInTheTextViewerMaximized) {
    frmSondrix &w = Open();
    QTest::mouseClick(w.cmdHelp, Qt::LeftButton);
    ASSERT_EQ(m_services->started.size(), 1u);
    EXPECT_EQ(m_services->started[0].program, QStringLiteral("Notepad.exe"));
    EXPECT_EQ(m_services->started[0].arguments, QStringList{QStringLiteral("Help.txt")});
    EXPECT_EQ(m_services->started[0].showWindow, platform::SW_SHOWMAXIMIZED);
    EXPECT_TRUE(m_services->messages.empty());
}

}  // namespace
}  // namespace sondrix::test
