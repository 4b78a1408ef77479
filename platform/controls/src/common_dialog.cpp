// The open-file dialog: folders and files listed by their bytes, so that every name can be gone
// into or chosen, also one that is not UTF-8, and the chosen path handed back byte for byte.
#include <sondrix/window.h>

#include "folder_names.h"

#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace sondrix::platform {
namespace {

constexpr int kFileMustExist = 0x1000;

constexpr int kNameRole = Qt::UserRole + 1;    // the entry's name, the file system's bytes
constexpr int kFolderRole = Qt::UserRole + 2;  // whether the entry is a folder

// One entry of the type box: its caption, and its patterns as NamePattern takes them.
struct FileType {
    QString caption;
    QString patterns;
};

// "Desc|pattern|Desc|pattern" to the entries of the type box. Patterns are separated by ";",
// and "*.*" means every file, also one without a dot.
std::vector<FileType> FileTypes(const QString &filter) {
    const QStringList parts = filter.split(u'|');
    std::vector<FileType> types;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        types.push_back({QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(u' ')),
                         patterns.join(u';')});
    }
    return types;
}

enum class Kind { kMissing, kFolder, kOther };

// What `path` names, links followed; `reason` (when given) says why it is missing.
Kind KindOf(const QByteArray &path, QString *reason = nullptr) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (reason != nullptr)
            *reason = ErrorText(ErrorFromErrno(errno, {}));
        return Kind::kMissing;
    }
    return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kOther;
}

// The current folder's bytes: QDir::currentPath() would turn a name that is not UTF-8 into
// U+FFFD.
QByteArray CurrentFolder() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? QByteArrayLiteral("/") : QByteArray::fromStdString(current.native());
}

// `path` taken from `folder` when relative, without "." and ".." steps and doubled "/".
QByteArray AbsolutePath(const QByteArray &folder, const QByteArray &path) {
    const QByteArray absolute = path.startsWith('/') ? path : ChildPath(folder, path);
    // PathText keeps every byte, and cleanPath only looks at "/" and ".".
    return PathBytes(QDir::cleanPath(PathText(absolute)));
}

