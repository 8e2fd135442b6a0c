/*
 * Accepts a message as a path only if it decodes as UTF-8 without error, holds no NUL, and is
 * absolute or empty.
 */
#include "shell/single_instance.h"

#include <QDir>
#include <QStringDecoder>

namespace korvex::shell::channel {

std::optional<QString> RequestedPath(const std::string& message) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding runs on conversion to QString, so hasError() must come after.
    QString path = decoder.decode(QByteArrayView(message.data(), qsizetype(message.size())));
    if (decoder.hasError() || path.contains(QChar(0)) ||
        (!path.isEmpty() && !QDir::isAbsolutePath(path))) {
        return std::nullopt;
    }
    return path;
}

}  // namespace korvex::shell::channel
