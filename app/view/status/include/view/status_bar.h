// The window's status bar, with one place for each kind of news:
//   - a notice (a file written, a folder set) replaces the one before and fades after a while;
//   - an error stays, in red, until the user acknowledges it or a newer error takes its place;
//     earlier ones wait in a list that a click on the error opens;
//   - the recording pane says what is being recorded (or where recordings go), at a width that
//     does not change with every row, so the bar is not laid out again at each tick;
//   - the reference pane warns while the current head's white or dark was registered at an
//     exposure other than the one it now acquires with;
//   - the saturation pane stands while acquisition runs and turns red while the current head's
//     raw frame reaches its full scale; only its colours change from tick to tick.
//   - the peak pane says where the graph's peak marker stands (hidden while it is off).
// Menu status tips pass over the notice for as long as the pointer is on a menu and leave it as
// it was; they never reach the error or the recording pane. Every text can be read whole, in a
// tooltip or the list.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QRawFont>
#include <QRegion>
#include <QStatusBar>
#include <QString>
#include <array>

class QMenu;
class QPainter;
class QTimer;

namespace korvex::view {

class StatusPane;

class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    struct ErrorEntry {
        QString text;
        QString detail;
        QDateTime when;
    };

    // The list keeps the latest errors only, so that a flood of failures costs a fixed amount.
    static constexpr int kKeptErrors = 50;
    static constexpr int kNoticeMs = 8000;
    // A recording's counts change every tick; the pane shows them at most this often (laying
    // out a line of Japanese text is not cheap), and a new file or a stop at once. Once a
    // second is the step of the time it shows to the next file.
    static constexpr int kRecordingRefreshMs = 1000;

    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    void setNoticeTimeout(int ms);

    QString notice() const;
    // Oldest first; empty once acknowledged.
    const QList<ErrorEntry>& errors() const { return m_errors; }
    QString recordFolder() const { return m_folder; }

    // Hidden: nothing is acquired; Clear and Saturated while acquisition runs.
    enum class Saturation { Hidden, Clear, Saturated };
    Saturation saturation() const { return m_saturation; }
    QString referenceWarning() const;

    StatusPane* noticePane() const { return m_notice; }
    StatusPane* errorPane() const { return m_error; }
    StatusPane* recordingPane() const { return m_recording; }
    StatusPane* referencePane() const { return m_reference; }
    StatusPane* saturationPane() const { return m_saturationPane; }
    StatusPane* peakPane() const { return m_peak; }
    // The list the error pane opens (built afresh each time it opens).
    QMenu* errorMenu() const { return m_menu; }

public slots:
    void showNotice(const QString& text);
    // `text` is what failed, in a line; `detail` may follow with the cause.
    void showError(const QString& text, const QString& detail = QString());
    void acknowledgeErrors();
    void openErrorList();
    // What is being recorded: the record file `fileNumber` being filled (-1: nothing), with
    // `rows` rows spanning `elapsedMs`. Put into words only when shown (see
    // kRecordingRefreshMs): the counts change at every tick.
    void setRecordingProgress(int fileNumber, int rows, int elapsedMs);
    // Where recordings go; shown while nothing is recorded and on hover.
    void setRecordFolder(const QString& folder);
    void setSaturation(Saturation saturation);
    // Why the references do not fit the exposure (empty: they do, or there are none).
    void setReferenceWarning(const QString& text);
    // The peak the graph marks (empty: none, and the pane goes).
    void setPeak(const QString& text);

signals:
    void errorsChanged(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateError();
    void updateRecording();
    // Keeps the error pane to its share of the bar as the bar or the recording pane changes.
    void limitError();

    StatusPane* m_notice;
    StatusPane* m_error;
    StatusPane* m_recording;
    StatusPane* m_reference;
    StatusPane* m_saturationPane;
    Saturation m_saturation = Saturation::Hidden;
    StatusPane* m_peak;
    QTimer* m_noticeTimer;
    QTimer* m_recordingRefresh;  // see kRecordingRefreshMs
    QElapsedTimer m_recordingShown;
    int m_recordingFile = -1;
    int m_recordingRows = 0;
    int m_recordingElapsedMs = 0;
    QMenu* m_menu;
    QList<ErrorEntry> m_errors;
    QString m_folder;
};

// One line of text drawn elided, with a tooltip for the whole. How its width follows the text
// is its sizing:
//   Stretch  takes the room the bar gives it;
//   Fit      as wide as its text, up to its maximum width (laid out again when the text
//            changes, which suits news that comes now and then);
//   Grow     widens to the longest text seen (never narrows) up to a cap, and is never
//            squeezed below that, so a pane that counts settles after the first few values and
//            a new value repaints the pane and lays out nothing.
class StatusPane : public QWidget {
    Q_OBJECT

public:
    enum class Sizing { Stretch, Fit, Grow };

