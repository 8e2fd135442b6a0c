// The measurement form: every control of the template with its caption, laid out through one
// dialog-unit conversion from the form's font. Its handlers post commands to the engine and
// never wait on it; after each snapshot the engine publishes, the form updates its controls
// and redraws the graph.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "session/engine.h"
#include "session/snapshot.h"
#include "view/comparisons.h"
#include "view/engine_bridge.h"
#include "view/form_template.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace korvex::plot {
struct GraphInput;
}

namespace korvex::view {

class GraphWidget;

class MeasurementForm : public QWidget {
    Q_OBJECT

public:
    // What a file dialog of the form asks for; the chooser returns the path, empty for Cancel.
    struct FileRequest {
        bool save = false;
        QString filter;         // "name(*.ext)"
        QString defaultSuffix;  // without the dot
        QString initialName;
    };
    using FileChooser = std::function<QString(const FileRequest&)>;

    // `engine` must outlive the form. Reads the profile values and hands the record folder to
    // the engine.
    explicit MeasurementForm(EngineBridge& engine, QWidget* parent = nullptr);
    // Writes the profile values back.
    ~MeasurementForm() override;

    // The template's 489 x 355 dialog units in pixels.
    QSize templateSize() const;
    QSize sizeHint() const override;
    DialogUnitBase dialogUnitBase() const { return m_base; }

    // The control with that template id, nullptr for none.
    QWidget* control(int id) const;

    int displayMode() const { return m_displayMode; }
    bool verticalWavelength() const { return m_verticalWavelength; }
    std::array<bool, 2> cursorOn() const { return m_cursorOn; }
    std::array<int, 2> cursorPosition() const { return m_cursorPos; }
    int averageCount() const { return m_averageCount; }
    // Sequence of the snapshot the controls show.
    std::uint64_t shownSequence() const;
    const compare::Comparisons& comparisons() const { return m_overlays; }

    // The graph's viewing aids (full view, autoscale, peak marker), for the window's View menu.
    QList<QAction*> graphActions() const;
    GraphWidget* graph() const;

    // Replaces the file dialogs (tests and scripted runs); an empty chooser restores them.
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // Where record files go: the profile's folder, or the default one when it names none.
    QString recordFolder() const;

public slots:
    // At start-up and after File New or Open: the engine's initial update, and the form's own
    // part of it (lists, check boxes, edit texts).
    void initialUpdate();
    // Shows the engine's newest snapshot now. The form calls it by itself when the engine
    // announces one; callers that have just waited on the engine may call it to skip the queue.
    void refresh();

    // The comparison overlays: a file read whole becomes the next overlay and list entry, or
    // nothing changes and the reason is reported. Each change redraws the graph.
    bool addComparison(const QString& path);
    void removeComparison(int row);
    void clearComparisons();
    // The current head's live spectra as CSV in the layout of check box 1022; a failure is
    // reported.
    bool saveCsv(const QString& path);
    // The comparison list's context menu for the entry at `row` (-1: none under the pointer).
    void fillComparisonMenu(QMenu& menu, int row);
    // The record folder the record viewer handed back on OK: the session's and the profile's.
    void setRecordFolder(const QString& folder);

signals:
    // A failure the user must hear of, one line; the shell shows it in its status bar.
    void errorReported(const QString& message);
    // Something done that the user should know of (a file written, a folder chosen), or why an
    // input had no effect; one line.
    void noticeReported(const QString& message);
    // Where record files go now (the session's folder, the default one when none is set).
    void recordFolderChanged(const QString& folder);
    void documentTitleChanged(const QString& title);
    // A head is connected: the hardware settings command can be used.
    void hardwareSettingsAvailable(bool available);
    // What is being recorded, for the status bar: the record file being filled (-1: none),
    // its rows so far and the time they span. Sent as numbers, at every tick that changes them:
    // the status bar makes them words only as often as it shows them.
    void recordingProgressChanged(int fileNumber, int rows, int elapsedMs);
    // The peak the graph marks, for the status bar (empty: the marker is off or finds none).
    void peakTextChanged(const QString& text);
    // Buttons whose work lives outside the form: the shell opens the LED dialog and the
    // record viewer (which is given recordFolder() and hands a folder back through
    // setRecordFolder on OK).
    void saveCsvRequested();
    void ledSettingsRequested();
    void addComparisonRequested();
    void recordViewerRequested();
    void comparisonSelected(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        const TemplateControl* entry;  // the control's line of the template
        QWidget* widget;
    };

    void buildControls();
    void connectHandlers();
    void layoutControls();
    void readProfile();
    void writeProfile();
    // Posts a command whose errors and notices the form reports.
    std::uint64_t post(session::Command command);
    void report(const session::Outcome& outcome);

