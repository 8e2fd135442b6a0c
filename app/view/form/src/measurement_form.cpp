/*
 * Turns the template's table of controls into Qt widgets, wires their signals to commands posted
 * through the engine bridge, and copies each new snapshot back into the widgets. Construction goes
 * in a fixed order: the controls are built first, because connecting, reading the profile and
 * laying out all use the pointers that step fills. A posted command yields an id, and a snapshot's
 * completedCommand is compared with it, so that a state older than a click does not undo the
 * click. refresh() takes the newest snapshot, applies it and then redraws, unless the tick drawer
 * has already put that snapshot on the screen. The drawer works on the engine's thread and shares
 * the graph and the atomic m_tickDrawn with the form.
 */
#include "view/measurement_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

#include "model/model_types.h"
#include "plot/graph_steps.h"
#include "records/csv.h"
#include "records/errors.h"
#include "session/controls.h"
#include "view/form_text.h"
#include "view/graph_widget.h"
#include "view/qt_path.h"
#include "view/template_font.h"

namespace korvex::view {

namespace {

// What the graph draws of a snapshot: its live records and what they are read with.
void TakeLive(const session::Snapshot& s, plot::GraphInput& in) {
    in.live = s.measure;
    in.deviceCount = s.deviceCount;
    in.curDevice = s.curDevice;
    in.rangeMin = s.rangeMin;
    // The index is clamped because deviceKind is read at that place whatever curDevice says: -1
    // reads entry 0 and 12 reads entry 9. The unclamped number still goes into the input through
    // curDevice.
    in.headKind = s.deviceKind[static_cast<std::size_t>(std::clamp(s.curDevice, 0, 9))];
    in.wavelength = s.curWavelength;
    in.pixelCount = s.pixelCount;
    // A view into the snapshot's own characters, up to the first null, with nothing copied. The
    // snapshot must therefore outlive the input, which graphInput() ensures by holding it in
    // m_drawnFrom.
    in.timeStamp = std::string_view(s.timeStamp.data());
}

// The two names together select the QSettings store. Changing either one, or one of the keys
// below, leaves the values saved by earlier runs unread, and the defaults in readProfile() take
// their place.
constexpr const char* kOrganisation = "Korvex Lumivane Tool";
constexpr const char* kApplication = "lumivane_tool";
constexpr const char* kAutoscaleKey = "graph/autoscale";
constexpr const char* kPeakKey = "graph/peak";
// Read and written by index: key i belongs to m_logFlags[i], so this array must not grow longer
// than that one.
constexpr std::array<const char*, 5> kLogFlagKeys = {"log/time", "log/raw", "log/dark", "log/white",
                                                     "log/normal"};

// A drop-down list's template height is that of its open list; closed, it is as tall as the
// edit boxes beside it.
constexpr int kClosedComboDu = 14;

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The folder record files go to: an empty setting stands for the default one.
QString shownFolder(const QString& setting) {
    return setting.isEmpty() ? FromPath(session::DefaultRecordFolder()) : setting;
}

// Shows a state that comes from the code, not from the user. The blocker silences toggled(), and
// setChecked() does not emit clicked(), which the form's check box handlers listen to, so nothing
// is posted back to the engine.
void SetChecked(QCheckBox* box, bool checked) {
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

}  // namespace

MeasurementForm::MeasurementForm(EngineBridge& engine, QWidget* parent)
    : QWidget(parent), m_engine(engine) {
    // The font is set before the children exist, so that they inherit it, and m_base comes from
    // the same template font, so that positions and text scale together.
    const TemplateFont templateFont = TemplateFontOf(Template::Form);
    setFont(templateFont.font);
    m_base = templateFont.base;

    buildControls();
    connectHandlers();
    readProfile();
    // A widget that is not yet visible gets its resize event only when it is shown, so the first
    // layout is done by an explicit call after the size is set.
    resize(templateSize());
    layoutControls();

    m_shown = m_engine.latest();
    // Title changes counted before the form existed are taken as seen; documentTitleChanged goes
    // out for later ones.
    m_titleChanges = m_shown->documentTitleChanges;
    connect(&m_engine, &EngineBridge::snapshotReady, this, &MeasurementForm::refresh);
    connect(&m_engine, &EngineBridge::stepError, this,
            [this](const session::Error& e) { emit errorReported(Q(text::ErrorMessage(e))); });
    connect(&m_engine, &EngineBridge::stepNotice, this,
            [this](const session::Notice& n) { emit noticeReported(Q(text::NoticeMessage(n))); });
    // The id is kept because a snapshot older than this command does not yet have the profile's
    // folder and number. writeProfile(), setRecordFolder() and applyRecording() take the session's
    // number once this id is completed.
    m_recordFolderCommand = post(session::cmd::SetRecordFolder{ToPath(m_logPath), m_logNumber});
    // A recording a crash cut short becomes its record file before anything else is recorded.
    post(session::cmd::RecoverRecordings{});
}

MeasurementForm::~MeasurementForm() {
    // Before the graph goes: the engine's thread draws into it no more once this returns.
    m_engine.setTickDrawer({});
    // This reads the engine's latest snapshot once more, one reason why the engine must outlive
    // the form.
    writeProfile();
}

QSize MeasurementForm::templateSize() const {
    return {DuToPixelsX(kTemplateWidthDu, m_base), DuToPixelsY(kTemplateHeightDu, m_base)};
}

QSize MeasurementForm::sizeHint() const {
    return templateSize();
}

QWidget* MeasurementForm::control(int id) const {
    for (const auto& p : m_placed) {
        // Template lines without an id of their own share kNoId, so a search for it must not
        // return the first of them.
        if (p.entry->id == id && id != kNoId) {
            return p.widget;
        }
    }
    return nullptr;
}

std::uint64_t MeasurementForm::shownSequence() const {
    // 0 stands for no snapshot.
    return m_shown ? m_shown->sequence : 0;
}

// ---- Construction -----------------------------------------------------------------------

void MeasurementForm::buildControls() {
    int unnamed = 0;
    for (const auto& c : FormTemplate()) {
        // The code after the switch uses w without a test, so a new ControlKind needs a case here
        // that creates a widget.
        QWidget* w = nullptr;
        const QString caption = Q(text::FormWord(c.caption));
        switch (c.kind) {
            case ControlKind::Label:
                w = new QLabel(caption, this);
                break;
            case ControlKind::PushButton:
                w = new QPushButton(caption, this);
                break;
            case ControlKind::CheckBox:
                w = new QCheckBox(caption, this);
                break;
            case ControlKind::ComboBox: {
                auto* box = new QComboBox(this);
                // One visible entry for each 8 dialog units the open list has beyond the closed
                // box, and at least one. A template height of 94 gives (94 - 14) / 8 = 10 entries;
                // a height of 14 gives 0, which becomes 1.
                box->setMaxVisibleItems(std::max(1, (c.cy - kClosedComboDu) / 8));
                // The layout widens a box to its longest entry where there is room.
                box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
                w = box;
                break;
            }
            case ControlKind::Edit:
                w = new QLineEdit(this);
                break;
            case ControlKind::GroupBox:
                w = new QGroupBox(caption, this);
                break;
            case ControlKind::ListBox: {
                // Unsorted whatever the template says: position n must name overlay n + 1.
                auto* list = new QListWidget(this);
                list->setSortingEnabled(false);
                // With this policy the list emits customContextMenuRequested, which
                // connectHandlers() answers with the comparison menu.
                list->setContextMenuPolicy(Qt::CustomContextMenu);
                w = list;
                break;
            }
            case ControlKind::Frame: {
                auto* frame = new QFrame(this);
                frame->setFrameShape(QFrame::Box);
                frame->setLineWidth(1);
                auto* layout = new QVBoxLayout(frame);
                layout->setContentsMargins(0, 0, 0, 0);
                // The template knows the frame, not the graph inside it: control() with the
                // graph's id returns the frame, and m_graph is reached through this pointer. The
                // layout without margins makes the graph fill the frame at each size.
                m_graph = new GraphWidget(frame);
                layout->addWidget(m_graph);
                w = frame;
                break;
            }
        }
        w->setProperty("controlId", c.id);
        // Gives each widget a distinct object name: id 1022 becomes "ctl1022", while controls
        // without an id are counted as "static0", "static1" and so on in template order.
        w->setObjectName(c.id == kNoId ? QStringLiteral("static%1").arg(unnamed++)
                                       : QStringLiteral("ctl%1").arg(c.id));
        // Keeps a pointer to the template's own line, not a copy, so the table must stay in place
        // as long as the form lives; layoutControls() reads it at each resize.
        m_placed.push_back({&c, w});
    }

    // The target pointer's type decides the cast, and the cast is not checked. Each id below must
    // be in the template with the matching kind; an id that is absent leaves its pointer null, and
    // later code uses these pointers without testing them.
    const auto find = [this]<class T>(int id, T*& out) { out = static_cast<T*>(control(id)); };
    find(ctl::kDetect, m_detect);
    find(ctl::kDescription, m_description);
    find(ctl::kHeadSelector, m_headSelector);
    find(ctl::kTemperature, m_temperature);
    find(ctl::kRecord, m_record);
    find(ctl::kRecordViewer, m_recordViewer);
    find(ctl::kStartStop, m_startStop);
    find(ctl::kExposure, m_exposure);
    find(ctl::kAverage, m_average);
    find(ctl::kSubtractDark, m_subtractDark);
    find(ctl::kSensitivity, m_sensitivity);
    find(ctl::kDisplayMode, m_displayModeBox);
    find(ctl::kRegisterWhite, m_registerWhite);
    find(ctl::kRegisterDark, m_registerDark);
    find(ctl::kCursor1, m_cursorBox[0]);
    find(ctl::kCursor1Position, m_cursorList[0]);
    find(ctl::kCursor2, m_cursorBox[1]);
    find(ctl::kCursor2Position, m_cursorList[1]);
    find(ctl::kSaveCsv, m_saveCsv);
    find(ctl::kVerticalWavelength, m_vertical);
    find(ctl::kLedSwitch, m_ledSwitch);
    find(ctl::kLedSettings, m_ledSettings);
    find(ctl::kComparisonList, m_comparisons);
    find(ctl::kAddComparison, m_addComparison);

    // Nothing is connected yet: the head controls wait for detection.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_startStop, m_registerWhite, m_exposure, m_record,
                                         m_registerDark, m_saveCsv, m_ledSwitch, m_ledSettings}) {
        w->setEnabled(false);
    }
    showAddAvailability();
}

