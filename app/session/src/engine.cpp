#include "session/engine.h"

#include <algorithm>

namespace korvex::session {

namespace {
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace

Engine::Engine(device::DeviceAccess& dev, Clock& clock, Options options)
    : m_session(dev, clock), m_options(options) {
    for (auto& slot : m_pool) {
        slot.snapshot.heads.reserve(model::kDeviceSlots);
        slot.snapshot.errors.reserve(16);
        slot.snapshot.writtenLogFiles.reserve(64);
    }
    m_stepErrors.reserve(16);
    Publish(Step::None);
    m_thread = std::thread([this] { Run(); });
}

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

std::uint64_t Engine::Post(Command command) {
    // A running tick must hear of Stop and Release before its next frame read, not after it.
    if (std::holds_alternative<cmd::Stop>(command) ||
        std::holds_alternative<cmd::Detect>(command)) {
        m_interrupt.store(true);
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_queue.emplace_back(id, std::move(command));
    }
    m_wake.notify_one();
    return id;
}

SnapshotRef Engine::Latest() const {
    for (;;) {
        const int index = m_latest.load();
        Slot& slot = m_pool[static_cast<std::size_t>(index)];
        slot.refs.fetch_add(1);
        if (m_latest.load() == index) {
            return SnapshotRef(&slot.snapshot, &slot.refs);
        }
        slot.refs.fetch_sub(1);
    }
}

void Engine::SetListener(std::function<void()> listener) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(listener));
    std::lock_guard lock(m_mutex);
    m_listener = std::move(shared);
}

std::optional<SnapshotRef> Engine::WaitFor(std::uint64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const bool done = m_published.wait_for(lock, timeout, [&] {
        return m_pool[static_cast<std::size_t>(m_latest.load())].snapshot.completedCommand >= id;
    });
    lock.unlock();
    if (!done) {
        return std::nullopt;
    }
    return Latest();
}

std::optional<SnapshotRef> Engine::WaitNewer(std::uint64_t sequence,
                                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const bool done = m_published.wait_for(lock, timeout, [&] {
        return m_pool[static_cast<std::size_t>(m_latest.load())].snapshot.sequence > sequence;
    });
    lock.unlock();
    if (!done) {
        return std::nullopt;
    }
    return Latest();
}

std::vector<Error> Engine::TakeErrors() {
    std::lock_guard lock(m_mutex);
    std::vector<Error> out;
    out.swap(m_pendingErrors);
    return out;
}

