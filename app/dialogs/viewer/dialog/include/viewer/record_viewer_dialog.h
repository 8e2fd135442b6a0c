// The record viewer: the record files of a folder, one row of the chosen file plotted at a time
// (stepped by the buttons or played on), a waterfall strip of the whole series, and the series'
// CSV export. The rows stay in the file; the dialog reads them as it draws them. The plot, the
// step rule and playback live in a ViewerCore; the dialog's one-shot timer follows the core's.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "plot/steps.h"
#include "view/form_template.h"
#include "viewer/series_export.h"
#include "viewer/viewer_core.h"
#include "viewer/waterfall.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressDialog;
class QPushButton;

namespace korvex::view {
class Canvas;
}

namespace korvex::dialogs::viewer {

class PlotView;
class WaterfallStrip;

class RecordViewerDialog : public QDialog {
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<Millis()>;
    // The folder chosen in a folder dialog started at `current`; empty for Cancel.
    using FolderChooser = std::function<QString(const QString& current)>;
    // The path chosen in the CSV save dialog; empty for Cancel.
    using CsvChooser = std::function<QString()>;
    using ErrorSink = std::function<void(const QString&)>;
    // Whether files that exist (full paths) may be replaced by an export.
    using ReplaceQuestion = std::function<bool(const QStringList& existing)>;
    using NoticeSink = std::function<void(const QString&)>;

    // Lists the record files of `folder` (the default record folder when empty) and opens the
    // first one. `clock` replaces the system's monotonic clock (tests).
    explicit RecordViewerDialog(const QString& folder, QWidget* parent = nullptr, Clock clock = {});
    // Stops the background work and waits for it.
    ~RecordViewerDialog() override;

    // The folder the dialog lists, as the user last chose it.
    QString folder() const { return m_folder; }

    QSize templateSize() const;
    view::DialogUnitBase dialogUnitBase() const { return m_base; }
    QWidget* control(int id) const;
    const ViewerCore& core() const { return m_core; }
    // The plot as last drawn, and the waterfall strip's image (null until built).
    const QImage& plotImage() const;
    // The plot on screen (its mouse zooms and pans it).
    QWidget* plotWidget() const;
    const QImage& waterfallImage() const;
    // The series' file name shown, empty for none.
    QString currentFile() const { return m_currentFile; }

    // Replacements for tests and scripted runs; an empty function restores the default.
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void setCsvChooser(CsvChooser chooser) { m_chooseCsv = std::move(chooser); }
    void setErrorSink(ErrorSink sink) { m_reportError = std::move(sink); }
    void setReplaceQuestion(ReplaceQuestion ask) { m_askReplace = std::move(ask); }
    void setNoticeSink(NoticeSink sink) { m_tell = std::move(sink); }

    // Shows a series that is not a file of the list (tests, or a series a caller holds), as a
    // choice in the file list would.
    void showSource(std::shared_ptr<const RecordSource> source, const QString& name);

    // Outcome of the last export (nothing before the first, or while one runs).
    const std::optional<ExportOutcome>& lastExport() const { return m_lastExport; }
    bool exporting() const { return m_exportThread.joinable(); }
    bool waterfallPending() const { return m_waterfallThread.joinable() && !m_waterfallReady; }

public slots:
    // What the one-shot timer does when it fires (tests call it instead of waiting).
    void fireTimer();
    // Starts the CSV export of the series shown to `chosen`, off the window's thread.
    void exportTo(const QString& chosen);
    // Raises the running export's cancel.
    void cancelExport();
    // Shows `row` next (a click on the waterfall strip).
    void jumpTo(int row);
    // The plot back to its full view (Home, a double click, or the plot's context menu).
    void resetZoom();

signals:
    void exportFinished();
    void waterfallReady();

private:
    void buildControls();
    void layoutControls();
    void fillFileList();
    bool loadFile(const QString& name, int delayMs);
    void onBrowseFolder();
    void onFileSelected(int entry);
    void onStep(int code);
    void onModeSelected(int entry);
    void onSaveCsv();
    void syncTimer();
    // The plot's zoom into the core, the drawn steps onto the plot, the drawn place back to the
    // plot's mouse, and a redraw of the row shown at once after the mouse changed the view.
    void applyView();
    void showPlot();
    void redrawPlot();
    Millis now() const;
    void report(const QString& message);
    void tell(const QString& message);
    // Asks before the export replaces files that exist; true when it may go on.
    bool mayReplace(const QStringList& existing);
    void startWaterfall();
    void stopWaterfall();
    void pollExport();
    void finishExport();

    ViewerCore m_core;
    view::DialogUnitBase m_base;
    QString m_folder;
    QString m_currentFile;
    Clock m_clock;
    FolderChooser m_chooseFolder;
    CsvChooser m_chooseCsv;
    ErrorSink m_reportError;
    ReplaceQuestion m_askReplace;
    NoticeSink m_tell;

    QComboBox* m_fileList = nullptr;
    QLineEdit* m_folderEdit = nullptr;
    QComboBox* m_modeList = nullptr;
    QCheckBox* m_continuous = nullptr;
    QCheckBox* m_rawCsv = nullptr;
    QCheckBox* m_normalisedCsv = nullptr;
    PlotView* m_plot = nullptr;
    WaterfallStrip* m_strip = nullptr;

    QAction* m_resetZoom = nullptr;
    QTimer m_timer;  // one-shot, as the core arms it
    plot::StepList m_steps;
    std::unique_ptr<view::Canvas> m_canvas;

    std::thread m_waterfallThread;
    std::shared_ptr<std::atomic<bool>> m_waterfallCancel;
    bool m_waterfallReady = false;

    std::thread m_exportThread;
    std::shared_ptr<ExportControl> m_exportControl;
    std::shared_ptr<ExportOutcome> m_exportResult;
    QProgressDialog* m_progress = nullptr;
    QTimer m_exportPoll;
    std::optional<ExportOutcome> m_lastExport;
};

}  // namespace korvex::dialogs::viewer
