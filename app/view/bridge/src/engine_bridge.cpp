#include "view/engine_bridge.h"

#include <QMetaObject>
#include <mutex>
#include <utility>
#include <vector>

namespace korvex::view {

// What the engine's thread reaches: the bridge, forgotten under the lock its destructor takes,
// so a call under way never finds it half destroyed.
struct EngineBridge::Relay {
    std::mutex mutex;
    EngineBridge* bridge = nullptr;
    std::atomic<bool> announced{false};

    // Held while the drawer runs, so that replacing it waits for a call under way.
    std::mutex drawerMutex;
    TickDrawer drawer;
    std::atomic<int> everyTick{0};
    std::atomic<std::int64_t> quietNs{std::chrono::nanoseconds(std::chrono::seconds(1)).count()};
    // Engine thread only: the snapshot last announced and when.
    session::SnapshotRef lastAnnounced;
    std::chrono::steady_clock::time_point lastAnnouncedAt;

    // Runs `fn` on the bridge's thread, unless the bridge is gone by then.
    template <class Fn>
    void queue(Fn&& fn) {
        std::lock_guard lock(mutex);
        if (bridge != nullptr) {
            QMetaObject::invokeMethod(bridge, std::forward<Fn>(fn), Qt::QueuedConnection);
        }
    }
};

EngineBridge::EngineBridge(session::Engine& engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_relay(std::make_shared<Relay>()) {
    qRegisterMetaType<session::Outcome>();
    qRegisterMetaType<session::Error>();
    qRegisterMetaType<session::Notice>();
    m_relay->bridge = this;
    m_token = m_engine.Subscribe([relay = m_relay](const session::SnapshotRef& s) {
        // Errors and notices of timer steps are copied out (they are rare); the spectra are
        // read by whoever takes the newest snapshot, so a burst of steps costs one announcement.
        if (!s->errors.empty() || !s->notices.empty()) {
            relay->queue([relay, errors = s->errors, notices = s->notices] {
                for (const auto& e : errors) {
                    emit relay->bridge->stepError(e);
                }
                for (const auto& n : notices) {
                    emit relay->bridge->stepNotice(n);
                }
            });
        }
        if (mustAnnounce(*relay, s) && !relay->announced.exchange(true)) {
            relay->queue([relay] { relay->bridge->announce(); });
        }
    });
}

bool EngineBridge::mustAnnounce(Relay& relay, const session::SnapshotRef& s) {
    bool drawn = false;
    {
        std::lock_guard lock(relay.drawerMutex);
        if (relay.drawer && s->step == session::Step::Tick) {
            drawn = relay.drawer(*s);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (drawn && relay.everyTick.load() == 0 && relay.lastAnnounced &&
        now - relay.lastAnnouncedAt < std::chrono::nanoseconds(relay.quietNs.load()) &&
        session::OnlyDataMoved(*relay.lastAnnounced, *s)) {
        return false;
    }
    relay.lastAnnounced = s;
    relay.lastAnnouncedAt = now;
    return true;
}

void EngineBridge::setTickDrawer(TickDrawer drawer) {
    std::lock_guard lock(m_relay->drawerMutex);
    m_relay->drawer = std::move(drawer);
}

void EngineBridge::setQuietInterval(std::chrono::milliseconds interval) {
    m_relay->quietNs.store(std::chrono::nanoseconds(interval).count());
}

void EngineBridge::wantEveryTick(bool on) {
    m_relay->everyTick.fetch_add(on ? 1 : -1);
}

EngineBridge::~EngineBridge() {
    m_engine.Unsubscribe(m_token);
    // The engine's thread reaches it no more: the engine's slot goes back now, while it lives.
    m_relay->lastAnnounced = {};
    std::lock_guard lock(m_relay->mutex);
    m_relay->bridge = nullptr;
}

void EngineBridge::announce() {
    m_relay->announced.store(false);
    emit snapshotReady();
}

std::uint64_t EngineBridge::post(session::Command command) {
    return post(std::move(command), nullptr, {});
}

std::uint64_t EngineBridge::post(session::Command command, QObject* context,
                                 std::function<void(const session::Outcome&)> onOutcome) {
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    return m_engine.Post(std::move(command),
                         [relay = m_relay, guard, hasContext,
                          onOutcome = std::move(onOutcome)](const session::Outcome& o) {
                             // The outcome comes after its snapshot was published: latest() shows
                             // at least the state the command left.
                             relay->queue([relay, guard, hasContext, onOutcome, o] {
                                 if (onOutcome && (!hasContext || guard)) {
                                     onOutcome(o);
                                 }
                                 emit relay->bridge->commandFinished(o.id, o);
                             });
                         });
}

}  // namespace korvex::view
