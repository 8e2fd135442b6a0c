#include "view/measurement_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "device/device_access.h"
#include "session/clock.h"
#include "session/engine.h"
#include "sim/virtual_backend.h"
#include "usbif/transport.h"
#include "view/engine_bridge.h"
#include "view/form_text.h"
#include "view/graph_widget.h"

namespace korvex::view {
namespace {

namespace cmd = session::cmd;

QSettings Profile() {
    return QSettings(QStringLiteral("Korvex Lumivane Tool"), QStringLiteral("lumivane_tool"));
}

// A form over fresh virtual instruments; the engine's timers fire only when a test steps them.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override { Profile().clear(); }

    void TearDown() override {
        form.reset();
        bridge.reset();
        engine.reset();
        usbif::ResetForTesting(nullptr);
        Profile().clear();
    }

    void make(const std::string& instruments) {
        usbif::ResetForTesting(sim::MakeVirtualBackend(instruments));
        engine = std::make_unique<session::Engine>(dev, clock,
                                                   session::Engine::Options{.ownTimers = false});
        bridge = std::make_unique<view::EngineBridge>(*engine);
        form = std::make_unique<MeasurementForm>(*bridge);
        form->show();
        form->initialUpdate();
        settle();
    }

    // Waits until every command posted so far has run, then shows the newest snapshot.
    session::SnapshotRef settle() {
        const auto id = engine->Post(cmd::Sync{});
        auto done = engine->WaitFor(id, std::chrono::minutes(2));
        EXPECT_TRUE(done.has_value());
        // The outcomes of the form's commands, queued to the window's thread by now.
        QCoreApplication::processEvents();
        form->refresh();
        return engine->Latest();
    }

    void fireTick() {
        engine->Post(cmd::FireTimer{session::kAcquisitionTimer});
        settle();
    }

    template <class T = QWidget>
    T* ctl(int id) const {
        auto* w = form->findChild<T*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    void click(int id) { ctl<QAbstractButton>(id)->click(); }

    QString caption(int id) const {
        QWidget* w = ctl(id);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            return b->text();
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            return l->text();
        }
        return {};
    }

    bool checked(int id) const { return ctl<QCheckBox>(id)->isChecked(); }

    device::LibraryDeviceAccess dev;
    session::ManualClock clock;
    std::unique_ptr<session::Engine> engine;
    std::unique_ptr<view::EngineBridge> bridge;
    std::unique_ptr<MeasurementForm> form;
};

TEST_F(FormTest, EveryControlWithItsCaptionAndId) {
    make("");
    struct Expected {
        int id;
        const char* metaClass;
        const char* caption;
    };
    const Expected expected[] = {
        {1000, "QPushButton", "検出"},
        {1001, "QLabel", "ーーーーーーーーーー"},
        {1065, "QComboBox", ""},
        {1004, "QLabel", "-----"},
        {1051, "QCheckBox", "記録"},
        {1052, "QPushButton", "記録処理"},
        {1002, "QFrame", ""},
        {1003, "QPushButton", "開始"},
        {1005, "QLineEdit", ""},
        {1070, "QLineEdit", ""},
        {1048, "QCheckBox", "ダークを引く"},
        {1047, "QCheckBox", "感度補正曲線"},
        {1018, "QComboBox", ""},
        {1019, "QPushButton", "ホワイト登録"},
        {1020, "QPushButton", "ダーク登録"},
        {1023, "QCheckBox", "カーソル１"},
        {1024, "QComboBox", ""},
        {1025, "QCheckBox", "カーソル２"},
        {1026, "QComboBox", ""},
        {1021, "QPushButton", "CSV保存"},
        {1022, "QCheckBox", "縦波長"},
        {1027, "QCheckBox", "LED"},
        {1028, "QPushButton", "LED設定"},
        {1050, "QListWidget", ""},
        {1049, "QPushButton", "比較追加"},
    };
    for (const auto& e : expected) {
        QWidget* w = ctl(e.id);
        ASSERT_NE(w, nullptr) << e.id;
        EXPECT_STREQ(w->metaObject()->className(), e.metaClass) << e.id;
        EXPECT_EQ(w->property("controlId").toInt(), e.id);
        EXPECT_EQ(form->control(e.id), w);
        EXPECT_EQ(caption(e.id), QString::fromUtf8(e.caption)) << e.id;
    }
    QStringList groups;
    for (auto* g : form->findChildren<QGroupBox*>()) {
        groups << g->title();
        EXPECT_EQ(g->property("controlId").toInt(), -1);
    }
    groups.sort();
    EXPECT_EQ(groups, (QStringList{QStringLiteral("比較"), QStringLiteral("生データ処理")}));
    QStringList labels;
    for (auto* l : form->findChildren<QLabel*>()) {
        if (l->property("controlId").toInt() == -1) {
            labels << l->text();
        }
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("露光時間(us) 平均")))
        << labels.join('|').toStdString();
}

