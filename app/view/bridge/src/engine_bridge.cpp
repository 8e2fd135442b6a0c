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
        if (!relay->announced.exchange(true)) {
            relay->queue([relay] { relay->bridge->announce(); });
        }
    });
}

EngineBridge::~EngineBridge() {
    m_engine.Unsubscribe(m_token);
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
