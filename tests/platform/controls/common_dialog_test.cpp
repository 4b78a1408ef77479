// The open-file dialog on real widgets and real folders: every name listed and reached by its
// bytes, the types, typed names, Cancel, and folders that cannot be listed.
#include "qt_support.h"
#include "services_recorder.h"
#include "wave_fixture.h"

#include <sondrix/store_bridge.h>
#include <sondrix/window.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

namespace sondrix::platform {
namespace {

namespace fs = std::filesystem;
using test::ToQByteArray;
using test::ToQString;

// A folder and a file named in Latin-1, as copied from an old disk: their bytes are not UTF-8.
const std::string kLatin1Folder = "Ordner-\xE4\xF6";
const std::string kLatin1File =
    "Gl\xFC"
    "ck.wav";

// Opens the dialog of `dialog`, hands its parts to `drive`, and returns when it has closed.
void ShowOpenDriven(CommonDialog &dialog,
                    const std::function<void(const test::OpenDialog &)> &drive) {
    const bool opened = test::WithModal([&] { dialog.ShowOpen(); },
                                        [&](QWidget *modal) {
                                            const test::OpenDialog parts(modal);
                                            EXPECT_TRUE(parts.found());
                                            if (parts.found())
                                                drive(parts);
                                            // Whatever the row did, the dialog must not stay open.
                                            if (modal->isVisible())
                                                modal->close();
                                        });
    EXPECT_TRUE(opened);
}

constexpr const char *kFilter = "Wave Files|*.wav|All Files|*.*";

CommonDialog *EditorDialog(QWidget *owner) {
    auto *dialog = new CommonDialog(owner);
    dialog->DefaultExt = QStringLiteral("wav");
    dialog->DialogTitle = QStringLiteral("Sondrix 1.00");
    dialog->Filter = QString::fromLatin1(kFilter);
    dialog->Flags = 4100;
    return dialog;
}

struct CancelRow : test::NamedRow {
    void (*cancel)(const test::OpenDialog &);
};

class DialogCancel : public testing::TestWithParam<CancelRow> {};

TEST_P(DialogCancel, ShowsTheDesignSettingsAndKeepsThePreset) {
    QWidget owner;
    CommonDialog *dialog = EditorDialog(&owner);
    dialog->FileName = QByteArrayLiteral("/no/such/folder/preset.wav");
    bool closed = false;
    ShowOpenDriven(*dialog, [&](const test::OpenDialog &shown) {
        EXPECT_EQ(shown.dialog->windowTitle(), QStringLiteral("Sondrix 1.00"));
        ASSERT_EQ(shown.types->count(), 2);
        EXPECT_EQ(shown.types->itemText(0), QStringLiteral("Wave Files (*.wav)"));
        EXPECT_EQ(shown.types->itemText(1), QStringLiteral("All Files (*)"));
        // A preset in no folder starts in the current one, with its name offered.
        EXPECT_EQ(shown.folder->text(), ToQString(fs::current_path()));
        EXPECT_EQ(shown.name->text(), QStringLiteral("preset.wav"));
        EXPECT_EQ(shown.list->accessibleName(), QStringLiteral("Folders and files"));
        GetParam().cancel(shown);
        closed = !shown.dialog->isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(dialog->FileName, QByteArrayLiteral("/no/such/folder/preset.wav"));
}

INSTANTIATE_TEST_SUITE_P(CommonDialog, DialogCancel,
                         testing::Values(CancelRow{"CancelButton",
                                                   [](const test::OpenDialog &shown) {
                                                       QTest::mouseClick(shown.cancel,
                                                                         Qt::LeftButton);
                                                   }},
                                         CancelRow{"EscapeInTheList",
                                                   [](const test::OpenDialog &shown) {
                                                       shown.typeInto(shown.list, QString());
                                                       QTest::keyClick(shown.list, Qt::Key_Escape);
                                                   }},
                                         CancelRow{"EscapeInTheNameField",
                                                   [](const test::OpenDialog &shown) {
                                                       shown.typeInto(shown.name,
                                                                      QStringLiteral("other.wav"));
                                                       QTest::keyClick(shown.name, Qt::Key_Escape);
                                                   }}),
                         test::RowName());

TEST(CommonDialog, NamesThatAreNotUtf8AreListedGoneIntoAndChosenByKeys) {
    test::TempDir dir;
    fs::create_directory(dir / kLatin1Folder);
    test::WriteFileBytes(dir / kLatin1Folder / kLatin1File, test::MakeWave());
    test::WriteFileBytes(dir / kLatin1Folder / "notes.txt", test::Bytes{0x6E, 0x6F});
    test::WriteFileBytes(dir / "b.wav", test::MakeWave());
    QWidget owner;
    CommonDialog *dialog = EditorDialog(&owner);
    dialog->FileName = ToQByteArray(dir / "b.wav");
    const QString folderText = PathText(QByteArray::fromStdString(kLatin1Folder));
    ShowOpenDriven(*dialog, [&](const test::OpenDialog &shown) {
        // Folders first, each name shown as the browser's file list shows it.
        EXPECT_EQ(shown.rows(), (QStringList{folderText, QStringLiteral("b.wav")}));
        shown.typeInto(shown.list, QStringLiteral("Ordner"));
        QTest::keyClick(shown.list, Qt::Key_Return);
        EXPECT_EQ(shown.folder->text(), ToQString(dir / kLatin1Folder));
        EXPECT_EQ(shown.rows(), QStringList{PathText(QByteArray::fromStdString(kLatin1File))});

        // Backspace goes up, back onto the folder come from; Alt+Up goes up from anywhere.
        QTest::keyClick(shown.list, Qt::Key_Backspace);
        EXPECT_EQ(shown.folder->text(), ToQString(dir.path()));
        EXPECT_EQ(shown.list->currentIndex().data().toString(), folderText);
        QTest::keyClick(shown.list, Qt::Key_Return);
        QTest::keyClick(shown.list, Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(shown.folder->text(), ToQString(dir.path()));
        QTest::keyClick(shown.list, Qt::Key_Return);
        ASSERT_EQ(shown.folder->text(), ToQString(dir / kLatin1Folder));

        QTest::keyClick(shown.list, Qt::Key_Home);
        EXPECT_EQ(shown.name->text(), PathText(QByteArray::fromStdString(kLatin1File)));
        QTest::keyClick(shown.list, Qt::Key_Return);
    });
    EXPECT_EQ(dialog->FileName, ToQByteArray(dir / kLatin1Folder / kLatin1File));
}

struct TypeRow : test::NamedRow {
    const char *filter;
    int type;
    QStringList rows;
};

class DialogTypes : public testing::TestWithParam<TypeRow> {};

TEST_P(DialogTypes, ListFoldersAndTheFilesOfTheChosenType) {
    test::TempDir dir;
    test::MakeEntries(
        dir.path(), {QStringLiteral("dir:sub"), QStringLiteral("dir:.hidden"),
                     QStringLiteral("b.wav"), QStringLiteral("A.WAV"), QStringLiteral("notes.txt"),
                     QStringLiteral("README"), QStringLiteral("fifo:pipe.wav")});
    QWidget owner;
    CommonDialog *dialog = EditorDialog(&owner);
    dialog->Filter = QString::fromUtf8(GetParam().filter);
    dialog->FileName = ToQByteArray(dir / "b.wav");
    ShowOpenDriven(*dialog, [&](const test::OpenDialog &shown) {
        shown.types->setCurrentIndex(GetParam().type);
        EXPECT_EQ(shown.rows(), GetParam().rows);
        shown.dialog->reject();
    });
}

INSTANTIATE_TEST_SUITE_P(
    CommonDialog, DialogTypes,
    // A dot-folder is left out, as the browser's tree leaves it; a fifo is no file to open.
    testing::Values(
        TypeRow{"WaveFiles", kFilter, 0, {"sub", "A.WAV", "b.wav"}},
        // "*.*" is every file, also one without a dot.
        TypeRow{"AllFiles", kFilter, 1, {"sub", "A.WAV", "b.wav", "notes.txt", "README"}},
        TypeRow{"NoFilterListsEveryFile", "", -1, {"sub", "A.WAV", "b.wav", "notes.txt", "README"}},
        TypeRow{"PatternsOfOneType", "Some|*.txt;readme", 0, {"sub", "notes.txt", "README"}}),
    test::RowName());

struct TypedRow : test::NamedRow {
    const char *typed;    // into the name field, then Enter; nullptr: Enter on the preset
    const char *chosen;   // relative to the test folder; nullptr: the dialog stays open
    const char *folder;   // where the dialog stands then, relative to the test folder
    const char *message;  // the message shown, from the test folder on; "" for none
};

class DialogTyped : public testing::TestWithParam<TypedRow> {};

TEST_P(DialogTyped, TypedNamesAreTakenFromTheFolderShown) {
    const TypedRow &row = GetParam();
    test::TempDir dir;
    test::MakeEntries(dir.path(), {QStringLiteral("a b.wav"), QStringLiteral("song.wav"),
                                   QStringLiteral("README"), QStringLiteral("dir:sub"),
                                   QStringLiteral("sub/deep.wav")});
    test::ServicesRecorder services;
    QWidget owner;
    CommonDialog *dialog = EditorDialog(&owner);
    dialog->FileName = ToQByteArray(dir / "a b.wav");
    QString folder;
    bool open = false;
    ShowOpenDriven(*dialog, [&](const test::OpenDialog &shown) {
        if (row.typed != nullptr) {
            shown.name->clear();
            shown.typeInto(shown.name, QString::fromUtf8(row.typed));
        } else {
            shown.typeInto(shown.name, QString());
        }
        QTest::keyClick(shown.name, Qt::Key_Return);
        open = shown.dialog->isVisible();
        folder = shown.folder->text();
    });
    const QString base = ToQString(dir.path());
    if (row.chosen == nullptr) {
        EXPECT_TRUE(open);
        EXPECT_EQ(dialog->FileName, ToQByteArray(dir / "a b.wav"));
        EXPECT_EQ(folder, *row.folder == '\0' ? base : ToQString(dir / row.folder));
    } else {
        EXPECT_FALSE(open);
        EXPECT_EQ(dialog->FileName, ToQByteArray(dir / row.chosen));
    }
    if (*row.message == '\0') {
        EXPECT_EQ(services.messageTexts(), QStringList());
    } else {
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text,
                  QStringLiteral("The file ") + base + QString::fromUtf8(row.message))
            << services.messages[0].text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommonDialog, DialogTyped,
    testing::Values(TypedRow{"PresetFileWithItsFullPath", nullptr, "a b.wav", "", ""},
                    TypedRow{"NameInTheFolder", "song.wav", "song.wav", "", ""},
                    // The default extension completes a bare name...
                    TypedRow{"BareNameGetsTheDefaultExtension", "song", "song.wav", "", ""},
                    // ...unless only the bare name is a file.
                    TypedRow{"BareFileKeptAsItIs", "README", "README", "", ""},
                    TypedRow{"RelativeSteps", "sub/../sub/deep.wav", "sub/deep.wav", "", ""},
                    TypedRow{"FolderIsGoneInto", "sub", nullptr, "sub", ""},
                    TypedRow{"MissingFileRefused", "missing.wav", nullptr, "",
                             "/missing.wav cannot be opened: no such file."},
                    TypedRow{"MissingFolderRefused", "gone/x.wav", nullptr, "",
                             "/gone/x.wav cannot be opened: no such file."}),
    test::RowName());

struct UnlistedRow : test::NamedRow {
    // Makes the folder `path`, listed already, one that cannot be listed; false: not here.
    bool (*spoil)(const fs::path &path);
};

class DialogUnlisted : public testing::TestWithParam<UnlistedRow> {};

TEST_P(DialogUnlisted, FolderThatCannotBeListedIsToldAndTheDialogStays) {
    test::TempDir dir;
    test::MakeEntries(dir.path(), {QStringLiteral("dir:locked"), QStringLiteral("b.wav")});
    test::ServicesRecorder services;
    QWidget owner;
    CommonDialog *dialog = EditorDialog(&owner);
    dialog->FileName = ToQByteArray(dir / "b.wav");
    bool spoiled = false;
    bool open = false;
    QString folder;
    QStringList rows;
    ShowOpenDriven(*dialog, [&](const test::OpenDialog &shown) {
        spoiled = GetParam().spoil(dir / "locked");
        if (!spoiled)
            return;
        shown.typeInto(shown.list, QStringLiteral("locked"));
        QTest::keyClick(shown.list, Qt::Key_Return);
        open = shown.dialog->isVisible();
        folder = shown.folder->text();
        rows = shown.rows();
    });
    std::error_code ignored;
    fs::permissions(dir / "locked", fs::perms::owner_all, ignored);
    if (!spoiled)
        GTEST_SKIP() << "the folder cannot be made unreadable here (root reads every folder)";
    EXPECT_TRUE(open);
    EXPECT_EQ(folder, ToQString(dir.path()));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("locked"), QStringLiteral("b.wav")}));
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_TRUE(services.messages[0].text.startsWith(QStringLiteral("The folder ")
                                                     + ToQString(dir / "locked")
                                                     + QStringLiteral(" cannot be listed: ")))
        << services.messages[0].text.toStdString();
    EXPECT_EQ(dialog->FileName, ToQByteArray(dir / "b.wav"));
}

INSTANTIATE_TEST_SUITE_P(CommonDialog, DialogUnlisted,
                         testing::Values(
                             // Removed by another program after it was listed.
                             UnlistedRow{"Removed",
                                         [](const fs::path &path) { return fs::remove(path); }},
                             UnlistedRow{"NoPermission",
                                         [](const fs::path &path) {
                                             fs::permissions(path, fs::perms::none);
                                             return geteuid() != 0;
                                         }}),
                         test::RowName());

TEST(CommonDialog, FirstFolderThatCannotBeListedIsToldOnceShownAndANameCanStillBeTyped) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; controls.CommonDialogWithoutRoot runs it";
    test::TempDir dir;
    test::MakeEntries(dir.path(), {QStringLiteral("dir:locked"), QStringLiteral("b.wav")});
    fs::permissions(dir / "locked", fs::perms::none);
    test::ServicesRecorder services;
    QWidget owner;
    CommonDialog *dialog = EditorDialog(&owner);
    dialog->FileName = ToQByteArray(dir / "locked" / "a.wav");
    QStringList messagesOnShow;
    ShowOpenDriven(*dialog, [&](const test::OpenDialog &shown) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !services.messages.empty(); }, 2000));
        messagesOnShow = services.messageTexts();
        EXPECT_EQ(shown.folder->text(), ToQString(dir / "locked"));
        EXPECT_EQ(shown.rows(), QStringList());
        shown.name->clear();
        shown.typeInto(shown.name, QStringLiteral("../b.wav"));
        QTest::keyClick(shown.name, Qt::Key_Return);
    });
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(messagesOnShow,
              QStringList{QStringLiteral("The folder ") + ToQString(dir / "locked")
                          + QStringLiteral(" cannot be listed: permission denied.")});
    EXPECT_EQ(dialog->FileName, ToQByteArray(dir / "b.wav"));
}

}  // namespace
}  // namespace sondrix::platform
