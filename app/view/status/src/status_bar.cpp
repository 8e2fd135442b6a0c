#include "view/status_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "view/form_text.h"

namespace korvex::view {
namespace {

constexpr int kPadding = 4;
constexpr int kIconSize = 16;
constexpr int kMinimumPaneWidth = 60;
// The recording pane never takes more than this, whatever its text.
constexpr int kRecordingMaxWidth = 420;

// The text with its digits as 0: two texts of one shape differ only in their counts.
QString ShapeOf(const QString& text) {
    QString shape = text;
    for (QChar& c : shape) {
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) {
            c = QLatin1Char('0');
        }
    }
    return shape;
}
constexpr int kPeakMaxWidth = 360;
// Shapes of text a pane keeps laid out: a recording's texts have a few.
constexpr qsizetype kKeptShapes = 32;
// How long after its interval a recording's last counts wait for a tick to bring newer ones.
constexpr int kRecordingLateMs = 200;
// Counts this much short of the interval are shown at once. While the graph's ticks are drawn
// elsewhere the window hears of them once a second by the engine's clock, which may be a
// little short of a second here: waiting for the timer would wake the window once more.
constexpr int kRecordingEarlyMs = 100;
// The error pane takes at most this share of what the recording pane leaves, in percent, so a
// menu's status tip still has room; its whole text is in its tooltip and its list.
constexpr int kErrorShare = 60;
constexpr int kMinimumErrorWidth = 120;
constexpr int kReferenceMaxWidth = 360;
const QColor kWarningText(150, 80, 0);
const QColor kSaturatedFill(200, 0, 0);

QString FirstLine(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0);
}

QString Whole(const StatusBar::ErrorEntry& e) {
    return e.detail.isEmpty() ? e.text : e.text + QLatin1Char('\n') + e.detail;
}

}  // namespace

// ---- StatusPane --------------------------------------------------------------------------

StatusPane::StatusPane(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A pane whose text changes (the recording's counts, the peak) repaints itself alone: left
    // see-through, each of its updates painted the bar beneath it and every pane beside it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusPane::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    // Counts that moved repaint their digits alone: the rest of the line is as it was.
    const QRegion changed = m_sizing != Sizing::Fit ? changedDigits(m_text, text) : QRegion();
    m_text = text;
    m_advance = -1;
    if (!changed.isEmpty()) {
        update(changed);
        return;
    }
    if (m_sizing == Sizing::Fit) {
        updateGeometry();
    } else if (m_sizing == Sizing::Grow && std::min(textWidth(), m_limit) > m_grownWidth) {
        m_grownWidth = std::min(textWidth(), m_limit);
        updateGeometry();
    }
    update();
}

int StatusPane::textRoom() const {
    return std::max(0, width() - textLeft() - kPadding);
}

bool StatusPane::shownWhole() const {
    // A text whose advance fits with the slack textWidth() allows is never elided; only a
    // longer one is measured again, character by character.
    return advance() + 2 <= textRoom();
}

QString StatusPane::shownText() const {
    return shownWhole() ? m_text : fontMetrics().elidedText(m_text, m_elide, textRoom());
}

void StatusPane::setElideMode(Qt::TextElideMode mode) {
    if (mode == m_elide) {
        return;
    }
    m_elide = mode;
    update();
}

void StatusPane::setTextColour(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void StatusPane::setFillColour(const QColor& colour) {
    if (colour == m_fill) {
        return;
    }
    m_fill = colour;
    update();
}

void StatusPane::setIcon(const QIcon& icon) {
    m_icon = icon;
    update();
}

void StatusPane::setSizing(Sizing sizing, int limit) {
    m_sizing = sizing;
    m_limit = limit;
    updateGeometry();
}

int StatusPane::textLeft() const {
    return kPadding + (m_icon.isNull() ? 0 : kIconSize + kPadding);
}

int StatusPane::advance() const {
    if (m_advance >= 0) {
        return m_advance;
    }
    const QFontMetrics metrics = fontMetrics();
    if (m_tabularDigits < 0) {
        const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
        m_tabularDigits = 1;
        for (char d = '1'; d <= '9'; ++d) {
            m_tabularDigits =
                m_tabularDigits != 0 && metrics.horizontalAdvance(QLatin1Char(d)) == zero;
        }
    }
    QString shape = m_tabularDigits == 1 ? ShapeOf(m_text) : m_text;
    if (shape == m_measuredShape && m_measuredAdvance >= 0) {
        m_advance = m_measuredAdvance;
        return m_advance;
    }
    m_advance = metrics.horizontalAdvance(m_text);
    m_measuredShape = std::move(shape);
    m_measuredAdvance = m_advance;
    return m_advance;
}

int StatusPane::textWidth() const {
    // One pixel each side beyond the advance: eliding measures with fractional widths, and a
    // text that just fits by the advance could lose its last character.
    return textLeft() + advance() + 2 + kPadding;
}

void StatusPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_shapes.clear();
        m_advance = -1;
        m_measuredAdvance = -1;
        m_tabularDigits = -1;
    }
    QWidget::changeEvent(event);
}

