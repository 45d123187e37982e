#include "cli/commandline.h"

namespace orvr::cli {

void AddSessionCommands(CommandTable& /*table*/) {}

}  // namespace orvr::cli
