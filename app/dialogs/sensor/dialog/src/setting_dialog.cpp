/*
 * Puts the sensor editor on screen: it builds the widgets from the control templates, moves text
 * between the boxes and the SensorEditor, and posts commands to the engine. A registration goes
 * from onRegister through apply, request and confirmation to a posted command; setBusy locks the
 * controls until the outcome callback unlocks them and finishRegistration reports the result. The
 * editor holds the values and the boxes hold just text, so a Select has to be followed by
 * fillBoxes and fillList, and an Apply by fillList. Both dialogs set their font before building,
 * because the base for the dialog-unit layout comes with it.
 */
#include "sensor_editor/setting_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QValidator>
#include <QVariant>
#include <filesystem>
#include <utility>
#include <vector>

#include "model/sensor_table.h"
#include "view/qt_path.h"
#include "view/template_font.h"

namespace korvex::sensor_editor {

namespace {

// The core works in UTF-8 strings and the widgets in QString; Q and U convert at that border. The
// size is passed along because a string_view need not end in a NUL.
QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string U(const QString& s) {
    return s.toStdString();
}

using view::ToPath;

// The returned base belongs to the font set here, so sizes converted with it fit the text the
// controls draw.
view::DialogUnitBase ApplyDialogFont(QWidget* dialog) {
    const auto templateFont = view::TemplateFontOf(view::Template::SensorEditor);
    dialog->setFont(templateFont.font);
    return templateFont.base;
}

// Builds every control of a template as a child of `dialog`, named "ctl<id>" (or "static<n>"
// for controls without an id) and placed through the form's dialog-unit conversion.
void BuildTemplate(QWidget* dialog, std::span<const view::TemplateControl> controls,
                   view::DialogUnitBase base) {
    int unnamed = 0;
    for (const auto& c : controls) {
        QWidget* w = nullptr;
        // List and edit controls have empty captions in the templates, and their branches below
        // ignore this value.
        const QString caption = Q(view::Translated("SensorEditor", c.caption));
        switch (c.kind) {
            case view::ControlKind::Label:
                w = new QLabel(caption, dialog);
                break;
            case view::ControlKind::PushButton:
                w = new QPushButton(caption, dialog);
                break;
            case view::ControlKind::CheckBox:
                w = new QCheckBox(caption, dialog);
                break;
            case view::ControlKind::Edit:
                w = new QLineEdit(dialog);
                break;
            case view::ControlKind::ListBox:
                w = new QListWidget(dialog);
                break;
            default:
                w = new QWidget(dialog);
                break;
        }
        // FindControl depends on the "ctl<id>" form of the name, so both places have to change
        // together. The counter for controls without an id advances just when one is named.
        w->setObjectName(c.id == view::kNoId ? QStringLiteral("static%1").arg(unnamed++)
                                             : QStringLiteral("ctl%1").arg(c.id));
        const auto r = view::DuToPixels(c, base);
        w->setGeometry(r.x, r.y, r.width, r.height);
    }
}

// Returns null when the dialog has no control with this id. The callers cast the result with
// static_cast, which checks nothing, so the control kind in the template must match the widget
// class they cast to.
QWidget* FindControl(const QWidget* dialog, int id) {
    return dialog->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}

// The serial box refuses any text its head could not hold: characters outside code page 932
// and more than 15 bytes in it, which would run into the calibration record.
class SerialValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Returns Invalid rather than Intermediate, so QLineEdit rejects the keystroke or paste at
    // once. Text set by setText is not validated, which is why a longer serial from elsewhere can
    // still appear in the box.
    State validate(QString& input, int&) const override {
        return SerialAcceptable(U(input)) ? Acceptable : Invalid;
    }
};

QString Title() {
    return QGuiApplication::applicationDisplayName();
}

}  // namespace

// ---- Dialog 131 -------------------------------------------------------------------------------

SelectSerialDialog::SelectSerialDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("既存リスト"));
    m_base = ApplyDialogFont(this);
    BuildTemplate(this, SelectSerialTemplate(), m_base);
    setFixedSize(view::DuToPixelsX(kSelectWidthDu, m_base),
                 view::DuToPixelsY(kSelectHeightDu, m_base));
    m_list = static_cast<QListWidget*>(FindControl(this, ctl::kList));
    // One item is added per table row in table order, so the list row can serve as the table row
    // in onSelchangeSerialList.
    for (int row = 0; row < model::kSensorTableRows; ++row) {
        m_list->addItem(Q(SelectLine(row)));
    }
    auto* ok = static_cast<QPushButton*>(FindControl(this, ctl::kOk));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::currentRowChanged, this,
            &SelectSerialDialog::onSelchangeSerialList);
}

QWidget* SelectSerialDialog::control(int id) const {
    return FindControl(this, id);
}

void SelectSerialDialog::onSelchangeSerialList(int row) {
    std::string model;
    std::string serial;
    // When the table has no such row, the serial of the earlier selection stays.
    if (model::GetSensorRow(row, model, serial)) {
        m_serial = serial;
    }
}

// ---- Dialog 130 -------------------------------------------------------------------------------

