// The bridge from Qt to the tag store: the store takes paths as bytes and texts as UTF-8.
#include <sondrix/store_bridge.h>

#include <QFile>

#include <string>
#include <string_view>

namespace sondrix::platform {
namespace {

std::string Bytes(const QByteArray &bytes) {
    return bytes.toStdString();
}

QString FromStore(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QByteArray PathBytes(const QString &path) {
    return QFile::encodeName(path);
}

QString PathText(const QByteArray &bytes) {
    return QFile::decodeName(bytes);
}

TagTexts ReadTag(const QByteArray &path, const QString &defaultValue) {
    const QByteArray fallback = defaultValue.toUtf8();
    const Tag tag = sondrix::ReadTag(
        Bytes(path),
        std::string_view(fallback.constData(), static_cast<std::size_t>(fallback.size())));
    return {FromStore(tag.text), FromStore(tag.version)};
}

void WriteTag(const QByteArray &path, const QString &text) {
    const QByteArray value = text.toUtf8();
    sondrix::WriteTag(Bytes(path),
                      std::string_view(value.constData(), static_cast<std::size_t>(value.size())));
}

}  // namespace sondrix::platform
