// The engine as the window's widgets and dialogs see it: commands go out through post(), and
// what the engine does on its own thread comes back as signals on the window's thread, to every
// receiver connected. Nothing here waits on the engine.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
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

    // Draws a tick's spectra on the engine's thread as its snapshot is published; true when they
    // are on the screen. While ticks are drawn so, a tick that moved nothing but the data
    // (session::OnlyDataMoved against the snapshot last announced) is announced only once the
    // quiet interval has passed since that announcement, unless a receiver wants every tick:
    // the window's thread then sleeps through ticks that would change nothing else it shows.
    // Setting another drawer (or none) waits for the one running, if any, to return.
    using TickDrawer = std::function<bool(const session::Snapshot&)>;
    void setTickDrawer(TickDrawer drawer);
    // How often ticks drawn elsewhere are announced all the same (the temperature, the
    // recording's counts and whatever else moves with the data): every second unless set.
    void setQuietInterval(std::chrono::milliseconds interval);
    // A receiver that reads every tick's snapshot (a trend of its values) turns this on while it
    // does; each on is matched by an off.
    void wantEveryTick(bool on);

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
    // On the engine's thread: whether `s` must be announced, after drawing it where it can be.
    static bool mustAnnounce(Relay& relay, const session::SnapshotRef& s);

    session::Engine& m_engine;
    std::shared_ptr<Relay> m_relay;
    std::uint64_t m_token = 0;
};

}  // namespace korvex::view
