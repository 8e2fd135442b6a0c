/*
 * Gathers the values under the cursors from running snapshots into a buffer and plots them.
 * takeSnapshot fills the buffer, redraw turns it into an image and the label of latest values, and
 * painting only copies that image. The key of head, range and cursors decides when the trend
 * starts over, and also supplies the wavelengths for the legend and the CSV. The combo box holds
 * the chosen span, which has to be passed on to the buffer whenever it changes.
 */
#include "view/trend_window.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "plot/trend_plot.h"
#include "records/csv.h"
#include "records/errors.h"
#include "view/qt_path.h"

namespace korvex::view {
namespace {

// The constructor reads and the destructor writes the span under these names; changing one leaves
// the user's stored span behind.
constexpr const char* kOrganisation = "Korvex Lumivane Tool";
constexpr const char* kApplication = "lumivane_tool";
constexpr const char* kSpanKey = "trend/minutes";
constexpr int kDefaultMinutes = 5;

}  // namespace

TrendWindow::TrendWindow(CursorSource cursors, QWidget* parent)
    : QWidget(parent, Qt::Window), m_cursors(std::move(cursors)) {
    setObjectName(QStringLiteral("trendWindow"));
    setWindowTitle(tr("トレンド"));
    m_clock.start();

    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("trendSpan"));
    for (const int minutes : kSpanMinutes) {
        // The minutes travel as item data, which spanMinutes() reads, so the caption can be
        // translated freely.
        m_span->addItem(tr("%n 分", nullptr, minutes), minutes);
    }
    m_save = new QPushButton(tr("CSV保存..."), this);
    m_save->setObjectName(QStringLiteral("trendSave"));
    m_clear = new QPushButton(tr("クリア"), this);
    m_clear->setObjectName(QStringLiteral("trendClear"));
    m_latest = new QLabel(this);
    m_latest->setObjectName(QStringLiteral("trendLatest"));
    m_plot = new QWidget(this);
    m_plot->setObjectName(QStringLiteral("trendPlot"));
    // Qt no longer clears the background before a paint, so the paint code in eventFilter has to
    // cover the whole widget.
    m_plot->setAttribute(Qt::WA_OpaquePaintEvent);
    m_plot->setMinimumSize(320, 200);
    // The plot is a plain QWidget; its paint and resize events are handled in this window's
    // eventFilter.
    m_plot->installEventFilter(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("表示期間"), this));
    bar->addWidget(m_span);
    bar->addWidget(m_latest, 1);
    bar->addWidget(m_clear);
    bar->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_plot, 1);

    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    setSpanMinutes(settings.value(QString::fromLatin1(kSpanKey), kDefaultMinutes).toInt());
    // Connected after the stored span is restored, so that step causes no redraw. setSpanMinutes
    // passes the span to the buffer itself, which also covers an unchanged index, for which no
    // signal comes.
    connect(m_span, &QComboBox::currentIndexChanged, this, [this] {
        m_trend.SetSpan(std::chrono::minutes(spanMinutes()));
        redraw();
    });
    connect(m_save, &QPushButton::clicked, this, &TrendWindow::onSave);
    connect(m_clear, &QPushButton::clicked, this, &TrendWindow::clear);
    resize(560, 320);
}

// The combo box can still be read here, because child widgets are deleted later, in the base class
// destructor.
TrendWindow::~TrendWindow() {
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    settings.setValue(QString::fromLatin1(kSpanKey), spanMinutes());
}

int TrendWindow::spanMinutes() const {
    return m_span->currentData().toInt();
}

// A value not on offer falls back to the default: 7 selects 5 minutes, and so does a stored
// setting that is no number, since it converts to 0. The buffer then gets the span actually
// selected, not the argument.
void TrendWindow::setSpanMinutes(int minutes) {
    const auto* it = std::find(kSpanMinutes.begin(), kSpanMinutes.end(), minutes);
    const int index = it == kSpanMinutes.end()
                          ? static_cast<int>(std::find(kSpanMinutes.begin(), kSpanMinutes.end(),
                                                       kDefaultMinutes) -
                                             kSpanMinutes.begin())
                          : static_cast<int>(it - kSpanMinutes.begin());
    m_span->setCurrentIndex(index);
    m_trend.SetSpan(std::chrono::minutes(spanMinutes()));
}