QByteArray ParentOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray NameOf(const QByteArray &path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QStandardItem *MakeItem(const QByteArray &name, bool folder) {
    auto *item = new QStandardItem(folder ? FolderIcon() : FileIcon(), PathText(name));
    item->setData(name, kNameRole);
    item->setData(folder, kFolderRole);
    item->setEditable(false);
    return item;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &caption, QWidget *buddy) {
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setBuddy(buddy);
    return label;
}

// What the dialog is asked to show, from the common dialog's properties.
struct OpenSettings {
    QString title;
    std::vector<FileType> types;
    QString defaultExt;
    bool mustExist = false;
    QByteArray preset;
};

// The dialog: a folder field with an up button, the folder's sub folders and the files of the
// chosen type, a file name field, the type box, Open and Cancel. Enter goes into a folder or
// takes a file, Backspace in the list and Alt+Up go up a folder, Escape cancels.
class OpenFileDialog : public QDialog {
public:
    OpenFileDialog(QWidget *owner, OpenSettings settings);

    // The path chosen with Open: the file system's bytes, absolute.
    QByteArray chosen() const { return m_chosen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lists `folder` in the list and the folder field; false, changing nothing, when it cannot
    // be read, with `reason` set.
    bool list(const QByteArray &folder, QString *reason);
    // list() that tells the user why a folder cannot be listed.
    bool enter(const QByteArray &folder);
    void reportUnlisted(const QByteArray &folder, const QString &reason);
    void tellUnlisted() { reportUnlisted(m_folder, m_unlistedReason); }
    void goUp();
    // A folder's row goes into it, a file's row takes the file.
    void openRow(const QModelIndex &index);
    // The name field: a folder goes into it, else the file is taken.
    void openTyped();
    // Takes `path` as the dialog's answer, unless the file must exist and does not.
    void take(const QByteArray &path);
    void rowChanged(const QModelIndex &current);

    QLineEdit *txtFolder;
    QToolButton *cmdUp;
    QListView *filFiles;
    QLineEdit *txtName;
    QComboBox *cboType;
    QPushButton *cmdOpen;
    QStandardItemModel *m_model;
    OpenSettings m_settings;
    QByteArray m_folder;
    // The folder the dialog opened in: a dot-folder on the way down to it is listed.
    QByteArray m_keptHidden;
    QByteArray m_chosen;
    // Tells, once the dialog shows, why the folder it opened in cannot be listed.
    QTimer m_tellUnlisted;
    QString m_unlistedReason;
};

OpenFileDialog::OpenFileDialog(QWidget *owner, OpenSettings settings)
    : QDialog(owner), m_model(new QStandardItemModel(this)), m_settings(std::move(settings)) {
    setWindowTitle(m_settings.title);
    setObjectName(QStringLiteral("dlgOpen"));

    txtFolder = new QLineEdit(this);
    txtFolder->setObjectName(QStringLiteral("txtFolder"));
    txtFolder->setAccessibleName(QStringLiteral("Folder"));
    cmdUp = new QToolButton(this);
    cmdUp->setObjectName(QStringLiteral("cmdUp"));
    cmdUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    cmdUp->setAccessibleName(QStringLiteral("Up one folder"));
    cmdUp->setToolTip(QStringLiteral("Up one folder (Alt+Up)"));
    filFiles = new QListView(this);
    filFiles->setObjectName(QStringLiteral("filFiles"));
    filFiles->setAccessibleName(QStringLiteral("Folders and files"));
    filFiles->setModel(m_model);
    filFiles->setUniformItemSizes(true);
    filFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    filFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    txtName->setAccessibleName(QStringLiteral("File name"));
    cboType = new QComboBox(this);
    cboType->setObjectName(QStringLiteral("cboType"));
    cboType->setAccessibleName(QStringLiteral("Files of type"));
    for (const FileType &type : m_settings.types)
        cboType->addItem(type.caption, type.patterns);
    auto *buttons = new QDialogButtonBox(this);
    cmdOpen = buttons->addButton(QStringLiteral("&Open"), QDialogButtonBox::AcceptRole);
    cmdOpen->setObjectName(QStringLiteral("cmdOpen"));
    cmdOpen->setDefault(true);
    QPushButton *cmdCancel = buttons->addButton(QDialogButtonBox::Cancel);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(MakeLabel(this, "lblFolder", QStringLiteral("Look &in:"), txtFolder), 0, 0);
    grid->addWidget(txtFolder, 0, 1);
    grid->addWidget(cmdUp, 0, 2);
    grid->addWidget(filFiles, 1, 0, 1, 3);
    grid->addWidget(MakeLabel(this, "lblName", QStringLiteral("File &name:"), txtName), 2, 0);
    grid->addWidget(txtName, 2, 1, 1, 2);
    grid->addWidget(MakeLabel(this, "lblType", QStringLiteral("Files of &type:"), cboType), 3, 0);
    grid->addWidget(cboType, 3, 1, 1, 2);
    grid->addWidget(buttons, 4, 0, 1, 3);
    resize(fontMetrics().averageCharWidth() * 80, fontMetrics().height() * 26);

    // The list and the folder field take Enter themselves: a list view passes it on to the
    // dialog, which would press Open as well.
    filFiles->installEventFilter(this);
    txtFolder->installEventFilter(this);
    connect(cmdUp, &QToolButton::clicked, this, &OpenFileDialog::goUp);
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this), &QShortcut::activated, this,
            &OpenFileDialog::goUp);
    connect(filFiles, &QAbstractItemView::activated, this, &OpenFileDialog::openRow);
    connect(filFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OpenFileDialog::rowChanged);
    connect(cmdOpen, &QPushButton::clicked, this, &OpenFileDialog::openTyped);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cboType, &QComboBox::currentIndexChanged, this, [this] { enter(m_folder); });

    // A preset that names no folder starts in the current one, as a relative preset does.
    QByteArray folder = CurrentFolder();
    if (!m_settings.preset.isEmpty()) {
        const QByteArray preset = AbsolutePath(folder, m_settings.preset);
        if (!m_settings.preset.endsWith('/'))
            txtName->setText(PathText(NameOf(preset)));
        const QByteArray presetFolder = m_settings.preset.endsWith('/') ? preset : ParentOf(preset);
        if (KindOf(presetFolder) == Kind::kFolder)
            folder = presetFolder;
    }
    m_keptHidden = folder;
    QString reason;
    if (!list(folder, &reason)) {
        // Shown with the dialog: the user still types a name or goes to another folder.
        m_folder = folder;
        txtFolder->setText(PathText(folder));
        m_unlistedReason = reason;
        m_tellUnlisted.setSingleShot(true);
        connect(&m_tellUnlisted, &QTimer::timeout, this, &OpenFileDialog::tellUnlisted);
        m_tellUnlisted.start(0);
    }
    txtName->setFocus();
}

