// The form's comparison overlays, CSV export and LED dialog button, over the virtual
// instruments.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "device/device_access.h"
#include "plot/palette.h"
#include "records/cp932.h"
#include "records/document.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"
#include "view/engine_bridge.h"
#include "view/graph_widget.h"
#include "view/measurement_form.h"

namespace korvex::view {
namespace {

namespace cmd = session::cmd;
namespace fs = std::filesystem;

// Builds the real chain from virtual instruments through engine and bridge to a shown form, with a
// folder of its own for each test. A test calls make() first, then drives the form through its
// buttons or methods and inspects the files, the list, the drawn image and the collected errors.
class FormFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart. A folder left under the same name
        // is emptied first.
        dir = fs::temp_directory_path() /
              ("lv_form_files_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The form was built on the bridge and the bridge on the engine, so they go in the reverse
        // order. The library is reset only when nothing uses it any more.
        form.reset();
        bridge.reset();
        engine.reset();
        usbif::ResetForTesting(nullptr);
        fs::remove_all(dir);
    }

    void make(const std::string& instruments) {
        // The virtual instruments must be in place before the engine works with the library, and
        // detection below finds them.
        usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
        engine = std::make_unique<session::Engine>(dev, clock,
                                                   session::Engine::Options{.ownTimers = false});
        bridge = std::make_unique<view::EngineBridge>(*engine);
        form = std::make_unique<MeasurementForm>(*bridge);
        form->resize(900, 700);
        form->show();
        form->initialUpdate();
        settle(cmd::Detect{});
        // Connected after detection, so errors holds only what is reported from here on.
        QObject::connect(form.get(), &MeasurementForm::errorReported,
                         [this](const QString& m) { errors.push_back(m); });
        // Takes the place of the file dialog, which would block the test. It records what the form
        // asked for and answers with chosen, where an empty string means Cancel.
        form->setFileChooser([this](const MeasurementForm::FileRequest& r) {
            requests.push_back(r);
            return chosen;
        });
    }

    // Runs one command to its end and brings the form up to date. Waiting covers only the engine's
    // side, so the events it queued for this thread are processed before the form is refreshed.
    // The default Sync serves to wait for commands posted earlier.
    session::SnapshotRef settle(session::Command c = cmd::Sync{}) {
        const auto id = engine->Post(std::move(c));
        auto done = engine->WaitFor(id, std::chrono::minutes(2));
        EXPECT_TRUE(done.has_value());
        QCoreApplication::processEvents();
        form->refresh();
        return engine->Latest();
    }

    // Controls are found by object name, ctl followed by the number. The result is null if the
    // form has no such button.
    QAbstractButton* button(int id) const {
        return form->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(id));
    }
    QListWidget* list() const { return form->findChild<QListWidget*>(QStringLiteral("ctl1050")); }

    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i) {
            out << list()->item(i)->text();
        }
        return out;
    }

    // A document of one record whose data line is flat at `value` counts (off the grid lines
    // every 1000 counts, which later layers draw over it).
    QString Document(const std::string& name, double value, int records = 1) {
        records::CDocumentData doc;
        doc.m_deviceCount = records;
        for (int i = 0; i < records; ++i) {
            doc.m_measure[static_cast<std::size_t>(i)].m_data.fill(value);
        }
        doc.Save(dir / name);
        return QString::fromStdString((dir / name).string());
    }

    // Whether the graph shows any pixel of this colour.
    bool Shows(plot::Colour c) const {
        const QImage& image = form->findChild<GraphWidget*>()->image();
        const QRgb want = qRgb(c.red, c.green, c.blue);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The mask drops the alpha byte, so only red, green and blue are compared.
                if ((image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF)) {
                    return true;
                }
            }
        }
        return false;
    }
    // Whether a curve of this colour is drawn with the wide pen of the highlight: three pixels
    // of it one above the other, in the plot's left part where the legend does not stand.
    bool DrawnWide(plot::Colour c) const {
        // This works only for flat curves such as those from Document(): a steep thin curve could
        // also put three pixels above each other. The image must be at least 530 pixels high and
        // 300 wide, as the scan reaches row 529 and column 299.
        const QImage& image = form->findChild<GraphWidget*>()->image();
        const QRgb want = qRgb(c.red, c.green, c.blue) & 0xFFFFFF;
        const auto is = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == want; };
        for (int y = 31; y < 529; ++y) {
            for (int x = 60; x < 300; ++x) {
                if (is(x, y - 1) && is(x, y) && is(x, y + 1)) {
                    return true;
                }
            }
        }
        return false;
    }
    // The layer must be one that has a colour, because the result is dereferenced unchecked.
    // Overlay layers count from 1, list rows from 0.
    static plot::Colour Hue(int layer) { return *plot::OverlayColour(layer); }

    // Binary mode keeps the line ends as written, so that a test can compare CR LF exactly.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Declared before the engine, which is built on both, so that they are also destroyed after
    // it.
    device::LibraryDeviceAccess dev;
    session::ManualClock clock;
    std::unique_ptr<session::Engine> engine;
    std::unique_ptr<view::EngineBridge> bridge;
    std::unique_ptr<MeasurementForm> form;
    fs::path dir;
    QString chosen;
    std::vector<MeasurementForm::FileRequest> requests;
    QStringList errors;
};

