/*
 * Runs the measurement session on one thread of its own and hands the results to other threads as
 * snapshots. Post queues a command under m_mutex; Run takes commands in order, fires due timers
 * when none waits, and each step ends in Publish, which fills a free pool slot and makes it the
 * latest. After construction, the session, the pool and the timer state belong to the engine's
 * thread alone, so they need no lock. Other threads reach in through the queue, the atomics and
 * the subscriber list. Outcome and subscriber handlers run on the engine's thread.
 */
#include "session/engine.h"

#include <algorithm>

namespace korvex::session {

namespace {
// Joins several lambdas into one visitor. A command type that none of them accepts then fails to
// compile in Execute.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace

Engine::Engine(device::DeviceAccess& dev, Clock& clock, Options options)
    : m_session(dev, clock), m_options(options) {
    m_pool.reserve(kPoolSize * 4);
    // A slot for the first snapshot; the engine's thread makes the rest before its first
    // command, so that whoever makes the engine (the window, on its way to showing) does not
    // wait for them.
    AddSlot();
    m_stepErrors.reserve(16);
    m_stepNotices.reserve(4);
    // Publishing before the thread starts means Latest() finds a snapshot from the moment the
    // engine exists. The thread comes last because it uses everything set up above.
    Publish(Step::None);
    m_thread = std::thread([this] {
        while (m_pool.size() < static_cast<std::size_t>(kPoolSize)) {
            AddSlot();
        }
        Run();
    });
}

// Raising the interrupt lets a tick in progress end early instead of holding up the join. Commands
// still queued are not run: their handlers are never called, and futures from Submit end with a
// broken promise. A SnapshotRef must not outlive the engine, since it points into the pool.
Engine::~Engine() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_interrupt.store(true);
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::uint64_t Engine::Post(Command command, OutcomeHandler onOutcome) {
    // A running tick must hear of Stop and Release before its next frame read, not after it.
    if (std::holds_alternative<cmd::Stop>(command) ||
        std::holds_alternative<cmd::Detect>(command)) {
        m_interrupt.store(true);
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        // The id is drawn under the same lock as the push, so ids rise in queue order. WaitFor
        // relies on this when it takes a higher finished id as proof that the lower ones have run.
        id = m_nextId++;
        m_queue.push_back(Queued{id, std::move(command), std::move(onOutcome)});
    }
    m_wake.notify_one();
    return id;
}

// The promise is shared because std::promise cannot be copied, and the handler may have to be. It
// is fulfilled on the engine's thread, so waiting for the future inside a handler would block the
// very thread that has to fulfil it.
std::future<Outcome> Engine::Submit(Command command) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    Post(std::move(command), [promise](const Outcome& o) { promise->set_value(o); });
    return future;
}

// Takes no lock. Suppose slot A is loaded, then B is published and A is chosen for reuse: the
// second load no longer gives A, so the count is returned and the loop tries again. If A has been
// published anew by then, it is the newest and may be kept.
SnapshotRef Engine::Latest() const {
    for (;;) {
        Slot* slot = m_latest.load();
        slot->refs.fetch_add(1);
        // The slot may have been taken for a newer snapshot between the two loads; then it is
        // not the newest any more and the count taken is given back.
        if (m_latest.load() == slot) {
            // The reference takes over the count raised above; this constructor does not add one
            // of its own.
            return SnapshotRef(&slot->snapshot, &slot->refs);
        }
        slot->refs.fetch_sub(1);
    }
}

std::size_t Engine::PoolSlots() const {
    return m_poolSlots.load();
}

std::uint64_t Engine::Subscribe(SnapshotHandler handler) {
    std::lock_guard lock(m_subscriberMutex);
    const std::uint64_t token = m_nextToken++;
    m_subscribers.emplace_back(token, std::move(handler));
    return token;
}

// Publish calls the handlers under this same mutex, so once this returns to another thread, the
// handler is not running and will not be called again. A handler must not subscribe or unsubscribe
// itself, as Publish is still walking the list.
void Engine::Unsubscribe(std::uint64_t token) {
    std::lock_guard lock(m_subscriberMutex);
    std::erase_if(m_subscribers, [token](const auto& s) { return s.first == token; });
}

// Empty on time-out. Otherwise the snapshot is the newest one, which may already be later than
// that of the command waited for.
std::optional<SnapshotRef> Engine::WaitFor(std::uint64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const bool done = m_published.wait_for(lock, timeout, [&] { return m_doneId >= id; });
    lock.unlock();
    if (!done) {
        return std::nullopt;
    }
    return Latest();
}

void Engine::Run() {
    for (;;) {
        std::unique_lock lock(m_mutex);
        // The earlier of the two timers, or none, in which case the thread sleeps until a command
        // or the quit flag wakes it.
        const auto due = [&]() -> std::optional<TimePoint> {
            if (!m_options.ownTimers) {
                return std::nullopt;
            }
            std::optional<TimePoint> t = m_tickDue;
            if (m_darkPollDue && (!t || *m_darkPollDue < *t)) {
                t = m_darkPollDue;
            }
            return t;
        }();
        const auto ready = [&] {
            return m_quit || !m_queue.empty() || (due && std::chrono::steady_clock::now() >= *due);
        };
        if (due) {
            m_wake.wait_until(lock, *due, ready);
        } else {
            m_wake.wait(lock, ready);
        }
        // Checked before the queue, so quitting does not wait for the remaining commands.
        if (m_quit) {
            return;
        }
        // Commands first, as a window's message loop hands out its timers only when nothing else
        // waits.
        if (!m_queue.empty()) {
            Queued queued = std::move(m_queue.front());
            m_queue.pop_front();
            // Released while the command runs, so that other threads can go on posting and
            // handlers can post too.
            lock.unlock();
            RunCommand(queued);
            continue;
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        // At most one timer fires per pass, so a command posted during a tick still runs before a
        // dark poll that is due as well.
        if (m_tickDue && now >= *m_tickDue) {
            Fire(kAcquisitionTimer);
        } else if (m_darkPollDue && now >= *m_darkPollDue) {
            Fire(kDarkCaptureTimer);
        }
    }
}

// Publishes the command's snapshot, calls its handler and only then marks the id as done. Someone
// woken in WaitFor therefore finds a snapshot that includes the command, while a handler waiting
// for its own id would only run into the time-out.
void Engine::RunCommand(Queued& queued) {
    Outcome outcome;
    outcome.id = queued.id;
    m_current = &outcome;
    // A fired timer publishes its own snapshot, which then closes the command too; one copy of
    // the spectra per tick is enough.
    const bool timer = std::holds_alternative<cmd::FireTimer>(queued.command);
    const auto sequence = m_sequence;
    if (timer) {
        m_completed = queued.id;
    }
    Execute(queued.command);
    m_completed = queued.id;
    // With the sequence at 41, firing an armed timer publishes 42 and nothing is added. An unarmed
    // timer publishes nothing, so the command gets 42 as its own snapshot. Either way each command
    // ends with a snapshot.
    if (m_sequence == sequence) {
        Publish(Step::Command);
    }
    m_current = nullptr;
    outcome.sequence = m_sequence;
    // Any error raised along the way overrides a call that reported success.
    outcome.done = outcome.done && outcome.errors.empty();
    if (queued.onOutcome) {
        queued.onOutcome(outcome);
    }
    {
        std::lock_guard lock(m_mutex);
        m_doneId = queued.id;
    }
    m_published.notify_all();
}

// An empty request leaves the timers as they are; it does not disarm one. Arming again replaces
// the earlier due time. Without own timers only the armed flag is set, and the timer waits for a
// FireTimer command.
void Engine::Arm(const std::optional<TimerRequest>& request) {
    if (!request) {
        return;
    }
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request->periodMs);
    if (request->id == kAcquisitionTimer) {
        m_tickArmed = true;
        m_tickDue = m_options.ownTimers ? std::optional<TimePoint>(due) : std::nullopt;
    } else if (request->id == kDarkCaptureTimer) {
        m_darkPollArmed = true;
        m_darkPollDue = m_options.ownTimers ? std::optional<TimePoint>(due) : std::nullopt;
    }
}

void Engine::Fire(int id) {
    if (id == kAcquisitionTimer) {
        if (!m_tickArmed) {
            return;
        }
        // Timers are one-shot: disarmed before the step and armed again only by its result. After
        // an outcome other than Acquired the ticks rest until a command arms them. The period runs
        // from the end of a tick, so a slow tick does not cause a burst of late ones.
        m_tickArmed = false;
        m_tickDue.reset();
        const auto outcome = m_session.AcquisitionTick(&m_interrupt);
        m_tickOutcome = outcome;
        if (outcome == TickOutcome::Acquired) {
            Arm(TimerRequest{kAcquisitionTimer, kTickPeriodMs});
        }
        Publish(Step::Tick);
    } else if (id == kDarkCaptureTimer) {
        if (!m_darkPollArmed) {
            return;
        }
        m_darkPollArmed = false;
        m_darkPollDue.reset();
        Arm(m_session.DarkCaptureTimer());
        Publish(Step::DarkPoll);
    }
}

// Runs only inside RunCommand, which sets m_current. Sync does nothing here, yet it still
// publishes and completes its id, so waiting for it means waiting for everything posted before it.
void Engine::Execute(Command& command) {
    auto& s = m_session;
    Outcome& out = *m_current;
    std::visit(
        Overloaded{
            [&](cmd::InitialUpdate&) {
                s.InitialUpdate();
                Arm(TimerRequest{kAcquisitionTimer, kTickPeriodMs});
            },
            [&](cmd::Detect&) {
                // Lowers the flag raised by Post; left up, it would interrupt the next tick as
                // well.
                m_interrupt.store(false);
                s.Detect();
            },
            [&](cmd::Start& c) {
                auto checks = s.Acquisition().Checks();
                checks.recording = c.record;
                s.Acquisition().SetChecks(checks);
                Arm(s.Start(c.exposureUs, c.averageCount));
            },
            [&](cmd::Stop&) {
                m_interrupt.store(false);
                s.Stop();
            },
            [&](cmd::SelectHead& c) { Arm(s.SelectHead(c.position)); },
            [&](cmd::SetChecks& c) { s.Acquisition().SetChecks(c.checks); },
            [&](cmd::SetSubtractDark& c) { s.SetSubtractDark(c.checked); },
            [&](cmd::SetRecording& c) { s.SetRecording(c.checked); },
            [&](cmd::RegisterWhite&) { s.Acquisition().RegisterWhite(); },
            [&](cmd::RegisterDark&) { Arm(s.RegisterDark()); },
            [&](cmd::SetRecordFolder& c) { s.Recorder().SetRecordFolder(c.folder, c.firstNumber); },
            [&](cmd::LedSwitch& c) { s.Led().SetLedSwitch(c.checked); },
            [&](cmd::LedRequestCode& c) { s.Led().RequestLed(c.code); },
            [&](cmd::SetLedLevels& c) { s.Led().SetLedLevels(c.levels); },
            [&](cmd::SetLedMask& c) { s.Led().SetLedMask(c.mask); },
            [&](cmd::SetLedNames& c) { out.done = s.Led().SetLedNames(c.names); },
            [&](cmd::ReadLedNames&) { out.done = s.Led().ReadLedNames(); },
            [&](cmd::ReadBoardTemperature&) {
                // Kept for the snapshots that follow until the next read; a read without a value
                // empties it.
                m_boardTemperature = s.Led().ReadBoardTemperature();
                out.done = m_boardTemperature.has_value();
                out.reading = BoardTemperature{m_boardTemperature};
            },
            [&](cmd::SelectLedSource& c) { out.done = s.SelectLedSource(c.device); },
            [&](cmd::ReadLedBlock&) {
                out.done = s.Led().ReadLedBlock();
                out.reading = s.Led().LedBlockState();
            },
            [&](cmd::WriteLedBlock& c) { out.done = s.Led().WriteLedBlock(c.block); },
            [&](cmd::NewDocument&) {
                s.Doc().NewDocument();
                s.Acquisition().ForgetReferenceExposures();
            },
            [&](cmd::OpenDocument& c) {
                out.done = s.Doc().OpenDocument(c.path);
                if (out.done) {
                    s.Acquisition().ForgetReferenceExposures();
                }
            },
            [&](cmd::SaveDocument& c) { out.done = s.Doc().SaveDocument(c.path); },
            [&](cmd::ApplyDocumentSettings& c) { out.done = s.ApplyDocumentSettings(c.path); },
            [&](cmd::EndLogSeries&) { s.Recorder().EndLogSeries(); },
            [&](cmd::RecoverRecordings&) { s.Recorder().RecoverRecordFolder(); },
            [&](cmd::SetRecordingWaitsForDisk& c) {
                s.Recorder().SetRecordingWaitsForDisk(c.wait);
            },
            [&](cmd::SetDocumentModified& c) { s.Doc().SetDocumentModified(c.modified); },
            [&](cmd::RegisterCalibration& c) {
                const auto& written = s.Bench().RegisterCalibration(
                    c.device, c.serial, c.coefficients, c.wavelengths, c.kind);
                out.done = written.result == CalibrationWrite::Result::Written;
                out.reading = written;
            },
            [&](cmd::SetCoefficients& c) { s.Bench().SetCoefficients(c.device, c.coefficients); },
            [&](cmd::Sync&) {},
            [&](cmd::FireTimer& c) { Fire(c.id); },
            [&](cmd::Invoke& c) {
                if (c.fn) {
                    c.fn(s);
                }
            },
        },
        command);
}

// The latest slot is passed over even at a count of zero, because a reader may be about to take
// it.
Engine::Slot& Engine::FreeSlot() {
    const Slot* latest = m_latest.load();
    for (auto& slot : m_pool) {
        if (slot.get() != latest && slot->refs.load() == 0) {
            return *slot;
        }
    }
    // Every other slot is held: a new one rather than a skipped snapshot (see Latest()).
    return AddSlot();
}

// The pool holds pointers, so slots stay where they are when the vector grows, and m_latest and
// readers' references remain valid. The size is mirrored in an atomic because other threads must
// not read the vector itself.
Engine::Slot& Engine::AddSlot() {
    Slot& slot = *m_pool.emplace_back(std::make_unique<Slot>());
    slot.snapshot.heads.reserve(model::kDeviceSlots);
    slot.snapshot.errors.reserve(16);
    slot.snapshot.notices.reserve(4);
    slot.snapshot.writtenLogFiles.reserve(64);
    m_poolSlots.store(m_pool.size());
    return slot;
}

void Engine::Publish(Step step) {
    auto& s = m_session;
    // A timer step's errors are everyone's news; a command's (a fired timer's included) go to
    // its poster as well.
    const bool timerStep = step == Step::Tick || step == Step::DarkPoll;
    for (auto& e : s.TakeErrors()) {
        // Copied here and moved only below, since a fired timer's error goes to both the poster
        // and the subscribers.
        if (m_current != nullptr) {
            m_current->errors.push_back(e);
        }
        if (timerStep) {
            m_stepErrors.push_back(std::move(e));
        }
    }
    for (auto& n : s.TakeNotices()) {
        if (m_current != nullptr) {
            m_current->notices.push_back(n);
        }
        if (timerStep) {
            m_stepNotices.push_back(std::move(n));
        }
    }
    Slot& slot = m_sequence == 0 ? *m_pool.front() : FreeSlot();
    Snapshot& out = slot.snapshot;
    out.sequence = ++m_sequence;
    out.step = step;
    out.completedCommand = m_completed;
    out.tickOutcome = m_tickOutcome;
    s.Fill(out);
    out.tickArmed = m_tickArmed;
    out.darkPollArmed = m_darkPollArmed;
    out.errors.assign(m_stepErrors.begin(), m_stepErrors.end());
    out.notices.assign(m_stepNotices.begin(), m_stepNotices.end());
    out.boardTemperature = m_boardTemperature;
    // Cleared once copied, so that the next snapshot does not report the same errors again.
    m_stepErrors.clear();
    m_stepNotices.clear();

    // Comes after every field is written, because from here on other threads can read the slot.
    m_latest.store(&slot);
    if (m_sequence == 1) {
        return;  // the constructor's: nobody can have subscribed yet
    }
    std::lock_guard lock(m_subscriberMutex);
    if (!m_subscribers.empty()) {
        // Raised before the reference is made, which takes this count over and returns it at the
        // end of the block. A handler that wants to keep the snapshot copies the reference. The
        // handlers run one after another, so a slow one holds up the engine.
        slot.refs.fetch_add(1);
        const SnapshotRef ref(&slot.snapshot, &slot.refs);
        for (const auto& [token, handler] : m_subscribers) {
            handler(ref);
        }
    }
}

}  // namespace korvex::session
