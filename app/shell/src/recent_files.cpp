#include "shell/recent_files.h"

#include <QFileInfo>

namespace korvex::shell {
namespace {

const QString kGroup = QStringLiteral("Recent File List");

QString KeyOf(int i) {
    return QStringLiteral("File%1").arg(i + 1);
}

bool SameFile(const QString& a, const QString& b) {
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

void RecentFiles::load(QSettings& settings) {
    entries_.clear();
    settings.beginGroup(kGroup);
    for (int i = 0; i < kCapacity; ++i) {
        const QString path = settings.value(KeyOf(i)).toString();
        if (!path.isEmpty()) {
            entries_ << path;
        }
    }
    settings.endGroup();
}

void RecentFiles::save(QSettings& settings) const {
    settings.beginGroup(kGroup);
    for (int i = 0; i < kCapacity; ++i) {
        if (i < entries_.size()) {
            settings.setValue(KeyOf(i), entries_.at(i));
        } else {
            settings.remove(KeyOf(i));
        }
    }
    settings.endGroup();
    settings.sync();
}

void RecentFiles::add(const QString& path) {
    remove(path);
    entries_.prepend(QFileInfo(path).absoluteFilePath());
    while (entries_.size() > kCapacity) {
        entries_.removeLast();
    }
}

void RecentFiles::remove(const QString& path) {
    entries_.removeIf([&](const QString& e) { return SameFile(e, path); });
}

}  // namespace korvex::shell