QList<QAction*> MeasurementForm::graphActions() const {
    return m_graph->viewActions();
}

GraphWidget* MeasurementForm::graph() const {
    return m_graph;
}

void MeasurementForm::onGraphClicked(int cursor, int index) {
    // A negative cursor number turns into a very large unsigned one, so the single comparison
    // below rejects both -1 and 2.
    const auto c = static_cast<std::size_t>(cursor);
    if (c >= m_cursorPos.size()) {
        return;
    }
    m_cursorOn[c] = true;
    m_cursorPos[c] = index;
    SetChecked(m_cursorBox[c], true);
    {
        const QSignalBlocker block(m_cursorList[c]);
        // Blocked, since the change would otherwise reach onCursorPosition() and draw the graph a
        // second time. When the list is shorter than the clicked position it shows no entry, while
        // m_cursorPos keeps the position for the graph.
        m_cursorList[c]->setCurrentIndex(index < m_cursorList[c]->count() ? index : -1);
    }
    redraw();
}

// Check boxes are connected through clicked(), not toggled(): setChecked() does not emit
// clicked(), so states that apply() copies from a snapshot are not posted as new commands.
void MeasurementForm::connectHandlers() {
    connect(m_detect, &QPushButton::clicked, this, &MeasurementForm::onDetect);
    connect(m_startStop, &QPushButton::clicked, this, &MeasurementForm::onStartStop);
    connect(m_displayModeBox, &QComboBox::currentIndexChanged, this,
            &MeasurementForm::onDisplayMode);
    connect(m_registerWhite, &QPushButton::clicked, this,
            [this] { post(session::cmd::RegisterWhite{}); });
    connect(m_registerDark, &QPushButton::clicked, this,
            [this] { post(session::cmd::RegisterDark{}); });
    // Nothing is redrawn, because the graph's input does not contain this flag; saveCsv() reads it
    // when it writes a file.
    connect(m_vertical, &QCheckBox::clicked, this,
            [this](bool checked) { m_verticalWavelength = checked; });
    // The button emits the form's own signal, and a connection further down brings that signal to
    // onSaveCsv(). Emitting it from elsewhere thus does the same as pressing the button. The add
    // button and the comparison list work in the same way.
    connect(m_saveCsv, &QPushButton::clicked, this, &MeasurementForm::saveCsvRequested);
    for (int i = 0; i < 2; ++i) {
        connect(m_cursorBox[static_cast<std::size_t>(i)], &QCheckBox::clicked, this,
                [this, i](bool checked) {
                    m_cursorOn[static_cast<std::size_t>(i)] = checked;
                    redraw();
                });
        connect(m_cursorList[static_cast<std::size_t>(i)], &QComboBox::currentIndexChanged, this,
                [this, i](int index) { onCursorPosition(i, index); });
    }
    connect(m_graph, &GraphWidget::gridPointClicked, this, &MeasurementForm::onGraphClicked);
    connect(m_graph, &GraphWidget::rendered, this, [this] {
        // The graph reports each rendering, so the text is compared with the last one sent and
        // listeners hear of real changes only.
        const QString text = m_graph->peakText();
        if (text != m_peakText) {
            m_peakText = text;
            emit peakTextChanged(text);
        }
    });
    // The viewing aids are remembered as soon as they change.
    for (const auto& [action, key] : {std::pair{m_graph->autoscaleAction(), kAutoscaleKey},
                                      std::pair{m_graph->peakAction(), kPeakKey}}) {
        connect(action, &QAction::toggled, this, [key](bool on) {
            QSettings settings(QString::fromUtf8(kOrganisation), QString::fromUtf8(kApplication));
            settings.setValue(QString::fromUtf8(key), on);
        });
    }
    connect(m_ledSwitch, &QCheckBox::clicked, this, &MeasurementForm::onLedSwitch);
    connect(m_ledSettings, &QPushButton::clicked, this, &MeasurementForm::ledSettingsRequested);
    connect(m_subtractDark, &QCheckBox::clicked, this, &MeasurementForm::onSubtractDark);
    connect(m_sensitivity, &QCheckBox::clicked, this, [this] { postChecks(); });
    connect(m_addComparison, &QPushButton::clicked, this, &MeasurementForm::addComparisonRequested);
    connect(m_comparisons, &QListWidget::currentRowChanged, this,
            &MeasurementForm::comparisonSelected);
    connect(m_comparisons, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        // Away from the entries itemAt() returns null and row() then gives -1, for which the menu
        // disables its first action.
        fillComparisonMenu(menu, m_comparisons->row(m_comparisons->itemAt(at)));
        // For a scroll area such as this list the requested position is in the viewport's
        // coordinates, so it is mapped through the viewport and not through the list itself.
        menu.exec(m_comparisons->viewport()->mapToGlobal(at));
    });
    connect(this, &MeasurementForm::saveCsvRequested, this, &MeasurementForm::onSaveCsv);
    connect(this, &MeasurementForm::addComparisonRequested, this,
            &MeasurementForm::onAddComparison);
    connect(this, &MeasurementForm::comparisonSelected, this, &MeasurementForm::onSelectComparison);
    connect(m_record, &QCheckBox::clicked, this, &MeasurementForm::onRecordCheck);
    connect(m_recordViewer, &QPushButton::clicked, this, &MeasurementForm::recordViewerRequested);
    // activated() comes from a choice of the user, not from setCurrentIndex(), so the selection
    // applyHeads() restores does not post a SelectHead.
    connect(m_headSelector, &QComboBox::activated, this, &MeasurementForm::onDeviceSelect);
    // A box is checked when the user leaves it, so a wrong number is heard of at once, and
    // again at Start.
    connect(m_exposure, &QLineEdit::editingFinished, this, [this] {
        acceptNumber(m_exposure, m_exposureText, model::kMinExposureUs, model::kMaxExposureUs,
                     tr("露光時間(us)"));
    });
    connect(m_average, &QLineEdit::editingFinished, this, [this] {
        // The accepted average is kept as a number because the profile stores it. The exposure is
        // kept as text alone and is parsed again when Start sends it.
        if (const auto n = acceptNumber(m_average, m_averageText, model::kMinAverageCount,
                                        model::kMaxAverageCount, tr("平均"))) {
            m_averageCount = *n;
        }
    });
}

