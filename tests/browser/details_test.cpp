// The browser's file details, folder following and start-up, over real files and real tags.
#include "browser_fixture.h"

#include <sondrix/tagstore.h>

#include <filesystem>

namespace sondrix::test {
namespace {

// A wave file whose data chunk claims `dataSize` bytes, made that long without writing them.
void MakeSparseWave(const std::filesystem::path &path, std::uint32_t dataSize) {
    WaveShape empty;
    empty.pcm.clear();
    Bytes bytes = MakeWave(empty);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(4, 36 + dataSize);
    put32(40, dataSize);
    WriteFileBytes(path, bytes);
    std::filesystem::resize_file(path, bytes.size() + dataSize);
}

// One file to create, tag and click, with the four texts that Details should then return in the
// same order: name, size, tag text and version.
struct DetailsRow : NamedRow {
    QString file;
    QString tag;           // null: never tagged
    qint64 sparseSize;     // 0: a small wave file
    QStringList expected;  // a size of "" stands for the file's size after tagging
};

class ClickShowsDetails : public BrowserTest, public ::testing::WithParamInterface<DetailsRow> {};

TEST_P(ClickShowsDetails, NameSizeTagAndVersion) {
    const DetailsRow &row = GetParam();
    // The browser opens on an empty folder and the file is made afterwards, so the list has to be
    // read again before the click.
    frmBrowse &w = Open();
    ASSERT_TRUE(Ready());
    const std::filesystem::path file = m_dir.path() / ToPath(row.file);
    if (row.sparseSize > 0)
        MakeSparseWave(file, static_cast<std::uint32_t>(row.sparseSize));
    else
        WriteFileBytes(file, MakeWave());
    // Null and empty differ here: a null tag skips WriteTag altogether, which leaves the file
    // without one.
    if (!row.tag.isNull())
        sondrix::WriteTag(file.string(), row.tag.toStdString());
    QStringList expected = row.expected;
    // The size shown is the file's size after tagging, whatever the tag took.
    if (expected[1].isEmpty())
        expected[1] = QString::number(std::filesystem::file_size(file));
    // Setting the same folder again makes the list pick up the new file. Without it ClickFile
    // could return false for a name not yet listed.
    ASSERT_TRUE(w.filBrowse->setPath(Folder()));
    ASSERT_TRUE(ClickFile(row.file));
    EXPECT_EQ(Details(w), expected);
    EXPECT_TRUE(m_services->messages.empty());
}

// The untagged rows use the default wave's size as it is, since nothing is added to the file.
const QString kSmall = QString::number(MakeWave().size());

// The large rows exceed 2,147,483,647 bytes, the most a signed 32-bit size can hold. The untagged
// one expects 44 header bytes plus 3,000,000,000 data bytes, 3000000044.
INSTANTIATE_TEST_SUITE_P(
    Browser, ClickShowsDetails,
    ::testing::Values(
        DetailsRow{"Untagged", "a.wav", QString(), 0, {"a.wav", kSmall, "", ""}},
        DetailsRow{"Tagged",
                   "a.wav",
                   "Rain on a tin roof",
                   0,
                   {"a.wav", "", "Rain on a tin roof", "1.00"}},
        DetailsRow{"BlanksAndQuotesInTheName",
                   "my \"best\" take.WAV",
                   "take 3",
                   0,
                   {"my \"best\" take.WAV", "", "take 3", "1.00"}},
        DetailsRow{"HiddenFile", ".draft.wav", "draft", 0, {".draft.wav", "", "draft", "1.00"}},
        DetailsRow{"NonAsciiTag", "b.wav", "Grüße, 音", 0, {"b.wav", "", "Grüße, 音", "1.00"}},
        DetailsRow{"NameNotUtf8", Latin1Name(), "Grün", 0, {Latin1Name(), "", "Grün", "1.00"}},
        DetailsRow{
            "Over2GB", "big.wav", QString(), 3'000'000'000, {"big.wav", "3000000044", "", ""}},
        DetailsRow{
            "Over2GBTagged", "big.wav", "long", 3'000'000'000, {"big.wav", "", "long", "1.00"}}),
    RowName());

TEST_F(BrowserTest, VanishedFileIsReportedAndBrowserGoesOn) {
    frmBrowse &w = Open({"gone.wav", "here.wav"});
    ASSERT_TRUE(Ready());
    sondrix::WriteTag(ToPath(PathOf("here.wav")).string(), "still here");
    ASSERT_TRUE(std::filesystem::remove(m_dir / "gone.wav"));

    ASSERT_TRUE(ClickFile("gone.wav"));
    ASSERT_EQ(m_services->messages.size(), 1u);
    const QString message = m_services->messages[0].text;
    EXPECT_EQ(message, "The file " + PathOf("gone.wav") + " cannot be read: no such file.");
    EXPECT_EQ(m_services->messages[0].title, QStringLiteral("Sondrix Browser"));
    EXPECT_EQ(Details(w), (QStringList{"gone.wav", "", "", ""}));

    ASSERT_TRUE(ClickFile("here.wav"));
    EXPECT_EQ(m_services->messages.size(), 1u);
    EXPECT_EQ(w.txtTagText->text(), QStringLiteral("still here"));
}

TEST_F(BrowserTest, EachClickReadsTheTagAgain) {
    frmBrowse &w = Open({"a.wav"});
    ASSERT_TRUE(Ready());
    const std::string path = ToPath(PathOf("a.wav")).string();
    sondrix::WriteTag(path, "first");
    ASSERT_TRUE(ClickFile("a.wav"));
    EXPECT_EQ(w.txtTagText->text(), QStringLiteral("first"));

    // The file is already selected and its tag changes behind the browser's back, so a second
    // click on the same row must read the file again rather than rely on a change of selection.
    sondrix::WriteTag(path, "second");
    ASSERT_TRUE(ClickFile("a.wav"));
    EXPECT_EQ(w.txtTagText->text(), QStringLiteral("second"));
    EXPECT_EQ(w.txtVersion->text(), QStringLiteral("1.00"));
}

TEST_F(BrowserTest, ListFollowsTheTree) {
    frmBrowse &w = Open({"top.wav", "dir:sub", "sub/inner.wav", "sub/notes.txt", "dir:empty"});
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(ClickFile("top.wav"));
    // Kept to show later that changing folders leaves the details boxes alone.
    const QStringList shown = Details(w);

    ASSERT_TRUE(w.extBrowse->setPath(PathOf("sub")));
    EXPECT_EQ(w.filBrowse->path(), PathOf("sub"));
    // The text file in the same folder is left out, so the list holds wave files only.
    EXPECT_EQ(w.filBrowse->names(), QStringList{"inner.wav"});

    // A folder without wave files shows an empty list; the details keep the last file's.
    ASSERT_TRUE(w.extBrowse->setPath(PathOf("empty")));
    EXPECT_EQ(w.filBrowse->names(), QStringList());
    EXPECT_EQ(Details(w), shown);
}

TEST_F(BrowserTest, FailedFolderChangeKeepsTheList) {
    frmBrowse &w = Open({"a.wav", "dir:doomed"});
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(w.extBrowse->setPath(PathOf("doomed")));
    ASSERT_TRUE(std::filesystem::remove(m_dir / "doomed"));
    // The tree goes back to a good folder first, so that the failing change below has a list to
    // keep.
    ASSERT_TRUE(w.extBrowse->setPath(Folder()));
    EXPECT_EQ(w.filBrowse->names(), QStringList{"a.wav"});

    // The tree reports a change to a folder that is no longer there.
    EXPECT_FALSE(w.extBrowse->setPath(PathOf("doomed")));
    EXPECT_EQ(w.filBrowse->path(), Folder());
    EXPECT_EQ(w.filBrowse->names(), QStringList{"a.wav"});
    // The failed change is silent; the false result is its only sign here.
    EXPECT_TRUE(m_services->messages.empty());
}

TEST_F(BrowserTest, UnlistableStartFolderIsReported) {
    const QString missing = PathOf("missing");
    frmBrowse &w = Start({missing});

    ASSERT_EQ(m_services->messages.size(), 1u);
    EXPECT_EQ(m_services->messages[0].text,
              "The folder " + missing + " cannot be listed: no such file.");
    EXPECT_EQ(w.filBrowse->names(), QStringList());
    EXPECT_EQ(modBrowse::NewLine, QStringLiteral("\n\r"));
}

}  // namespace
}  // namespace sondrix::test