    explicit StatusPane(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The text as drawn in the current width.
    QString shownText() const;
    void setElideMode(Qt::TextElideMode mode);
    void setTextColour(const QColor& colour);
    // Fills the pane behind its text; an invalid colour leaves the bar's own background.
    void setFillColour(const QColor& colour);
    void setIcon(const QIcon& icon);
    // `limit`: the widest a Grow pane becomes, in pixels (a Fit pane keeps to its maximum
    // width).
    void setSizing(Sizing sizing, int limit);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the last paint drew the text from the layout of its shape, which every later text
    // of that shape reuses, rather than laying the text out itself.
    bool lastPaintReusedLayout() const { return m_reusedLayout; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textLeft() const;
    // The width the text has, and whether the text fits it whole (else it is elided).
    int textRoom() const;
    bool shownWhole() const;
    int textWidth() const;
    int advance() const;
    // Draws the text left-aligned and centred upright in `box` from the layout of its shape
    // (see ShapeOf), putting its own digits where the shape's stand; false when the font's
    // digits differ in width and the text must be laid out itself.
    // Only the glyphs that may reach `dirty` are drawn.
    bool drawFromShape(QPainter& painter, const QRect& box, const QRegion& dirty) const;
    // Where `from` and `to`, both shown whole from the same laid-out shape, differ: the boxes of
    // the digits that changed. Empty when the whole pane must be painted.
    QRegion changedDigits(const QString& from, const QString& to) const;

    // A text's layout with its digits as 0, and where its digits go.
    struct ShapeLayout {
        bool usable = false;  // every digit it holds is as wide as 0 in its font
        // The line's glyphs, font by font (one draw each), from the line's top left; a digit
        // holds 0's glyph until drawn.
        struct FontGlyphs {
            QRawFont font;
            QList<quint32> glyphs;
            QList<QPointF> positions;
            std::array<quint32, 10> digitGlyphs{};  // of 0 to 9, once the font holds a digit
            qreal digitAdvance = 0;
        };
        QList<FontGlyphs> fonts;
        struct Digit {
            qsizetype at;     // in the text
            qsizetype font;   // in `fonts`
            qsizetype glyph;  // in its font's `glyphs`
        };
        QList<Digit> digits;
        qreal top = 0;     // of the line, in a box of height 0 (see drawFromShape)
        qreal height = 0;  // of the line
    };
    const ShapeLayout& shapeLayout(const QString& shape) const;

    QString m_text;
    // The text's advance in the pane's font, measured once per text: a recording pane gets a
    // new text every tick, and laying out a line of Japanese text is not cheap.
    mutable int m_advance = -1;
    // A recording's text changes only in its digits from tick to tick; where every digit of the
    // font is as wide as the others, such a text is as wide as the last one measured.
    mutable QString m_measuredShape;
    mutable int m_measuredAdvance = -1;
    mutable int m_tabularDigits = -1;  // -1: not known yet for this font
    // Laid-out shapes in the pane's font: a text that changes only in its counts is drawn
    // without laying any of it out again. Shaping a line of Japanese text is most of what
    // repainting a pane costs.
    mutable QHash<QString, ShapeLayout> m_shapes;
    bool m_reusedLayout = false;
    mutable QList<quint32> m_glyphs;  // of the font being drawn
    mutable QList<QPointF> m_positions;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    QIcon m_icon;
    QColor m_fill;
    Sizing m_sizing = Sizing::Stretch;
    int m_limit = 0;
    int m_grownWidth = 0;
};

}  // namespace korvex::view
