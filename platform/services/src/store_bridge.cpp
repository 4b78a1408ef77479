// The bridge from Qt to the tag store: the store takes paths as bytes and texts as UTF-8.
#include <sondrix/store_bridge.h>

#include <sondrix/text_codec.h>

#include <cstdint>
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

// A byte that is not UTF-8 is U+DC00 plus the byte; only bytes 0x80 to 0xFF can be such a byte.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(QStringView text, qsizetype at) {
    const char16_t unit = text[at].unicode();
    // The second half of a surrogate pair is a character's, not an escaped byte.
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF
           && !(at > 0 && text[at - 1].isHighSurrogate());
}

}  // namespace

QByteArray PathBytes(const QString &path) {
    QByteArray bytes;
    qsizetype run = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (!IsEscape(path, at))
            continue;
        bytes += QStringView(path).sliced(run, at - run).toUtf8();
        bytes += static_cast<char>(path[at].unicode() - kEscapeBase);
        run = at + 1;
    }
    bytes += QStringView(path).sliced(run).toUtf8();
    return bytes;
}

QByteArrayList PathBytes(const QStringList &texts) {
    QByteArrayList bytes;
    bytes.reserve(texts.size());
    for (const QString &text : texts)
        bytes.append(PathBytes(text));
    return bytes;
}

QString PathText(const QByteArray &bytes) {
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (codec::IsValidUtf8(view))
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < view.size();) {
        char32_t cp = 0;
        const std::size_t length = codec::DecodeChar(view, pos, &cp);
        if (length == 0) {
            text +=
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(view[pos])));
            ++pos;
        } else {
            text += QChar::fromUcs4(cp);
            pos += length;
        }
    }
    return text;
}

QString ErrorText(const Error &error) {
    return FromStore(error.Message());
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
