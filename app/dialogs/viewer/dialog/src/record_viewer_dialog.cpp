/*
 * Browses the record files of a folder, plotting one row at a time above a strip that shows the
 * whole series, and writes the series out as CSV. User actions change the core together with the
 * current clock time, then syncTimer arms the one-shot timer for whatever the core says is due;
 * when it fires, the core fills the step list, the canvas paints it into an image and the plot
 * widget shows that image. The strip image and the export are each made on a thread of their own,
 * which hands its result back through a queued call, so widgets are touched on the window's thread
 * alone. Those threads hold a shared pointer to the source and capture the dialog itself, so the
 * dialog has to join them before it goes. The view (zoom and pan) belongs to the plot's navigation
 * object and is copied into the core before each drawing.
 */
#include "viewer/record_viewer_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QProgressDialog>
#include <QPushButton>
#include <QWheelEvent>
#include <algorithm>
#include <new>
#include <string>

#include "plot/plot_area.h"
#include "plot/viewer_plot.h"
#include "records/errors.h"
#include "view/form_text.h"
#include "view/graph_canvas.h"
#include "view/plot_navigation.h"
#include "view/qt_path.h"
#include "view/template_font.h"
#include "view/translate.h"

namespace korvex::dialogs::viewer {

namespace {

// This interval drives the progress bar alone; the end of an export arrives through a queued call
// and does not wait for a poll.
constexpr int kExportPollMs = 50;
constexpr int kProgressShownAfterMs = 400;
constexpr QRgb kStripBackground = qRgb(224, 224, 224);
constexpr QRgb kRowMarker = qRgb(255, 0, 255);

// Passes the length along, so the view need not end in a null character.
QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// One of the dialog's own words (its template's and its core's) in the window's language.
QString T(std::string_view japanese) {
    return Q(view::Translated("RecordViewer", japanese));
}

using view::FromPath;
using view::ToPath;

// Each line is fetched through scanLine because QImage decides where its lines start. Format_RGB32
// stores one QRgb per pixel, which is what makes the cast of the line pointer fit.
QImage ToQImage(const WaterfallImage& w) {
    QImage image(w.width, w.height, QImage::Format_RGB32);
    for (int y = 0; y < w.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w.width; ++x) {
            const plot::Colour c = w.At(x, y);
            line[x] = qRgb(c.red, c.green, c.blue);
        }
    }
    return image;
}

}  // namespace

