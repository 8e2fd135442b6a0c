/*
 * Keeps recent file paths newest first, in memory between load and save, which map them to
 * numbered keys in one settings group; adding removes any equal path first, so it moves to the
 * front.
 */
#include "shell/recent_files.h"

#include <QFileInfo>

namespace korvex::shell {
namespace {

const QString kGroup = QStringLiteral("Recent File List");

QString KeyOf(int i) {
    return QStringLiteral("File%1").arg(i + 1);
}

// Links are not resolved, so a file and a symbolic link to it stay separate entries.
bool SameFile(const QString& a, const QString& b) {
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

void RecentFiles::load(QSettings& settings) {
    m_entries.clear();
    settings.beginGroup(kGroup);
    for (int i = 0; i < kCapacity; ++i) {
        const QString path = settings.value(KeyOf(i)).toString();
        // Gaps close up: with only File1 and File3 set, they become entries 0 and 1.
        if (!path.isEmpty()) {
            m_entries << path;
        }
    }
    settings.endGroup();
}

void RecentFiles::save(QSettings& settings) const {
    settings.beginGroup(kGroup);
    for (int i = 0; i < kCapacity; ++i) {
        if (i < m_entries.size()) {
            settings.setValue(KeyOf(i), m_entries.at(i));
        } else {
            // Without this, keys from a longer saved list would return at the next load.
            settings.remove(KeyOf(i));
        }
    }
    settings.endGroup();
    settings.sync();
}

void RecentFiles::add(const QString& path) {
    remove(path);
    m_entries.prepend(QFileInfo(path).absoluteFilePath());
    while (m_entries.size() > kCapacity) {
        m_entries.removeLast();
    }
}

void RecentFiles::remove(const QString& path) {
    m_entries.removeIf([&](const QString& e) { return SameFile(e, path); });
}

}  // namespace korvex::shell
