// The SDP fuzz target's road through the adapter's SDP layer (see sdp_fuzz.h).
#include "sdp_fuzz.h"

#include <cstdio>
#include <memory>

#include "Qel_app.h"
#include "Qel_sdp.h"

extern int g_dtmfPayloadType;

const AppCfg &AppSdpFuzzConfig(void)
{
    // Built on the first call only; every later call returns this same object. Codec slots left
    // without an initializer hold payload type 0 and an empty name, but the listed fourth slot is
    // -1 with "".
    static const AppCfg cfg = [] {
        AppCfg c{};
        std::snprintf(c.my_tel_number, sizeof c.my_tel_number, "%s", "2001");
        std::snprintf(c.media_ip_addr, sizeof c.media_ip_addr, "%s", "192.0.2.10");
        c.rtp_port = 8004;
        const int32_t pts[APP_CODEC_MAX] = {18, 0, 8, -1};
        const char *names[APP_CODEC_MAX] = {"G729A", "PCMU", "PCMA", ""};
        for (int i = 0; i < APP_CODEC_MAX; ++i) {
            c.codec_pt[i] = pts[i];
            std::snprintf(c.codec_name[i], sizeof c.codec_name[i], "%s", names[i]);
        }
        return c;
    }();
    return cfg;
}

namespace {

// The adapter's configuration and telephone-event type for one input, put back at the end.
class RoadSettings {
public:
    // cfg_ is the adapter's own copy for this input, so the shared configuration stays as built.
    // The previous pointer and telephone-event type are kept for the destructor.
    RoadSettings() : cfg_(AppSdpFuzzConfig()), savedCfg_(g_pCfg), savedDtmf_(g_dtmfPayloadType)
    {
        g_pCfg = &cfg_;
        g_dtmfPayloadType = 101;
    }
    // Runs on every way out of AppSdpFuzzOne, including the early return after a failed parse.
    ~RoadSettings()
    {
        g_pCfg = savedCfg_;
        g_dtmfPayloadType = savedDtmf_;
    }
    RoadSettings(const RoadSettings &) = delete;
    RoadSettings &operator=(const RoadSettings &) = delete;

private:
    AppCfg cfg_;
    AppCfg *savedCfg_;
    int savedDtmf_;
};

} // namespace

int AppSdpFuzzOne(const uint8_t *data, size_t size)
{
    RoadSettings settings;
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    // A body the parser rejects ends the input; the target still returns 0.
    if (AppSdpParseBody(reinterpret_cast<const char *>(data), size, msg.get(), nullptr, nullptr) != 0)
        return 0;
    std::unique_ptr<AppCallLeg> call(new AppCallLeg{});
    // -1 means no codec agreed; the answer below is built only if negotiation replaces it.
    call->negoPayloadType = -1;
    call->dtmfPayloadType = 97;
    AppCallNegotiateSdp(msg.get(), call.get());
    char area[APP_SDP_BODY_SIZE];
    std::unique_ptr<RvSdpMsg> answer(new RvSdpMsg);
    // Both conditions must hold: a negotiated payload type, and an answer message that could be
    // constructed.
    if (call->negoPayloadType != -1 && rvSdpMsgConstructA(answer.get(), nullptr)) { // as the 200 to UPDATE
        AppSdpBuildUpdateAnswer(answer.get(), call->negoPayloadType, call->negoCodecName, call->dtmfPayloadType,
                                msg.get());
        AppSdpEncodeBody(answer.get(), area, sizeof area, nullptr);
        rvSdpMsgDestruct(answer.get());
    }
    // The local media is then built into the received message itself. Its encoding reuses the same
    // area buffer.
    if (AppSdpBuildLocalMedia(msg.get(), 0, call.get()) == 0)
        AppSdpEncodeBody(msg.get(), area, sizeof area, nullptr);
    rvSdpMsgDestruct(msg.get());
    return 0;
}