QSize StatusPane::sizeHint() const {
    const int h = std::max(fontMetrics().height(), kIconSize) + 2;
    switch (m_sizing) {
        case Sizing::Grow:
            return {std::max(m_grownWidth, kMinimumPaneWidth), h};
        case Sizing::Fit:
            return {std::max(kMinimumPaneWidth, std::min(textWidth(), maximumWidth())), h};
        case Sizing::Stretch:
            break;
    }
    return {kMinimumPaneWidth * 3, h};
}

QSize StatusPane::minimumSizeHint() const {
    return {m_sizing == Sizing::Grow ? sizeHint().width() : kMinimumPaneWidth, sizeHint().height()};
}

void StatusPane::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // What the bar shows beneath: the window's own background.
    p.fillRect(rect(), palette().brush(QPalette::Window));
    const QRect r = contentsRect();
    if (m_fill.isValid()) {
        p.fillRect(r, m_fill);
    }
    if (!m_icon.isNull()) {
        m_icon.paint(&p, QRect(r.left() + kPadding, r.top() + (r.height() - kIconSize) / 2,
                               kIconSize, kIconSize));
    }
    p.setPen(palette().color(QPalette::WindowText));
    const QRect box = r.adjusted(textLeft(), 0, -kPadding, 0);
    const QString shown = shownText();
    m_reusedLayout = shown == m_text && drawFromShape(p, box, event->region());
    if (!m_reusedLayout) {
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
}

const StatusPane::ShapeLayout& StatusPane::shapeLayout(const QString& shape) const {
    auto it = m_shapes.find(shape);
    if (it != m_shapes.end()) {
        return *it;
    }
    if (m_shapes.size() >= kKeptShapes) {
        m_shapes.clear();
    }
    ShapeLayout out;
    QTextLayout layout(shape, font());
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) {
        return *m_shapes.insert(shape, out);
    }
    // Placed as a one-line text centred upright: the line's height is that of its tallest
    // font, which the text's script runs choose (digits after Japanese come from its font).
    out.height = line.ascent() + line.descent();
    out.top = -out.height / 2;
    out.usable = true;
    // The glyphs of text[from, to) joined to their fonts' lists; returns the list of the last.
    const auto take = [&](qsizetype from, qsizetype to) -> ShapeLayout::FontGlyphs* {
        ShapeLayout::FontGlyphs* last = nullptr;
        for (const QGlyphRun& run :
             layout.glyphRuns(static_cast<int>(from), static_cast<int>(to - from))) {
            const QRawFont rawFont = run.rawFont();
            auto f = std::find_if(out.fonts.begin(), out.fonts.end(),
                                  [&](const auto& g) { return g.font == rawFont; });
            if (f == out.fonts.end()) {
                out.fonts.push_back({rawFont, {}, {}, {}});
                f = out.fonts.end() - 1;
            }
            f->glyphs += run.glyphIndexes();
            f->positions += run.positions();
            last = &*f;
        }
        return last;
    };
    const auto glyphCount = [&] {
        qsizetype n = 0;
        for (const auto& f : out.fonts) {
            n += f.glyphs.size();
        }
        return n;
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < shape.size() && out.usable; ++i) {
        if (shape[i] != QLatin1Char('0')) {
            continue;
        }
        if (i > start) {
            take(start, i);
        }
        start = i + 1;
        const qsizetype before = glyphCount();
        ShapeLayout::FontGlyphs* zero = take(i, i + 1);
        if (zero == nullptr || glyphCount() != before + 1) {
            out.usable = false;  // a digit drawn with other glyphs, or none
            break;
        }
        const QList<quint32> glyphs =
            zero->font.glyphIndexesForString(QStringLiteral("0123456789"));
        const QList<QPointF> advances = zero->font.advancesForGlyphIndexes(glyphs);
        out.usable = glyphs.size() == 10 && advances.size() == 10 &&
                     glyphs.front() == zero->glyphs.back() &&
                     std::all_of(advances.begin(), advances.end(),
                                 [&](const QPointF& a) { return a == advances.front(); });
        if (out.usable) {
            std::copy(glyphs.begin(), glyphs.end(), zero->digitGlyphs.begin());
            zero->digitAdvance = advances.front().x();
            out.digits.push_back({i, zero - out.fonts.data(), zero->glyphs.size() - 1});
        }
    }
    if (out.usable && start < shape.size()) {
        take(start, shape.size());
    }
    return *m_shapes.insert(shape, std::move(out));
}