// ---- Layout -----------------------------------------------------------------------------

void MeasurementForm::layoutControls() {
    // The graph takes the room the window gains, in width and in height; the column of
    // controls on its right moves with its right edge.
    const QSize base = templateSize();
    // The window's gain over the template size, and 0 when it is smaller. With a template width of
    // 800 pixels, a window of 1000 gives 200 extra, while one of 700 gives 0, so controls are not
    // squeezed below their template places.
    const int extraWidth = std::max(0, width() - base.width());
    const int extraHeight = std::max(0, height() - base.height());
    const TemplateControl& graph = *FindTemplateControl(ctl::kGraph);
    // The graph's right edge in dialog units. Template lines that begin at or beyond it form the
    // column that moves; the rest keep their x position.
    const int column = graph.x + graph.cx;
    const int right = base.width() + extraWidth;
    for (const auto& p : m_placed) {
        // Each pass starts again from the template's rectangle, so repeated resizes do not add up.
        PixelRect r = DuToPixels(*p.entry, m_base);
        if (p.entry->x >= column) {
            r.x += extraWidth;
        }
        if (p.entry->kind == ControlKind::ComboBox) {
            r.height = DuToPixelsY(kClosedComboDu, m_base);
        }
        // The style's check indicator and the font in use can be wider than the template
        // allows for: a caption or a list entry that would be cut takes the room it needs, which
        // the column beside the graph has.
        const bool grows = p.entry->kind == ControlKind::CheckBox ||
                           (p.entry->kind == ControlKind::ComboBox && p.entry->x >= column);
        if (grows) {
            const int needed = std::max(r.width, p.widget->sizeHint().width());
            // The width stops at the form's right edge: a control at x 700 in a form 800 wide gets
            // 100 pixels at most, even if it needs 150.
            r.width = std::min(needed, right - r.x);
            if (p.entry->kind == ControlKind::ComboBox && needed > r.width) {
                // Short of room on the right: it takes the gap between it and the graph too.
                const int left =
                    std::max(DuToPixelsX(column + 2, m_base) + extraWidth, right - needed);
                // Continuing that case, the box wants to begin at 800 - 150 = 650. If the gap
                // beside the graph begins at 640, x becomes 650 and the width 100 + 50 = 150. If
                // the gap begins at 670, x stops there and the width is 130, so the box does not
                // cover the graph.
                r.width += std::max(0, r.x - left);
                r.x = std::min(r.x, left);
            }
        }
        if (p.entry->id == ctl::kGraph) {
            r.width += extraWidth;
            r.height += extraHeight;
        }
        p.widget->setGeometry(r.x, r.y, r.width, r.height);
    }
    // The head selector has the temperature on its right; it grows to its left, into the
    // description line's room, which a head's description does not fill.
    const int needed = m_headSelector->sizeHint().width();
    const QRect selector = m_headSelector->geometry();
    if (needed > selector.width()) {
        const QRect description = m_description->geometry();
        const int gap = DuToPixelsX(4, m_base);
        const int left =
            std::max(description.x() + description.width() / 2, selector.right() + 1 - needed);
        // QRect::right() is the last pixel inside the rectangle, hence the + 1 wherever a width is
        // worked out from it.
        m_headSelector->setGeometry(left, selector.y(), selector.right() + 1 - left,
                                    selector.height());
        m_description->setGeometry(description.x(), description.y(),
                                   std::min(description.width(), left - gap - description.x()),
                                   description.height());
    }
}

void MeasurementForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

// ---- Profile ----------------------------------------------------------------------------

void MeasurementForm::readProfile() {
    QSettings settings(QString::fromUtf8(kOrganisation), QString::fromUtf8(kApplication));
    m_averageCount = settings.value(QStringLiteral("data/average"), 1).toInt();
    for (std::size_t i = 0; i < kLogFlagKeys.size(); ++i) {
        m_logFlags[i] = settings.value(QString::fromUtf8(kLogFlagKeys[i]), 1).toInt();
    }
    m_logNumber = settings.value(QStringLiteral("log/number"), 1).toInt();
    m_logPath = settings.value(QStringLiteral("log/path"), QString()).toString();
    for (const auto& [action, key] : {std::pair{m_graph->autoscaleAction(), kAutoscaleKey},
                                      std::pair{m_graph->peakAction(), kPeakKey}}) {
        // The toggled() handlers write the setting, so without the blocker loading a value would
        // store it straight back.
        const QSignalBlocker block(action);
        action->setChecked(settings.value(QString::fromUtf8(key), false).toBool());
    }
}

void MeasurementForm::writeProfile() {
    // The record folder and number are the session's once it has taken the profile's: saves
    // advance the number, the record viewer may change the folder.
    const auto latest = m_engine.latest();
    // Before the session has completed the last folder command its snapshot may carry another
    // folder and number, and copying those would overwrite the user's. If that command has id 7
    // and completedCommand is 6, the form's own values are written.
    if (latest && latest->completedCommand >= m_recordFolderCommand) {
        m_logNumber = latest->nextLogNumber;
        m_logPath = FromPath(latest->recordFolder);
    }
    QSettings settings(QString::fromUtf8(kOrganisation), QString::fromUtf8(kApplication));
    settings.setValue(QStringLiteral("data/average"), m_averageCount);
    for (std::size_t i = 0; i < kLogFlagKeys.size(); ++i) {
        // The flags go back as they were read; the form does not change them in between.
        settings.setValue(QString::fromUtf8(kLogFlagKeys[i]), m_logFlags[i]);
    }
    settings.setValue(QStringLiteral("log/number"), m_logNumber);
    settings.setValue(QStringLiteral("log/path"), m_logPath);
    settings.sync();
}

// ---- Handlers ---------------------------------------------------------------------------