TEST_F(FormTest, LaidOutInDialogUnitsOfTheFormFont) {
    make("");
    EXPECT_EQ(QFontInfo(form->font()).family(), QStringLiteral("IPAGothic"));
    const QFontMetrics m(form->font());
    const double w = m.averageCharWidth();
    const double h = m.height();
    EXPECT_EQ(form->dialogUnitBase().charWidth, m.averageCharWidth());
    EXPECT_EQ(form->dialogUnitBase().charHeight, m.height());
    const auto px = [](double du, double base, double div) {
        return static_cast<int>(std::floor(du * base / div + 0.5));
    };
    EXPECT_EQ(form->templateSize(), QSize(px(489, w, 4), px(355, h, 8)));
    EXPECT_EQ(ctl(1003)->geometry(),
              QRect(px(407, w, 4), px(26, h, 8), px(41, w, 4), px(14, h, 8)));
    EXPECT_EQ(ctl(1002)->geometry(),
              QRect(px(7, w, 4), px(23, h, 8), px(391, w, 4), px(325, h, 8)));

    // Larger: the graph takes the room, the column of controls right of it moves with its right
    // edge; what stands above the graph left of that column stays.
    const QRect graph = ctl(1002)->geometry();
    const QRect add = ctl(1049)->geometry();
    const QRect start = ctl(1003)->geometry();
    const QRect record = ctl(1051)->geometry();
    const QRect detect = ctl(1000)->geometry();
    const QRect temperature = ctl(1004)->geometry();
    form->resize(form->templateSize() + QSize(200, 120));
    EXPECT_EQ(ctl(1002)->geometry(), graph.adjusted(0, 0, 200, 120));
    EXPECT_EQ(ctl(1049)->geometry(), add.translated(200, 0));
    EXPECT_EQ(ctl(1003)->geometry(), start.translated(200, 0));
    EXPECT_EQ(ctl(1051)->geometry(), record.translated(200, 0));
    EXPECT_EQ(ctl(1000)->geometry(), detect);
    EXPECT_EQ(ctl(1004)->geometry(), temperature);
    // Smaller than the template: nothing moves or shrinks.
    form->resize(form->templateSize() - QSize(30, 50));
    EXPECT_EQ(ctl(1002)->geometry(), graph);
    EXPECT_EQ(ctl(1003)->geometry(), start);
}

TEST_F(FormTest, ListsAreWideEnoughForTheirLongestEntry) {
    make("4,4");
    click(1000);
    settle();
    form->resize(form->templateSize());
    for (const int id : {1018, 1024, 1026, 1065}) {
        auto* box = ctl<QComboBox>(id);
        ASSERT_GT(box->count(), 0) << id;
        // The closed box shows the widest entry whole: room for its text, as the style asks.
        EXPECT_GE(box->width(), box->sizeHint().width()) << id;
        EXPECT_LE(box->geometry().right(), form->templateSize().width()) << id;
    }
    // The head selector grew into the description's room, not over the temperature.
    EXPECT_LT(ctl(1065)->geometry().right(), ctl(1004)->geometry().left());
    EXPECT_LT(ctl(1001)->geometry().right(), ctl(1065)->geometry().left());
}

TEST_F(FormTest, HeadsAreToldApartAndTheDescriptionFollowsTheSelection) {
    // Two heads of one serial and different models, and an LED source found last.
    make("4:serial=14J00004:name=FIRST,1:serial=14J00004:name=SECOND,29");
    click(1000);
    auto s = settle();
    auto* selector = ctl<QComboBox>(1065);
    ASSERT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->itemText(0).toStdString(), "C12880MA 14J00004 #0");
    EXPECT_EQ(selector->itemText(1).toStdString(), "C12666MA 14J00004 #1");
    EXPECT_EQ(s->description.kind, 29);

    for (const int row : {0, 1}) {
        selector->setCurrentIndex(row);
        emit selector->activated(row);
        s = settle();
        EXPECT_EQ(s->curDevice, row);
        EXPECT_EQ(caption(1001).toStdString(), text::DescriptionText(s->description));
        EXPECT_TRUE(caption(1001).startsWith(row == 0 ? "FIRST" : "SECOND"))
            << caption(1001).toStdString();
        EXPECT_TRUE(caption(1001).contains(row == 0 ? "C12880MA" : "C12666MA"));
    }
}

