// The open-file dialog.
#include <sondrix/window.h>

#include <QFileDialog>
#include <QFileInfo>

namespace sondrix::platform {
namespace {

// "Desc|pattern|Desc|pattern" to Qt's "Desc (patterns)" list. Patterns are separated by ";"
// there and by blanks here, and "*.*" means every file, also one without a dot.
QStringList NameFilters(const QString &filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        filters.append(QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(u' ')));
    }
    return filters;
}

constexpr int kFileMustExist = 0x1000;

}  // namespace

CommonDialog::CommonDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

void CommonDialog::ShowOpen() {
    QFileDialog dialog(m_owner, DialogTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((Flags & kFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = NameFilters(Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty()) {
        const QFileInfo preset(FileName);
        if (preset.absoluteDir().exists())
            dialog.setDirectory(preset.absolutePath());
        dialog.selectFile(preset.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        FileName = chosen.front();
}

}  // namespace sondrix::platform