// The plot area: a bordered static whose inside shows the image the timer last drew. It keeps
// that image, so a plot the window system erased comes back at once. The mouse zooms and pans
// it as it does the measurement graph.
class PlotView : public QFrame {
public:
    explicit PlotView(QWidget* parent) : QFrame(parent), m_navigation(10.0, 10.0) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        // The reset shortcut acts only while the plot or a child of it has the focus, so a click
        // has to be able to give it.
        setFocusPolicy(Qt::ClickFocus);
    }
    // Takes the image over and asks for a repaint; the painting itself happens later, in
    // paintEvent.
    void setImage(QImage image) {
        m_image = std::move(image);
        update();
    }
    const QImage& image() const { return m_image; }
    view::PlotNavigation& navigation() { return m_navigation; }

    // Called when the mouse changed the view.
    std::function<void()> onViewChanged;
    // Owned by the dialog and null until its constructor has built the controls, hence the check
    // in contextMenuEvent.
    QAction* resetZoom = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter p(this);
        const QRect inside = contentsRect();
        p.fillRect(inside, palette().window());
        if (!m_image.isNull()) {
            p.drawImage(inside.topLeft(), m_image);
        }
        if (const auto band = m_navigation.band()) {
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            // The band is kept in image coordinates, so it is shifted to the inside of the frame.
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size: a band
            // 10 wide would cover 11 columns, and the adjustment brings it back to 10.
            p.drawRect(band->translated(inside.topLeft()).adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        follow(m_navigation.press(inImage(event->position()), event->button(), event->modifiers()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        follow(m_navigation.move(inImage(event->position())));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        follow(m_navigation.release(inImage(event->position()), event->button()));
        // Repaints whatever the release led to, so that a band drawn during the drag does not stay
        // on screen when the view did not change.
        update();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        follow(m_navigation.doubleClick(inImage(event->position()), event->button()));
    }
    void wheelEvent(QWheelEvent* event) override {
        const auto result = m_navigation.wheel(inImage(event->position()), event->angleDelta().y());
        // A wheel turn the navigation has no use for is left unaccepted, so Qt offers it to the
        // parent widget.
        event->setAccepted(result != view::PlotNavigation::Result::None);
        follow(result);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (resetZoom != nullptr) {
            QMenu menu(this);
            // The menu borrows the action without owning it, so the same action, with its enabled
            // state, serves both the menu and the shortcut.
            menu.addAction(resetZoom);
            menu.exec(event->globalPos());
        }
    }

private:
    // Mouse positions count from the widget's corner, the image from inside the border. With the
    // one-pixel frame, a click at (1, 1) is the image's (0, 0).
    QPointF inImage(QPointF at) const { return at - contentsRect().topLeft(); }
    // Turns the navigation's answer into work: a band needs just a repaint over the kept image,
    // while a changed view needs the plot drawn anew, which the dialog does through onViewChanged.
    void follow(view::PlotNavigation::Result result) {
        if (result == view::PlotNavigation::Result::Band) {
            update();
        } else if (result == view::PlotNavigation::Result::ViewChanged && onViewChanged) {
            onViewChanged();
        }
    }

    QImage m_image;
    view::PlotNavigation m_navigation;
};

// The waterfall strip: its columns under the plot's, one line per row band, the row shown
// marked; a click shows the row of the line clicked.
class WaterfallStrip : public QFrame {
public:
    std::function<void(int row)> onRowClicked;

    explicit WaterfallStrip(QWidget* parent) : QFrame(parent) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        setCursor(Qt::PointingHandCursor);
    }
    // The number of lines a strip image is built with, one per pixel inside the frame. It is right
    // only after the layout has given the widget its size.
    int lines() const { return std::max(contentsRect().height(), 0); }
    // `rows` counts the rows of the series, not the lines of the image; painting and clicking need
    // both numbers to convert one into the other.
    void setWaterfall(QImage image, int rows) {
        m_image = std::move(image);
        m_rows = rows;
        update();
    }
    void clear() { setWaterfall({}, 0); }
    void setCurrentRow(int row) {
        if (row != m_row) {
            m_row = row;
            update();
        }
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter p(this);
        const QRect inside = contentsRect();
        p.fillRect(inside, QColor(kStripBackground));
        if (m_image.isNull() || m_rows <= 0) {
            return;
        }
        // Shifted by the plot's left margin so that the strip's columns stand under the plot's.
        // The margin left free also holds the pointer.
        const QPoint origin = inside.topLeft() + QPoint(plot::kPlotLeft, 0);
        p.setClipRect(inside);
        p.drawImage(origin, m_image);
        const LineSpan span = LinesOfRow(m_row, m_rows, m_image.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kRowMarker));
        p.drawRect(QRect(origin.x(), origin.y() + span.first, m_image.width(),
                         span.last - span.first + 1));
        // A pointer in the margin, so the row stays visible where the mark is thin.
        const int y = origin.y() + (span.first + span.last) / 2;
        const QPoint tip(origin.x() - 2, y);
        const QPolygon arrow({tip, tip + QPoint(-8, -5), tip + QPoint(-8, 5)});
        p.setBrush(Qt::black);
        p.drawPolygon(arrow);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || m_image.isNull() || m_rows <= 0 || !onRowClicked) {
            QFrame::mousePressEvent(event);
            return;
        }
        const int line = std::clamp(event->position().toPoint().y() - contentsRect().top(), 0,
                                    m_image.height() - 1);
        onRowClicked(RowOfLine(line, m_rows, m_image.height()));
    }