TEST_F(FormTest, InitialUpdateFillsListsAndTexts) {
    make("");
    const auto s = engine->Latest();
    auto* modes = ctl<QComboBox>(1018);
    ASSERT_EQ(modes->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(modes->itemText(i).toStdString(),
                  text::kDisplayModes[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_EQ(ctl<QLineEdit>(1070)->text(), QStringLiteral("1"));
    EXPECT_EQ(ctl<QLineEdit>(1005)->text().toStdString(),
              text::ExposureAtInitialUpdate(s->exposure));
    // The document's default with no blank before it.
    EXPECT_FALSE(ctl<QLineEdit>(1005)->text().startsWith(QLatin1Char(' ')));
    EXPECT_FALSE(ctl<QLineEdit>(1005)->text().isEmpty());
    auto* cursor = ctl<QComboBox>(1024);
    ASSERT_EQ(cursor->count(), 850 - 340 + 1);
    EXPECT_EQ(cursor->itemText(0), QStringLiteral("340"));
    EXPECT_EQ(cursor->currentIndex(), 0);
    EXPECT_EQ(ctl<QComboBox>(1026)->count(), cursor->count());

    // A second initial update (File New) keeps the chosen mode and does not duplicate entries.
    modes->setCurrentIndex(5);
    EXPECT_EQ(form->displayMode(), 5);
    form->initialUpdate();
    settle();
    EXPECT_EQ(modes->count(), 8);
    EXPECT_EQ(modes->currentIndex(), 5);
}

struct DetectCase {
    const char* instruments;
    bool head;
    bool led;
};

class DetectionTest : public FormTest {
protected:
    void check(const DetectCase& c);
};

TEST_F(DetectionTest, EnabledStatesFollowDetection) {
    const DetectCase cases[] = {
        {"29,4", true, true}, {"", false, false}, {"29", false, true}, {"4", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instruments);
        check(c);
        TearDown();  // the snapshots held while checking are gone before the engine
    }
}

void DetectionTest::check(const DetectCase& c) {
    {
        make(c.instruments);
        bool hardware = false;
        QObject::connect(form.get(), &MeasurementForm::hardwareSettingsAvailable,
                         [&](bool on) { hardware = on; });
        click(1000);
        const auto s = settle();
        EXPECT_EQ(caption(1000), QString::fromUtf8(c.head || c.led ? "解除" : "検出"));
        EXPECT_EQ(hardware, c.head);
        for (int id : {1003, 1019, 1005, 1051}) {
            EXPECT_EQ(ctl(id)->isEnabled(), c.head) << id;
        }
        EXPECT_FALSE(ctl(1020)->isEnabled());  // a head is found but nothing runs
        EXPECT_EQ(ctl(1021)->isEnabled(), c.head);
        EXPECT_EQ(ctl(1027)->isEnabled(), c.led);
        EXPECT_EQ(ctl(1028)->isEnabled(), c.led);
        EXPECT_TRUE(ctl(1052)->isEnabled());
        EXPECT_EQ(ctl<QComboBox>(1065)->count(), c.head ? 1 : 0);
        if (c.head) {
            EXPECT_EQ(ctl<QLineEdit>(1005)->text().toStdString(),
                      text::ExposureAfterDetection(s->exposure));
        }
        EXPECT_EQ(caption(1004).toStdString(), text::TemperatureText(s->temperature));
        if (c.head) {
            EXPECT_EQ(ctl<QComboBox>(1065)->itemText(0).toStdString(),
                      text::HeadSelectorEntries(s->heads, s->deviceKind).front());
        } else {
            EXPECT_EQ(ctl<QLineEdit>(1005)->text().toStdString(),
                      text::ExposureAtInitialUpdate(s->exposure));
        }
        EXPECT_EQ(caption(1001).toStdString(), text::DescriptionText(s->description));

        if (c.head || c.led) {
            click(1000);  // release
            settle();
            EXPECT_EQ(caption(1000), QStringLiteral("検出"));
            EXPECT_EQ(caption(1001), QStringLiteral(" ------------ "));
            EXPECT_FALSE(ctl(1003)->isEnabled());
            EXPECT_FALSE(hardware);
        }
    }
}

TEST_F(FormTest, DescriptionNamesTheLastInstrumentFound) {
    make("4,29");
    click(1000);
    const auto s = settle();
    EXPECT_EQ(s->description.kind, 29);
    EXPECT_EQ(caption(1001).toStdString(), text::DescriptionText(s->description));
    EXPECT_EQ(caption(1001).toStdString(), text::FromDevice(s->description.name) + " " +
                                               text::FromDevice(s->description.version));
}

TEST_F(FormTest, StartPostsTheParsedNumbersAndStopReturns) {
    make("29,4");
    click(1000);
    settle();
    ctl<QLineEdit>(1005)->setText(QStringLiteral("    1000"));
    ctl<QLineEdit>(1070)->setText(QStringLiteral("3 "));
    click(1003);
    auto s = settle();
    EXPECT_TRUE(s->running);
    EXPECT_EQ(s->exposure, 1000.0);
    EXPECT_EQ(s->averageCount, 3);
    EXPECT_EQ(form->averageCount(), 3);
    EXPECT_EQ(caption(1003), QStringLiteral("停止"));
    EXPECT_TRUE(ctl(1020)->isEnabled());
    EXPECT_FALSE(ctl(1021)->isEnabled());
    EXPECT_FALSE(ctl(1052)->isEnabled());
    EXPECT_TRUE(s->tickArmed);

    fireTick();
    s = engine->Latest();
    EXPECT_NE(s->timeStamp[0], '\0');
    EXPECT_TRUE(s->tickArmed);                        // a tick that acquired arms the next one
    EXPECT_EQ(caption(1004), QStringLiteral("---"));  // a kind-4 head has no sensor

    click(1003);
    s = settle();
    EXPECT_FALSE(s->running);
    EXPECT_EQ(caption(1003), QStringLiteral("開始"));
    EXPECT_TRUE(ctl(1021)->isEnabled());
    EXPECT_TRUE(ctl(1052)->isEnabled());
    EXPECT_FALSE(ctl(1020)->isEnabled());
}

// The boxes take what lvtool acquire takes: anything else is refused with its range, the box
// gets its last good text back, nothing starts and the profile keeps its averaging count.
TEST_F(FormTest, ExposureAndAveragingOutsideTheirRangesAreRefused) {
    Profile().setValue("data/average", 4);
    make("4");
    click(1000);
    settle();
    QStringList errors;
    QObject::connect(form.get(), &MeasurementForm::errorReported,
                     [&](const QString& m) { errors << m; });
    auto* exposure = ctl<QLineEdit>(1005);
    auto* average = ctl<QLineEdit>(1070);
    const QString goodExposure = exposure->text();
    ASSERT_EQ(average->text(), QStringLiteral("4"));
    struct Case {
        const char* exposure;
        const char* average;
        const char* range;  // named in the message
    };
    const Case cases[] = {
        {"abc", "4", "0 から 100000000"},  {"100000001", "4", "0 から 100000000"},
        {"-5", "4", "0 から 100000000"},   {"1000", "0", "1 から 10000"},
        {"1000", "", "1 から 10000"},      {"1000", "3 frames", "1 から 10000"},
        {"1000", "10001", "1 から 10000"},
    };
    for (const auto& c : cases) {
        errors.clear();
        exposure->setText(QString::fromUtf8(c.exposure));
        average->setText(QString::fromUtf8(c.average));
        click(1003);
        const auto s = settle();
        EXPECT_FALSE(s->running) << c.exposure << " " << c.average;
        ASSERT_EQ(errors.size(), 1) << c.exposure << " " << c.average;
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.range))) << errors[0].toStdString();
        EXPECT_EQ(average->text(), QStringLiteral("4"));
        EXPECT_EQ(exposure->text(),
                  std::string_view(c.exposure) == "1000" ? QStringLiteral("1000") : goodExposure);
        EXPECT_EQ(form->averageCount(), 4);
    }
    // Leaving a box is enough to be told.
    errors.clear();
    average->setText(QStringLiteral("0"));
    emit average->editingFinished();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(average->text(), QStringLiteral("4"));
    form.reset();
    EXPECT_EQ(Profile().value("data/average").toInt(), 4);
}

