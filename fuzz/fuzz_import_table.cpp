// Importing a frequency-response table (FRD, ZMA, other programs' text exports) from any
// bytes: a clean refusal or a measurement that keeps the import rules.
//
// Input: byte 0 picks the file's ending (.frd, .zma, .txt); the rest is the file.
#include "fuzz/importcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const char* const names[] = {"x.frd", "x.zma", "x.txt"};
    orvr::fuzz::CheckImport(data + 1, size - 1, names[data[0] % 3]);
    return 0;
}
