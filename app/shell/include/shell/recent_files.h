// The list of the four documents used last, most recent first, kept in the settings group
// "Recent File List" under the keys File1 to File4.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace korvex::shell {

class RecentFiles {
public:
    static constexpr int kCapacity = 4;

    void load(QSettings& settings);
    void save(QSettings& settings) const;

    // Puts `path` first; an entry for the same file moves up instead of appearing twice.
    void add(const QString& path);
    void remove(const QString& path);

    const QStringList& entries() const { return m_entries; }

private:
    QStringList m_entries;
};

}  // namespace korvex::shell