TEST_F(FormTest, SubtractDarkRules) {
    make("4");
    click(1000);
    settle();
    click(1003);  // running, so the dark button's own state shows
    settle();
    ASSERT_TRUE(ctl(1020)->isEnabled());

    click(1048);
    EXPECT_FALSE(ctl(1020)->isEnabled());  // at once, before the engine has answered
    click(1047);
    auto s = settle();
    EXPECT_TRUE(s->checks.subtractDark);
    EXPECT_TRUE(s->checks.sensitivity);
    EXPECT_TRUE(checked(1047));
    EXPECT_FALSE(ctl(1020)->isEnabled());

    click(1048);  // unchecking also unchecks the sensitivity box
    EXPECT_FALSE(checked(1047));
    EXPECT_TRUE(ctl(1020)->isEnabled());
    s = settle();
    EXPECT_FALSE(s->checks.subtractDark);
    EXPECT_FALSE(s->checks.sensitivity);
    EXPECT_FALSE(checked(1048));
    EXPECT_FALSE(checked(1047));
}

TEST_F(FormTest, InitialUpdateChecksSensitivityWhenDarkIsSubtractedAndAHeadFound) {
    make("4");
    click(1000);
    settle();
    click(1048);
    settle();
    ASSERT_FALSE(checked(1047));
    form->initialUpdate();
    settle();
    EXPECT_TRUE(checked(1048));
    EXPECT_TRUE(checked(1047));
    EXPECT_FALSE(ctl(1020)->isEnabled());
}

