// Parse and encode of a peer's offer: the kit's SDP library against oSIP's SDP parser and printer.
#include <benchmark/benchmark.h>
#include <osipparser2/osip_port.h>
#include <osipparser2/sdp_message.h>

#include <cstring>
#include <memory>
#include <string>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "sdp_fuzz.h"

// g_pCfg stays null except while KitAnswerRoad runs. That benchmark points it at its own local
// config for the negotiation calls and clears it again before the config goes out of scope.
AppCfg *g_pCfg;
AppMgr *g_pAppMgr;
// The value 101 is the same payload type that kOffer gives telephone-event, both on its m= line
// and in its rtpmap.
int g_dtmfPayloadType = 101;

namespace {

// Both libraries parse this same CRLF-ended offer: one audio line offering payloads 18, 0, 8 and
// 101, with fmtp, ptime and direction attributes.
const std::string kOffer =
    "v=0\r\no=- 1739465017 1739465017 IN IP4 10.0.0.5\r\ns=Asterisk\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
    "m=audio 17020 RTP/AVP 18 0 8 101\r\na=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n"
    "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-16\r\na=ptime:20\r\na=maxptime:150\r\na=sendrecv\r\n";

void OsipParseEncode(benchmark::State &state) {
    for (auto _ : state) {
        sdp_message_t *sdp = nullptr;
        sdp_message_init(&sdp);
        // SkipWithError marks the run as failed, but this pass still encodes and frees the
        // message, so a refused offer does not leak it.
        if (sdp_message_parse(sdp, kOffer.c_str()) != 0) state.SkipWithError("oSIP refused the offer");
        char *text = nullptr;
        sdp_message_to_str(sdp, &text);
        benchmark::DoNotOptimize(text);
        // The printed text and the message are both freed on every pass, so each iteration parses
        // into a fresh message.
        osip_free(text);
        sdp_message_free(sdp);
    }
}
BENCHMARK(OsipParseEncode);

void KitParseEncode(benchmark::State &state) {
    // One message object serves every pass. rvSdpMsgDestruct at the end of each pass clears it
    // before the next parse fills it again.
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    char area[APP_SDP_BODY_SIZE];
    for (auto _ : state) {
        if (AppSdpParseBody(kOffer.data(), kOffer.size(), msg.get(), nullptr, nullptr) != 0)
            state.SkipWithError("refused");
        AppSdpEncodeBody(msg.get(), area, sizeof area, nullptr);
        benchmark::DoNotOptimize(area);
        rvSdpMsgDestruct(msg.get());
    }
}
BENCHMARK(KitParseEncode);

// A received offer to the telephone's answer text: parse, negotiate, answer, encode.
void KitAnswerRoad(benchmark::State &state) {
    AppCfg cfg = AppSdpFuzzConfig();
    g_pCfg = &cfg;
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    std::unique_ptr<AppCallLeg> call(new AppCallLeg{});
    char area[APP_SDP_BODY_SIZE];
    for (auto _ : state) {
        // Resetting the negotiated payload type to -1 makes each pass negotiate as a new call leg,
        // instead of starting from the previous pass's choice.
        call->negoPayloadType = -1;
        AppSdpParseBody(kOffer.data(), kOffer.size(), msg.get(), nullptr, nullptr);
        AppCallNegotiateSdp(msg.get(), call.get());
        AppSdpBuildLocalMedia(msg.get(), 0, call.get());
        AppSdpEncodeBody(msg.get(), area, sizeof area, nullptr);
        benchmark::DoNotOptimize(area);
        rvSdpMsgDestruct(msg.get());
    }
    g_pCfg = nullptr;
}
BENCHMARK(KitAnswerRoad);

}  // namespace

BENCHMARK_MAIN();
