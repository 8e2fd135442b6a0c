// The engine as the window's widgets and dialogs see it: commands go out through post(), and
// what the engine does on its own thread comes back as signals on the window's thread, to every
// receiver connected. Nothing here waits on the engine.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "session/engine.h"
#include "session/snapshot.h"

Q_DECLARE_METATYPE(korvex::session::Outcome)
Q_DECLARE_METATYPE(korvex::session::Error)
Q_DECLARE_METATYPE(korvex::session::Notice)

namespace korvex::view {

class EngineBridge : public QObject {
    Q_OBJECT

public:
    // Subscribes to `engine`, which must outlive the bridge.
    explicit EngineBridge(session::Engine& engine, QObject* parent = nullptr);
    // Unsubscribes; outcomes and snapshots still on their way are dropped.
    ~EngineBridge() override;

    session::Engine& engine() const { return m_engine; }
    session::SnapshotRef latest() const { return m_engine.Latest(); }

    // Posts a command; its outcome comes back as commandFinished with the id returned.
    std::uint64_t post(session::Command command);
    // Posts a command and calls `onOutcome` with its outcome on the window's thread, unless
    // `context` (when given) is gone by then. commandFinished is emitted too.
    std::uint64_t post(session::Command command, QObject* context,
                       std::function<void(const session::Outcome&)> onOutcome);

signals:
    // A newer snapshot than the one last announced is there: read latest(). A burst of steps
    // is announced once.
    void snapshotReady();
    // The command `id` posted through this bridge has run; emitted once per command.
    void commandFinished(quint64 id, const korvex::session::Outcome& outcome);
    // A timer step (a tick, a dark-capture poll) raised this; every receiver hears of it once.
    void stepError(const korvex::session::Error& error);
    void stepNotice(const korvex::session::Notice& notice);

private:
    struct Relay;
    void announce();

    session::Engine& m_engine;
    std::shared_ptr<Relay> m_relay;
    std::uint64_t m_token = 0;
};

}  // namespace korvex::view