TEST_F(FormTest, RecordHeadAndLedControlsReachTheEngine) {
    make("29,4,4");
    click(1000);
    auto s = settle();
    ASSERT_EQ(ctl<QComboBox>(1065)->count(), 2);
    EXPECT_EQ(ctl<QComboBox>(1065)->currentIndex(), 1);  // the last head found is current
    EXPECT_EQ(s->curDevice, 2);

    emit ctl<QComboBox>(1065)->activated(0);
    s = settle();
    EXPECT_EQ(s->curDevice, 1);
    EXPECT_EQ(ctl<QComboBox>(1065)->currentIndex(), 0);

    click(1051);
    s = settle();
    EXPECT_TRUE(s->checks.recording);
    EXPECT_TRUE(checked(1051));

    // The box sends the document's mask when checked and 0 when unchecked.
    engine->Post(cmd::Invoke{
        [](session::MeasurementSession& m) { m.Doc().MutableDocument().m_ledSwitch = 0x0005; }});
    form->initialUpdate();  // sends the document's LED state and shows it
    s = settle();
    ASSERT_TRUE(checked(1027));
    EXPECT_EQ(s->ledSwitchState, 5);
    ASSERT_TRUE(checked(1027) == (s->ledSwitchState != 0));
    click(1027);
    s = settle();
    EXPECT_EQ(s->ledSwitchState, checked(1027) ? static_cast<std::int16_t>(s->ledSwitch) : 0);
    click(1027);
    s = settle();
    EXPECT_EQ(s->ledSwitchState, checked(1027) ? static_cast<std::int16_t>(s->ledSwitch) : 0);
}

TEST_F(FormTest, OptionsTheFormKeeps) {
    make("4");
    click(1000);
    settle();
    click(1022);
    EXPECT_TRUE(form->verticalWavelength());
    click(1023);
    ctl<QComboBox>(1024)->setCurrentIndex(150);
    ctl<QComboBox>(1026)->setCurrentIndex(20);
    EXPECT_EQ(form->cursorOn(), (std::array<bool, 2>{true, false}));
    EXPECT_EQ(form->cursorPosition(), (std::array<int, 2>{150, 20}));
    ctl<QComboBox>(1018)->setCurrentIndex(4);
    EXPECT_EQ(form->displayMode(), 4);
    // The cursor positions survive a new initial update, as the lists are refilled.
    form->initialUpdate();
    settle();
    EXPECT_EQ(ctl<QComboBox>(1024)->currentIndex(), 150);
    EXPECT_TRUE(checked(1023));
    EXPECT_TRUE(checked(1022));
}

