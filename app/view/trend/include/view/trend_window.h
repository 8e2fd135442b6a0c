// The trend window: the value at cursor 1 (and cursor 2 when it is on) of the current head at
// every acquisition tick, over the last minutes, with a CSV of it on request. It takes the
// snapshots the window already receives and keeps its own buffer, so the engine's tick never
// waits on it.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "model/trend.h"
#include "plot/steps.h"
#include "session/snapshot.h"
#include "view/graph_canvas.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace korvex::view {

class TrendWindow : public QWidget {
    Q_OBJECT

public:
    struct Cursors {
        std::array<bool, 2> on{};
        std::array<int, 2> position{};  // grid indices
        friend bool operator==(const Cursors&, const Cursors&) = default;
    };
    using CursorSource = std::function<Cursors()>;
    // The CSV's path for a save; empty for Cancel.
    using FileChooser = std::function<QString()>;

    // Minutes the span can be chosen from.
    static constexpr std::array<int, 5> kSpanMinutes{1, 5, 10, 30, 60};

    // `cursors` tells where the form's cursors stand at each tick.
    explicit TrendWindow(CursorSource cursors, QWidget* parent = nullptr);
    ~TrendWindow() override;

    const model::TrendBuffer& trend() const { return m_trend; }
    int spanMinutes() const;
    void setSpanMinutes(int minutes);
    // Replaces the file dialog (tests and scripted runs); empty restores it.
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    const QImage& image() const { return m_image; }

public slots:
    // A snapshot with a tick newer than the last one taken adds a sample (at `nowMs` on a clock
    // that only moves forward; by default the window's own), whatever step published it: a
    // command's snapshot may be the first to show a tick. Any other snapshot adds nothing. A change
    // of head, range or cursors starts the trend afresh, for the values would no longer be
    // comparable.
    void takeSnapshot(const session::Snapshot& s, std::optional<std::int64_t> nowMs = {});
    // Writes the trend as CSV; false (and errorReported) when it could not be written.
    bool saveCsv(const QString& path);
    void clear();

signals:
    // A failure the user must hear of, one line, for the status bar.
    void errorReported(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        int device = -1;
        int rangeMin = 0;
        Cursors cursors;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::array<std::optional<int>, 2> cursorWavelengths() const;
    void redraw();
    void onSave();

    CursorSource m_cursors;
    FileChooser m_chooseFile;
    model::TrendBuffer m_trend;
    std::optional<Key> m_key;
    std::uint64_t m_lastTick = 0;
    QElapsedTimer m_clock;

    QComboBox* m_span = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_latest = nullptr;
    QWidget* m_plot = nullptr;
    QImage m_image;
    plot::StepList m_steps;
    Canvas m_canvas;
};

}  // namespace korvex::view