bool OpenFileDialog::list(const QByteArray &folder, QString *reason) {
    // Without a filter every file is listed.
    const NamePattern files(cboType->count() > 0 ? cboType->currentData().toString()
                                                 : QStringLiteral("*"));
    const std::optional<FolderNames> names = ListNames(folder, &files, true, reason);
    if (!names)
        return false;
    m_folder = folder;
    m_model->clear();
    for (const QByteArray &name : names->folders) {
        if (ShowsFolder(folder, name, m_keptHidden))
            m_model->appendRow(MakeItem(name, true));
    }
    for (const QByteArray &name : names->files)
        m_model->appendRow(MakeItem(name, false));
    txtFolder->setText(PathText(folder));
    cmdUp->setEnabled(folder != "/");
    return true;
}

bool OpenFileDialog::enter(const QByteArray &folder) {
    QString reason;
    if (list(folder, &reason))
        return true;
    reportUnlisted(folder, reason);
    return false;
}

void OpenFileDialog::reportUnlisted(const QByteArray &folder, const QString &reason) {
    ShowMessage(
        CannotBe(QStringLiteral("The folder"), PathText(folder), QStringLiteral("listed"), reason));
}

void OpenFileDialog::goUp() {
    const QByteArray from = m_folder;
    if (from == "/" || !enter(ParentOf(from)))
        return;
    // The folder come from is the current row, so that going back down is one Enter.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->item(row)->data(kNameRole).toByteArray() == NameOf(from)) {
            filFiles->setCurrentIndex(m_model->index(row, 0));
            break;
        }
    }
}

void OpenFileDialog::openRow(const QModelIndex &index) {
    if (!index.isValid())
        return;
    const QByteArray path = ChildPath(m_folder, index.data(kNameRole).toByteArray());
    if (index.data(kFolderRole).toBool())
        enter(path);
    else
        take(path);
}

void OpenFileDialog::openTyped() {
    if (txtName->text().isEmpty()) {
        openRow(filFiles->currentIndex());
        return;
    }
    QByteArray path = AbsolutePath(m_folder, PathBytes(txtName->text()));
    if (KindOf(path) == Kind::kFolder) {
        if (enter(path))
            txtName->clear();
        return;
    }
    // A bare name gets the default extension, unless only the bare name is a file.
    const QByteArray extension = PathBytes(m_settings.defaultExt);
    if (!extension.isEmpty() && !NameOf(path).contains('.')) {
        const QByteArray withExtension = path + '.' + extension;
        if (KindOf(path) == Kind::kMissing || KindOf(withExtension) != Kind::kMissing)
            path = withExtension;
    }
    take(path);
}

void OpenFileDialog::take(const QByteArray &path) {
    QString reason;
    if (m_settings.mustExist && KindOf(path, &reason) == Kind::kMissing) {
        ShowMessage(
            CannotBe(QStringLiteral("The file"), PathText(path), QStringLiteral("opened"), reason));
        return;
    }
    m_chosen = path;
    accept();
}

void OpenFileDialog::rowChanged(const QModelIndex &current) {
    if (current.isValid() && !current.data(kFolderRole).toBool())
        txtName->setText(current.data().toString());
}

bool OpenFileDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<const QKeyEvent *>(event);
    const bool enterKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == filFiles && enterKey) {
        openRow(filFiles->currentIndex());
        return true;
    }
    if (watched == filFiles && key->key() == Qt::Key_Backspace) {
        goUp();
        return true;
    }
    if (watched == txtFolder && enterKey) {
        const QByteArray folder = AbsolutePath(m_folder, PathBytes(txtFolder->text()));
        if (!enter(folder))
            txtFolder->setText(PathText(m_folder));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace

CommonDialog::CommonDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

void CommonDialog::ShowOpen() {
    OpenFileDialog dialog(m_owner, {DialogTitle, FileTypes(Filter), DefaultExt,
                                    (Flags & kFileMustExist) != 0, FileName});
    if (dialog.exec() == QDialog::Accepted)
        FileName = dialog.chosen();
}

}  // namespace sondrix::platform
