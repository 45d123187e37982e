#pragma once

#include <QString>
#include <cstdint>

namespace orvr::text {

// Text identifiers and their built-in English texts.
enum Id : int32_t {
    Acoustic = 101,
    Electric = 102,
    ReadAll = 103,
    Start = 104,
    SaveFile = 105,
    SetIp = 106,
    All = 107,
    Active = 108,
    FileSaved = 200,
    VersionRefused = 201,
    NoMeasurement = 202,
    NumericInput = 203,
    OrvBusy = 204,
    ChartCopied = 205,
    NoAccess = 300,
    Wait = 301,
    StartOrv = 302,
    // Data and picture export, 400-449.
    ExportData = 400,
    SavePicture = 401,
    NothingToExport = 402,
    ExportDataTitle = 403,
    SavePictureTitle = 404,
    FilterCsv = 405,
    FilterFrd = 406,
    FilterZma = 407,
    FilterPng = 408,
    FilterPng2x = 409,
    FilterSvg = 410,
    FilterFrdZma = 460,
    FilterXlsx = 461,
    // Pictures for print, 470-479.
    FilterPngPrint = 470,
    FilterSvgPrint = 471,
    // Reading values off the chart: its menu entries and the tooltips naming the keys.
    UndoZoom = 450,
    Peak = 451,
    RemoveMarkers = 452,
    TipReadAll = 453,
    TipStart = 454,
    TipChannel = 455,
    TipLegend = 456,
    FitToData = 476,
    MarkersFull = 477,
    // The measurement panel, opening files and sessions, 520-539.
    Measurements = 520,
    DifferenceToReference = 521,
    OpenFiles = 522,
    NewSession = 523,
    SaveSessionAs = 524,
    RenameMeasurement = 525,
    SetReference = 526,
    ClearReference = 527,
    ExportMeasurement = 528,
    RemoveMeasurements = 529,
    AskRemoveMeasurements = 530,
    OpenFilesTitle = 531,
    FilterMeasurementFiles = 532,
    FilterAllFiles = 533,
    FilterSession = 534,
    GoingOnWithSession = 535,
    DifferenceCaption = 536,
    NoReferenceChosen = 537,
    GoingOnInMemory = 538,
    AskSaveUnwritten = 539,
    // The session file and opening other programs' files, 500-519.
    SessionNotSession = 500,
    SessionDamaged = 501,
    SessionNewer = 502,
    SessionInUse = 503,
    SessionWriteFailed = 504,
    SessionReadFailed = 505,
    SessionSaveAsSelf = 506,
    SessionSaveAsFailed = 507,
    ImportUnreadable = 508,
    ImportNoData = 509,
    ImportBinary = 510,
    ImportTooLarge = 511,
    // Curve math in the measurement panel, 550-559.
    CurveAverage = 550,
    CurveAverageDb = 551,
    CurveDifference = 552,
    CurveNormalise = 553,
    CurveOffset = 554,
    AskNormaliseAt = 555,
    AskNormaliseLevel = 556,
    AskOffset = 557,
    NoCommonRange = 558,
    AverageOf = 559,
    // Limits in the window, 590-599.
    Limits = 590,
    LoadLimits = 591,
    LearnLimits = 592,
    ClearLimits = 593,
    FilterLimits = 594,
    AskLearnK = 595,
    AskLearnM = 596,
    LimitsNotLoaded = 597,
    LearnNeedsSelection = 598,
};

// The built-in English text of an identifier; empty for an unknown one.
QString English(int32_t id);

}  // namespace orvr::text
