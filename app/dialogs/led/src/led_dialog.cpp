/*
 * Puts LedPanel on screen: widgets are built from its template and stay disabled until the
 * source's state has arrived. A one-shot timer posts a Sync, and its outcome loads the newest
 * snapshot into the panel and from there into the widgets. After that, user actions go to the
 * panel first, the command it returns is posted, and the widgets are set again from the panel,
 * which holds the state that counts. Signals are blocked during those updates so that they are not
 * taken for user input. A second timer reads the board temperature, armed again by each answer.
 */
#include "dialogs/led_dialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QValidator>
#include <string>

#include "records/cp932.h"
#include "records/errors.h"
#include "view/form_text.h"
#include "view/template_font.h"

namespace korvex::dialogs::led {

namespace {

// The length is passed on because a string_view need not end in a NUL.
QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// One of the dialog's own words (its template's and its core's) in the window's language.
QString T(std::string_view japanese) {
    return Q(view::Translated("LedPanel", japanese));
}

// A name the source cannot store (a character without a code page 932 form) is refused as it
// is typed rather than changed when it is sent.
class Cp932Validator : public QValidator {
public:
    using QValidator::QValidator;
    // Intermediate is never returned: every prefix of a storable name is storable too, so a
    // refused character cannot become valid by typing on.
    State validate(QString& input, int& /*pos*/) const override {
        try {
            (void)records::Utf8ToCp932(input.toStdString());
            return Acceptable;
        } catch (const records::ConversionError&) {
            return Invalid;
        }
    }
};

}  // namespace

// The order matters: m_base has to be set before any size is worked out, and layoutControls needs
// the widgets that buildControls makes.
LedDialog::LedDialog(view::EngineBridge& engine, QWidget* parent)
    : QDialog(parent), m_engine(engine) {
    setWindowTitle(T(text::kCaption));
    const auto templateFont = view::TemplateFontOf(view::Template::LedDialog);
    setFont(templateFont.font);
    m_base = templateFont.base;

    buildControls();
    setFixedSize(dialogSize());
    layoutControls();

    m_setupTimer.setSingleShot(true);
    // Single-shot, so that a new read is asked for only after the last one was answered and slow
    // reads cannot pile up.
    m_temperatureTimer.setSingleShot(true);
    connect(&m_setupTimer, &QTimer::timeout, this, &LedDialog::startSetup);
    connect(&m_temperatureTimer, &QTimer::timeout, this, &LedDialog::pollTemperature);
    m_setupTimer.start(kSetupDelayMs);
}

QSize LedDialog::templateSize() const {
    return {view::DuToPixelsX(kDialogWidthDu, m_base), view::DuToPixelsY(kDialogHeightDu, m_base)};
}

QSize LedDialog::dialogSize() const {
    return {view::DuToPixelsX(kDialogWithLevelsWidthDu, m_base), templateSize().height()};
}

// Relies on the "ctl" names given in buildControls. Level boxes are named differently and are not
// found here.
QWidget* LedDialog::control(int id) const {
    return findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

// Works in two passes: the template's widgets are made and named by id, then looked up by that
// name and connected. The level boxes are made last, so they also come last in Qt's default tab
// order.
void LedDialog::buildControls() {
    for (const auto& c : DialogTemplate()) {
        const QString caption = T(c.place.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::ScrollBar: {
                auto* bar = new QScrollBar(Qt::Horizontal, this);
                // The same limits as the panel clamps to, so the bar can show every position the
                // panel holds.
                bar->setRange(kLevelMin, kLevelMax);
                bar->setSingleStep(1);
                bar->setPageStep(kPageStep);
                w = bar;
                break;
            }
            case ControlKind::CheckBox:
                w = new QCheckBox(caption, this);
                break;
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(this);
                edit->setValidator(new Cp932Validator(edit));
                w = edit;
                break;
            }
            case ControlKind::PushButton:
                w = new QPushButton(caption, this);
                break;
            case ControlKind::DefaultButton: {
                auto* b = new QPushButton(caption, this);
                b->setDefault(true);
                w = b;
                break;
            }
            case ControlKind::Label:
                w = new QLabel(caption, this);
                break;
        }
        w->setObjectName(QStringLiteral("ctl%1").arg(c.place.id));
        w->setProperty("controlId", c.place.id);
    }
    for (int i = 0; i < kLedCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // The lookup is by type as well as name, so the template's kinds must match these ids; a
        // mismatch gives a null pointer, which is used below without a check.
        m_bar[k] = findChild<QScrollBar*>(QStringLiteral("ctl%1").arg(ctl::kLevel[k]));
        m_switch[k] = findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(ctl::kSwitch[k]));
        m_name[k] = findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(ctl::kName[k]));
        // actionTriggered arrives before the bar takes its new value, which lets onBarAction
        // correct the step.
        connect(m_bar[k], &QAbstractSlider::actionTriggered, this,
                [this, i](int action) { onBarAction(i, action); });
        connect(m_bar[k], &QAbstractSlider::sliderReleased, this, &LedDialog::endScroll);
        // clicked comes from the user only; setChecked does not emit it.
        connect(m_switch[k], &QCheckBox::clicked, this,
                [this, i](bool isChecked) { onSwitch(i, isChecked); });

