/*
 * Maps numeric text identifiers to their built-in English strings through a single switch, where
 * each case returns a QString literal at once. Callers pass an identifier from the orvr::text enum
 * as a plain integer and receive the text ready for display or for further filling. Many texts
 * hold a %1 placeholder that the caller fills with QString::arg, and a few end in ": " so that
 * further text can follow. The function keeps no state between calls, so the order of calls does
 * not matter.
 */
#include "lang/texts.h"

namespace orvr::text {

// Takes int32_t rather than Id, so any integer can be passed without a cast. Matching is by the
// numeric value of the enum constants, so 400 yields "Export data..." and 103 yields "XY".
QString English(int32_t id) {
    // Every case returns at once, so no case falls through into the next. An identifier that
    // matches no case leaves the switch and reaches the final return below.
    switch (id) {
        case Acoustic:
            return QStringLiteral("Acoustic");
        case Electric:
            return QStringLiteral("Electric");
        // ReadAll (103) gets only the short label "XY", while the sentence "Read all channels"
        // sits under TipReadAll (453). Changing one does not change the other.
        case ReadAll:
            return QStringLiteral("XY");
        case Start:
            return QStringLiteral("Start");
        case SaveFile:
            return QStringLiteral("Save file");
        case SetIp:
            return QStringLiteral("Set IP / Connect");
        case All:
            return QStringLiteral("All");
        case Active:
            return QStringLiteral("Active");
        case FileSaved:
            // The text ends in a colon and a space, so text appended straight after it reads
            // naturally: appending "a.csv" gives "File saved in default folder as: a.csv".
            return QStringLiteral("File saved in default folder as: ");
        case VersionRefused:
            return QStringLiteral(
                "Your Orv Version is not supported. Please use the latest release from download "
                "page.");
        case NoMeasurement:
            return QStringLiteral("No Orv measurement detected! Check Orv.");
        case NumericInput:
            // Also ends in ": " so the rejected input can be appended directly. For example,
            // appending "abc" gives "Numeric input required. Your input: abc".
            return QStringLiteral("Numeric input required. Your input: ");
        case OrvBusy:
            return QStringLiteral("Orv busy! Measurement not possible.");
        case ChartCopied:
            return QStringLiteral("Chart copied to clipboard");
        case NoAccess:
            return QStringLiteral("No Orv access!");
        case Wait:
            return QStringLiteral("Wait...");
        case StartOrv:
            return QStringLiteral("Start Orv or change IP. Press afterwards Re-Connect");
        case ExportData:
            return QStringLiteral("Export data...");
        case SavePicture:
            return QStringLiteral("Save picture...");
        case NothingToExport:
            // The sentence counts only channels that are shown in the chart and hold data; the
            // text itself decides nothing.
            return QStringLiteral("Nothing to export: no channel shown in the chart holds data.");
        case ExportDataTitle:
            return QStringLiteral("Export data");
        case SavePictureTitle:
            return QStringLiteral("Save picture");
        case FilterCsv:
            return QStringLiteral("CSV, all channels");
        case FilterFrd:
            return QStringLiteral("Frequency response, one file per channel");
        case FilterZma:
            return QStringLiteral("Impedance, one file per channel");
        case FilterPng:
            return QStringLiteral("PNG picture");
        case FilterPng2x:
            return QStringLiteral("PNG picture, twice the size");
        case FilterSvg:
            return QStringLiteral("SVG drawing");
        case FilterFrdZma:
            return QStringLiteral("FRD/ZMA (one file per channel)");
        case FilterXlsx:
            return QStringLiteral("Excel workbook");
        case FilterPngPrint:
            return QStringLiteral("PNG for print");
        case FilterSvgPrint:
            return QStringLiteral("SVG for print");
        case UndoZoom:
            return QStringLiteral("Undo zoom");
        case Peak:
            return QStringLiteral("Peak");
        case RemoveMarkers:
            return QStringLiteral("Remove all markers");
        case TipReadAll:
            return QStringLiteral("Read all channels");
        case TipStart:
            return QStringLiteral("Start a measurement");
        case TipChannel:
            return QStringLiteral("Show or hide this channel");
        case TipLegend:
            return QStringLiteral("Show or hide the legend");
        case FitToData:
            return QStringLiteral("Fit to data");
        case MarkersFull:
            return QStringLiteral("Four markers are the most: remove one first (right-click it)");
        case Measurements:
            return QStringLiteral("Measurements");
        case DifferenceToReference:
            return QStringLiteral("Difference to reference");
        case OpenFiles:
            return QStringLiteral("Open...");
        case NewSession:
            return QStringLiteral("New session");
        case SaveSessionAs:
            return QStringLiteral("Save session as...");
        case RenameMeasurement:
            return QStringLiteral("Rename");
        case SetReference:
            return QStringLiteral("Set as reference");
        case ClearReference:
            return QStringLiteral("Clear reference");
        case ExportMeasurement:
            return QStringLiteral("Export...");
        case RemoveMeasurements:
            return QStringLiteral("Remove");
        case AskRemoveMeasurements:
            // %1 is a QString::arg placeholder. arg(3) gives "Remove 3 measurement(s) from the
            // session?", and the "(s)" form covers both one and several measurements.
            return QStringLiteral("Remove %1 measurement(s) from the session?");
        case OpenFilesTitle:
            return QStringLiteral("Open measurements or a session");
        case FilterMeasurementFiles:
            return QStringLiteral("Sessions and measurement files");
        case FilterAllFiles:
            return QStringLiteral("All files");
        case FilterSession:
            return QStringLiteral("OrvR session");
        case GoingOnWithSession:
            // The %1 placeholder takes the session's name or path, whichever the caller passes to
            // arg. The same pattern holds for the session texts 500 to 507 further down.
            return QStringLiteral("Going on with the session %1.");
        case DifferenceCaption:
            return QStringLiteral("Difference to %1");
        case NoReferenceChosen:
            return QStringLiteral(
                "No reference: right-click a measurement in the list and choose \"Set as "
                "reference\".");
        case GoingOnInMemory:
            return QStringLiteral(
                "Going on with a session kept in memory only; \"Save session as...\" keeps it.");
        case AskSaveUnwritten:
            return QStringLiteral(
                "Measurements could not be written to the session file. Save the session "
                "elsewhere now?");
        case SessionNotSession:
            // In this group of session texts, %1 appears once per text, so a single arg call fills
            // it. A text without %1 would leave the argument unused.
            return QStringLiteral("%1 is not an OrvR session file; it was left as it is.");
        case SessionDamaged:
            return QStringLiteral("The session file %1 is damaged; it was left as it is.");
        case SessionNewer:
            return QStringLiteral(
                "The session file %1 comes from a newer version of OrvR; it was left as it is.");
        case SessionInUse:
            return QStringLiteral("The session file %1 is in use by another program.");
        case SessionWriteFailed:
            return QStringLiteral(
                "Unable to write to the session file %1. The measurements are kept and written "
                "as soon as it can be written, or use \"Save session as...\".");
        case SessionReadFailed:
            return QStringLiteral("Unable to read the session file %1.");
        case SessionSaveAsSelf:
            return QStringLiteral("%1 is the current session file.");
        case SessionSaveAsFailed:
            return QStringLiteral("Unable to write to %1");
        case ImportUnreadable:
            return QStringLiteral("Unable to read %1");
        case ImportNoData:
            return QStringLiteral("%1 holds no rows of numbers to import.");
        case ImportBinary:
            return QStringLiteral("%1 is not a text file that can be imported.");
        case ImportTooLarge:
            // The number here is fixed text written with thousands commas. It is not taken from
            // any constant in this code, so a different import limit needs this string edited by
            // hand.
            return QStringLiteral("%1 holds more than 1,000,000 points; nothing was imported.");
        case PanelShow:
            return QStringLiteral("Show");
        case PanelColour:
            return QStringLiteral("Colour");
        case PanelName:
            return QStringLiteral("Name");
        case PanelTaken:
            return QStringLiteral("Taken");
        case PanelMode:
            return QStringLiteral("Mode");
        case PanelChannels:
            return QStringLiteral("Channels");
        case PanelNotes:
            return QStringLiteral("Notes");
        case PanelVerdict:
            return QStringLiteral("Verdict");
        case Smoothing:
            return QStringLiteral("Smoothing");
        case SmoothingNone:
            return QStringLiteral("None");
        case SmoothingOctave:
            // %1 is the denominator of the octave fraction: arg(3) gives "1/3 octave" and arg(12)
            // gives "1/12 octave".
            return QStringLiteral("1/%1 octave");
        case SmoothingVariable:
            return QStringLiteral("Variable");
        case Calibration:
            return QStringLiteral("Calibration");
        case CalibrationTitle:
            // arg(2) gives "Correction file for channel 2".
            return QStringLiteral("Correction file for channel %1");
        case FilterCalibration:
            return QStringLiteral("Calibration files");
        case NoteSmoothing:
            // Like NoteCorrection below it, this note text takes one argument through %1.
            return QStringLiteral("Smoothing %1");
        case NoteCorrection:
            return QStringLiteral("Correction %1");
        case CurveAverage:
            return QStringLiteral("Average");
        case CurveAverageDb:
            return QStringLiteral("Average of dB values");
        case CurveDifference:
            // The caption states the order of subtraction, first minus second. It must stay in
            // step with whatever order the difference is actually computed in.
            return QStringLiteral("Difference (first - second)");
        case CurveNormalise:
            return QStringLiteral("Normalise at...");
        case CurveOffset:
            return QStringLiteral("Offset...");
        case AskNormaliseAt:
            return QStringLiteral("Frequency in Hz:");
        case AskNormaliseLevel:
            return QStringLiteral("Value there:");
        case AskOffset:
            return QStringLiteral("Add to every value:");
        case NoCommonRange:
            return QStringLiteral(
                "The curves have no frequency range in common; nothing was made.");
        case AverageOf:
            // arg(4) gives "Average of 4". What %1 counts is up to the caller.
            return QStringLiteral("Average of %1");
        case Limits:
            return QStringLiteral("Limits");
        case LoadLimits:
            return QStringLiteral("Load limits...");
        case LearnLimits:
            return QStringLiteral("Learn from selected measurements...");
        case ClearLimits:
            return QStringLiteral("Clear limits");
        case FilterLimits:
            return QStringLiteral("Limits files");
        case AskLearnK:
            // These two prompts name the parameters k and m; the text only labels them and checks
            // nothing about the values.
            return QStringLiteral("Standard deviations (k):");
        case AskLearnM:
            return QStringLiteral("Least half-width (m):");
        case LimitsNotLoaded:
            return QStringLiteral("No limits were loaded: %1");
        case LearnNeedsSelection:
            return QStringLiteral("Select the good measurements in the measurement list first.");
    }
    // An identifier with no case, such as 0 or 999, returns an empty QString rather than a
    // fallback text. A caller can therefore test isEmpty() to spot an identifier this function
    // does not know.
    return {};
}

}  // namespace orvr::text