private:
    QImage m_image;
    int m_rows = 0;
    int m_row = 0;
};

// The order of the steps matters. The font gives the dialog unit base that the sizes are computed
// from, the controls must exist before the action is attached to the plot, and the clock must be
// set before fillFileList, since loading a file asks for the time. The layout also has to come
// before that, because the strip's height decides how many lines its image gets.
RecordViewerDialog::RecordViewerDialog(const QString& folder, QWidget* parent, Clock clock)
    : QDialog(parent),
      m_folder(folder),
      m_clock(std::move(clock)),
      m_canvas(std::make_unique<view::Canvas>()) {
    setWindowTitle(T(text::kCaption));
    const auto templateFont = view::TemplateFontOf(view::Template::RecordViewer);
    setFont(templateFont.font);
    m_base = templateFont.base;

    buildControls();
    setFixedSize(templateSize());
    layoutControls();

    m_resetZoom = new QAction(tr("全体表示に戻す"), this);
    m_resetZoom->setObjectName(QStringLiteral("plotResetZoom"));
    m_resetZoom->setShortcut(QKeySequence(Qt::Key_Home));
    m_resetZoom->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Stays disabled until showPlot finds the plot zoomed.
    m_resetZoom->setEnabled(false);
    m_plot->addAction(m_resetZoom);
    m_plot->resetZoom = m_resetZoom;
    connect(m_resetZoom, &QAction::triggered, this, &RecordViewerDialog::resetZoom);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RecordViewerDialog::fireTimer);
    m_exportPoll.setInterval(kExportPollMs);
    connect(&m_exportPoll, &QTimer::timeout, this, &RecordViewerDialog::pollExport);

    if (!m_clock) {
        // The closure shares ownership of the elapsed timer, which keeps it running as long as any
        // copy of the clock exists. Its times count from the dialog's construction, so they mean
        // something only when compared with each other.
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        m_clock = [started] { return static_cast<Millis>(started->elapsed()); };
    }

    m_folderEdit->setText(m_folder);
    fillFileList();
    m_modeList->clear();
    for (std::string_view mode : text::ModeTexts()) {
        m_modeList->addItem(Q(view::text::FormWord(mode)));
    }
    // Setting the index from code does not emit activated, so this shows the core's mode without
    // calling onModeSelected.
    m_modeList->setCurrentIndex(m_core.Mode());
    m_rawCsv->setChecked(true);
    m_normalisedCsv->setChecked(false);
    syncTimer();
}

// Both threads capture `this`, so they are joined here, before the members are destroyed. The
// cancel flag is raised before the join; otherwise closing would wait for the full export. Calls
// the threads have already queued are dropped by Qt together with the dialog.
RecordViewerDialog::~RecordViewerDialog() {
    m_timer.stop();
    if (m_exportControl) {
        m_exportControl->cancel.store(true);
    }
    if (m_exportThread.joinable()) {
        m_exportThread.join();
    }
    stopWaterfall();
}

QSize RecordViewerDialog::templateSize() const {
    return {view::DuToPixelsX(kDialogWidthDu, m_base),
            view::DuToPixelsY(kDialogWithStripHeightDu, m_base)};
}