std::uint64_t MeasurementForm::post(session::Command command) {
    // The returned id is what the caller keeps when it must recognise the snapshot in which the
    // command is done. Outcomes take a separate way, through report(), so a caller that needs no
    // more than the messages can drop the id.
    return m_engine.post(std::move(command), this,
                         [this](const session::Outcome& o) { report(o); });
}

void MeasurementForm::report(const session::Outcome& outcome) {
    for (const auto& e : outcome.errors) {
        emit errorReported(Q(text::ErrorMessage(e)));
    }
    for (const auto& n : outcome.notices) {
        emit noticeReported(Q(text::NoticeMessage(n)));
    }
}

void MeasurementForm::initialUpdate() {
    // One id serves three purposes below: apply() uses it to fill the exposure box and the cursor
    // lists once, and to hold back the check boxes and the LED box until the session has answered.
    const auto id = post(session::cmd::InitialUpdate{});
    m_pendingInit = id;
    // The session decides the sensitivity box and the LED box here; until it has, the boxes
    // keep what they show.
    m_checksCommand = id;
    m_ledCommand = id;
    // Makes the next refresh() redraw even if the tick drawer has already drawn that snapshot;
    // redraw() clears the flag.
    m_repaintAll = true;
    fillDisplayModes();
    SetChecked(m_vertical, m_verticalWavelength);
    SetChecked(m_cursorBox[0], m_cursorOn[0]);
    SetChecked(m_cursorBox[1], m_cursorOn[1]);
    m_averageText = Q(text::AverageText(m_averageCount));
    m_average->setText(m_averageText);
    // Runs at the first update only. Later ones, after File New or Open, keep the input source and
    // the tick drawer, and get their picture from refresh() through m_repaintAll.
    if (!m_graphFollowsSize) {
        // The graph draws itself at every size from the first update on, when its window
        // stands; before, the window's showing would wait for its first picture, the longest
        // to draw (glyphs, colour bar). It is drawn here, before anything is painted.
        m_graphFollowsSize = true;
        m_graph->setInputSource([this] { return graphInput(); });
        // Calls render() directly and not redraw(), so m_repaintAll stays set and the picture is
        // made anew once the engine's answer arrives.
        m_graph->render(graphInput());
        // A tick that changes only the spectra is drawn where it was acquired, straight to the
        // screen where the graph can be shown so; the rest come here as snapshots.
        m_engine.setTickDrawer([this](const session::Snapshot& s) {
            // Filled from the snapshot alone. Display mode, cursors and overlays are left out,
            // because they belong to the form's thread and this code runs on the engine's.
            plot::GraphInput live;
            TakeLive(s, live);
            if (!m_graph->drawTick(live)) {
                return false;
            }
            // Stored once the tick has been drawn, so that refresh() can recognise the snapshot by
            // its sequence. A tick the graph declined leaves the number as it was, and refresh()
            // draws it.
            m_tickDrawn.store(s.sequence);
            return true;
        });
    }
}

void MeasurementForm::fillDisplayModes() {
    // The first item added to an empty combo box becomes the current one. Unblocked, that would
    // call onDisplayMode(0) and replace the mode that is set again below.
    const QSignalBlocker block(m_displayModeBox);
    m_displayModeBox->clear();
    for (const auto& mode : text::DisplayModeEntries()) {
        m_displayModeBox->addItem(Q(mode));
    }
    m_displayModeBox->setCurrentIndex(m_displayMode);
    // New entries can change the width the box asks for, which layoutControls() takes into
    // account.
    layoutControls();
}

void MeasurementForm::onDetect() {
    // Pressing again before the answer replaces the id, so the exposure box is filled after the
    // last detection asked for.
    m_pendingDetect = post(session::cmd::Detect{});
}

void MeasurementForm::onStartStop() {
    if (m_shown && m_shown->running) {
        post(session::cmd::Stop{});
        return;
    }
    // Both boxes are read before either result is tested, so that two wrong numbers are both
    // reported by one press.
    const auto exposure = acceptNumber(m_exposure, m_exposureText, model::kMinExposureUs,
                                       model::kMaxExposureUs, tr("露光時間(us)"));
    const auto average = acceptNumber(m_average, m_averageText, model::kMinAverageCount,
                                      model::kMaxAverageCount, tr("平均"));
    if (!exposure || !average) {
        return;
    }
    m_averageCount = *average;
    // The record box goes along as it stands now, so Start does not depend on a snapshot having
    // confirmed it.
    post(session::cmd::Start{*exposure, m_averageCount, m_record->isChecked()});
}

std::optional<int> MeasurementForm::acceptNumber(QLineEdit* box, QString& previous, int min,
                                                 int max, const QString& what) {
    const QString typed = box->text();
    if (const auto n = text::ParseWholeNumber(typed.toStdString(), min, max)) {
        // An accepted text becomes the one to fall back on. If "100" was accepted and "12a" is
        // typed next, the box shows "100" again, the error names "12a" and the caller gets no
        // value.
        previous = typed;
        return n;
    }
    box->setText(previous);
    // The typed text is inserted last, so a "%2" inside it is not taken for a place still to be
    // filled.
    emit errorReported(tr("%1 には %2 から %3 までの整数を入力してください（「%4」は使えません）")
                           .arg(what)
                           .arg(min)
                           .arg(max)
                           .arg(typed));
    return std::nullopt;
}

void MeasurementForm::onDisplayMode(int index) {
    // A combo box without a current entry reports -1; the mode then stays as it was.
    if (index < 0) {
        return;
    }
    m_displayMode = index;
    redraw();
}

