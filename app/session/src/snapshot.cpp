/*
 * Decides whether two successive snapshots differ in nothing but measured data, by comparing the
 * remaining state field by field. Spectra, the logged row count and its elapsed time are left out
 * of the comparison, as they may change with each tick.
 */
#include "session/snapshot.h"

#include "korvex/family.h"

namespace korvex::session {

bool OnlyDataMoved(const Snapshot& before, const Snapshot& after) {
    // Errors and notices belong to the newer snapshot alone, so having one is a change in itself,
    // even if the earlier snapshot carried the same.
    if (after.step != Step::Tick || !after.errors.empty() || !after.notices.empty()) {
        return false;
    }
    // The peak itself may move freely; only crossing kMaxCount counts. Going from half of it to
    // just below it changes nothing here, while reaching it does.
    const auto saturated = [](const Snapshot& s) { return s.rawPeak >= family::kMaxCount; };
    // A field missing from this chain can change without the result turning false, so new state in
    // Snapshot that is not plain measured data has to be added. Written files are compared by
    // number and the title by its change counter, which spares comparing paths and text.
    return after.completedCommand == before.completedCommand &&
           after.tickOutcome == before.tickOutcome && after.specFound == before.specFound &&
           after.ledFound == before.ledFound && after.running == before.running &&
           after.initialised == before.initialised && after.curDevice == before.curDevice &&
           after.ledDevice == before.ledDevice && after.deviceCount == before.deviceCount &&
           after.deviceKind == before.deviceKind && after.heads == before.heads &&
           after.headSelection == before.headSelection && after.description == before.description &&
           after.rangeMin == before.rangeMin && after.rangeMax == before.rangeMax &&
           after.exposure == before.exposure && after.averageCount == before.averageCount &&
           after.checks == before.checks && after.controls == before.controls &&
           after.darkCaptureActive == before.darkCaptureActive &&
           after.pendingLed == before.pendingLed && after.ledSwitchState == before.ledSwitchState &&
           after.pixelCount == before.pixelCount && after.ledSwitch == before.ledSwitch &&
           after.documentTitleChanges == before.documentTitleChanges &&
           after.documentModified == before.documentModified &&
           after.recordFolder == before.recordFolder &&
           after.nextLogNumber == before.nextLogNumber &&
           after.fillingNumber == before.fillingNumber && after.logChannels == before.logChannels &&
           after.droppedRows == before.droppedRows &&
           after.rejectedFrames == before.rejectedFrames &&
           after.writtenLogFiles.size() == before.writtenLogFiles.size() &&
           after.tickArmed == before.tickArmed && after.darkPollArmed == before.darkPollArmed &&
           saturated(after) == saturated(before) && after.whiteExposure == before.whiteExposure &&
           after.darkExposure == before.darkExposure &&
           after.whiteRegistrations == before.whiteRegistrations &&
           after.darkRegistrations == before.darkRegistrations &&
           after.boardTemperature == before.boardTemperature;
}

}  // namespace korvex::session
