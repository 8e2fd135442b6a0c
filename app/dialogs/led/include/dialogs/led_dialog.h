// The LED light-source dialog: sixteen level bars, switches and names of a connected source,
// and its board temperature. Every action goes to the engine as a command; the reads its timers
// trigger are answered by their outcomes, so the window's thread never waits on a device.
#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>

#include "dialogs/led_panel.h"
#include "session/engine.h"
#include "view/engine_bridge.h"
#include "view/form_template.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;

namespace korvex::dialogs::led {

class LedDialog : public QDialog {
    Q_OBJECT

public:
    // `engine` must outlive the dialog. The setup query goes out 100 ms after the dialog opens.
    explicit LedDialog(view::EngineBridge& engine, QWidget* parent = nullptr);

    // The template's size, and the dialog's: the template widened by the column of level boxes.
    QSize templateSize() const;
    QSize dialogSize() const;
    view::DialogUnitBase dialogUnitBase() const { return m_base; }
    // The control with that template id, nullptr for none.
    QWidget* control(int id) const;
    // The number beside bar `led`.
    QSpinBox* levelBox(int led) const { return m_level[static_cast<std::size_t>(led)]; }
    const LedPanel& panel() const { return m_panel; }

private:
    void buildControls();
    void layoutControls();
    void post(session::Command command);
    void post(std::optional<session::Command> command);
    void startSetup();
    void setup(const session::Snapshot& s);
    void pollTemperature();
    void onBarAction(int led, int action);
    // A number typed or stepped in a level box moves its bar as a thumb put there would.
    void onLevelBox(int led, int value);
    void showLevel(int led);
    void endScroll();
    void onSwitch(int led, bool isChecked);
    void onSetNames();
    void showChecks();

    view::EngineBridge& m_engine;
    LedPanel m_panel;
    view::DialogUnitBase m_base;

    std::array<QScrollBar*, kLedCount> m_bar{};
    std::array<QSpinBox*, kLedCount> m_level{};
    std::array<QCheckBox*, kLedCount> m_switch{};
    std::array<QLineEdit*, kLedCount> m_name{};
    QPushButton* m_setNames = nullptr;
    QPushButton* m_lightInOrder = nullptr;
    QPushButton* m_allOn = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_temperature = nullptr;

    QTimer m_setupTimer;        // once, after opening
    QTimer m_temperatureTimer;  // re-armed after each answer
    int m_lastScrolled = 0;
    bool m_endScrollQueued = false;
};

}  // namespace korvex::dialogs::led
