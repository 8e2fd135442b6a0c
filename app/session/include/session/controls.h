// The form's check boxes and the enabled state of its controls, as the session keeps them, and
// the rule that ties the dark box to the others, which the form applies at the click and the
// session when the command arrives.
#pragma once

namespace korvex::session {

// The processing check boxes; each step reads them as they are at that moment.
struct ProcessingChecks {
    bool subtractDark = false;  // subtract the registered dark
    bool sensitivity = false;   // divide by the sensor's sensitivity curve (with subtractDark)
    bool recording = false;     // append every processed spectrum to the record series
    bool operator==(const ProcessingChecks&) const = default;
};

// Which of the form's controls are enabled. The rules that touch them run in the order the
// handlers fire, so each is a remembered state, as a widget's would be.
struct Controls {
    bool startStop = false;
    bool registerWhite = false;
    bool exposure = false;
    bool recordCheck = false;
    bool registerDark = false;
    bool saveCsv = false;
    bool ledSwitch = false;
    bool ledSettings = false;
    bool recordViewer = true;
    bool operator==(const Controls&) const = default;
};

// The dark box's rule: with the dark subtracted there is nothing left to register as a dark, and
// the sensitivity correction, which works on dark-subtracted spectra, goes off with the box.
struct DarkBoxEffect {
    bool registerDarkEnabled = false;
    bool uncheckSensitivity = false;
};
constexpr DarkBoxEffect DarkBoxRule(bool subtractDark) {
    return {!subtractDark, !subtractDark};
}

}  // namespace korvex::session
