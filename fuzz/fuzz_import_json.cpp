// Importing orvctl's JSON output from any bytes.
#include "fuzz/importcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvr::fuzz::CheckImport(data, size, "x.json");
    return 0;
}