bool StatusPane::drawFromShape(QPainter& painter, const QRect& box, const QRegion& dirty) const {
    const ShapeLayout& shape = shapeLayout(ShapeOf(m_text));
    if (!shape.usable) {
        return false;
    }
    const QPointF origin(box.left(), box.top() + box.height() / 2.0 + shape.top);
    // A glyph's ink stays within a line's height of where it is placed, however it leans.
    const auto reaches = [&](const QPointF& at) {
        const qreal x = origin.x() + at.x();
        return std::any_of(dirty.begin(), dirty.end(), [&](const QRect& r) {
            return x >= r.left() - shape.height && x <= r.right() + 1 + shape.height;
        });
    };
    for (qsizetype f = 0; f < shape.fonts.size(); ++f) {
        const ShapeLayout::FontGlyphs& font = shape.fonts[f];
        m_glyphs = font.glyphs;
        for (const ShapeLayout::Digit& d : shape.digits) {
            if (d.font == f) {
                m_glyphs[d.glyph] =
                    font.digitGlyphs[static_cast<std::size_t>(m_text[d.at].unicode() - u'0')];
            }
        }
        m_positions.clear();
        qsizetype kept = 0;
        for (qsizetype g = 0; g < m_glyphs.size(); ++g) {
            const QPointF& at = font.positions[g];
            if (reaches(at)) {
                m_glyphs[kept++] = m_glyphs[g];
                m_positions.push_back(at);
            }
        }
        if (kept == 0) {
            continue;
        }
        m_glyphs.resize(kept);
        QGlyphRun run;
        run.setRawFont(font.font);
        run.setGlyphIndexes(m_glyphs);
        run.setPositions(m_positions);
        painter.drawGlyphRun(origin, run);
    }
    return true;
}

QRegion StatusPane::changedDigits(const QString& from, const QString& to) const {
    if (from.size() != to.size() || m_tabularDigits != 1) {
        return {};
    }
    const QString shape = ShapeOf(from);
    const auto it = m_shapes.constFind(shape);
    if (it == m_shapes.cend() || !it->usable || ShapeOf(to) != shape) {
        return {};
    }
    // Both must be shown whole: an elided text is laid out by itself.
    if (!shownWhole()) {
        return {};
    }
    const qreal left = contentsRect().left() + textLeft();
    QRegion changed;
    for (const ShapeLayout::Digit& d : it->digits) {
        if (from[d.at] == to[d.at]) {
            continue;
        }
        const ShapeLayout::FontGlyphs& font = it->fonts[d.font];
        const qreal x = left + font.positions[d.glyph].x();
        // Wide enough for any ink of the old digit and the new one.
        const int x0 = static_cast<int>(std::floor(x - it->height / 2));
        const int x1 = static_cast<int>(std::ceil(x + font.digitAdvance + it->height / 2));
        changed += QRect(x0, 0, x1 - x0, height());
    }
    return changed & rect();
}

