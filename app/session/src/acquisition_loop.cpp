/*
 * Reads spectra from the heads one tick at a time and keeps what goes with them: exposures, range,
 * white and dark references, temperature and the onboard dark capture. AcquireAll goes through the
 * heads, and a frame that was read passes through ProcessFrame into that head's slot of the
 * document, from which the registrations later take their references. The averaged counts and the
 * dark offsets are single buffers shared by the heads, while raw counts, gains and failure counts
 * are kept per head. Fill copies the resulting state into a snapshot.
 */
#include "session/acquisition_loop.h"

#include <algorithm>

#include "device/head_io.h"
#include "model/calibration.h"
#include "model/reference_tables.h"
#include "session/snapshot.h"

namespace korvex::session {

AcquisitionLoop::AcquisitionLoop(device::DeviceAccess& dev, Clock& clock,
                                 records::CDocumentData& doc, const InstrumentBench& bench,
                                 ErrorLog& errors)
    : m_dev(dev), m_clock(clock), m_doc(doc), m_bench(bench), m_errors(errors) {
    for (auto& g : m_pixelGain) {
        g.fill(0.0f);
    }
}

// Gives the elapsed time in the stamps a new zero and lets each head report an implausible frame
// once more. The one exposure goes both into the document, where the registrations read it, and to
// the device, so that the two agree.
void AcquisitionLoop::Start(int exposureUs, int averageCount) {
    m_startTick = m_clock.TickCountMs();
    m_running = true;
    m_implausibleReported.fill(false);
    m_averageCount = averageCount;
    const int count = m_bench.DeviceCount();
    for (int i = 0; i < count; ++i) {
        m_doc.m_measure[SlotOf(i)].m_exposure = exposureUs;
        m_dev.SetDeviceExposure(i, static_cast<double>(exposureUs));
    }
}

// A head without a range of its own leaves the previous range standing. The count includes both
// ends and is capped at the grid: 340 to 850 gives 850 - 340 + 1 = 511 points, or kGridCapacity if
// that is smaller.
void AcquisitionLoop::SetSensorRange() {
    if (const auto& range = m_bench.CurrentCaps().range) {
        m_rangeMin = range->min;
        m_rangeMax = range->max;
    }
    m_doc.m_measure[SlotOf(m_bench.CurDevice())].m_count =
        std::min(m_rangeMax - m_rangeMin + 1, kGridCapacity);
}

// Empty when the head has no onboard tables, and m_darkOffset is then left alone. Otherwise the
// read goes into that shared buffer, and one entry of it is returned.
std::optional<int> AcquisitionLoop::ReadOnboardDark(int device) {
    if (!m_bench.Caps(device).onboardTables) {
        return std::nullopt;
    }
    device::ReadOnboardDark(m_dev, device, m_darkOffset);
    return m_darkOffset[250];
}

// SetSensorRange works on the bench's current head while the other steps work on `device`, so the
// bench must already have made `device` its current head.
void AcquisitionLoop::TakeUpHead(int device) {
    auto& measure = m_doc.m_measure[SlotOf(device)];
    // Starting from the stored exposure keeps it in place if the read leaves the variable
    // untouched.
    double exposure = measure.m_exposure;
    m_dev.GetDeviceExposure(device, &exposure);
    measure.m_exposure = model::TruncateToInt(exposure);

    SetSensorRange();
    model::ComputePixelWeight(m_bench.Wavelength(device), m_pixelWeight);
}

// An interruption ends the round at once: heads already read keep their new spectra and marks, but
// the tick is not counted. A failed or rejected frame does not end it. With three heads of which
// the second fails, the first and third can still be read, and m_acquiredTicks goes up by one.
TickOutcome AcquisitionLoop::AcquireAll(const std::atomic<bool>* interrupt) {
    const int count = m_bench.DeviceCount();
    m_readThisTick.fill(false);
    for (int i = 0; i < count; ++i) {
        if (AcquireDevice(i, interrupt) == TickOutcome::Interrupted) {
            return TickOutcome::Interrupted;
        }
    }
    ++m_acquiredTicks;
    return TickOutcome::Acquired;
}

// Failed and implausible frames also return Acquired, because the round goes on; whether this head
// has something new is told by m_readThisTick. ProcessFrame has to run before the next head is
// read, since that read uses the same m_avgCounts.
TickOutcome AcquisitionLoop::AcquireDevice(int device, const std::atomic<bool>* interrupt) {
    const auto i = SlotOf(device);
    if (!m_bench.AcquiresFrames(device)) {
        m_readThisTick[i] = true;  // nothing to read: its (empty) spectrum stands as it is
        return TickOutcome::Acquired;
    }
    // Real time, not the session's clock: whether a read failed at once or ran into its time-out
    // is a fact about the device.
    const auto started = std::chrono::steady_clock::now();
    int peak = 0;
    const auto result = device::AcquireFrame(m_dev, device, m_bench.Kind(device), m_averageCount,
                                             m_rawCounts[i], m_avgCounts, interrupt, &peak);
    switch (result) {
        case device::FrameResult::Interrupted:
            return TickOutcome::Interrupted;
        case device::FrameResult::Failed:
            // A frame that was not read is neither shown nor recorded as new; the user hears of
            // the instrument once, until it answers again.
            if (!m_silent[i]) {
                m_silent[i] = true;
                m_errors.Report(ErrorCode::DeviceNotAnswering, device, {},
                                "no frame could be read; it is skipped until it answers again");
            }
            NoteFailedRead(device, std::chrono::steady_clock::now() - started);
            return TickOutcome::Acquired;
        case device::FrameResult::Implausible:
            // The head answers, so this is no sign of it being gone; the frame is simply not
            // one, and neither shown nor recorded.
            m_fastFailures[i] = 0;
            // Counts every rejected frame, whereas the error below is raised once per head until
            // Start clears the mark.
            ++m_rejectedFrames;
            if (!m_implausibleReported[i]) {
                m_implausibleReported[i] = true;
                m_errors.Report(ErrorCode::DeviceReplyInvalid, device, {},
                                "a frame came back cut short or with values the head cannot "
                                "measure; such frames are left out");
            }
            return TickOutcome::Acquired;
        case device::FrameResult::Read:
            break;
    }
    m_fastFailures[i] = 0;
    m_silent[i] = false;
    m_readThisTick[i] = true;
    m_rawPeak[i] = peak;
    ProcessFrame(device);
    return TickOutcome::Acquired;
}

void AcquisitionLoop::NoteFailedRead(int device, std::chrono::steady_clock::duration took) {
    // A stalled device costs a whole time-out; one that is gone (unplugged) fails at once, tick
    // after tick.
    constexpr auto kAtOnce = std::chrono::milliseconds(20);
    constexpr int kGoneAfter = 3;
    const auto i = SlotOf(device);
    // Only an unbroken run of quick failures counts: reads failing after 5, 5, 40 and 5 ms give 1,
    // 2, 0 and 1, so the head is not taken for gone.
    m_fastFailures[i] = took < kAtOnce ? m_fastFailures[i] + 1 : 0;
    // Tested for equality so that the handler runs once per run of failures; the fourth and later
    // ones pass it by.
    if (m_fastFailures[i] == kGoneAfter && m_onGone) {
        m_onGone(device);
    }
}

void AcquisitionLoop::ProcessFrame(int device) {
    const auto i = SlotOf(device);
    std::tm local{};
    m_frameTime = m_clock.CurrentTime();
    if (!m_clock.LocalTime(m_frameTime, local)) {
        // A time that cannot be converted is stamped from a zeroed tm, not from whatever the
        // failed call left behind.
        local = std::tm{};
    }
    // The cast keeps the difference right when the 32-bit tick count wraps: a start at 4294967290
    // and a reading of 10 give 16 ms.
    const auto elapsed = static_cast<std::int32_t>(m_clock.TickCountMs() - m_startTick);
    model::FormatTimeStamp(m_timeStamp, local, elapsed);

    auto& m = m_doc.m_measure[i];
    model::ProcessSpectrum(
        m_avgCounts, m_bench.Wavelength(device), Range(), m_bench.Caps(device).correction,
        {m_checks.subtractDark, m_checks.sensitivity}, {m.m_data, m.m_white, m.m_dark, m.m_normal});
}

// Follows the current head only. One that shows no temperature sets the state to None, so that the
// value of the head before it does not linger. The device counts in tenths of a degree: 253
// becomes 25.3.
void AcquisitionLoop::ShowTemperature() {
    const int cur = m_bench.CurDevice();
    if (m_bench.CurrentCaps().showsTemperature) {
        if (m_bench.Version(cur) == "1.1") {
            short t = 0;
            // A reply too short to hold the value is no reading, and the last one is stale.
            m_temperature = m_dev.GetDeviceTemp(cur, &t) >= 2
                                ? Temperature{Temperature::State::Celsius, t / 10.0}
                                : Temperature{Temperature::State::Unknown, 0.0};
        }
    } else {
        m_temperature = Temperature{Temperature::State::None, 0.0};
    }
}

// The sensitivity check may depend on the dark one, so the rule can clear it here as well. The
// effect is returned so that the caller can bring its own boxes into line.
DarkBoxEffect AcquisitionLoop::SetSubtractDark(bool checked) {
    const DarkBoxEffect effect = DarkBoxRule(checked);
    m_checks.subtractDark = checked;
    if (effect.uncheckSensitivity) {
        m_checks.sensitivity = false;
    }
    return effect;
}

// Takes the current head's processed spectrum as its white, over the m_count points set by
// SetSensorRange. The exposure is noted beside it, so that a client can tell whether the reference
// still fits the exposure in use.
void AcquisitionLoop::RegisterWhite() {
    const auto i = SlotOf(m_bench.CurDevice());
    auto& m = m_doc.m_measure[i];
    model::RegisterReference(m.m_data, m.m_white, m.m_count);
    m_referenceExposure[i].white = model::TruncateToInt(m.m_exposure);
    ++m_whiteRegistrations;
}

// A head without onboard tables has its dark registered at once from the document. With tables
// this only starts a capture: DarkCaptureStep feeds it, and PollDarkCapture notes the exposure and
// raises the count when it finishes. A request during a running capture gets CaptureRunning.
AcquisitionLoop::DarkRegistration AcquisitionLoop::RegisterDark() {
    const auto i = SlotOf(m_bench.CurDevice());
    if (!m_bench.CurrentCaps().onboardTables) {
        auto& m = m_doc.m_measure[i];
        model::RegisterReference(m.m_data, m.m_dark, m.m_count);
        m_referenceExposure[i].dark = model::TruncateToInt(m.m_exposure);
        ++m_darkRegistrations;
        return DarkRegistration::Copied;
    }
    return m_darkCapture.start(m_darkOffset) ? DarkRegistration::CaptureStarted
                                             : DarkRegistration::CaptureRunning;
}

void AcquisitionLoop::DarkCaptureStep() {
    if (!m_darkCapture.active()) {
        return;
    }
    // The reset must come before the advance, because both work on m_darkOffset and the reset
    // would wipe out what the advance had put there.
    if (m_darkCapture.NeedsReset()) {
        ResetOnboardDark();
    }
    m_darkCapture.advance(RawCounts(), m_darkOffset);
}

// Finishing writes the table to the current head, with a 100 ms pause on either side, so this one
// poll blocks its caller for at least 200 ms on a real clock. The registration is counted only
// after the write.
model::OnboardDarkCapture::Poll AcquisitionLoop::PollDarkCapture() {
    using Poll = model::OnboardDarkCapture::Poll;
    if (!m_bench.SpecFound()) {
        return Poll::Idle;
    }
    const Poll poll = m_darkCapture.poll();
    if (poll == Poll::Finished) {
        m_clock.Wait(100);
        WriteOnboardDark();
        m_clock.Wait(100);
        const auto i = SlotOf(m_bench.CurDevice());
        m_referenceExposure[i].dark = model::TruncateToInt(m_doc.m_measure[i].m_exposure);
        ++m_darkRegistrations;
    }
    return poll;
}

// The registration counts stay as they are, since a client takes a change in them for a new
// registration.
void AcquisitionLoop::ForgetReferenceExposures() {
    m_referenceExposure.fill({});
}

// Puts the current head back to neutral tables, offset 0 and gain 1.0, and writes both out with a
// pause after each. The offsets held in memory are lost, as there is one buffer for all heads.
void AcquisitionLoop::ResetOnboardDark() {
    m_darkOffset.fill(0);
    auto& gain = m_pixelGain[SlotOf(m_bench.CurDevice())];
    std::fill_n(gain.begin(), kPixelSlots, 1.0f);
    WriteOnboardDark();
    m_clock.Wait(100);
    WriteOnboardGain();
    m_clock.Wait(100);
}

void AcquisitionLoop::WriteOnboardDark() {
    device::WriteOnboardDark(m_dev, m_bench.CurDevice(), m_bench.CurrentKind(), m_darkOffset);
}

void AcquisitionLoop::WriteOnboardGain() {
    const auto& gain = m_pixelGain[SlotOf(m_bench.CurDevice())];
    // A span of fixed extent does not check its length, so the gain array must hold at least
    // kPixelSlots values.
    device::WriteOnboardGain(m_dev, m_bench.CurDevice(),
                             std::span<const float, kPixelSlots>(gain.data(), kPixelSlots));
}

// Slots are reused, so each field written here replaces what an older snapshot left. Peak and
// reference exposures are those of the current head, while the registration counts cover all
// heads.
void AcquisitionLoop::Fill(Snapshot& out) const {
    out.running = m_running;
    out.rangeMin = m_rangeMin;
    out.rangeMax = m_rangeMax;
    out.averageCount = m_averageCount;
    out.checks = m_checks;
    out.temperature = m_temperature;
    std::fill(out.timeStamp.begin(), out.timeStamp.end(), '\0');
    const std::string_view stamp = TimeStamp();
    // Copies at most one character less than the array holds, so the zeros filled in above always
    // leave a terminator.
    std::copy_n(stamp.begin(), std::min(stamp.size(), out.timeStamp.size() - 1),
                out.timeStamp.begin());
    out.frameTime = m_frameTime;
    out.darkCaptureActive = m_darkCapture.active();
    out.pixelCount = m_pixelCount;
    out.pixelWeight = m_pixelWeight;
    out.rejectedFrames = m_rejectedFrames;
    out.acquiredTicks = m_acquiredTicks;
    const auto cur = SlotOf(m_bench.CurDevice());
    out.rawPeak = m_rawPeak[cur];
    out.whiteExposure = m_referenceExposure[cur].white;
    out.darkExposure = m_referenceExposure[cur].dark;
    out.whiteRegistrations = m_whiteRegistrations;
    out.darkRegistrations = m_darkRegistrations;
}

}  // namespace korvex::session