// Finds a control by the object name buildControls gave it: id 12 is looked up as "ctl12". Null
// when no control has that name.
QWidget* RecordViewerDialog::control(int id) const {
    return findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

const QImage& RecordViewerDialog::plotImage() const {
    return m_plot->image();
}

QWidget* RecordViewerDialog::plotWidget() const {
    return m_plot;
}

const QImage& RecordViewerDialog::waterfallImage() const {
    return m_strip->image();
}

// Makes one widget per template entry and names it after its id. These names are the link to the
// rest of the dialog: the member pointers, control() and layoutControls find the widgets by them,
// so the naming has to come before the lookups below.
void RecordViewerDialog::buildControls() {
    int label = 0;
    for (const auto& c : DialogTemplate()) {
        const QString caption = T(c.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
            case view::ControlKind::ComboBox:
                w = new QComboBox(this);
                break;
            case view::ControlKind::Edit: {
                auto* edit = new QLineEdit(this);
                // Shows the folder; a folder is chosen with the browse button only.
                edit->setReadOnly(true);
                w = edit;
                break;
            }
            case view::ControlKind::PushButton: {
                auto* b = new QPushButton(caption, this);
                // Push buttons in a QDialog are auto-default unless told otherwise, and the
                // focused one would then take the Enter key from the OK button.
                b->setAutoDefault(false);
                b->setDefault(c.id == ctl::kOk);
                w = b;
                break;
            }
            case view::ControlKind::CheckBox:
                w = new QCheckBox(caption, this);
                break;
            case view::ControlKind::Frame:
                // A frame with the waterfall's id becomes the strip; a frame with any other id
                // becomes the plot.
                if (c.id == ctl::kWaterfall) {
                    m_strip = new WaterfallStrip(this);
                    w = m_strip;
                } else {
                    m_plot = new PlotView(this);
                    m_plot->onViewChanged = [this] { redrawPlot(); };
                    w = m_plot;
                }
                break;
            default:
                w = new QLabel(caption, this);
                break;
        }
        // Entries without an id are numbered in template order, starting at label0.
        w->setObjectName(c.id == view::kNoId ? QStringLiteral("label%1").arg(label++)
                                             : QStringLiteral("ctl%1").arg(c.id));
        w->setProperty("controlId", c.id);
    }
    m_fileList = findChild<QComboBox*>(QStringLiteral("ctl%1").arg(ctl::kFileList));
    m_folderEdit = findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(ctl::kFolder));
    m_modeList = findChild<QComboBox*>(QStringLiteral("ctl%1").arg(ctl::kMode));
    m_continuous = findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(ctl::kContinuous));
    m_rawCsv = findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(ctl::kRawCsv));
    m_normalisedCsv = findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(ctl::kNormalisedCsv));
    m_fileList->setMaxVisibleItems(20);

    // The result is used unchecked in the connections below, so each id passed in has to be a push
    // button of the template.
    auto button = [this](int id) {
        return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
    };
    connect(button(ctl::kOk), &QPushButton::clicked, this, &QDialog::accept);
    connect(button(ctl::kCancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(ctl::kBrowse), &QPushButton::clicked, this, &RecordViewerDialog::onBrowseFolder);
    connect(button(ctl::kSaveCsv), &QPushButton::clicked, this, &RecordViewerDialog::onSaveCsv);
    for (const auto& [id, code] :
         {std::pair{ctl::kStepBack, kBack}, std::pair{ctl::kStepForward, kForward},
          std::pair{ctl::kStepBackTen, kBackTen}, std::pair{ctl::kStepForwardTen, kForwardTen}}) {
        // The code is copied into the lambda, since the slot runs long after the loop variable is
        // gone.
        connect(button(id), &QPushButton::clicked, this, [this, c = code] { onStep(c); });
    }
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling a
    // list from code does not run these slots.
    connect(m_fileList, &QComboBox::activated, this, &RecordViewerDialog::onFileSelected);
    connect(m_modeList, &QComboBox::activated, this, &RecordViewerDialog::onModeSelected);
    connect(m_continuous, &QCheckBox::toggled, this, [this](bool on) { m_core.SetContinuous(on); });
    m_strip->onRowClicked = [this](int row) { jumpTo(row); };
}

