// The adapter's SDP layer: the telephone's bodies line by line, answers and codecs for offers of real
// peers, the text areas' bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Qel_app.h"
#include "Qel_sdp.h"
#include "sdp_fuzz.h"

// What the adapter's SDP layer reads from the rest of the task.
AppCfg *g_pCfg;
// SetUp points these globals at the fixture's own config and manager and TearDown clears them, so
// each test reads freshly built objects and no test reads a destroyed fixture's members.
AppMgr *g_pAppMgr;
// In the peer cases whose offer has no telephone-event (minimal peer, no common codec, nine
// formats, hold), the expected DTMF type is this 101, not the 97 that SetUp writes into the call
// leg.
int g_dtmfPayloadType = 101;

namespace {

// o=, s= and c= of every answer.
const std::string kHead = "v=0\r\no=2001 0 0 IN IP4 192.0.2.10\r\ns=ZE-ZODE-RARO\r\nc=IN IP4 192.0.2.10\r\n";

// Each test starts from the fuzz configuration, a manager whose pool handle is 1, and a
// value-initialised call leg with no negotiated codec (-1) and DTMF type 97.
class Sdp : public ::testing::Test {
protected:
    // OffersOfRealPeers calls this again before every case, so it must reset everything:
    // call.reset frees the previous leg, and the globals are pointed at the rebuilt members again.
    void SetUp() override {
        cfg = AppSdpFuzzConfig();
        mgr = AppMgr{};
        mgr.hPool = 1;
        g_pCfg = &cfg;
        g_pAppMgr = &mgr;
        g_dtmfPayloadType = 101;
        call.reset(new AppCallLeg{});
        call->negoPayloadType = -1;
        call->dtmfPayloadType = 97;
    }
    void TearDown() override {
        g_pCfg = nullptr;
        g_pAppMgr = nullptr;
    }

    // A received offer parsed, negotiated and answered as the call-leg events do it.
    std::string answer(const std::string &offer) {
        // Same order as the call-leg events: allocator from the pool, parse, negotiate into the
        // call leg, rewrite the parsed message in place into the local answer, encode. Because the
        // offer itself is edited, session lines the telephone does not touch (a=tool, b=TIAS)
        // survive into the answer. The negotiation result is not checked, because an offer with no
        // common codec still gets an answer.
        std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
        RvSdpAlloc alloc;
        EXPECT_EQ(RvSdpAllocConstruct(mgr.hPool, &alloc), RV_OK);
        EXPECT_EQ(AppSdpParseBody(offer.data(), offer.size(), msg.get(), &alloc, nullptr), 0);
        AppCallNegotiateSdp(msg.get(), call.get());
        EXPECT_EQ(AppSdpBuildLocalMedia(msg.get(), 0, call.get()), 0);
        char area[APP_SDP_BODY_SIZE];
        EXPECT_EQ(AppSdpEncodeBody(msg.get(), area, sizeof area, nullptr), 0);
        // The message is destroyed before the allocator it was parsed with, the reverse of
        // construction.
        rvSdpMsgDestruct(msg.get());
        RvSdpAllocDestruct(&alloc);
        return area;
    }

