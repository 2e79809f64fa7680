// A configured output device as the audio graph opens it.
#include "audio/audio_init.h"
#include "foundation/ov_settypes.h"

namespace kx {

TOutputSpec OutputSpecOf(const TOutputDevice& d, bool byInterface) {
    TOutputSpec o;
    o.Method = d.Method();
    o.DeviceIdx = o.Method >= 0 ? d.GetDeviceIdx(byInterface) : 0;
    o.SampleFreq = d.SampleFreq();
    o.Speakers = d.Speakers();
    o.BufSize = d.BufSize();
    o.Chan1 = d.Chan1();
    o.Chan2 = d.Chan2();
    o.DevType = int(d.DevType());
    o.DeviceID = d.DeviceID();
    o.EventDriven = d.EventDriven();
    o.Exclusive = d.Exclusive();
    return o;
}

} // namespace kx