void TrendWindow::takeSnapshot(const session::Snapshot& s, std::optional<std::int64_t> nowMs) {
    // m_lastTick starts at 0, so a running snapshot from before the first tick adds nothing. The
    // test is for a different count, not a larger one, so a count that restarts lower is still
    // taken.
    if (!s.running || s.acquiredTicks == m_lastTick) {
        return;
    }
    m_lastTick = s.acquiredTicks;
    const Key key{s.curDevice, s.rangeMin, m_cursors ? m_cursors() : Cursors{}};
    // An empty m_key differs from any key, so the first sample takes this path too.
    if (m_key != key) {
        m_key = key;
        m_trend.Clear();
    }
    const auto& record = s.measure[static_cast<std::size_t>(std::clamp(s.curDevice, 0, 9))];
    // NaN stands for no value: the cursor is off or beyond the record's points. The sample is
    // added all the same, and redraw leaves such a value out of the label.
    std::array<double, 2> v{NAN, NAN};
    for (std::size_t c = 0; c < 2; ++c) {
        const int p = key.cursors.position[c];
        if (key.cursors.on[c] && p >= 0 && p < std::clamp(record.m_count, 0, records::kMaxPoints)) {
            v[c] = record.m_data[static_cast<std::size_t>(p)];
        }
    }
    m_trend.Add(nowMs ? *nowMs : m_clock.elapsed(), v[0], v[1]);
    // A hidden window still collects samples but skips the drawing; showEvent catches up.
    if (isVisible()) {
        redraw();
    }
}

std::array<std::optional<int>, 2> TrendWindow::cursorWavelengths() const {
    std::array<std::optional<int>, 2> nm;
    if (m_key) {
        for (std::size_t c = 0; c < 2; ++c) {
            if (m_key->cursors.on[c]) {
                // Grid points lie 1 nm apart from the start of the range: position 120 with
                // rangeMin 340 is 460 nm.
                nm[c] = m_key->rangeMin + m_key->cursors.position[c];
            }
        }
    }
    return nm;
}

// m_key stays, so the legend remains and the next sample under the same key continues from here.
void TrendWindow::clear() {
    m_trend.Clear();
    redraw();
}

bool TrendWindow::saveCsv(const QString& path) {
    try {
        records::WriteTrendCsv(ToPath(path), m_trend, cursorWavelengths());
    } catch (const records::SaveError& e) {
        emit errorReported(tr("トレンドの CSV ファイル %1 を書き込めませんでした: %2")
                               .arg(path, QString::fromStdString(e.reason())));
        return false;
    }
    return true;
}

void TrendWindow::onSave() {
    const QString path = m_chooseFile ? m_chooseFile()
                                      : QFileDialog::getSaveFileName(this, tr("トレンドを保存"),
                                                                     QStringLiteral("trend.csv"),
                                                                     tr("CSV ファイル (*.csv)"));
    if (!path.isEmpty()) {
        saveCsv(path);
    }
}

void TrendWindow::redraw() {
    const QSize size = m_plot->size();
    // Before the layout gives the plot a size there is nothing to draw on; the plot's resize event
    // brings the call back.
    if (size.isEmpty()) {
        return;
    }
    if (m_image.size() != size) {
        m_image = QImage(size, QImage::Format_RGB32);
    }
    const auto nm = cursorWavelengths();
    std::array<std::string, 2> legend;
    plot::TrendPlotInput in{size.width(), size.height(), &m_trend, {}, {}};
    for (std::size_t c = 0; c < 2; ++c) {
        in.shown[c] = nm[c].has_value();
        if (nm[c]) {
            legend[c] = tr("カーソル%1 %2nm").arg(c + 1).arg(*nm[c]).toStdString();
            in.legend[c] = legend[c];
        }
    }
    plot::DrawTrendPlot(in, m_steps);
    m_canvas.Execute(m_steps, m_image);
    QString latest;
    if (!m_trend.empty()) {
        // Takes the newest sample only, so the label is empty when neither cursor has a value
        // there.
        const auto& last = m_trend[m_trend.size() - 1];
        for (std::size_t c = 0; c < 2; ++c) {
            if (nm[c] && std::isfinite(last.value[c])) {
                latest += tr("  %1: %2").arg(c + 1).arg(last.value[c], 0, 'f', 1);
            }
        }
    }
    m_latest->setText(latest);
    m_plot->update();
}

void TrendWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    redraw();
}

bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_plot && event->type() == QEvent::Paint) {
        QPainter painter(m_plot);
        painter.drawImage(0, 0, m_image);
        // The image can be smaller than the widget, or still null before the first redraw;
        // whatever it does not cover is filled white here, as nothing else clears it.
        for (const QRect& r : QRegion(m_plot->rect()).subtracted(QRegion(m_image.rect()))) {
            painter.fillRect(r, Qt::white);
        }
        return true;
    }
    // The layout can resize the plot after the window's own resizeEvent has run, so the image is
    // matched to the new size here as well. The event is then passed on as usual.
    if (watched == m_plot && event->type() == QEvent::Resize) {
        redraw();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace korvex::view