void StatusPane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- StatusBar ---------------------------------------------------------------------------

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent),
      m_notice(new StatusPane(this)),
      m_error(new StatusPane(this)),
      m_recording(new StatusPane(this)),
      m_reference(new StatusPane(this)),
      m_saturationPane(new StatusPane(this)),
      m_peak(new StatusPane(this)),
      m_noticeTimer(new QTimer(this)),
      m_recordingRefresh(new QTimer(this)),
      m_menu(new QMenu(this)) {
    m_notice->setObjectName(QStringLiteral("noticePane"));
    m_error->setObjectName(QStringLiteral("errorPane"));
    m_recording->setObjectName(QStringLiteral("recordingPane"));
    m_reference->setObjectName(QStringLiteral("referencePane"));
    m_saturationPane->setObjectName(QStringLiteral("saturationPane"));
    m_peak->setObjectName(QStringLiteral("peakPane"));
    m_menu->setObjectName(QStringLiteral("errorMenu"));
    m_menu->setToolTipsVisible(true);

    m_error->setTextColour(QColor(176, 0, 0));
    m_error->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_error->setCursor(Qt::PointingHandCursor);
    m_error->hide();
    connect(m_error, &StatusPane::clicked, this, &StatusBar::openErrorList);

    m_error->setSizing(StatusPane::Sizing::Fit, 0);
    m_recording->setSizing(StatusPane::Sizing::Grow, kRecordingMaxWidth);
    m_recording->hide();
    m_notice->hide();
    // Its text changes with every tick: it grows to its longest and lays out nothing after.
    m_peak->setSizing(StatusPane::Sizing::Grow, kPeakMaxWidth);
    m_peak->hide();

    m_reference->setTextColour(kWarningText);
    m_reference->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_reference->setSizing(StatusPane::Sizing::Fit, 0);
    m_reference->setMaximumWidth(kReferenceMaxWidth);
    m_reference->hide();
    // One text whatever the state: a tick that changes the state repaints the pane and lays
    // out nothing.
    m_saturationPane->setText(tr("飽和"));
    m_saturationPane->setSizing(StatusPane::Sizing::Fit, 0);
    m_saturationPane->hide();

    // The notice is an ordinary pane, the one a menu's status tip passes over for a while;
    // the error and the recording pane stay in sight, and leave room on their left for the
    // tip.
    addWidget(m_notice, 1);
    addPermanentWidget(m_error);
    addPermanentWidget(m_reference);
    addPermanentWidget(m_peak);
    addPermanentWidget(m_recording);
    addPermanentWidget(m_saturationPane);

    m_recordingRefresh->setSingleShot(true);
    connect(m_recordingRefresh, &QTimer::timeout, this, &StatusBar::updateRecording);

    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(kNoticeMs);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice->setText(QString());
        m_notice->setToolTip(QString());
        m_notice->hide();
    });
}

StatusBar::~StatusBar() = default;

void StatusBar::setNoticeTimeout(int ms) {
    m_noticeTimer->setInterval(ms);
}

QString StatusBar::notice() const {
    return m_notice->text();
}