void RecordViewerDialog::layoutControls() {
    for (const auto& c : DialogTemplate()) {
        // Every entry without an id resolves to label0 here, so the layout relies on the template
        // having no more than one such entry.
        QWidget* w =
            c.id == view::kNoId ? findChild<QLabel*>(QStringLiteral("label0")) : control(c.id);
        view::PixelRect r = view::DuToPixels(c, m_base);
        if (c.kind == view::ControlKind::ComboBox) {
            // The template's height is the dropped-down list's; the closed box is one line.
            r.height = w->sizeHint().height();
        }
        if (c.kind == view::ControlKind::CheckBox) {
            // The style's indicator can be wider than the template allows for; the caption keeps
            // its room.
            r.width = std::max(r.width, w->sizeHint().width());
        }
        w->setGeometry(r.x, r.y, r.width, r.height);
    }
}

Millis RecordViewerDialog::now() const {
    return m_clock();
}

// Brings the Qt timer in line with the core, and has to follow each call that may change what is
// due. Starting a running timer restarts it, so one shot at most is pending.
void RecordViewerDialog::syncTimer() {
    const std::optional<Millis> due = m_core.TimerDue();
    if (!due) {
        m_timer.stop();
        return;
    }
    // An overdue time gives no wait: due at 1000 with the clock at 1040 is -40, which becomes 0,
    // and the timer fires as soon as the event loop gets to it. The upper bound also keeps the
    // cast to int within range.
    const Millis wait = std::clamp<Millis>(*due - now(), 0, kOpenDelayMs);
    m_timer.start(static_cast<int>(wait));
}