TEST_F(FormTest, ButtonsOfOtherWorkEmitSignals) {
    make("29,4");
    click(1000);
    settle();
    std::vector<std::string> seen;
    QObject::connect(form.get(), &MeasurementForm::saveCsvRequested,
                     [&] { seen.push_back("csv"); });
    QObject::connect(form.get(), &MeasurementForm::ledSettingsRequested,
                     [&] { seen.push_back("led"); });
    QObject::connect(form.get(), &MeasurementForm::addComparisonRequested,
                     [&] { seen.push_back("compare"); });
    QObject::connect(form.get(), &MeasurementForm::recordViewerRequested,
                     [&] { seen.push_back("viewer"); });
    // The form answers its own signals with file dialogs (none opens here); the LED dialog and
    // the record viewer are the shell's to open, so no dialog may show.
    form->setFileChooser([](const MeasurementForm::FileRequest&) { return QString(); });
    bool dialogShown = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    watcher.start(10);
    for (int id : {1021, 1028, 1049, 1052}) {
        click(id);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"csv", "led", "compare", "viewer"}));
    settle();
    EXPECT_FALSE(dialogShown);
}

TEST_F(FormTest, ProfileReadAtStartAndWrittenAtExit) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        auto p = Profile();
        p.setValue("data/average", 7);
        p.setValue("log/time", 0);
        p.setValue("log/normal", 5);
        p.setValue("log/number", 12);
        p.setValue("log/path", folder.path());
    }
    make("4");
    EXPECT_EQ(ctl<QLineEdit>(1070)->text(), QStringLiteral("7"));
    auto s = engine->Latest();
    EXPECT_EQ(s->recordFolder, std::filesystem::path(folder.path().toStdString()));
    EXPECT_EQ(s->nextLogNumber, 12);

    // A recording written on Stop advances the number the profile keeps.
    click(1000);
    settle();
    click(1051);
    ctl<QLineEdit>(1070)->setText(QStringLiteral("2"));
    click(1003);
    settle();
    fireTick();
    click(1003);
    s = settle();
    ASSERT_EQ(s->writtenLogFiles.size(), 1u);
    EXPECT_EQ(s->nextLogNumber, 13);

    form.reset();
    auto p = Profile();
    EXPECT_EQ(p.value("data/average").toInt(), 2);
    EXPECT_EQ(p.value("log/time").toInt(), 0);
    EXPECT_EQ(p.value("log/raw").toInt(), 1);
    EXPECT_EQ(p.value("log/normal").toInt(), 5);
    EXPECT_EQ(p.value("log/number").toInt(), 13);
    EXPECT_EQ(p.value("log/path").toString(), folder.path());
}

TEST_F(FormTest, DefaultsWrittenWhenTheProfileIsEmpty) {
    make("");
    form.reset();
    auto p = Profile();
    EXPECT_EQ(p.value("data/average").toInt(), 1);
    for (const char* key :
         {"log/time", "log/raw", "log/dark", "log/white", "log/normal", "log/number"}) {
        EXPECT_EQ(p.value(key).toInt(), 1) << key;
    }
    EXPECT_TRUE(p.contains("log/path"));
    EXPECT_EQ(p.value("log/path").toString(), QString());
}

TEST_F(FormTest, ErrorsReachTheUser) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notAFolder = folder.filePath(QStringLiteral("file"));
    std::ofstream(notAFolder.toStdString()) << "x";
    Profile().setValue("log/path", notAFolder);
    make("4");
    QStringList errors;
    QObject::connect(form.get(), &MeasurementForm::errorReported,
                     [&](const QString& m) { errors << m; });
    click(1000);
    settle();
    click(1051);
    click(1003);
    settle();
    fireTick();
    click(1003);
    settle();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.join('\n').contains(notAFolder)) << errors.join('\n').toStdString();
    // Each error once.
    const int count = static_cast<int>(errors.size());
    settle();
    EXPECT_EQ(errors.size(), count);
}

