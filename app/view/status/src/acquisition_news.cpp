/*
 * Passes each snapshot on to the status bar's panes through take, which the engine's signal calls
 * and tests can call directly. Saturation and the reference warning are worked out afresh every
 * time from the snapshot alone. Notices of new registrations depend on the counters kept from the
 * snapshot before, so snapshots must arrive in order.
 */
#include "view/acquisition_news.h"

#include <QStringList>

#include "model/model_types.h"
#include "view/engine_bridge.h"
#include "view/status_bar.h"

namespace korvex::view {
AcquisitionNews::AcquisitionNews(StatusBar& bar, QObject* parent) : QObject(parent), m_bar(bar) {}

AcquisitionNews::AcquisitionNews(EngineBridge& engine, StatusBar& bar, QObject* parent)
    : AcquisitionNews(bar, parent) {
    connect(&engine, &EngineBridge::snapshotReady, this, [this, &engine] {
        if (const auto latest = engine.latest()) {
            take(*latest);
        }
    });
}

QString AcquisitionNews::ReferenceWarning(std::optional<int> white, std::optional<int> dark,
                                          int exposure) {
    // A reference that was never registered cannot be off, so the dereferences below are reached
    // only with a value present.
    const bool whiteOff = white && *white != exposure;
    const bool darkOff = dark && *dark != exposure;
    if (whiteOff && darkOff && *white == *dark) {
        return tr("ホワイトとダークは露光時間 %1 us で登録したものです（現在 %2 us）")
            .arg(*white)
            .arg(exposure);
    }
    if (whiteOff && darkOff) {
        return tr("ホワイトは露光時間 %1 us、ダークは %2 us で登録したものです（現在 %3 us）")
            .arg(*white)
            .arg(*dark)
            .arg(exposure);
    }
    if (whiteOff) {
        return tr("ホワイトは露光時間 %1 us で登録したものです（現在 %2 us）")
            .arg(*white)
            .arg(exposure);
    }
    if (darkOff) {
        return tr("ダークは露光時間 %1 us で登録したものです（現在 %2 us）")
            .arg(*dark)
            .arg(exposure);
    }
    return QString();
}

void AcquisitionNews::take(const session::Snapshot& s) {
    if (!s.running || !s.specFound) {
        m_bar.setSaturation(StatusBar::Saturation::Hidden);
    } else {
        m_bar.setSaturation(s.rawPeak >= family::kMaxCount ? StatusBar::Saturation::Saturated
                                                           : StatusBar::Saturation::Clear);
    }
    const int exposure = model::TruncateToInt(s.exposure);
    m_bar.setReferenceWarning(
        s.specFound ? ReferenceWarning(s.whiteExposure, s.darkExposure, exposure) : QString());

    // Both registered between two snapshots: one notice says both, not the second alone.
    QStringList registered;
    // A notice needs an earlier snapshot to compare with and a counter that rose; going from 3 to
    // 5 still gives one notice, with the latest exposure.
    if (m_whiteSeen && s.whiteRegistrations > *m_whiteSeen && s.whiteExposure) {
        registered << tr("ホワイトを登録しました（露光時間 %1 us）").arg(*s.whiteExposure);
    }
    if (m_darkSeen && s.darkRegistrations > *m_darkSeen && s.darkExposure) {
        registered << tr("ダークを登録しました（露光時間 %1 us）").arg(*s.darkExposure);
    }
    if (!registered.isEmpty()) {
        m_bar.showNotice(registered.join(QStringLiteral("  ")));
    }
    // Stored on every call, told or not, so a registration is announced at most once, and a
    // counter that fell becomes the new starting point.
    m_whiteSeen = s.whiteRegistrations;
    m_darkSeen = s.darkRegistrations;
}

}  // namespace korvex::view