    AppCfg cfg;
    AppMgr mgr;
    std::unique_ptr<AppCallLeg> call;
};

// The offer has s=ZE-ZODE-RARO and a=ptime:40. The capability text instead has s=2001, adds 101
// with fmtp 0-15 and telephone-event, and has no ptime.
TEST_F(Sdp, TheTelephonesBodiesLineByLine) {
    char text[APP_SDP_TEXT_SIZE];
    ASSERT_EQ(AppSdpOfferText(text, sizeof text), 0);
    EXPECT_STREQ(text, (kHead + "t=0 0\r\nm=audio 8004 RTP/AVP 18 0 8\r\na=ptime:40\r\n"
                                "a=rtpmap:18 G729A/8000\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n")
                           .c_str());
    ASSERT_EQ(AppSdpCapabilityText(text, sizeof text), 0);
    EXPECT_STREQ(text, "v=0\r\no=2001 0 0 IN IP4 192.0.2.10\r\ns=2001\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n"
                       "m=audio 8004 RTP/AVP 18 0 8 101\r\na=fmtp:101 0-15\r\na=rtpmap:18 G729A/8000\r\n"
                       "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n");
    // Traced: 96, "PCMU", 127 gives "m=audio 8004 RTP/AVP 96 127", "a=rtpmap:96 PCMU/8000" and the
    // fmtp and telephone-event lines for 127.
    ASSERT_EQ(AppSdpUpdateAnswerText(text, sizeof text, 96, "PCMU", 127), 0);
    EXPECT_STREQ(text, "v=0\r\no=2001 0 0 IN IP4 192.0.2.10\r\ns=2001\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n"
                       "m=audio 8004 RTP/AVP 96 127\r\na=fmtp:127 0-15\r\na=rtpmap:96 PCMU/8000\r\n"
                       "a=rtpmap:127 telephone-event/8000\r\n");
    // The codec list ends at the first -1; a call on hold never changes an offer.
    cfg.codec_pt[1] = -1;
    // With codec_pt[1] at -1 only 18 is left; hold=1 still leaves c= at the configured address.
    call->hold = 1;
    ASSERT_EQ(AppSdpOfferText(text, sizeof text), 0);
    EXPECT_STREQ(text, (kHead + "t=0 0\r\nm=audio 8004 RTP/AVP 18\r\na=ptime:40\r\na=rtpmap:18 G729A/8000\r\n").c_str());
    // Without a negotiated codec the 200 to UPDATE cannot be built.
    testing::internal::CaptureStdout();
    // A payload type of -1 is refused, and the message is printed without a trailing newline.
    EXPECT_EQ(AppSdpUpdateAnswerText(text, sizeof text, -1, "", 101), APP_FAILURE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to set rtp map to media descriptor");
}

TEST_F(Sdp, BodiesThatDoNotFitTheirAreaFail) {
    char text[APP_SDP_TEXT_SIZE];
    ASSERT_EQ(AppSdpOfferText(text, sizeof text), 0);
    const int len = static_cast<int>(std::strlen(text));
    // A length of strlen+1 fits the text and its NUL exactly; one byte less must fail rather than
    // truncate.
    EXPECT_EQ(AppSdpOfferText(text, len + 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(AppSdpOfferText(text, len), APP_FAILURE);
    // 100 bytes is too small for the capability text. Its failure message follows the offer's,
    // with a "\n<VoIP_SDP>" prefix.
    EXPECT_EQ(AppSdpCapabilityText(text, 100), APP_FAILURE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to set parse SDP message\n<VoIP_SDP>Failed to set parse SDP message");
    // A configured number and address as long as their fields still fit the 1024-byte area.
    std::memset(cfg.my_tel_number, '9', sizeof cfg.my_tel_number - 1);
    // Each memset fills all but the field's last byte, which keeps the value the config gave it.
    std::memset(cfg.media_ip_addr, '1', sizeof cfg.media_ip_addr - 1);
    EXPECT_EQ(AppSdpCapabilityText(text, sizeof text), 0);
    EXPECT_LT(std::strlen(text), sizeof text);

    // A received body must fit the 2048-byte area with its NUL.
    std::string body = "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";
    while (body.size() < APP_SDP_BODY_SIZE - 1) body += "a=x-filler:0123456789abcdef\r\n";
    // Cutting to APP_SDP_BODY_SIZE - 1 may end in the middle of a filler line; only the length
    // matters here, one byte short so the NUL still fits. The single "\n" added below reaches the
    // full size and is refused.
    body.resize(APP_SDP_BODY_SIZE - 1);
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    EXPECT_EQ(AppSdpParseBody(body.data(), body.size(), msg.get(), nullptr, nullptr), 0);
    rvSdpMsgDestruct(msg.get());
    body += "\n";
    EXPECT_EQ(AppSdpParseBody(body.data(), body.size(), msg.get(), nullptr, nullptr), APP_FAILURE);
    // An answer that outgrows the area is refused, not cut.
    std::string big = "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\n";
    while (big.size() < APP_SDP_BODY_SIZE - 60) big += "a=x-filler:0123456789abcdef\r\n";
    big += "m=audio 4000 RTP/AVP 0\r\n";
    ASSERT_EQ(AppSdpParseBody(big.data(), big.size(), msg.get(), nullptr, nullptr), 0);
    AppCallNegotiateSdp(msg.get(), call.get());
    ASSERT_EQ(AppSdpBuildLocalMedia(msg.get(), 0, call.get()), 0);
    char area[APP_SDP_BODY_SIZE];
    RvSdpStatus st;
    EXPECT_EQ(AppSdpEncodeBody(msg.get(), area, sizeof area, &st), APP_FAILURE);
    // The status out-parameter tells a buffer overflow apart from other encoding failures.
    EXPECT_EQ(st, RV_SDPSTATUS_ENCODEFAILBUF);
    rvSdpMsgDestruct(msg.get());
}

// Offers as real peers send them, with the answer and the codec the telephone takes.
struct PeerCase {
    const char *peer;
    const char *offer;
    // Copied into the call leg before the answer is built.
    uint32_t hold;
    // The expected negotiated payload type, where -1 means no codec was chosen; the codec name is
    // then left unchecked.
    int pt;
    const char *codec;
    int dtmf;
    std::string answer;
};

// Order matters: later tests take kPeers[9] (nine formats) and kPeers[5] (WebRTC gateway) by
// index.
const PeerCase kPeers[] = {
    {"baresip",
     "v=0\r\no=- 3882190442 3882190442 IN IP4 192.168.1.30\r\ns=-\r\nc=IN IP4 192.168.1.30\r\nt=0 0\r\n"
     "a=tool:baresip 1.1.0\r\nm=audio 10000 RTP/AVP 0 8 101\r\nb=AS:64\r\na=rtpmap:0 PCMU/8000\r\n"
     "a=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n"
     "a=label:1\r\na=ssrc:12345 cname:abc\r\na=x-vendor-unknown\r\n",
     0, 0, "PCMU", 101,
     kHead + "t=0 0\r\na=tool:baresip 1.1.0\r\nm=audio 8004 RTP/AVP 0\r\na=ptime:40\r\na=rtpmap:0 PCMU/8000\r\n"},
    {"Asterisk: G729 with rtpmaps for static types",
     "v=0\r\no=- 1739465017 1739465017 IN IP4 10.0.0.5\r\ns=Asterisk\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
     "m=audio 17020 RTP/AVP 18 0 101\r\na=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n"
     "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\na=ptime:20\r\n"
     "a=maxptime:150\r\na=sendrecv\r\n",
     0, 18, "G729", 101, kHead + "t=0 0\r\nm=audio 8004 RTP/AVP 18\r\na=ptime:40\r\na=rtpmap:18 G729/8000\r\n"},
    {"minimal peer: no o=, no rtpmaps",
     "v=0\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\nm=audio 4000 RTP/AVP 18 0 8\r\n", 0, 18, "G729", 101,
     kHead + "t=0 0\r\nm=audio 8004 RTP/AVP 18\r\na=ptime:40\r\na=rtpmap:18 G729/8000\r\n"},
    {"Cisco phone: the peer's order does not decide, its name for 18 does not count",
     "v=0\r\no=CiscoSystemsCCM-SIP 2000 1 IN IP4 10.1.1.2\r\ns=SIP Call\r\nc=IN IP4 10.1.1.2\r\nb=TIAS:64000\r\n"
     "t=0 0\r\nm=audio 16384 RTP/AVP 0 8 18 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
     "a=rtpmap:18 G729a/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\n"
     "a=sendrecv\r\n",
     0, 18, "G729", 101,
     kHead + "b=TIAS:64000\r\nt=0 0\r\nm=audio 8004 RTP/AVP 18\r\na=ptime:40\r\na=rtpmap:18 G729/8000\r\n"},
    {"Polycom phone: wideband first, telephone-event 127",
     "v=0\r\no=- 1618414444 1618414444 IN IP4 172.16.0.20\r\ns=-\r\nc=IN IP4 172.16.0.20\r\nt=0 0\r\n"
     "a=sendrecv\r\nm=audio 2222 RTP/AVP 9 102 8 0 127\r\na=rtpmap:9 G722/8000\r\na=rtpmap:102 G7221/16000\r\n"
     "a=fmtp:102 bitrate=32000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n"
     "a=rtpmap:127 telephone-event/8000\r\n",
     0, 0, "PCMU", 127,
     kHead + "t=0 0\r\na=sendrecv\r\nm=audio 8004 RTP/AVP 0\r\na=ptime:40\r\na=rtpmap:0 PCMU/8000\r\n"},
    {"WebRTC gateway: audio and video, media-level c=, telephone-event at two rates",
     "v=0\r\no=- 4611731400430051336 2 IN IP4 203.0.113.7\r\ns=-\r\nt=0 0\r\na=msid-semantic: WMS stream\r\n"
     "m=audio 40000 RTP/AVP 111 0 8 126 110\r\nc=IN IP4 203.0.113.7\r\na=rtcp:40001 IN IP4 203.0.113.7\r\n"
     "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\na=rtpmap:0 PCMU/8000\r\n"
     "a=rtpmap:8 PCMA/8000\r\na=rtpmap:126 telephone-event/8000\r\na=rtpmap:110 telephone-event/48000\r\n"
     "a=sendrecv\r\nm=video 40002 RTP/AVP 96 97\r\nc=IN IP4 203.0.113.7\r\na=rtpmap:96 VP8/90000\r\n"
     "a=rtpmap:97 H264/90000\r\na=fmtp:97 profile-level-id=42e01f\r\na=sendrecv\r\n",
     0, 0, "PCMU", 126,
     kHead + "t=0 0\r\na=msid-semantic: WMS stream\r\nm=audio 8004 RTP/AVP 0\r\na=ptime:40\r\n"
             "a=rtpmap:0 PCMU/8000\r\nm=video 0 RTP/AVP 96 97\r\n"},
    {"two audio lines: the first one that gives a codec",
     "v=0\r\no=- 1 1 IN IP4 10.0.0.3\r\ns=-\r\nc=IN IP4 10.0.0.3\r\nt=0 0\r\nm=audio 5000 RTP/AVP 97\r\n"
     "a=rtpmap:97 iLBC/8000\r\nm=audio 5002 RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n"
     "a=rtpmap:101 telephone-event/8000\r\nm=audio 5004 RTP/AVP 0\r\n",
     0, 8, "PCMA", 101,
     kHead + "t=0 0\r\nm=audio 0 RTP/AVP 97\r\nm=audio 8004 RTP/AVP 8\r\na=ptime:40\r\na=rtpmap:8 PCMA/8000\r\n"
             "m=audio 0 RTP/AVP 0\r\n"},
    {"dynamic PCMU",
     "v=0\r\no=- 1 1 IN IP4 10.0.0.3\r\ns=-\r\nc=IN IP4 10.0.0.3\r\nt=0 0\r\nm=audio 4000 RTP/AVP 96 101\r\n"
     "a=rtpmap:96 pcmu/8000\r\na=rtpmap:101 telephone-event/8000\r\n",
     0, 96, "pcmu", 101, kHead + "t=0 0\r\nm=audio 8004 RTP/AVP 96\r\na=ptime:40\r\na=rtpmap:96 pcmu/8000\r\n"},
    {"no common codec: the answer offers the whole list",
     "v=0\r\no=- 1 1 IN IP4 10.0.0.3\r\ns=-\r\nc=IN IP4 10.0.0.3\r\nt=0 0\r\nm=audio 4000 RTP/AVP 9\r\n"
     "a=rtpmap:9 G722/8000\r\n",
     0, -1, "", 101,
     kHead + "t=0 0\r\nt=0 0\r\nm=audio 8004 RTP/AVP 18 0 8\r\na=ptime:40\r\na=rtpmap:18 G729A/8000\r\n"
             "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"},
    {"nine formats: only the first seven count",
     "v=0\r\no=- 1 1 IN IP4 10.0.0.3\r\ns=-\r\nc=IN IP4 10.0.0.3\r\nt=0 0\r\n"
     "m=audio 4000 RTP/AVP 3 9 97 98 99 100 102 8 0\r\n",
     0, -1, "", 101,
     kHead + "t=0 0\r\nt=0 0\r\nm=audio 8004 RTP/AVP 18 0 8\r\na=ptime:40\r\na=rtpmap:18 G729A/8000\r\n"
             "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"},
    {"hold: the far end's re-INVITE",
     "v=0\r\no=- 5 6 IN IP4 10.0.0.4\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\na=sendonly\r\n",
     1, 0, "PCMU", 101,
     "v=0\r\no=2001 0 0 IN IP4 192.0.2.10\r\ns=ZE-ZODE-RARO\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
     "m=audio 8004 RTP/AVP 0\r\na=ptime:40\r\na=rtpmap:0 PCMU/8000\r\n"},
};

// The fixture's SetUp runs once per TEST_F, so it is called by hand before each case to give every
// offer a fresh call leg. The expected answers show the rules. The chosen audio line gets port
// 8004 and only the chosen format, and every other media line gets port 0. The local order 18 0 8
// wins over the peer's: Cisco lists 0 8 18, yet 18 is chosen, named G729 rather than the peer's
// G729a. Among telephone-events, the 8000 Hz one is taken (126, not 110).
TEST_F(Sdp, OffersOfRealPeers) {
    for (const PeerCase &c : kPeers) {
        SetUp();
        call->hold = c.hold;
        EXPECT_EQ(answer(c.offer), c.answer) << c.peer;
        EXPECT_EQ(call->negoPayloadType, c.pt) << c.peer;
        // When no codec was chosen, negoCodecName holds nothing the test relies on.
        if (c.pt != -1) {
            EXPECT_STREQ(call->negoCodecName, c.codec) << c.peer;
        }
        EXPECT_EQ(call->dtmfPayloadType, c.dtmf) << c.peer;
    }
    // The nine formats' case keeps the first seven payload types, then -1.
    SetUp();
    answer(kPeers[9].offer);
    // Traced: the offer lists 3 9 97 98 99 100 102 8 0. Only the first seven are kept, then -1, so
    // 8 and 0 are dropped and no common codec remains, although the local list has both.
    const int16_t seven[8] = {3, 9, 97, 98, 99, 100, 102, -1};
    EXPECT_EQ(std::memcmp(call->remotePayloadTypes, seven, sizeof seven), 0);
}

// The six descriptions are: video; audio with no formats; non-numeric formats; port 0; RTP/SAVP;
// and 96 with a 70-character name. The loop covers the first five, and each leaves the call's
// codec 8 alone.
TEST_F(Sdp, NegotiationOfOneDescription) {
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    const std::string longName(70, 'N');
    const std::string offer = "v=0\r\nm=video 4000 RTP/AVP 0\r\nm=audio 4000 RTP/AVP\r\nm=audio 4000 RTP/AVP x y\r\n"
                              "m=audio 0 RTP/AVP 0\r\nm=audio 4000 RTP/SAVP 0\r\nm=audio 4000 RTP/AVP 96\r\n"
                              "a=rtpmap:96 " + longName + "/8000\r\n";
    ASSERT_EQ(AppSdpParseBody(offer.data(), offer.size(), msg.get(), nullptr, nullptr), 0);
    call->negoPayloadType = 8;
    std::snprintf(call->negoCodecName, sizeof call->negoCodecName, "PCMA");
    // Video, no formats, no numeric format, a refused stream, a secure profile: nothing to negotiate,
    // and the call keeps its codec.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(AppCallNegotiateCodec(rvSdpMsgGetMediaDescr(msg.get(), i), call.get()), APP_FAILURE) << i;
    EXPECT_EQ(call->negoPayloadType, 8);
    // Negotiating the whole message reaches the sixth description, where nothing matches. It
    // returns -1 and sets negoPayloadType to -1, which the call's earlier 8 does not survive.
    EXPECT_EQ(AppCallNegotiateSdp(msg.get(), call.get()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nrvSdpMediaDescrGetNumOfFormats(=0) error !\nrvSdpMediaDescrGetNumOfFormats(=0) error !");
    // A name longer than the record's field is cut to 63 characters; nothing matched.
    EXPECT_EQ(call->negoPayloadType, -1);
    // The stored remote name is cut to 63 characters. Only one remote type is recorded, so the
    // next slot holds the -1 end mark.
    EXPECT_EQ(std::string(call->remoteCodecNames[0]), longName.substr(0, 63));
    EXPECT_EQ(call->remotePayloadTypes[1], -1);
    EXPECT_EQ(AppCallNegotiateCodec(nullptr, call.get()), APP_FAILURE);
    // Formats that are not payload numbers are passed over.
    const std::string mixed = "v=0\r\nm=audio 4000 RTP/AVP webrtc-datachannel 8\r\n";
    // The message is destroyed before it is parsed again, so the earlier descriptions are not
    // carried over.
    rvSdpMsgDestruct(msg.get());
    ASSERT_EQ(AppSdpParseBody(mixed.data(), mixed.size(), msg.get(), nullptr, nullptr), 0);
    // "webrtc-datachannel" is passed over, and 8 is both chosen and the only recorded remote type.
    EXPECT_EQ(AppCallNegotiateSdp(msg.get(), call.get()), 0);
    EXPECT_EQ(call->negoPayloadType, 8);
    EXPECT_EQ(call->remotePayloadTypes[1], -1);
}

// The message is built up from nothing. The encoding shows that only what was set is emitted: no
// s= or t= line, a port count as "4000/2", and the direction after the rtpmap lines.
TEST_F(Sdp, HelpersFromTexts) {
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    ASSERT_NE(rvSdpMsgConstructA(msg.get(), nullptr), nullptr);
    EXPECT_EQ(AppSdpSetOrigin(msg.get(), "u", "1", "2", "IN", "IP6", "::1"), 0);
    EXPECT_EQ(AppSdpSetConnection(msg.get(), "IN", "IP4", "10.0.0.1"), 0);
    // The unknown network type "XX" is refused.
    EXPECT_EQ(AppSdpSetConnection(msg.get(), "XX", "IP4", "10.0.0.2"), APP_FAILURE);
    EXPECT_EQ(AppBodySdpUpdateMediaDescriptor(msg.get(), "audio", "4000", "", "RTP/AVP", "sendrecv"), 0);
    EXPECT_EQ(AppBodySdpUpdateMediaDescriptor(msg.get(), "video", "4002", "2", "RTP/AVP", "recvonly"), 0);
    testing::internal::CaptureStdout();
    // A port of -1 and the direction "sideways" are refused, and so is payload type 200 for an
    // rtpmap. Only the first and third failures print a message, and they print without newlines.
    EXPECT_EQ(AppBodySdpUpdateMediaDescriptor(msg.get(), "audio", "-1", "", "RTP/AVP", ""), APP_FAILURE);
    EXPECT_EQ(AppBodySdpUpdateMediaDescriptor(msg.get(), "audio", "1", "", "RTP/AVP", "sideways"), APP_FAILURE);
    EXPECT_EQ(AppBodySdpAddRtpMap(rvSdpMsgGetMediaDescr(msg.get(), 0), "200", "X", "8000", ""), APP_FAILURE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "rvSdpMsgAddMediaDescr() failed in AppBodySdpUpdateMediaDescriptor()"
              "rvSdpMediaDescrAddRtpMap() failed in AppBodySdpAddRtpMap()");
    RvSdpMediaDescr *a = rvSdpMsgGetMediaDescr(msg.get(), 0);
    EXPECT_EQ(AppBodySdpAddRtpMap(a, "96", "opus", "48000", "2"), 0);
    EXPECT_EQ(AppBodySdpAddRtpMap(a, "0", "PCMU", "8000", ""), 0);
    // Index 1 is the PCMU rtpmap. After it is removed only one rtpmap is left, so the second
    // removal at index 1 fails.
    EXPECT_EQ(AppSdpRemoveRtpMap(a, 1), 0);
    EXPECT_EQ(AppSdpRemoveRtpMap(a, 1), APP_FAILURE);
    // Adding an rtpmap does not add its number to the format list; 96 appears on the m= line only
    // because of this call, and 0 never does.
    EXPECT_EQ(rvSdpMediaDescrAddPayloadNumber(a, 96), RV_SDPSTATUS_OK);
    char area[512];
    ASSERT_EQ(AppSdpEncodeBody(msg.get(), area, sizeof area, nullptr), 0);
    EXPECT_STREQ(area, "v=0\r\no=u 1 2 IN IP6 ::1\r\nc=IN IP4 10.0.0.1\r\nm=audio 4000 RTP/AVP 96\r\n"
                       "a=rtpmap:96 opus/48000/2\r\na=sendrecv\r\nm=video 4002/2 RTP/AVP\r\na=recvonly\r\n");
    // Removing the audio description moves video to index 0, so index 1 no longer exists.
    EXPECT_EQ(AppSdpRemoveMediaDescr(msg.get(), 0), 0);
    EXPECT_EQ(AppSdpRemoveMediaDescr(msg.get(), 1), APP_FAILURE);
    EXPECT_EQ(rvSdpMsgGetNumOfMediaDescr(msg.get()), 1);

    // Each call returns a separate heap copy whose name strings belong to that copy, shown by
    // changing one copy and reading another. Each copy is freed on its own, in either order.
    AppSdpStaticPayload *table = AppSdpStaticTableCopy();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].payloadType, 0);
    EXPECT_STREQ(table[0].encodingName, "PCMU");
    EXPECT_EQ(table[APP_SDP_STATIC_ROWS - 1].payloadType, 33);
    EXPECT_STREQ(table[APP_SDP_STATIC_ROWS - 1].encodingName, "MP2T");
    table[0].encodingName[0] = 'X';  // the texts are the copy's own
    AppSdpStaticPayload *again = AppSdpStaticTableCopy();
    EXPECT_STREQ(again[0].encodingName, "PCMU");
    AppSdpStaticTableFree(again);
    AppSdpStaticTableFree(table);
    EXPECT_STREQ(AppSdpStaticPayloadName(18), "G729");
    // A type without a name in the table gives an empty string, not a null pointer.
    EXPECT_STREQ(AppSdpStaticPayloadName(3), "");
}

TEST_F(Sdp, FuzzEntryTakesAnyBytes) {
    // These cover an empty input, NUL bytes, a minimal body, a real offer, 5000 bytes (more than
    // the body area), and LF-only lines with a non-UTF-8 codec name and an image media line. Every
    // one must return 0.
    const std::string inputs[] = {
        "", std::string("\0\0\0", 3), "v=0\r\nm=audio 1 RTP/AVP 0\r\n", kPeers[5].offer,
        std::string(5000, 'a'), "v=0\nm=audio 1 RTP/AVP 96\na=rtpmap:96 \xff\xfe/8000\nm=image 0 udptl t38\n",
    };
    testing::internal::CaptureStdout();
    for (const std::string &in : inputs)
        EXPECT_EQ(AppSdpFuzzOne(reinterpret_cast<const uint8_t *>(in.data()), in.size()), 0);
    // The capture must be ended; the parser's messages are thrown away to keep the test output
    // quiet.
    testing::internal::GetCapturedStdout();
}

}  // namespace
