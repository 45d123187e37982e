#include "cli/commandline.h"

namespace orvr::cli {

void AddAnalysisCommands(CommandTable& /*table*/) {}

}  // namespace orvr::cli