void RecordViewerDialog::report(const QString& message) {
    if (m_reportError) {
        m_reportError(message);
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Warning, T(text::kCaption), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Opened without blocking, so the caller goes on at once; the box deletes itself when closed.
    box->open();
}

void RecordViewerDialog::tell(const QString& message) {
    if (m_tell) {
        m_tell(message);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, T(text::kCaption), message,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Unlike report and tell this one blocks, because the caller needs the answer. Anything but Yes
// keeps the existing files.
bool RecordViewerDialog::mayReplace(const QStringList& existing) {
    if (m_askReplace) {
        return m_askReplace(existing);
    }
    QMessageBox box(
        QMessageBox::Question, T(text::kCaption),
        T(text::kReplaceQuestion) + QStringLiteral("\n\n") + existing.join(QLatin1Char('\n')),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Lists the folder anew and loads its first file directly, since setting the index does not emit
// activated. A folder with no record files leaves the list empty and the series shown as it was.
void RecordViewerDialog::fillFileList() {
    m_fileList->clear();
    for (const std::string& name : ListRecordFiles(ToPath(m_folder))) {
        m_fileList->addItem(QString::fromStdString(name));
    }
    if (m_fileList->count() > 0) {
        m_fileList->setCurrentIndex(0);
        loadFile(m_fileList->itemText(0), kOpenDelayMs);
    }
}

// The file is opened before anything in the dialog changes, so after a reported failure the
// earlier series, its name and its timer are still in place.
bool RecordViewerDialog::loadFile(const QString& name, int delayMs) {
    const std::filesystem::path path = EffectiveFolder(ToPath(m_folder)) / ToPath(name);
    std::shared_ptr<const RecordSource> source;
    try {
        source = OpenRecordSource(path);
    } catch (const records::LoadError& e) {
        // The two-argument form of arg fills both places in one pass, so a "%2" inside the path is
        // not mistaken for a placeholder.
        report(T(e.IsNotOfFormat() ? text::kNotARecordFile : text::kUnreadable)
                   .arg(FromPath(e.path()), QString::fromStdString(e.reason())));
        return false;
    } catch (const std::bad_alloc&) {
        report(T(text::kOutOfMemory).arg(FromPath(path)));
        return false;
    }
    // A zoom belongs to the series it was made on, so the new one starts at full view.
    m_plot->navigation().reset();
    m_core.SetSource(std::move(source), now(), delayMs);
    m_currentFile = name;
    // Reads the source from the core, so it has to come after SetSource.
    startWaterfall();
    syncTimer();
    return true;
}

void RecordViewerDialog::showSource(std::shared_ptr<const RecordSource> source,
                                    const QString& name) {
    m_plot->navigation().reset();
    m_core.SetSource(std::move(source), now(), kStepDelayMs);
    m_currentFile = name;
    startWaterfall();
    syncTimer();
}

void RecordViewerDialog::onBrowseFolder() {
    QString chosen;
    if (m_chooseFolder) {
        chosen = m_chooseFolder(m_folder);
    } else {
        QFileDialog dialog(this, T(text::kBrowseTitle),
                           FromPath(EffectiveFolder(ToPath(m_folder))));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().front();
        }
    }
    // Cancel leaves `chosen` empty. Without a folder from ChosenFolder, the old folder, list and
    // series stay.
    const std::optional<std::filesystem::path> folder = ChosenFolder(chosen.toStdString());
    if (!folder) {
        return;
    }
    m_folder = FromPath(*folder);
    m_folderEdit->setText(m_folder);
    fillFileList();
}

void RecordViewerDialog::onFileSelected(int entry) {
    if (entry >= 0) {
        loadFile(m_fileList->itemText(entry), kStepDelayMs);
    }
}

void RecordViewerDialog::onStep(int code) {
    // The core does not draw here: it notes the step and the time, and the row appears when the
    // timer armed by syncTimer fires.
    m_core.ApplyStep(code, now());
    syncTimer();
}

void RecordViewerDialog::onModeSelected(int entry) {
    m_core.SetMode(entry, now());
    syncTimer();
}

void RecordViewerDialog::jumpTo(int row) {
    if (!m_core.Source()) {
        return;
    }
    m_core.JumpTo(row, now());
    syncTimer();
}

void RecordViewerDialog::fireTimer() {
    // The slot can be called directly while the timer is still running; stopping it prevents a
    // second firing for the same due time.
    m_timer.stop();
    const QSize size = m_plot->contentsRect().size();
    applyView();
    // The view has to be in the core by now, since Fire fills the steps with it. When Fire returns
    // false, the image and the row mark stay as they are.
    if (m_core.Fire(now(), size.width(), size.height(), m_steps)) {
        showPlot();
        m_strip->setCurrentRow(m_core.Index());
    }
    // Rearms the timer if the core has something due again, which is what keeps playback going
    // from row to row.
    syncTimer();
}

void RecordViewerDialog::applyView() {
    view::PlotNavigation& nav = m_plot->navigation();
    // The full range is set each time because the number of axis points depends on the series
    // shown.
    nav.setFull(plot::ViewerFullGrid(m_core.AxisPoints()), {0.0, double{plot::kFullScale}});
    m_core.SetView(nav.gridView(), nav.countView());
}

// Paints the steps last drawn by the core into a new image of the plot's inner size, so m_steps
// must have been filled for that same size.
void RecordViewerDialog::showPlot() {
    const QSize size = m_plot->contentsRect().size();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    m_canvas->Execute(m_steps, image);
    m_plot->setImage(std::move(image));
    view::PlotNavigation& nav = m_plot->navigation();
    const plot::PlotArea area =
        plot::ViewerPlotArea(size.height(), m_core.AxisPoints(), nav.gridView(), nav.countView());
    // Tells the navigation which area and ranges are now on screen, so that later mouse positions
    // are read against the picture the user sees. A view that is not set stands for the full
    // range.
    nav.setDrawn(area, nav.gridView().value_or(plot::ViewerFullGrid(m_core.AxisPoints())),
                 nav.countView().value_or(plot::AxisSpan{0.0, double{plot::kFullScale}}));
    m_resetZoom->setEnabled(nav.zoomed());
}

// Draws the current row again at once, leaving the timer and the playback times alone.
void RecordViewerDialog::redrawPlot() {
    if (!m_core.Source()) {
        return;
    }
    const QSize size = m_plot->contentsRect().size();
    applyView();
    m_core.Draw(size.width(), size.height(), m_steps);
    showPlot();
}

void RecordViewerDialog::resetZoom() {
    // Redraws only when reset reports true.
    if (m_plot->navigation().reset()) {
        redrawPlot();
    }
}

// ---- Waterfall ---------------------------------------------------------------------------

void RecordViewerDialog::stopWaterfall() {
    // Raises the flag before joining, so the window's thread waits just until the builder notices
    // it. Does nothing when no build was started.
    if (m_waterfallCancel) {
        m_waterfallCancel->store(true);
    }
    if (m_waterfallThread.joinable()) {
        m_waterfallThread.join();
    }
    // Dropping the flag also disowns a result already queued, because its own flag no longer
    // matches the member.
    m_waterfallCancel.reset();
    m_waterfallReady = false;
}

void RecordViewerDialog::startWaterfall() {
    stopWaterfall();
    m_strip->clear();
    // The thread keeps its own reference, so the source outlives a change of series in the core.
    // The line count is read here because the worker must not touch the widget.
    const std::shared_ptr<const RecordSource> source = m_core.Source();
    const int lines = m_strip->lines();
    if (!source || lines <= 0) {
        return;
    }
    // Each build gets a flag of its own, which also serves as its identity when the result
    // arrives.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_waterfallCancel = cancel;
    m_waterfallThread = std::thread([this, source, lines, cancel] {
        std::optional<WaterfallImage> built;
        try {
            built = BuildWaterfall(*source, lines, *cancel);
        } catch (const std::exception&) {
            // A strip is a convenience; the plot works without it.
        }
        if (!built || cancel->load()) {
            return;
        }
        // Converted on the worker, which leaves the window's thread only the handing over of the
        // finished image.
        auto image = std::make_shared<QImage>(ToQImage(*built));
        const int rows = built->rows;
        QMetaObject::invokeMethod(
            this,
            [this, image, rows, cancel] {
                // A result that arrives after its file was replaced is not this file's.
                if (cancel != m_waterfallCancel || cancel->load()) {
                    return;
                }
                m_waterfallReady = true;
                m_strip->setWaterfall(*image, rows);
                // The row may have moved on while the strip was being built.
                m_strip->setCurrentRow(m_core.Index());
                emit waterfallReady();
            },
            Qt::QueuedConnection);
    });
}

// ---- Series export -----------------------------------------------------------------------

void RecordViewerDialog::onSaveCsv() {
    QString chosen;
    if (m_chooseCsv) {
        chosen = m_chooseCsv();
    } else {
        QFileDialog dialog(this, QString(), FromPath(EffectiveFolder(ToPath(m_folder))),
                           Q(text::kCsvFilter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(Q(text::kCsvSuffix));
        // The chosen name only gives the files' base name; it is never written itself.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().front();
        }
    }
    // Taken after the file dialog has closed, so the files asked about are those of the series
    // shown at that moment.
    const std::shared_ptr<const RecordSource> source = m_core.Source();
    if (chosen.isEmpty() || !source) {
        return;
    }
    // The chosen name is only the files' base: what is asked about, and told of at the end, are
    // the files the export writes.
    const auto files = ExportFiles(*source, ToPath(chosen));
    if (files.empty()) {
        tell(T(text::kNothingToExport));
        return;
    }
    QStringList existing;
    for (const auto& f : files) {
        std::error_code ec;
        // exists follows links and answers false for one whose target is gone; the second test
        // finds such a link too. Passing the error code keeps both calls from throwing.
        if (std::filesystem::exists(f.path, ec) || std::filesystem::is_symlink(f.path, ec)) {
            existing << FromPath(f.path);
        }
    }
    if (!existing.isEmpty() && !mayReplace(existing)) {
        return;
    }
    exportTo(chosen);
}

void RecordViewerDialog::exportTo(const QString& chosen) {
    const std::shared_ptr<const RecordSource> source = m_core.Source();
    // Checked here as well because this slot can be called without onSaveCsv. An export counts as
    // running until finishExport has joined its thread.
    if (!source || exporting() || chosen.isEmpty()) {
        return;
    }
    // Read on the window's thread and copied into the worker, so ticking a box later does not
    // affect the running export.
    const records::SeriesCsvOptions options{m_rawCsv->isChecked(), m_normalisedCsv->isChecked()};
    m_lastExport.reset();
    m_exportControl = std::make_shared<ExportControl>();
    m_exportResult = std::make_shared<ExportOutcome>();
    control(ctl::kSaveCsv)->setEnabled(false);

    m_progress =
        new QProgressDialog(T(text::kExporting), T(text::kCancel), 0, kProgressScale, this);
    m_progress->setWindowTitle(T(text::kCaption));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(kProgressShownAfterMs);
    // Reaching the maximum must not close or reset the dialog, since the thread may still be
    // working; finishExport closes it.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);
    connect(m_progress, &QProgressDialog::canceled, this, &RecordViewerDialog::cancelExport);
    m_exportPoll.start();

    // The worker shares ownership of the control and the result. It alone writes the result while
    // it runs, and the window's thread reads it after the join, so no lock is needed.
    m_exportThread = std::thread([this, source, path = ToPath(chosen), options,
                                  control = m_exportControl, result = m_exportResult] {
        try {
            *result = ExportSeries(*source, path, options, *control);
        } catch (const std::exception& e) {
            result->failures.emplace_back(e.what());
        }
        // Queued after a caught failure as well as after success, so the dialog is cleaned up
        // either way.
        QMetaObject::invokeMethod(this, &RecordViewerDialog::finishExport, Qt::QueuedConnection);
    });
}

void RecordViewerDialog::cancelExport() {
    if (m_exportControl) {
        // Raises the flag and returns. The thread ends by itself, and finishExport then does the
        // usual cleanup.
        m_exportControl->cancel.store(true);
    }
}

void RecordViewerDialog::pollExport() {
    if (m_progress != nullptr && m_exportControl) {
        // setValue on a modal progress dialog processes events, so finishExport may run inside
        // this call and clear m_progress; the member must not be used after it without a new
        // check.
        m_progress->setValue(m_exportControl->progress.load());
    }
}

void RecordViewerDialog::finishExport() {
    // A call with no export to finish, such as a second one, ends here.
    if (!m_exportThread.joinable()) {
        return;
    }
    m_exportThread.join();
    m_exportPoll.stop();
    if (m_progress != nullptr) {
        // Closing a QProgressDialog emits canceled, so it is disconnected first; otherwise
        // finishing would call cancelExport.
        m_progress->disconnect(this);
        m_progress->close();
        // Deleted later rather than at once, because this may be running inside the dialog's own
        // setValue.
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    control(ctl::kSaveCsv)->setEnabled(true);
    m_lastExport = std::move(*m_exportResult);
    m_exportResult.reset();
    m_exportControl.reset();
    // Failures and written files are reported independently, so an export that succeeded in part
    // shows both messages.
    if (!m_lastExport->failures.empty()) {
        QString message;
        for (const std::string& f : m_lastExport->failures) {
            message +=
                (message.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(f);
        }
        report(message);
    }
    if (!m_lastExport->written.empty()) {
        QString message = T(text::kExported);
        for (const auto& path : m_lastExport->written) {
            message += QLatin1Char('\n') + FromPath(path);
        }
        tell(message);
    }
    // Emitted last, when the outcome is stored, exporting() is false and the save button works
    // again, so a listener may start the next export.
    emit exportFinished();
}

}  // namespace korvex::dialogs::viewer