void StatusBar::showNotice(const QString& text) {
    m_notice->setText(FirstLine(text));
    m_notice->setToolTip(text);
    // While a status tip is shown the pane stays hidden; the bar shows it when the tip goes.
    if (currentMessage().isEmpty()) {
        m_notice->setVisible(!text.isEmpty());
    } else {
        m_notice->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    m_noticeTimer->start();
}

void StatusBar::showError(const QString& text, const QString& detail) {
    m_errors.append({text, detail, QDateTime::currentDateTime()});
    if (m_errors.size() > kKeptErrors) {
        m_errors.erase(m_errors.begin(), m_errors.end() - kKeptErrors);
    }
    updateError();
}

void StatusBar::acknowledgeErrors() {
    m_errors.clear();
    m_menu->hide();
    updateError();
}

void StatusBar::updateError() {
    if (m_errors.isEmpty()) {
        m_error->setText(QString());
        m_error->setToolTip(QString());
        m_error->hide();
        emit errorsChanged(0);
        return;
    }
    const ErrorEntry& last = m_errors.constLast();
    // The count tells that more wait in the list; the latest is what the pane reads.
    const QString count = m_errors.size() > 1 ? tr("(%1件) ").arg(m_errors.size()) : QString();
    m_error->setText(count + FirstLine(last.text));
    m_error->setToolTip(Whole(last) + QStringLiteral("\n\n") +
                        tr("クリックするとエラーの一覧を開きます。"));
    m_error->show();
    emit errorsChanged(static_cast<int>(m_errors.size()));
}

void StatusBar::openErrorList() {
    m_menu->clear();
    if (m_errors.isEmpty()) {
        return;
    }
    const int width = std::max(300, window()->width() * 3 / 4);
    for (auto it = m_errors.crbegin(); it != m_errors.crend(); ++it) {
        const QString whole = Whole(*it);
        const QString line = it->when.toString(QStringLiteral("HH:mm:ss ")) +
                             QString(whole).replace(QLatin1Char('\n'), QStringLiteral(" / "));
        QAction* a = m_menu->addAction(fontMetrics().elidedText(line, Qt::ElideRight, width));
        a->setToolTip(whole);
        // Choosing an entry copies it whole, so a long path or cause can be kept or sent on.
        connect(a, &QAction::triggered, this,
                [whole] { QApplication::clipboard()->setText(whole); });
    }
    m_menu->addSeparator();
    QAction* clear = m_menu->addAction(tr("確認済みにしてエラー表示を消す"));
    clear->setObjectName(QStringLiteral("acknowledgeErrors"));
    connect(clear, &QAction::triggered, this, &StatusBar::acknowledgeErrors);
    m_menu->popup(m_error->mapToGlobal(QPoint(0, 0)) - QPoint(0, m_menu->sizeHint().height()));
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    limitError();
    QStatusBar::resizeEvent(event);
}

void StatusBar::limitError() {
    int rest = width();
    for (const StatusPane* pane : {m_recording, m_reference, m_saturationPane, m_peak}) {
        rest -= pane->isVisible() ? pane->sizeHint().width() : 0;
    }
    m_error->setMaximumWidth(std::max(kMinimumErrorWidth, rest * kErrorShare / 100));
}

void StatusBar::setRecordingProgress(int fileNumber, int rows, int elapsedMs) {
    if (fileNumber < 0) {
        rows = 0;
        elapsedMs = 0;
    }
    if (fileNumber == m_recordingFile && rows == m_recordingRows &&
        elapsedMs == m_recordingElapsedMs) {
        return;
    }
    const bool countsOnly = fileNumber >= 0 && fileNumber == m_recordingFile;
    m_recordingFile = fileNumber;
    m_recordingRows = rows;
    m_recordingElapsedMs = elapsedMs;
    if (countsOnly && m_recordingShown.isValid() &&
        m_recordingShown.elapsed() < kRecordingRefreshMs - kRecordingEarlyMs) {
        // The first tick after the interval shows the counts, so the pane is repainted with
        // the graph in one pass of the window; the timer is for counts no later tick brings.
        if (!m_recordingRefresh->isActive()) {
            m_recordingRefresh->start(static_cast<int>(kRecordingRefreshMs + kRecordingLateMs -
                                                       m_recordingShown.elapsed()));
        }
        return;
    }
    updateRecording();
}

void StatusBar::setRecordFolder(const QString& folder) {
    m_folder = folder;
    updateRecording();
}

void StatusBar::setPeak(const QString& text) {
    m_peak->setText(text);
    m_peak->setToolTip(text);
    if (m_peak->isHidden() != text.isEmpty()) {
        m_peak->setVisible(!text.isEmpty());
        limitError();
    }
}

void StatusBar::updateRecording() {
    m_recordingRefresh->stop();
    m_recordingShown.start();
    const QString folderTip = m_folder.isEmpty() ? QString() : tr("記録フォルダ: %1").arg(m_folder);
    const QString recording = QString::fromStdString(
        text::RecordingStatus(m_recordingFile, m_recordingRows, m_recordingElapsedMs));
    if (!recording.isEmpty()) {
        m_recording->setElideMode(Qt::ElideRight);
        m_recording->setText(recording);
        m_recording->setToolTip(folderTip.isEmpty() ? recording
                                                    : recording + QLatin1Char('\n') + folderTip);
    } else if (!m_folder.isEmpty()) {
        // A folder's end names it: keep the end.
        m_recording->setElideMode(Qt::ElideMiddle);
        m_recording->setText(tr("記録先 %1").arg(m_folder));
        m_recording->setToolTip(folderTip);
    } else {
        m_recording->setText(QString());
        m_recording->setToolTip(QString());
    }
    m_recording->setVisible(!m_recording->text().isEmpty());
    limitError();
}

QString StatusBar::referenceWarning() const {
    return m_reference->text();
}

void StatusBar::setReferenceWarning(const QString& text) {
    if (text == m_reference->text()) {
        return;
    }
    m_reference->setText(text);
    m_reference->setToolTip(text);
    m_reference->setVisible(!text.isEmpty());
    limitError();
}

void StatusBar::setSaturation(Saturation saturation) {
    if (saturation == m_saturation) {
        return;
    }
    const bool wasHidden = m_saturation == Saturation::Hidden;
    m_saturation = saturation;
    const bool saturated = saturation == Saturation::Saturated;
    m_saturationPane->setFillColour(saturated ? kSaturatedFill : QColor());
    m_saturationPane->setTextColour(
        saturated ? QColor(Qt::white) : palette().color(QPalette::Disabled, QPalette::WindowText));
    m_saturationPane->setToolTip(
        saturated ? tr("現在のヘッドの生データが最大値 4095 に達しています（飽和）。露光時間を"
                       "短くしてください。")
                  : tr("現在のヘッドの生データは最大値 4095 に達していません。"));
    if (wasHidden || saturation == Saturation::Hidden) {
        m_saturationPane->setVisible(saturation != Saturation::Hidden);
        limitError();
    }
}

}  // namespace korvex::view