    void onDetect();
    void onStartStop();
    void onDisplayMode(int index);
    void onSubtractDark(bool checked);
    void postChecks();
    void onRecordCheck(bool checked);
    void onDeviceSelect(int position);
    void onLedSwitch(bool checked);
    void onCursorPosition(int which, int index);
    // A click on the graph puts a cursor there and shows it.
    void onGraphClicked(int cursor, int index);
    void onAddComparison();
    void onSelectComparison(int row);
    void onSaveCsv();
    void showComparisons();
    // The add button is available while an overlay can still be added; its tip says why not.
    void showAddAvailability();
    // The number in an exposure or averaging box, or nothing (the box's previous text put back
    // and the range told) when it is not a whole number in the range.
    std::optional<int> acceptNumber(QLineEdit* box, QString& previous, int min, int max,
                                    const QString& what);
    QString chooseFile(const FileRequest& request);

    void apply(const session::Snapshot& s);
    void applyHeads(const session::Snapshot& s);
    void applyRecording(const session::Snapshot& s);
    void fillCursorLists(int rangeMin, int rangeMax);
    void fillDisplayModes();
    plot::GraphInput graphInput() const;
    void redraw();

    EngineBridge& m_engine;
    session::SnapshotRef m_shown;
    // The snapshot whose spectra the graph input last made reads; held while they are drawn.
    mutable session::SnapshotRef m_drawnFrom;
    // The sequence of the snapshot whose tick the engine's thread drew last.
    std::atomic<std::uint64_t> m_tickDrawn{0};

    DialogUnitBase m_base;
    std::vector<Placed> m_placed;
    GraphWidget* m_graph = nullptr;
    QPushButton* m_detect = nullptr;
    QLabel* m_description = nullptr;
    std::optional<session::Description> m_described;  // what m_description says
    QComboBox* m_headSelector = nullptr;
    QLabel* m_temperature = nullptr;
    QCheckBox* m_record = nullptr;
    QPushButton* m_recordViewer = nullptr;
    QPushButton* m_startStop = nullptr;
    QLineEdit* m_exposure = nullptr;
    QLineEdit* m_average = nullptr;
    QCheckBox* m_subtractDark = nullptr;
    QCheckBox* m_sensitivity = nullptr;
    QComboBox* m_displayModeBox = nullptr;
    QPushButton* m_registerWhite = nullptr;
    QPushButton* m_registerDark = nullptr;
    std::array<QCheckBox*, 2> m_cursorBox{};
    std::array<QComboBox*, 2> m_cursorList{};
    QPushButton* m_saveCsv = nullptr;
    QCheckBox* m_vertical = nullptr;
    QCheckBox* m_ledSwitch = nullptr;
    QPushButton* m_ledSettings = nullptr;
    QListWidget* m_comparisons = nullptr;
    QPushButton* m_addComparison = nullptr;

    // What only the form keeps.
    int m_displayMode = 0;
    bool m_verticalWavelength = false;
    std::array<bool, 2> m_cursorOn{};
    std::array<int, 2> m_cursorPos{};
    bool m_repaintAll = false;
    bool m_graphFollowsSize = false;  // the graph renders itself when resized
    std::optional<std::pair<int, int>> m_listedRange;
    compare::Comparisons m_overlays;
    FileChooser m_chooseFile;

    // Profile values.
    int m_averageCount = 1;
    std::array<int, 5> m_logFlags{1, 1, 1, 1, 1};
    QString m_logPath;
    int m_logNumber = 1;

    // Commands whose outcome the form waits to see: a snapshot older than the last click on a
    // check box would otherwise put back the state before the click.
    std::uint64_t m_recordFolderCommand = 0;
    std::size_t m_writtenSeen = 0;
    std::size_t m_writtenAnnounced = 0;
    // The progress last sent: file number, rows, elapsed milliseconds.
    std::array<int, 3> m_recordingProgress{-1, 0, 0};
    std::uint64_t m_checksCommand = 0;
    std::uint64_t m_ledCommand = 0;
    std::optional<std::uint64_t> m_pendingInit;
    std::optional<std::uint64_t> m_pendingDetect;
    int m_titleChanges = 0;
    std::optional<bool> m_hardwareAvailable;
    std::vector<session::HeadEntry> m_listedHeads;
    // The last accepted texts of the exposure and averaging boxes.
    QString m_exposureText;
    QString m_averageText;
    // The LED box was checked: once the engine has answered, a source with no LED chosen is
    // pointed to the LED dialog.
    bool m_ledAskedOn = false;
    QString m_recordFolderShown;
    std::optional<std::filesystem::path> m_recordFolderPath;  // the session's, as last seen
    QString m_peakText;
};

}  // namespace korvex::view
