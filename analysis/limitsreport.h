#pragma once

#include <QByteArray>
#include <QString>

#include "analysis/limits.h"

namespace orvr {

// "PASS", "FAIL" or "NOT CHECKED" (no limits for the channel).
QString ChannelVerdict(const ChannelReport& report);

// One line for a person: "Ch2 FAIL: 3 of 120 points outside, worst at 4216.97 Hz: 96.3
// dB SPL, 1.3 above the upper limit 95, float shift -2.5 dB SPL".
QString ReportLine(const ChannelReport& report);

// The short verdict a measurement keeps: "PASS", or "FAIL" with the first failing
// channel's worst point, "FAIL Ch1 4.22 kHz +1.3 dB".
QString ShortVerdict(const LimitsReport& report);

// The report as a JSON object: "pass", and per channel its verdict, the points checked
// and failing, the worst violation, the smallest margin and the float shift (null where
// there is none).
QByteArray ReportJson(const LimitsReport& report, const QString& limitsFile);

}  // namespace orvr
