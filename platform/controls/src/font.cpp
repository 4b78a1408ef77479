// The programs' font: Tahoma, or the closest free face installed.
#include <sondrix/font.h>

#include <QFontDatabase>
#include <QStringList>

namespace sondrix::platform {

QFont ChooseProgramFont(const QString &tahomaFile) {
    QString family = QStringLiteral("Tahoma");
    // The installed families only: hasFamily() would also take a name that fontconfig's rules
    // turn into another family, and it runs the name through those rules, which costs the
    // start a good part of a millisecond.
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        const int id = QFontDatabase::addApplicationFont(tahomaFile);
        const QStringList loaded =
            id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        family = loaded.isEmpty() ? QString::fromLatin1(kFallbackFamily) : loaded.front();
    }
    QFont font(family);
    font.setPointSizeF(8.25);
    return font;
}

QFont ProgramFont() {
    static const QFont font = ChooseProgramFont(QString::fromLatin1(kTahomaFile));
    return font;
}

}  // namespace sondrix::platform