// Recording switched off during a run: the file is written at once and named with its folder,
// the recording pane empties, no spool stays, and Stop writes nothing more.
TEST_F(FormTest, RecordBoxUncheckedDuringARunWritesAndNamesTheFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    make("29,4");
    QStringList notices;
    QStringList errors;
    std::optional<std::pair<int, int>> progress;  // file number, rows
    QString shownFolder;
    QObject::connect(form.get(), &MeasurementForm::noticeReported,
                     [&](const QString& m) { notices << m; });
    QObject::connect(form.get(), &MeasurementForm::errorReported,
                     [&](const QString& m) { errors << m; });
    QObject::connect(form.get(), &MeasurementForm::recordingProgressChanged,
                     [&](int file, int rows, int) { progress = std::make_pair(file, rows); });
    QObject::connect(form.get(), &MeasurementForm::recordFolderChanged,
                     [&](const QString& f) { shownFolder = f; });
    // The record viewer's OK hands the folder over; the status bar hears of it.
    form->setRecordFolder(folder.path());
    settle();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], QString::fromUtf8("記録フォルダを ") + folder.path() +
                              QString::fromUtf8(" にしました"));
    EXPECT_EQ(shownFolder, folder.path());
    notices.clear();
    click(1000);
    settle();
    click(1051);
    click(1003);
    settle();
    for (int i = 0; i < 3; ++i) {
        fireTick();
    }
    EXPECT_EQ(progress, std::make_pair(1, 3));
    click(1051);
    settle();
    EXPECT_FALSE(checked(1051));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->first, -1) << "the pane empties";
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0],
              QString::fromUtf8("記録ファイル log00001.lvlog を書き込みました（フォルダ ") +
                  folder.path() + QString::fromUtf8("）"));
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("log00001.lvlog")});
    fireTick();
    click(1003);
    settle();
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), left);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A source with no LED chosen cannot light any: the box stays off and says where LEDs are
// chosen.
TEST_F(FormTest, LedBoxWithNoLedChosenPointsToTheLedDialog) {
    make("29,4");
    click(1000);
    settle();
    QStringList notices;
    QObject::connect(form.get(), &MeasurementForm::noticeReported,
                     [&](const QString& m) { notices << m; });
    engine->Post(cmd::Invoke{
        [](session::MeasurementSession& m) { m.Doc().MutableDocument().m_ledSwitch = 0; }});
    click(1027);
    settle();
    EXPECT_FALSE(checked(1027));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QString::fromUtf8("LED設定"))) << notices[0].toStdString();
    // With an LED chosen the box lights it and says nothing.
    engine->Post(cmd::Invoke{
        [](session::MeasurementSession& m) { m.Doc().MutableDocument().m_ledSwitch = 0x0003; }});
    click(1027);
    settle();
    EXPECT_TRUE(checked(1027));
    EXPECT_EQ(notices.size(), 1);
}

// A head that garbles its replies: its calibration record (garbled at detection with this
// seed) is refused and the description says the built-in calibration is in use; frames that
// are no measurement are reported as such.
TEST_F(FormTest, GarbledRepliesAreReportedAndTheBuiltInCalibrationShown) {
    make("4:noise=0:garble=0.05:seed=7");
    QStringList errors;
    QObject::connect(form.get(), &MeasurementForm::errorReported,
                     [&](const QString& m) { errors << m; });
    click(1000);
    settle();
    EXPECT_TRUE(caption(1001).endsWith(QStringLiteral("(内蔵の校正値)")))
        << caption(1001).toStdString();
    click(1003);
    settle();
    for (int t = 0; t < 30; ++t) {
        fireTick();
    }
    click(1003);
    settle();
    // Both the refused record and the refused frames, in the window's words.
    EXPECT_GE(errors.filter(QString::fromUtf8("測れるはずのない値")).size(), 2)
        << errors.join('\n').toStdString();
}

TEST_F(FormTest, DocumentTitleFollowsTheEngine) {
    make("4");
    int titles = 0;
    QString last;
    QObject::connect(form.get(), &MeasurementForm::documentTitleChanged, [&](const QString& t) {
        ++titles;
        last = t;
    });
    click(1000);
    const auto s = settle();
    ASSERT_GT(s->documentTitleChanges, 0) << "the virtual head carries its own calibration";
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(last.toStdString(), text::FromDevice(s->documentTitle));
}

TEST_F(FormTest, UpdatesArriveThroughTheListener) {
    make("4");
    click(1000);
    const auto id = engine->Post(cmd::Sync{});
    ASSERT_TRUE(engine->WaitFor(id, std::chrono::minutes(2)));
    const auto target = engine->Latest()->sequence;
    // No refresh by hand: the queued call the listener posts must bring the form up to date.
    for (int i = 0; i < 100000 && form->shownSequence() < target; ++i) {
        QApplication::processEvents();
        QThread::yieldCurrentThread();
    }
    EXPECT_GE(form->shownSequence(), target);
    EXPECT_EQ(caption(1000), QStringLiteral("解除"));
}

