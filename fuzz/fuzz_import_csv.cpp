// Importing OrvR's own CSV (all channels, units from the header) from any bytes.
#include "fuzz/importcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvr::fuzz::CheckImport(data, size, "x.csv");
    return 0;
}