TEST_F(FormFilesTest, CsvOfBothLayoutsThroughTheFileDialog) {
    make("4");
    // The record is changed inside a command, so the engine makes the change in its own turn, and
    // settle() returns only after it is done.
    settle(cmd::Invoke{[](session::MeasurementSession& m) {
        auto& r =
            m.Doc().MutableDocument().m_measure[static_cast<std::size_t>(m.Bench().CurDevice())];
        // Two points limit the export to the wavelengths 340 and 341.
        r.m_count = 2;
        r.m_data[0] = 1234.5;
        r.m_white[0] = 4095.0;
        r.m_dark[0] = 2.0;
        r.m_normal[0] = 602.3;
        // 1.25 is exact in binary, so rounding to one decimal is a tie and goes to the even digit:
        // 1.2, padded to four characters.
        r.m_data[1] = 1.25;
        r.m_white[1] = 10.0;
        r.m_dark[1] = -3.0;
        r.m_normal[1] = 0.0;
    }});
    // Clicking a disabled button does nothing, so without this check a failure would show up only
    // as a missing file.
    ASSERT_TRUE(button(1021)->isEnabled());

    struct Case {
        bool vertical;
        const char* utf8;
    };
    // The vertical layout has one row per wavelength and no comma after its header. The horizontal
    // one has a row per quantity, and there the header ends in a comma too.
    const Case cases[] = {
        {true,
         "波長,生データ,ホワイト,ダーク,正規化\r\n"
         "340,1234.5,4095.0, 2.0,602.3,\r\n"
         "341, 1.2,10.0,-3.0, 0.0,\r\n"},
        {false,
         "波長,340,341,\r\n"
         "生データ,1234.5, 1.2,\r\n"
         "ホワイト,4095.0,10.0,\r\n"
         "ダーク, 2.0,-3.0,\r\n"
         "正規化,602.3, 0.0,\r\n"},
    };
    for (const auto& k : cases) {
        // The button toggles, so it is clicked only when its state differs from the wanted layout.
        // This holds whichever state the form starts in.
        if (button(1022)->isChecked() != k.vertical) {
            button(1022)->click();
        }
        const fs::path out = dir / (k.vertical ? "v.csv" : "h.csv");
        chosen = QString::fromStdString(out.string());
        button(1021)->click();
        EXPECT_EQ(Read(out), records::Utf8ToCp932(k.utf8)) << k.vertical;
    }
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().save);
    EXPECT_EQ(requests.back().filter, "csv file(*.csv)");
    EXPECT_EQ(requests.back().defaultSuffix, "csv");
    EXPECT_TRUE(errors.isEmpty());

    // Cancel writes nothing; a path that cannot be written is reported.
    const auto before = fs::directory_iterator(dir);
    // An empty answer is Cancel, which must not count as an error.
    chosen.clear();
    button(1021)->click();
    EXPECT_TRUE(errors.isEmpty());
    chosen = QString::fromStdString((dir / "no such folder" / "x.csv").string());
    button(1021)->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("x.csv")) << errors[0].toStdString();
}