        auto* level = new QSpinBox(this);
        level->setObjectName(QStringLiteral("levelBox%1").arg(i + 1));
        level->setRange(kLevelMin, kLevelMax);
        level->setAlignment(Qt::AlignRight);
        level->setAccessibleName(tr("LED %1 のレベル").arg(i + 1));
        // A number typed is sent once it is complete, not digit by digit.
        level->setKeyboardTracking(false);
        m_level[k] = level;
        connect(level, &QSpinBox::valueChanged, this,
                [this, i](int value) { onLevelBox(i, value); });
    }
    m_setNames = findChild<QPushButton*>(QStringLiteral("ctl%1").arg(ctl::kSetNames));
    m_lightInOrder = findChild<QPushButton*>(QStringLiteral("ctl%1").arg(ctl::kLightInOrder));
    m_allOn = findChild<QPushButton*>(QStringLiteral("ctl%1").arg(ctl::kAllOn));
    m_close = findChild<QPushButton*>(QStringLiteral("ctl%1").arg(ctl::kClose));
    m_temperature = findChild<QLabel*>(QStringLiteral("ctl%1").arg(ctl::kTemperature));

    connect(m_setNames, &QPushButton::clicked, this, &LedDialog::onSetNames);
    connect(m_lightInOrder, &QPushButton::clicked, this, [this] {
        post(m_panel.LightInOrder());
        showChecks();
    });
    connect(m_allOn, &QPushButton::clicked, this, [this] {
        post(m_panel.AllOn());
        showChecks();
    });
    // Closing posts nothing: levels and switches were sent as they changed, and names typed but
    // not sent with the SET button are dropped.
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    // Until the source has answered nothing can be sent: a level sent now would be the bars'
    // zero rather than the source's own.
    for (int i = 0; i < kLedCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m_bar[k]->setEnabled(false);
        m_level[k]->setEnabled(false);
        m_switch[k]->setEnabled(false);
    }
    for (QWidget* w : {static_cast<QWidget*>(m_setNames), static_cast<QWidget*>(m_lightInOrder),
                       static_cast<QWidget*>(m_allOn)}) {
        w->setEnabled(false);
    }
}

// Needs buildControls to have run, since each template id is looked up as a widget and used at
// once.
void LedDialog::layoutControls() {
    for (const auto& c : DialogTemplate()) {
        QWidget* w = control(c.place.id);
        const view::PixelRect r = view::DuToPixels(c.place, m_base);
        w->setGeometry(r.x, r.y, r.width, r.height);
    }
    for (int i = 0; i < kLedCount; ++i) {
        const view::PixelRect r = view::DuToPixels(LevelBoxPlace(i), m_base);
        m_level[static_cast<std::size_t>(i)]->setGeometry(r.x, r.y, r.width, r.height);
    }
}

void LedDialog::post(session::Command command) {
    m_engine.post(std::move(command));
}

// An empty optional means the panel refused the action, so nothing is sent. The unwrapped command
// goes to the other overload.
void LedDialog::post(std::optional<session::Command> command) {
    if (command) {
        post(std::move(*command));
    }
}

// Only the arrival of the outcome matters here; its content is ignored.
void LedDialog::startSetup() {
    // Once every LED change posted before the dialog opened has run, the newest snapshot holds
    // them all.
    m_engine.post(session::cmd::Sync{}, this,
                  [this](const session::Outcome&) { setup(*m_engine.latest()); });
}

void LedDialog::pollTemperature() {
    m_engine.post(session::cmd::ReadBoardTemperature{}, this, [this](const session::Outcome& o) {
        // An outcome without a temperature reading is shown as unknown, the same as a reading
        // without a value.
        const auto* read = std::get_if<session::BoardTemperature>(&o.reading);
        m_temperature->setText(
            Q(text::BoardTemperature(read != nullptr ? read->celsius : std::nullopt)));
        // Armed whatever the outcome was, so a failed read does not end the polling. The period
        // counts from the answer, not from the request.
        m_temperatureTimer.start(kTemperaturePeriodMs);
    });
}