void MeasurementForm::onSubtractDark(bool checked) {
    // Applied at the click, so the boxes never show a state the session would refuse.
    const session::DarkBoxEffect effect = session::DarkBoxRule(checked);
    m_registerDark->setEnabled(effect.registerDarkEnabled);
    if (effect.uncheckSensitivity) {
        SetChecked(m_sensitivity, false);
    }
    // Until a snapshot has this id completed, apply() leaves the check boxes and the dark button
    // as they were set here.
    m_checksCommand = post(session::cmd::SetSubtractDark{checked});
}

// Sends the three boxes together as they are shown now, including clicks that no snapshot has
// confirmed yet.
void MeasurementForm::postChecks() {
    session::ProcessingChecks checks;
    checks.subtractDark = m_subtractDark->isChecked();
    checks.sensitivity = m_sensitivity->isChecked();
    checks.recording = m_record->isChecked();
    m_checksCommand = post(session::cmd::SetChecks{checks});
}

void MeasurementForm::onRecordCheck(bool checked) {
    m_checksCommand = post(session::cmd::SetRecording{checked});
}

void MeasurementForm::onDeviceSelect(int position) {
    if (position >= 0) {
        post(session::cmd::SelectHead{position});
    }
}

void MeasurementForm::onLedSwitch(bool checked) {
    // Unchecking the box also takes back the hint about a missing LED choice if the engine has not
    // answered yet.
    m_ledAskedOn = checked;
    m_ledCommand = post(session::cmd::LedSwitch{checked});
}

void MeasurementForm::onCursorPosition(int which, int index) {
    // Having no entry selected does not move the cursor: the last position stays and is selected
    // again when a list has it.
    if (index < 0) {
        return;
    }
    m_cursorPos[static_cast<std::size_t>(which)] = index;
    redraw();
}

// ---- Comparisons and CSV ----------------------------------------------------------------