TEST_F(FormFilesTest, OverlaysFollowTheListAndItsHighlight) {
    make("4");
    chosen = Document("b.lvtdata", 1300.0);
    button(1049)->click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].filter, "lumivane data file(*.lvtdata)");
    EXPECT_EQ(requests[0].defaultSuffix, "lvtdata");
    chosen = Document("a.lvtdata", 2300.0);
    button(1049)->click();
    // The list keeps the order of adding: b stays ahead of a.
    EXPECT_EQ(listed(), (QStringList{"b.lvtdata", "a.lvtdata"}));
    EXPECT_EQ(form->comparisons().Count(), 2);

    EXPECT_TRUE(Shows(Hue(1)));
    EXPECT_TRUE(Shows(Hue(2)));
    EXPECT_FALSE(DrawnWide(Hue(1)));
    EXPECT_FALSE(DrawnWide(Hue(2)));

    list()->setCurrentRow(1);  // a.lvtdata: overlay 2
    EXPECT_EQ(form->comparisons().Selected(), 2);
    EXPECT_TRUE(DrawnWide(Hue(2)));
    EXPECT_FALSE(DrawnWide(Hue(1)));
    EXPECT_TRUE(Shows(Hue(1)));

    // A file that cannot be read adds no entry and leaves the highlight.
    chosen = QString::fromStdString((dir / "missing.lvtdata").string());
    button(1049)->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(listed(), (QStringList{"b.lvtdata", "a.lvtdata"}));
    EXPECT_EQ(form->comparisons().Selected(), 2);

    // Removing b moves a down to layer 1, and its highlight goes with it.
    QMenu menu;
    form->fillComparisonMenu(menu, 0);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QString::fromUtf8("削除"));
    // The first entry removes the row the menu was filled for, here row 0.
    menu.actions()[0]->trigger();
    EXPECT_EQ(listed(), QStringList{"a.lvtdata"});
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(form->comparisons().Selected(), 1);
    EXPECT_TRUE(DrawnWide(Hue(1)));
    // Colours belong to layers, not files: a is now drawn in the first colour and the second
    // disappears.
    EXPECT_FALSE(Shows(Hue(2)));

    QMenu menu2;
    // Row -1 stands for no entry, so there is nothing to remove singly, but the second action
    // still clears the whole list.
    form->fillComparisonMenu(menu2, -1);
    EXPECT_FALSE(menu2.actions()[0]->isEnabled());
    menu2.actions()[1]->trigger();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_FALSE(Shows(Hue(1)));
}

TEST_F(FormFilesTest, TenthOverlayIsRefusedAndNothingChanges) {
    make("4");
    const QString one = Document("one.lvtdata", 500.0);
    // The same file is added nine times, so duplicates are accepted and each takes a layer. The
    // button is checked before each addition, with 0 to 8 overlays present.
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(button(1049)->isEnabled()) << i;
        EXPECT_TRUE(button(1049)->toolTip().isEmpty());
        ASSERT_TRUE(form->addComparison(one)) << i;
    }
    ASSERT_TRUE(errors.isEmpty());
    // Full: the button says why before any file dialog, and a file given anyway is refused.
    EXPECT_FALSE(button(1049)->isEnabled());
    EXPECT_TRUE(button(1049)->toolTip().contains(QString::fromUtf8("9 個まで")))
        << button(1049)->toolTip().toStdString();
    EXPECT_FALSE(form->addComparison(Document("tenth.lvtdata", 600.0)));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("tenth.lvtdata"));
    EXPECT_EQ(list()->count(), 9);
    EXPECT_EQ(form->comparisons().Count(), 9);
    // Removing one overlay must enable the button again and clear its explanation.
    form->removeComparison(0);
    EXPECT_TRUE(button(1049)->isEnabled());
    EXPECT_TRUE(button(1049)->toolTip().isEmpty());
}

// A file that is not a document is refused in the window's words, naming it.
TEST_F(FormFilesTest, AFileThatIsNotADocumentIsNamedAsSuch) {
    make("4");
    const fs::path notADocument = dir / "picture.lvtdata";
    // The name has the right extension, so only the content can give the file away. The temporary
    // stream closes at the end of the statement, which completes the file before the form reads
    // it.
    std::ofstream(notADocument, std::ios::binary) << "\x89PNG\r\n\x1a\n and so on";
    EXPECT_FALSE(form->addComparison(QString::fromStdString(notADocument.string())));
    ASSERT_EQ(errors.size(), 1);
    // The message opens with the bare file name, not with the full path that was passed in.
    EXPECT_TRUE(errors[0].startsWith(
        QString::fromUtf8("picture.lvtdata は lvtdata ドキュメントではありません")))
        << errors[0].toStdString();
    EXPECT_EQ(list()->count(), 0);
}

}  // namespace
}  // namespace korvex::view
