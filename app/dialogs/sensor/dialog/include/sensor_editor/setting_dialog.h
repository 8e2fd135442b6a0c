// Dialog 130 "センサー情報編集" and its sub-dialog 131 "既存リスト": the widgets of the sensor
// information editor, laid out from their templates in dialog units of their font. Writes go to
// the engine as a command; the dialog shows a busy state until the command's outcome arrives
// and never waits on the engine.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sensor_editor/sensor_editor.h"
#include "session/engine.h"
#include "view/engine_bridge.h"
#include "view/form_template.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvex::sensor_editor {

// Dialog 131: one line per row of the built-in table; the selected row's serial.
class SelectSerialDialog : public QDialog {
    Q_OBJECT

public:
    explicit SelectSerialDialog(QWidget* parent = nullptr);

    // The serial of the line last selected (code page 932), empty before any selection.
    const std::string& serial() const { return m_serial; }
    QWidget* control(int id) const;

private:
    void onSelchangeSerialList(int row);

    view::DialogUnitBase m_base;
    QListWidget* m_list = nullptr;
    std::string m_serial;
};

class SettingDialog : public QDialog {
    Q_OBJECT

public:
    // The questions and choices the dialog asks of the user; tests replace them so that no
    // nested event loop waits for a click.
    struct Prompts {
        // "既存リスト": the chosen serial (code page 932), nullopt when cancelled.
        std::function<std::optional<std::string>(QWidget*)> chooseSerial;
        // The question after a registration; true for OK.
        std::function<bool(QWidget*)> askToSave;
        // The file to save the calibration line to; empty when cancelled.
        std::function<QString(QWidget*)> chooseFile;
        // A failure, one message.
        std::function<void(QWidget*, const QString&)> showFailure;
        // A yes/no question before a write or a change the user may not mean; true for yes.
        std::function<bool(QWidget*, const QString&)> confirm;
    };
    static Prompts DefaultPrompts();

    // Opens on the current head of the engine's newest snapshot. `engine` must outlive the
    // dialog.
    explicit SettingDialog(view::EngineBridge& engine, QWidget* parent = nullptr,
                           Prompts prompts = DefaultPrompts());
    ~SettingDialog() override;

    QWidget* control(int id) const;
    const SensorEditor& editor() const { return m_editor; }
    // True from "登録" until its outcome has been handled.
    bool busy() const { return m_busy; }
    QSize templateSize() const;

public slots:
    // "終了": closes with OK; the head takes the coefficients last applied.
    void accept() override;
    // The cancel id is button 2: the cancel key and the close box press "更新" and never close.
    void reject() override;

signals:
    // A registration has been handled: whether every write was acknowledged.
    void registrationFinished(bool written);

private:
    void buildControls();
    void fillBoxes();
    void fillList();
    BoxTexts boxTexts() const;

    void onEditMode(bool checked);
    // False, with the refusal shown, when a coefficient box holds no number.
    bool onApply();
    void onRegister();
    void onSelectFromList();
    void finishRegistration(const session::Outcome& outcome);
    void setBusy(bool busy);

    view::EngineBridge& m_engine;
    Prompts m_prompts;
    SensorEditor m_editor;
    view::DialogUnitBase m_base;

    QListWidget* m_list = nullptr;
    QLineEdit* m_serial = nullptr;
    std::array<QLineEdit*, model::kCoefficientCount> m_coef{};
    QCheckBox* m_editMode = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_register = nullptr;
    QPushButton* m_selectFromList = nullptr;
    QPushButton* m_ok = nullptr;

    bool m_busy = false;
};

}  // namespace korvex::sensor_editor
