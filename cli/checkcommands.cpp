#include "cli/commandline.h"

namespace orvr::cli {

void AddCheckCommands(CommandTable& /*table*/) {}

}  // namespace orvr::cli
