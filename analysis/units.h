#pragma once

#include <QString>

namespace orvr {

// A level: a unit that starts with "dB", in any case ("dB SPL", "dBV", "DBU"). Levels are
// averaged as power.
bool IsLevelUnit(const QString& unit);
// An impedance: a unit that denotes Ohm ("Ohm", "ohm", "Ohms", "Ω"; not a scaled "kOhm").
// Such curves are written as .zma, every other one as .frd.
bool IsImpedanceUnit(const QString& unit);

}  // namespace orvr