// The window shows before the graph's first picture is drawn, and the first update, made before
// anything is painted, draws it at the size the window gave the graph; from then on a resize
// draws again at once.
TEST_F(FormTest, GraphIsDrawnByTheFirstUpdateAndAfterEveryResize) {
    usbif::ResetForTesting(sim::MakeVirtualBackend("29,4"));
    engine =
        std::make_unique<session::Engine>(dev, clock, session::Engine::Options{.ownTimers = false});
    bridge = std::make_unique<view::EngineBridge>(*engine);
    form = std::make_unique<MeasurementForm>(*bridge);
    GraphWidget* graph = form->graph();
    form->show();
    EXPECT_TRUE(graph->image().isNull());
    form->initialUpdate();
    EXPECT_EQ(graph->image().size(), graph->size());

    graph->resize(graph->size() - QSize(40, 30));
    EXPECT_EQ(graph->image().size(), graph->size());
    settle();
}

TEST_F(FormTest, RendersTheGraphIntoItsArea) {
    make("29,4");
    click(1000);
    settle();
    click(1003);
    settle();
    fireTick();
    form->resize(form->templateSize());
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.size(), form->templateSize() * form->devicePixelRatioF());
    if (const QByteArray out = qgetenv("LUMIVANE_FORM_PNG"); !out.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(out)));
    }
    // The graph's kept image is not all one colour once a spectrum was drawn.
    const QImage graph = ctl(1002)->grab().toImage();
    const QRgb first = graph.pixel(graph.width() / 2, graph.height() / 2);
    bool varied = false;
    for (int y = 0; y < graph.height() && !varied; y += 3) {
        for (int x = 0; x < graph.width() && !varied; x += 3) {
            varied = graph.pixel(x, y) != first;
        }
    }
    EXPECT_TRUE(varied);
}

// The graph's viewing aids: off at a first start, remembered as soon as they change and read
// back at the next start; a click on the graph moves a cursor; the peak text reaches the
// window's status bar through the form.
TEST_F(FormTest, GraphViewingAidsAreRememberedAndAClickMovesACursor) {
    make("4");
    GraphWidget* graph = form->graph();
    ASSERT_EQ(
        form->graphActions(),
        (QList<QAction*>{graph->resetZoomAction(), graph->autoscaleAction(), graph->peakAction()}));
    EXPECT_FALSE(graph->autoscaleAction()->isChecked());
    EXPECT_FALSE(graph->peakAction()->isChecked());

    QStringList peaks;
    QObject::connect(form.get(), &MeasurementForm::peakTextChanged,
                     [&](const QString& text) { peaks << text; });
    click(1000);
    settle();
    click(1003);
    settle();
    fireTick();
    graph->peakAction()->setChecked(true);
    graph->autoscaleAction()->setChecked(true);
    ASSERT_FALSE(peaks.isEmpty());
    EXPECT_TRUE(peaks.constLast().startsWith(QStringLiteral("ピーク ")));
    EXPECT_EQ(peaks.constLast(), graph->peakText());
    EXPECT_TRUE(Profile().value("graph/peak").toBool());
    EXPECT_TRUE(Profile().value("graph/autoscale").toBool());

    // A click in the plot: cursor 1 on, at the grid point under the pointer (full view: one
    // pixel per point from x 50).
    const QPoint at(50 + 120, 200);
    QTest::mouseClick(graph, Qt::LeftButton, {}, at);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(form->cursorOn()[0]);
    EXPECT_EQ(form->cursorPosition()[0], 120);
    EXPECT_TRUE(checked(1023));
    EXPECT_EQ(ctl<QComboBox>(1024)->currentIndex(), 120);

    click(1003);
    settle();
    // The next start.
    form.reset();
    bridge.reset();
    engine.reset();
    usbif::ResetForTesting(nullptr);
    make("4");
    EXPECT_TRUE(form->graph()->peakAction()->isChecked());
    EXPECT_TRUE(form->graph()->autoscaleAction()->isChecked());
    form->graph()->peakAction()->setChecked(false);
    EXPECT_FALSE(Profile().value("graph/peak").toBool());
}

}  // namespace
}  // namespace korvex::view
