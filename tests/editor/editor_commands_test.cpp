// About, Tag Info, Browse and Help on the real window, with real files and the real dialog.
#include "editor_fixture.h"

#include <sondrix/tagstore.h>

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListView>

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
    QStringList types;
    QString presetName;
    QString folder;
    bool refused = false;  // the dialog stayed open after Return
};

// Types `typed` into the dialog's name field and presses Return, or cancels when it is null.
void Answer(QWidget *modal, const QString &typed, DialogSeen *seen) {
    const OpenDialog dialog(modal);
    ASSERT_TRUE(dialog.found()) << "the modal window is not the open-file dialog";
    *seen = {dialog.dialog->windowTitle(),
             {dialog.types->itemText(0), dialog.types->itemText(1)},
             dialog.name->text(),
             dialog.folder->text()};
    if (typed.isNull()) {
        QTest::mouseClick(dialog.cancel, Qt::LeftButton);
        return;
    }
    dialog.name->clear();
    dialog.typeInto(dialog.name, typed);
    QTest::keyClick(dialog.name, Qt::Key_Return);
    if (dialog.dialog->isVisible()) {
        seen->refused = true;
        dialog.dialog->reject();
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
    EXPECT_EQ(seen.types,
              (QStringList{QStringLiteral("Wave Files (*.wav)"), QStringLiteral("All Files (*)")}));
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
    // A refused name is told, over the dialog, in the window's one message style.
    EXPECT_EQ(m_services->messages.size(), row.refused ? 1u : 0u);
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

// A folder and a file named in Latin-1, beside their UTF-8 twins that read the same: the dialog
// reaches the Latin-1 ones by keys, and Tag writes into that very file.
TEST_F(EditorTest, BrowseToANameThatIsNotUtf8ThenTagTagsThatFile) {
    const std::string latin1Folder = "Ordner-\xE4\xF6";
    const std::string latin1File =
        "Gl\xFC"
        "ck.wav";
    for (const std::string &folder : {latin1Folder, std::string("Ordner-\xC3\xA4\xC3\xB6")}) {
        std::filesystem::create_directory(m_dir / folder);
        WriteFileBytes(m_dir / folder / latin1File, MakeWave());
        WriteFileBytes(m_dir / folder / "Gl\xC3\xBC"
                                        "ck.wav",
                       MakeWave());
    }
    const QString start = MakeWaveFile("start.wav");
    frmSondrix &w = Open({start});

    // Home, then Down to the row that shows `name`, then Enter.
    const auto openRow = [](const OpenDialog &dialog, const std::string &name) {
        const qsizetype row = dialog.rows().indexOf(ToQString(name));
        ASSERT_GE(row, 0) << name;
        QTest::keyClick(dialog.list, Qt::Key_Home);
        for (qsizetype down = 0; down < row; ++down)
            QTest::keyClick(dialog.list, Qt::Key_Down);
        QTest::keyClick(dialog.list, Qt::Key_Return);
    };
    EXPECT_TRUE(WithModal([&] { QTest::mouseClick(w.cmdBrowse, Qt::LeftButton); },
                          [&](QWidget *modal) {
                              const OpenDialog dialog(modal);
                              ASSERT_TRUE(dialog.found());
                              dialog.typeInto(dialog.list, QString());
                              openRow(dialog, latin1Folder);
                              openRow(dialog, latin1File);
                              if (dialog.dialog->isVisible())
                                  dialog.dialog->reject();
                          }));

    const std::filesystem::path chosen = m_dir / latin1Folder / latin1File;
    EXPECT_EQ(platform::PathBytes(w.txtFile->text()), ToQByteArray(chosen));
    w.txtText->setText(QStringLiteral("Lark"));
    QTest::mouseClick(w.cmdTag, Qt::LeftButton);
    EXPECT_EQ(ReadTag(chosen.native(), "").text, "Lark");
    for (const std::filesystem::path &other : {m_dir / latin1Folder
                                                   / "Gl\xC3\xBC"
                                                     "ck.wav",
                                               m_dir / "Ordner-\xC3\xA4\xC3\xB6" / latin1File}) {
        EXPECT_EQ(ReadTag(other.native(), "none").text, "none") << other;
    }
    EXPECT_EQ(m_services->beeps, 0) << "the write succeeded";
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