void LedDialog::setup(const session::Snapshot& s) {
    SourceState source;
    source.ledFound = s.ledFound;
    // The clamp keeps the index within the ten slots: a device number of -1 reads slot 0. That
    // does not make the panel live by itself, as Setup also asks for ledFound.
    source.kind = s.deviceKind[static_cast<std::size_t>(std::clamp(s.ledDevice, 0, 9))];
    source.levels = s.ledLevel;
    source.mask = s.ledSwitch;
    source.names = s.ledName;
    m_panel.Setup(source);

    for (int i = 0; i < kLedCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const bool inUse = m_panel.LedEnabled(i);
        {
            const QSignalBlocker block(m_bar[k]);
            m_bar[k]->setValue(m_panel.position(i));
        }
        m_bar[k]->setEnabled(inUse);
        showLevel(i);
        m_level[k]->setEnabled(inUse);
        // Replaces the template's caption, so "LED1" becomes "LED 1".
        m_switch[k]->setText(Q(text::SwitchCaption(i)));
        m_switch[k]->setEnabled(inUse);
        // setText does not consult the validator, so the device's name is shown as it was
        // converted.
        m_name[k]->setText(Q(view::text::FromDevice(m_panel.name(i))));
    }
    showChecks();
    layoutControls();
    m_setNames->setEnabled(m_panel.live());
    m_lightInOrder->setEnabled(m_panel.ButtonsEnabled());
    m_allOn->setEnabled(m_panel.ButtonsEnabled());
    // The first read comes one period after setup; a panel that does not poll never starts the
    // timer.
    if (m_panel.polls()) {
        m_temperatureTimer.start(kTemperaturePeriodMs);
    }
}

// Sets every box, not just the one clicked, because the panel's buttons can change several at once
// and a refused click has to be undone.
void LedDialog::showChecks() {
    for (int i = 0; i < kLedCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const QSignalBlocker block(m_switch[k]);
        m_switch[k]->setChecked(m_panel.checked(i));
    }
}

// Translates Qt's slider action into the panel's scroll codes, then puts the bar where the panel
// decided. From 4, a click on the right arrow posts the levels with 4, moves the bar to 5 and
// queues endScroll, which posts them with 5.
void LedDialog::onBarAction(int led, int action) {
    QScrollBar* bar = m_bar[static_cast<std::size_t>(led)];
    int code = kEndScroll;
    // Qt has already moved the slider position for this action, though not yet the value. Only the
    // thumb codes make use of it.
    int delivered = bar->sliderPosition();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = kLineLeft;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = kLineRight;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = kPageLeft;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = kPageRight;
            break;
        // A jump to either end has no code of its own, so it is passed on as a thumb put at that
        // limit.
        case QAbstractSlider::SliderToMinimum:
            code = kThumbPosition;
            delivered = kLevelMin;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = kThumbPosition;
            delivered = kLevelMax;
            break;
        case QAbstractSlider::SliderMove:
            code = bar->isSliderDown() ? kThumbTrack : kThumbPosition;
            break;
        default:
            return;
    }
    post(m_panel.Scroll(led, code, delivered));
    // The bar goes where the rule says, whatever step the style would have taken.
    bar->setSliderPosition(m_panel.position(led));
    showLevel(led);
    // endScroll gets no LED number from the signal or the timer, so it is kept here.
    m_lastScrolled = led;
    // A drag ends when the thumb is let go; every other action ends at once.
    if (!bar->isSliderDown() && !m_endScrollQueued) {
        // The zero timer runs once control is back in the event loop, after this handler has
        // finished. The flag folds several actions before then into one closing message.
        m_endScrollQueued = true;
        QTimer::singleShot(0, this, &LedDialog::endScroll);
    }
}

// The first call moves the position but returns the old levels; the second returns the new ones.
// Both are needed for the typed number to reach the source.
void LedDialog::onLevelBox(int led, int value) {
    post(m_panel.Scroll(led, kThumbPosition, value));
    post(m_panel.Scroll(led, kEndScroll, 0));
    QScrollBar* bar = m_bar[static_cast<std::size_t>(led)];
    // Without the blocker, moving the bar would come back through onBarAction as another scroll
    // and post again.
    const QSignalBlocker block(bar);
    bar->setSliderPosition(m_panel.position(led));
    showLevel(led);
}

void LedDialog::showLevel(int led) {
    QSpinBox* box = m_level[static_cast<std::size_t>(led)];
    // Without the blocker, setValue would emit valueChanged and run onLevelBox, posting levels for
    // a mere display update.
    const QSignalBlocker block(box);
    box->setValue(m_panel.position(led));
}

// Reached from a released thumb or from the queued timer. The LED number only decides whether the
// panel accepts the call; the command carries every bar's level.
void LedDialog::endScroll() {
    m_endScrollQueued = false;
    post(m_panel.Scroll(m_lastScrolled, kEndScroll, 0));
}

void LedDialog::onSwitch(int led, bool isChecked) {
    post(m_panel.Switch(led, isChecked));
    showChecks();
}

void LedDialog::onSetNames() {
    std::array<std::string, kNamedLeds> names;
    for (std::size_t j = 0; j < names.size(); ++j) {
        try {
            names[j] = records::Utf8ToCp932(m_name[j]->text().toStdString());
        } catch (const records::ConversionError&) {
            // The validator lets no such text in; a pasted one leaves the name empty.
            names[j].clear();
        }
    }
    // Posted in the order given, names before the modified mark; the list is empty when the panel
    // is not live.
    for (auto& c : m_panel.SetNames(names)) {
        post(std::move(c));
    }
}

}  // namespace korvex::dialogs::led