QString MeasurementForm::chooseFile(const FileRequest& request) {
    if (m_chooseFile) {
        // A replacement chooser gets the same request the dialog would be built from, and its
        // answer is used as it is.
        return m_chooseFile(request);
    }
    QFileDialog dialog(this);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(request.filter);
    // Added to a name typed without an extension.
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.selectFile(request.initialName);
    // Cancel and an empty selection give the same empty path, on which the callers do nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

void MeasurementForm::onAddComparison() {
    const QString path = chooseFile({false, QStringLiteral("lumivane data file(*.lvtdata)"),
                                     QStringLiteral("lvtdata"), QStringLiteral("*.lvtdata")});
    if (!path.isEmpty()) {
        addComparison(path);
    }
}

bool MeasurementForm::addComparison(const QString& path) {
    const auto outcome = compare::AddFile(m_overlays, ToPath(path));
    if (outcome.result != compare::AddResult::Added) {
        emit errorReported(Q(outcome.message));
        return false;
    }
    {
        // The list keeps its selection while the graph drops the highlight, as adding does.
        const QSignalBlocker block(m_comparisons);
        m_comparisons->addItem(Q(m_overlays.Names().back()));
    }
    showAddAvailability();
    redraw();
    return true;
}

void MeasurementForm::showAddAvailability() {
    const std::string why = compare::AddUnavailableText(m_overlays.Count());
    // One text decides both: an empty reason enables the button and clears the tip, any other
    // disables it and becomes the tip.
    m_addComparison->setEnabled(why.empty());
    m_addComparison->setToolTip(Q(why));
}

void MeasurementForm::removeComparison(int row) {
    if (!m_overlays.Remove(row)) {
        return;
    }
    // The list is rebuilt from the overlays, because the entries after the removed one have moved
    // up and a row must keep naming its overlay.
    showComparisons();
    redraw();
}

void MeasurementForm::clearComparisons() {
    m_overlays.Clear();
    showComparisons();
    redraw();
}

void MeasurementForm::showComparisons() {
    showAddAvailability();
    // Clearing the list and setting its row would emit currentRowChanged, which ends in
    // onSelectComparison(); that would change the very selection being shown here and draw again.
    const QSignalBlocker block(m_comparisons);
    m_comparisons->clear();
    for (const auto& name : m_overlays.Names()) {
        m_comparisons->addItem(Q(name));
    }
    m_comparisons->setCurrentRow(m_overlays.SelectedPosition());
}

void MeasurementForm::fillComparisonMenu(QMenu& menu, int row) {
    QAction* one = menu.addAction(tr("削除"));
    one->setEnabled(row >= 0 && row < m_overlays.Count());
    // The row is fixed when the menu is built, so moving the pointer while the menu is open does
    // not change what is removed.
    connect(one, &QAction::triggered, this, [this, row] { removeComparison(row); });
    QAction* all = menu.addAction(tr("全て削除"));
    all->setEnabled(m_overlays.Count() > 0);
    connect(all, &QAction::triggered, this, &MeasurementForm::clearComparisons);
}

void MeasurementForm::onSelectComparison(int row) {
    // When the list has no current entry the row is -1, and it is passed on like the others.
    m_overlays.Select(row);
    redraw();
}

void MeasurementForm::onSaveCsv() {
    const QString path = chooseFile(
        {true, QStringLiteral("csv file(*.csv)"), QStringLiteral("csv"), QStringLiteral("*.csv")});
    if (!path.isEmpty()) {
        saveCsv(path);
    }
}

bool MeasurementForm::saveCsv(const QString& path) {
    if (!m_shown) {
        return false;
    }
    // Writes from the snapshot the controls show, whereas the graph may already have drawn a newer
    // tick. One snapshot supplies the record and the start of its range, so the two belong
    // together.
    const auto& s = *m_shown;
    const auto& record = s.measure[static_cast<std::size_t>(std::clamp(s.curDevice, 0, 9))];
    try {
        records::WriteSpectraCsv(ToPath(path), record, s.rangeMin, m_verticalWavelength);
    } catch (const records::SaveError& e) {
        // The two-argument form of arg() fills both places in one pass, so a "%2" that happens to
        // be in the path is left alone.
        emit errorReported(tr("CSV ファイル %1 を書き込めませんでした（%2）")
                               .arg(FromPath(e.path()), Q(e.reason())));
        return false;
    }
    return true;
}

QString MeasurementForm::recordFolder() const {
    return shownFolder(m_logPath);
}

void MeasurementForm::setRecordFolder(const QString& folder) {
    // The session's number, not the profile's: saves since start-up have moved it on.
    const auto latest = m_engine.latest();
    // If the previous folder command is still under way, the session's number is not yet the one
    // that was posted, and the form keeps its own.
    if (latest && latest->completedCommand >= m_recordFolderCommand) {
        m_logNumber = latest->nextLogNumber;
    }
    m_logPath = folder;
    // The new id replaces the old one, so snapshots from before this change can no longer bring
    // back the former folder in writeProfile().
    m_recordFolderCommand = post(session::cmd::SetRecordFolder{ToPath(m_logPath), m_logNumber});
    QSettings settings(QString::fromUtf8(kOrganisation), QString::fromUtf8(kApplication));
    settings.setValue(QStringLiteral("log/path"), m_logPath);
    // An empty folder is valid here; the message then names the default one.
    emit noticeReported(Q(text::RecordFolderSet(shownFolder(m_logPath).toStdString())));
}

// ---- Snapshots --------------------------------------------------------------------------

void MeasurementForm::refresh() {
    auto latest = m_engine.latest();
    if (!latest) {
        return;
    }
    // Holding the reference in m_shown keeps the snapshot alive while apply() reads it and while
    // later handlers use it. Snapshots published between two calls are passed over, since the
    // newest is a full state of its own.
    m_shown = std::move(latest);
    apply(*m_shown);
    // A tick drawn on the engine's thread is on the screen already, drawn as it would be here.
    if (m_repaintAll || m_shown->sequence != m_tickDrawn.load()) {
        redraw();
    }
}

void MeasurementForm::apply(const session::Snapshot& s) {
    const bool connected = s.specFound || s.ledFound;
    m_detect->setText(Q(text::DetectCaption(connected)));
    m_startStop->setText(Q(text::StartStopCaption(s.running)));
    // Its device texts are converted from their code page: only when they change, not per tick.
    if (m_described != s.description) {
        m_described = s.description;
        QString description = Q(text::DescriptionText(s.description));
        if (s.description.builtInCalibration) {
            description += tr("(内蔵の校正値)");
        }
        m_description->setText(description);
    }
    m_temperature->setText(Q(text::TemperatureText(s.temperature)));

    const auto& c = s.controls;
    m_startStop->setEnabled(c.startStop);
    m_registerWhite->setEnabled(c.registerWhite);
    m_exposure->setEnabled(c.exposure);
    m_record->setEnabled(c.recordCheck);
    m_saveCsv->setEnabled(c.saveCsv);
    m_ledSwitch->setEnabled(c.ledSwitch);
    m_ledSettings->setEnabled(c.ledSettings);
    m_recordViewer->setEnabled(c.recordViewer);

    // If the last click on a box posted command 12, a snapshot with completedCommand 11 still
    // shows the state before it and is passed over; one with 12 or more is applied. The dark
    // button is set here and not with the others above, because onSubtractDark() changes it at the
    // click too.
    if (s.completedCommand >= m_checksCommand) {
        SetChecked(m_subtractDark, s.checks.subtractDark);
        SetChecked(m_sensitivity, s.checks.sensitivity);
        SetChecked(m_record, s.checks.recording);
        m_registerDark->setEnabled(c.registerDark);
    }
    if (s.completedCommand >= m_ledCommand) {
        SetChecked(m_ledSwitch, s.ledSwitchState != 0);
        // The exchange comes first in the condition, so the flag is cleared whatever the LED state
        // is, and one click brings at most one hint.
        if (std::exchange(m_ledAskedOn, false) && s.ledSwitchState == 0 && s.ledSwitch == 0) {
            emit noticeReported(tr("点灯する LED が選ばれていません。LED は「LED設定」で選びます"));
        }
    }

    applyHeads(s);

    // The exposure box is filled once for each answered detection, not at every snapshot, which
    // would overwrite what the user is typing. If specFound is false the box keeps its text.
    if (m_pendingDetect && s.completedCommand >= *m_pendingDetect) {
        m_pendingDetect.reset();
        if (s.specFound) {
            m_exposureText = Q(text::ExposureAfterDetection(s.exposure));
            m_exposure->setText(m_exposureText);
        }
    }
    // Placed after the detection block, so that when one snapshot completes both commands the text
    // of the initial update stands.
    if (m_pendingInit && s.completedCommand >= *m_pendingInit) {
        m_pendingInit.reset();
        m_exposureText = Q(text::ExposureAtInitialUpdate(s.exposure));
        m_exposure->setText(m_exposureText);
        // An empty value differs from every range, so the comparison below refills the cursor
        // lists even when the range is the same as before.
        m_listedRange.reset();
    }
    if (m_listedRange != std::make_pair(s.rangeMin, s.rangeMax)) {
        fillCursorLists(s.rangeMin, s.rangeMax);
    }

    // A count is compared, not the title itself, so setting the same title again is still
    // announced.
    if (s.documentTitleChanges != m_titleChanges) {
        m_titleChanges = s.documentTitleChanges;
        emit documentTitleChanged(Q(text::FromDevice(s.documentTitle)));
    }
    // m_hardwareAvailable starts empty, so the first snapshot sends the signal whether specFound
    // is true or false.
    if (m_hardwareAvailable != s.specFound) {
        m_hardwareAvailable = s.specFound;
        emit hardwareSettingsAvailable(s.specFound);
    }
    applyRecording(s);
}

void MeasurementForm::applyRecording(const session::Snapshot& s) {
    // The list is read on from where the last call stopped: with 2 files announced and 4 in the
    // list, entries 2 and 3 are reported.
    for (std::size_t i = m_writtenAnnounced; i < s.writtenLogFiles.size(); ++i) {
        const std::filesystem::path& file = s.writtenLogFiles[i];
        emit noticeReported(Q(text::RecordFileWritten(FromPath(file.filename()).toStdString(),
                                                      FromPath(file.parent_path()).toStdString())));
    }
    m_writtenAnnounced = s.writtenLogFiles.size();
    // Compared as the session's path first: the folder shown is worked out only when it changed,
    // not at every tick.
    if (m_recordFolderPath != s.recordFolder) {
        m_recordFolderPath = s.recordFolder;
        const QString folder = shownFolder(FromPath(s.recordFolder));
        if (folder != m_recordFolderShown) {
            m_recordFolderShown = folder;
            emit recordFolderChanged(folder);
        }
    }
    // This count is apart from m_writtenAnnounced because the number must wait for the folder
    // command while the notice need not. Until that command is completed m_writtenSeen lags
    // behind, and a later snapshot saves the number.
    if (s.writtenLogFiles.size() != m_writtenSeen && s.completedCommand >= m_recordFolderCommand) {
        m_writtenSeen = s.writtenLogFiles.size();
        // The next number goes to the profile with each file, not only at exit: after a crash
        // the next run must not start again at a number already used.
        m_logNumber = s.nextLogNumber;
        QSettings settings(QString::fromUtf8(kOrganisation), QString::fromUtf8(kApplication));
        settings.setValue(QStringLiteral("log/number"), m_logNumber);
    }
    // Outside a run the file number is sent as -1, whatever the session still holds in
    // fillingNumber.
    const std::array<int, 3> progress{s.running ? s.fillingNumber : -1, s.logRows,
                                      static_cast<int>(s.logElapsedMs)};
    if (progress != m_recordingProgress) {
        m_recordingProgress = progress;
        emit recordingProgressChanged(progress[0], progress[1], progress[2]);
    }
}

void MeasurementForm::applyHeads(const session::Snapshot& s) {
    const QSignalBlocker block(m_headSelector);
    // The entries are rebuilt when the heads change and left alone otherwise, which spares each
    // tick the texts and a new layout.
    if (s.heads != m_listedHeads) {
        m_listedHeads = s.heads;
        m_headSelector->clear();
        const auto entries = text::HeadSelectorEntries(s.heads, s.deviceKind);
        for (std::size_t i = 0; i < s.heads.size(); ++i) {
            // HeadSelectorEntries() must give one text per head in the same order, as both are
            // read with one index. The device number goes along as the item's data, since a
            // position in the list need not equal it.
            m_headSelector->addItem(Q(entries[i]), s.heads[i].device);
        }
        layoutControls();
    }
    // The session's choice is shown even if the user picked another entry that it did not take.
    if (m_headSelector->currentIndex() != s.headSelection) {
        m_headSelector->setCurrentIndex(s.headSelection);
    }
}

void MeasurementForm::fillCursorLists(int rangeMin, int rangeMax) {
    m_listedRange = std::make_pair(rangeMin, rangeMax);
    for (std::size_t i = 0; i < 2; ++i) {
        QComboBox* list = m_cursorList[i];
        const QSignalBlocker block(list);
        list->clear();
        // Both ends are included, so position n stands for rangeMin + n: a range of 380 to 780
        // gives 401 entries, and position 20 is 400. The cursors keep their position and not the
        // value, so a range with another start gives them another value.
        for (int w = rangeMin; w <= rangeMax; ++w) {
            list->addItem(Q(text::CursorEntry(w)));
        }
        // A position beyond a shorter range selects nothing, as the list has no such entry.
        list->setCurrentIndex(m_cursorPos[i] < list->count() ? m_cursorPos[i] : -1);
    }
    layoutControls();
}

plot::GraphInput MeasurementForm::graphInput() const {
    plot::GraphInput in;
    in.clientWidth = m_graph->width();
    in.clientHeight = m_graph->height();
    // The width the graph has at template size, taken from the font's base and not from the
    // current window, while clientWidth follows the window.
    in.baseWidth = GraphClientOf(m_base).width;
    in.displayMode = m_displayMode;
    in.cursorOn = m_cursorOn;
    in.cursorPos = m_cursorPos;
    in.compare = m_overlays.Records();
    in.compareCount = m_overlays.Count();
    in.compareSel = m_overlays.Selected();
    in.compareVersion = m_overlays.Version();
    in.compareNames = m_overlays.Names();
    in.repaintAll = m_repaintAll;
    // The newest spectra, not those of the snapshot last shown: ticks may have been drawn on the
    // engine's thread since, and a redraw here must not take the graph back to older ones.
    m_drawnFrom = m_engine.latest();
    if (!m_drawnFrom) {
        m_drawnFrom = m_shown;
    }
    if (m_drawnFrom) {
        TakeLive(*m_drawnFrom, in);
    }
    return in;
}

void MeasurementForm::redraw() {
    m_graph->render(graphInput());
    // Cleared after rendering, because graphInput() reads the flag to build the input.
    m_repaintAll = false;
}

}  // namespace korvex::view
