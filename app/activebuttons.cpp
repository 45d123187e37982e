// The buttons that show what the instrument reports: a pressed look, never a state of
// their own, so a click still sends its one command and the next reading decides.
#include <QPushButton>

#include "app/mainwindow.h"
#include "app/widgets.h"

namespace orvr {

void TForm1::showActiveButtons(bool reported) {
    const ModeButton mode = reported ? ModeButtonFor(mode_.modeNumber) : ModeButton::None;
    SetActive(sbOrv_AMPLA, mode == ModeButton::Acoustic);
    SetActive(sbOrv_AMPLE, mode == ModeButton::Electric);
    SetActive(sbOrv_FFT, mode == ModeButton::Fft);
    SetActive(sbOrv_Z, mode == ModeButton::Z);
    SetActive(sbOrv_xyviewFreq, reported && mode_.xyFreqFlag);
    SetActive(sbOrv_xyviewZ, reported && mode_.xyZFlag);
}

}  // namespace orvr