SettingDialog::Prompts SettingDialog::DefaultPrompts() {
    // Each default opens a modal dialog and returns when the user has answered. Callers depend on
    // the cancel values: nullopt for the serial, false for the questions and an empty string for
    // the file.
    Prompts p;
    p.chooseSerial = [](QWidget* parent) -> std::optional<std::string> {
        SelectSerialDialog dialog(parent);
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.serial();
    };
    p.askToSave = [](QWidget* parent) {
        return QMessageBox::question(parent, Title(),
                                     Q(view::Translated("SensorEditor", kSaveQuestion)),
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    p.chooseFile = [](QWidget* parent) {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(Q(kCsvFilter));
        dialog.setDefaultSuffix(Q(kCsvSuffix));
        dialog.selectFile(Q(kCsvInitialName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return QString();
        }
        return dialog.selectedFiles().first();
    };
    p.showFailure = [](QWidget* parent, const QString& message) {
        QMessageBox::warning(parent, Title(), message);
    };
    p.confirm = [](QWidget* parent, const QString& question) {
        // No is the default button, so pressing Enter without reading does not start a write to
        // the head.
        return QMessageBox::question(parent, Title(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    return p;
}

// m_editor is built from m_engine, so the engine reference has to stay declared before it. The
// engine must already have a snapshot, because the result of latest() is dereferenced here.
SettingDialog::SettingDialog(view::EngineBridge& engine, QWidget* parent, Prompts prompts)
    : QDialog(parent),
      m_engine(engine),
      m_prompts(std::move(prompts)),
      m_editor(OpeningFrom(*m_engine.latest())) {
    setWindowTitle(tr("センサー情報編集"));
    m_base = ApplyDialogFont(this);
    buildControls();
    setFixedSize(templateSize());

    if (m_editor.FillsAtStart()) {
        fillBoxes();
        fillList();
        m_editMode->setChecked(m_editor.EditMode());
        // Called directly because setChecked emits toggled just when the state changes: a new
        // check box is unchecked, so an edit mode of false would send no signal and leave the
        // boxes editable.
        onEditMode(m_editor.EditMode());
    }
    // Covers the case where the block above was skipped: the check box is then still unchecked,
    // and the register button must start disabled to match it.
    m_register->setEnabled(m_editMode->isChecked());
}

SettingDialog::~SettingDialog() = default;

QSize SettingDialog::templateSize() const {
    return {view::DuToPixelsX(kSettingWidthDu, m_base),
            view::DuToPixelsY(kSettingHeightDu, m_base)};
}

QWidget* SettingDialog::control(int id) const {
    return FindControl(this, id);
}

void SettingDialog::buildControls() {
    BuildTemplate(this, SettingTemplate(), m_base);
    m_list = static_cast<QListWidget*>(control(ctl::kList));
    m_serial = static_cast<QLineEdit*>(control(ctl::kSerial));
    for (std::size_t i = 0; i < m_coef.size(); ++i) {
        m_coef[i] = static_cast<QLineEdit*>(control(ctl::kCoef0 + static_cast<int>(i)));
    }
    m_editMode = static_cast<QCheckBox*>(control(ctl::kEditMode));
    m_apply = static_cast<QPushButton*>(control(ctl::kApply));
    m_register = static_cast<QPushButton*>(control(ctl::kRegister));
    m_selectFromList = static_cast<QPushButton*>(control(ctl::kSelectFromList));
    m_ok = static_cast<QPushButton*>(control(ctl::kOk));

    // The line edit is the validator's parent and deletes it.
    m_serial->setValidator(new SerialValidator(m_serial));
    // Push buttons in a QDialog are auto-default, and one with focus would take over the Enter
    // key. With that off, Enter keeps pressing "終了" and cannot start a registration by accident.
    for (auto* b : {m_apply, m_register, m_selectFromList}) {
        b->setAutoDefault(false);
    }
    m_ok->setDefault(true);

    connect(m_editMode, &QCheckBox::toggled, this, &SettingDialog::onEditMode);
    connect(m_apply, &QPushButton::clicked, this, &SettingDialog::onApply);
    connect(m_register, &QPushButton::clicked, this, &SettingDialog::onRegister);
    connect(m_selectFromList, &QPushButton::clicked, this, &SettingDialog::onSelectFromList);
    connect(m_ok, &QPushButton::clicked, this, &SettingDialog::accept);
}

// Writes the same texts that the editor holds as its baseline after opening or a Select, so a box
// left alone counts as unedited in the next Apply.
void SettingDialog::fillBoxes() {
    const BoxTexts t = m_editor.Texts();
    m_serial->setText(Q(t.serial));
    for (std::size_t i = 0; i < m_coef.size(); ++i) {
        m_coef[i]->setText(Q(t.coef[i]));
    }
}

void SettingDialog::fillList() {
    m_list->clear();
    for (const auto& line : m_editor.PixelLines()) {
        m_list->addItem(Q(line));
    }
}

BoxTexts SettingDialog::boxTexts() const {
    BoxTexts t;
    t.serial = U(m_serial->text());
    for (std::size_t i = 0; i < m_coef.size(); ++i) {
        t.coef[i] = U(m_coef[i]->text());
    }
    return t;
}

// Makes the boxes read-only instead of disabling them, so their text can still be selected and
// copied. The "List" button is not touched and works in both modes.
void SettingDialog::onEditMode(bool checked) {
    m_editor.SetEditMode(checked);
    m_serial->setReadOnly(!checked);
    for (auto* box : m_coef) {
        box->setReadOnly(!checked);
    }
    m_apply->setEnabled(checked);
    // Writing to the head is an edit like the others: only in edit mode.
    m_register->setEnabled(checked);
}

// The boxes are not refilled in either case. After a refusal the user finds the wrong entry still
// there to correct, and after success the typed form stays while the wavelength list is rebuilt.
bool SettingDialog::onApply() {
    const std::string refusal = m_editor.Apply(boxTexts());
    if (!refusal.empty()) {
        m_prompts.showFailure(this, Q(refusal));
        return false;
    }
    fillList();
    return true;
}

void SettingDialog::onSelectFromList() {
    const auto chosen = m_prompts.chooseSerial(this);
    if (!chosen) {
        return;
    }
    // Asked before Select, so answering no leaves the editor and the boxes as they were.
    if (const std::string question = m_editor.ModelQuestion(*chosen);
        !question.empty() && !m_prompts.confirm(this, Q(question))) {
        return;
    }
    // Replaces the serial and the coefficients, and the refill below discards typing that was not
    // applied.
    m_editor.Select(*chosen);
    fillBoxes();
    fillList();
}

void SettingDialog::onRegister() {
    // Applying comes last in this test because it changes the editor, and it makes the command
    // carry what the boxes say now. If the user declines a later question, the applied values
    // remain in the editor.
    if (busy() || !m_editMode->isChecked() || !onApply()) {
        return;
    }
    // Built before the confirmation, so a serial that cannot be written is refused without first
    // asking the user to approve it.
    auto request = m_editor.RegisterRequest();
    if (!request.command) {
        m_prompts.showFailure(this, Q(request.refusal));
        return;
    }
    if (!m_prompts.confirm(this, Q(m_editor.RegisterQuestion()))) {
        return;
    }
    setBusy(true);
    m_engine.post(std::move(*request.command), this, [this](const session::Outcome& o) {
        // Unlocks first, because finishRegistration may open modal prompts and the controls would
        // otherwise stay locked until they are answered.
        setBusy(false);
        finishRegistration(o);
    });
}

void SettingDialog::finishRegistration(const session::Outcome& outcome) {
    // Gives null when the outcome carries some other reading; that is reported as a missing result
    // and counts as not written.
    const auto* write = std::get_if<session::CalibrationWrite>(&outcome.reading);
    if (write == nullptr || !AsksToSave(*write)) {
        m_prompts.showFailure(
            this, Q(write != nullptr ? RegisterFailureText(*write)
                                     : tr("登録の結果が届きませんでした。").toStdString()));
        emit registrationFinished(false);
        return;
    }
    if (m_prompts.askToSave(this)) {
        const QString file = m_prompts.chooseFile(this);
        if (!file.isEmpty()) {
            // The editor still holds the values that were sent, since the controls were disabled
            // and accept and reject did nothing while the write was under way.
            const std::string why = SaveCalibrationLine(ToPath(file), m_editor.Kind(),
                                                        m_editor.Serial(), m_editor.Coef());
            if (!why.empty()) {
                m_prompts.showFailure(this, Q(why));
            }
        }
    }
    // Reports the write to the head alone: it is true even if the user skipped the file or saving
    // it failed.
    emit registrationFinished(true);
}

// Must not be called with true twice in a row: the second call would record the disabled states as
// the ones to restore. The busy test in onRegister prevents that.
void SettingDialog::setBusy(bool busy) {
    m_busy = busy;
    // Only the controls that were enabled are disabled, so the states the edit mode set come
    // back as they were.
    static const char* const kWasEnabled = "enabledBeforeBusy";
    for (auto* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (busy) {
            w->setProperty(kWasEnabled, w->isEnabled());
            w->setEnabled(false);
        } else if (w->property(kWasEnabled).isValid()) {
            w->setEnabled(w->property(kWasEnabled).toBool());
            // Setting an invalid QVariant removes the dynamic property, so the next busy period
            // starts with no old states.
            w->setProperty(kWasEnabled, QVariant());
        }
    }
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

// Sends the coefficients held by the editor, so text typed since the last apply is not included.
// While busy the dialog stays open, which keeps it there to receive the outcome.
void SettingDialog::accept() {
    if (busy()) {
        return;
    }
    m_engine.post(session::cmd::SetCoefficients{m_editor.Device(), m_editor.Coef()});
    QDialog::accept();
}

// Does not call QDialog::reject, so the dialog stays visible. QDialog routes the close box through
// this method as well and ignores the close event when the dialog is still showing afterwards.
void SettingDialog::reject() {
    if (busy()) {
        return;
    }
    // A disabled "更新" cannot be pressed by the key or the close box either: they only beep.
    if (!m_apply->isEnabled()) {
        QApplication::beep();
        return;
    }
    onApply();
}

}  // namespace korvex::sensor_editor
