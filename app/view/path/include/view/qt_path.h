// Paths between Qt's strings and the file layers. Wide on Windows, so that no character is lost
// to the ANSI code page (a record folder in Japanese on a Western system); elsewhere the bytes
// the file system names files with.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <filesystem>

namespace korvex::view {

inline std::filesystem::path ToPath(const QString& s) {
#ifdef _WIN32
    return std::filesystem::path(s.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(s).toStdString());
#endif
}

inline QString FromPath(const std::filesystem::path& p) {
#ifdef _WIN32
    return QString::fromStdWString(p.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
#endif
}

}  // namespace korvex::view
