// What the engine's snapshots tell the status bar about the acquisition itself: whether the
// current head saturates, whether its references were taken at the exposure it now runs with,
// and each white or dark registered. It reads the snapshots the window receives anyway, on the
// window's thread.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "session/snapshot.h"

namespace korvex::view {

class EngineBridge;
class StatusBar;

class AcquisitionNews : public QObject {
    Q_OBJECT

public:
    // Follows `engine`'s snapshots into `bar`; both must outlive it.
    AcquisitionNews(EngineBridge& engine, StatusBar& bar, QObject* parent = nullptr);
    // For tests: reports to `bar` only what is handed to take().
    explicit AcquisitionNews(StatusBar& bar, QObject* parent = nullptr);

    // The warning for references registered at `white` and `dark` microseconds while the head
    // now runs at `exposure`; empty when they fit (or there are none).
    static QString ReferenceWarning(std::optional<int> white, std::optional<int> dark,
                                    int exposure);

public slots:
    void take(const session::Snapshot& s);

private:
    StatusBar& m_bar;
    // Registrations already told of; none before the first snapshot, which only sets them.
    std::optional<int> m_whiteSeen;
    std::optional<int> m_darkSeen;
};

}  // namespace korvex::view