void Engine::Run() {
    for (;;) {
        std::unique_lock lock(m_mutex);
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
        if (m_quit) {
            return;
        }
        // Commands first, as a window's message loop hands out its timers only when nothing else
        // waits.
        if (!m_queue.empty()) {
            auto [id, command] = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // A fired timer publishes its own snapshot, which then closes the command too; one
            // copy of the spectra per tick is enough.
            const bool timer = std::holds_alternative<cmd::FireTimer>(command);
            const auto sequence = m_sequence;
            if (timer) {
                m_completed = id;
            }
            Execute(command);
            m_completed = id;
            if (m_sequence == sequence) {
                Publish(Step::Command);
            }
            continue;
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        if (m_tickDue && now >= *m_tickDue) {
            Fire(kAcquisitionTimer);
        } else if (m_darkPollDue && now >= *m_darkPollDue) {
            Fire(kDarkCaptureTimer);
        }
    }
}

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

void Engine::Execute(Command& command) {
    auto& s = m_session;
    std::visit(
        Overloaded{
            [&](cmd::InitialUpdate&) {
                s.InitialUpdate();
                Arm(TimerRequest{kAcquisitionTimer, kTickPeriodMs});
            },
            [&](cmd::Detect&) {
                m_interrupt.store(false);
                s.Detect();
            },
            [&](cmd::Start& c) {
                auto checks = s.Checks();
                checks.recording = c.record;
                s.SetChecks(checks);
                Arm(s.Start(c.exposureUs, c.averageCount));
            },
            [&](cmd::Stop&) {
                m_interrupt.store(false);
                s.Stop();
            },
            [&](cmd::SelectHead& c) { Arm(s.SelectHead(c.position)); },
            [&](cmd::SetChecks& c) { s.SetChecks(c.checks); },
            [&](cmd::SetSubtractDark& c) { s.SetSubtractDark(c.checked); },
            [&](cmd::SetRecording& c) { s.SetRecording(c.checked); },
            [&](cmd::RegisterWhite&) { s.RegisterWhite(); },
            [&](cmd::RegisterDark&) { Arm(s.RegisterDark()); },
            [&](cmd::SetRecordFolder& c) { s.SetRecordFolder(c.folder, c.firstNumber); },
            [&](cmd::LedSwitch& c) { s.SetLedSwitch(c.checked); },
            [&](cmd::LedRequestCode& c) { s.RequestLed(c.code); },
            [&](cmd::SetLedLevels& c) { s.SetLedLevels(c.levels); },
            [&](cmd::SetLedMask& c) { s.SetLedMask(c.mask); },
            [&](cmd::SetLedNames& c) { s.SetLedNames(c.names); },
            [&](cmd::ReadLedNames&) { s.ReadLedNames(); },
            [&](cmd::ReadBoardTemperature&) { m_boardTemperature = s.ReadBoardTemperature(); },
            [&](cmd::SelectLedSource& c) { s.SelectLedSource(c.device); },
            [&](cmd::ReadLedBlock&) { s.ReadLedBlock(); },
            [&](cmd::WriteLedBlock& c) { s.WriteLedBlock(c.block); },
            [&](cmd::OnboardDark& c) {
                switch (c.op) {
                    case cmd::OnboardDark::Op::Reset:
                        s.ResetOnboardDark();
                        break;
                    case cmd::OnboardDark::Op::WriteDark:
                        s.WriteOnboardDark();
                        break;
                    case cmd::OnboardDark::Op::WriteGain:
                        s.WriteOnboardGain();
                        break;
                }
            },
            [&](cmd::NewDocument&) { s.NewDocument(); },
            [&](cmd::OpenDocument& c) { s.OpenDocument(c.path); },
            [&](cmd::SaveDocument& c) { s.SaveDocument(c.path); },
            [&](cmd::ApplyDocumentSettings& c) { s.ApplyDocumentSettings(c.path); },
            [&](cmd::LoadLogFile& c) { s.LoadLogFile(c.path); },
            [&](cmd::EndLogSeries&) { s.EndLogSeries(); },
            [&](cmd::RecoverRecordings&) { s.RecoverRecordFolder(); },
            [&](cmd::SetDocumentModified& c) { s.SetDocumentModified(c.modified); },
            [&](cmd::RegisterCalibration& c) {
                s.RegisterCalibration(c.device, c.serial, c.coefficients, c.wavelengths, c.kind);
            },
            [&](cmd::SetCoefficients& c) { s.SetCoefficients(c.device, c.coefficients); },
            [&](cmd::FireTimer& c) { Fire(c.id); },
            [&](cmd::Invoke& c) {
                if (c.fn) {
                    c.fn(s);
                }
            },
        },
        command);
}

int Engine::FreeSlot() {
    const int latest = m_latest.load();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (int i = 0; i < kPoolSize; ++i) {
            if (i != latest && m_pool[static_cast<std::size_t>(i)].refs.load() == 0) {
                return i;
            }
        }
        std::this_thread::yield();
    }
    return -1;
}

