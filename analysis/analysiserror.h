#pragma once

#include "link/errors.h"

namespace orvr {

// An operation on curves that cannot give a result: curves without a common range, a
// frequency outside a curve, a correction file without usable points.
class AnalysisError : public Error {
  public:
    using Error::Error;
};

}  // namespace orvr