void Engine::Publish(Step step) {
    auto& s = m_session;
    for (auto& e : s.TakeErrors()) {
        m_stepErrors.push_back(std::move(e));
    }
    const int index = m_sequence == 0 ? 0 : FreeSlot();
    if (index < 0) {
        return;  // every other slot is held by a reader; the next step publishes again
    }
    Snapshot& out = m_pool[static_cast<std::size_t>(index)].snapshot;
    const auto& doc = s.Document();
    out.sequence = ++m_sequence;
    out.step = step;
    out.completedCommand = m_completed;
    out.tickOutcome = m_tickOutcome;
    out.specFound = s.SpecFound();
    out.ledFound = s.LedFound();
    out.running = s.Running();
    out.initialised = s.Initialised();
    out.curDevice = s.CurDevice();
    out.ledDevice = s.LedDevice();
    out.deviceCount = doc.m_deviceCount;
    out.deviceKind = doc.m_deviceKind;
    for (int i = 0; i < model::kDeviceSlots; ++i) {
        out.serial[static_cast<std::size_t>(i)] = s.Serial(i);
        out.version[static_cast<std::size_t>(i)] = s.Version(i);
        out.name[static_cast<std::size_t>(i)] = s.Name(i);
    }
    out.heads.assign(s.HeadSelector().begin(), s.HeadSelector().end());
    out.headSelection = s.HeadSelection();
    out.description = s.DescriptionLine();
    out.rangeMin = s.Range().min;
    out.rangeMax = s.Range().max;
    out.exposure =
        doc.m_measure[static_cast<std::size_t>(std::clamp(s.CurDevice(), 0, 9))].m_exposure;
    out.averageCount = s.AverageCount();
    out.checks = s.Checks();
    out.temperature = s.HeadTemperature();
    std::fill(out.timeStamp.begin(), out.timeStamp.end(), '\0');
    const auto stamp = s.TimeStamp();
    std::copy_n(stamp.begin(), std::min(stamp.size(), out.timeStamp.size() - 1),
                out.timeStamp.begin());
    out.frameTime = s.FrameTime();
    out.controls = s.EnabledControls();
    out.darkCaptureActive = s.DarkCapture().active();
    out.pendingLed = s.PendingLed();
    out.ledSwitchState = s.LedSwitchState();
    out.measure = doc.m_measure;
    out.pixelCount = s.PixelCount();
    out.curWavelength = s.Wavelength(s.CurDevice());
    out.pixelWeight = s.PixelWeight();
    out.ledLevel = doc.m_ledLevel;
    for (std::size_t i = 0; i < out.ledName.size(); ++i) {
        out.ledName[i] = doc.m_ledName[i];
    }
    out.ledSwitch = doc.m_ledSwitch;
    out.ledBlock = s.LedBlockState();
    out.documentTitle = s.DocumentTitle();
    out.documentTitleChanges = s.DocumentTitleChanges();
    out.documentModified = s.DocumentModified();
    out.recordFolder = s.RecordFolder();
    out.nextLogNumber = s.NextLogNumber();
    out.logRows = s.Log().m_rowCount;
    out.logElapsedMs = s.Log().m_rowCount > 0 ? s.Log().ElapsedMs(s.Log().m_rowCount - 1) : 0;
    out.fillingNumber = s.FillingNumber();
    out.logChannels = s.Log().m_channelCount;
    out.droppedRows = s.DroppedRows();
    out.rejectedFrames = s.RejectedFrames();
    if (out.writtenLogFiles.size() != s.WrittenLogFiles().size()) {
        out.writtenLogFiles.assign(s.WrittenLogFiles().begin(), s.WrittenLogFiles().end());
    }
    out.tickArmed = m_tickArmed;
    out.darkPollArmed = m_darkPollArmed;
    out.curCoef = s.Coef(s.CurDevice());
    out.calibrationWrite = s.LastCalibrationWrite();
    out.errors.assign(m_stepErrors.begin(), m_stepErrors.end());
    out.boardTemperature = m_boardTemperature;

    std::shared_ptr<const std::function<void()>> listener;
    {
        std::lock_guard lock(m_mutex);
        m_pendingErrors.insert(m_pendingErrors.end(), m_stepErrors.begin(), m_stepErrors.end());
        // A client that never takes its errors must not make the engine grow without end; the
        // oldest go first, and every error is still in the snapshot of its step.
        if (m_pendingErrors.size() > kPendingErrorLimit) {
            m_pendingErrors.erase(
                m_pendingErrors.begin(),
                m_pendingErrors.end() - static_cast<std::ptrdiff_t>(kPendingErrorLimit));
        }
        m_latest.store(index);
        listener = m_listener;
    }
    m_stepErrors.clear();
    m_published.notify_all();
    if (listener && *listener) {
        (*listener)();
    }
}

}  // namespace korvex::session
