// The kit's SDP library: line order of the encoding, lenient parsing, edits, bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "sipkit_sdp.h"

namespace {

// Tests the kit's SDP library through two helpers. `parse` builds a message from text, and
// `encode` writes a message back into a buffer of a chosen size, so each test can compare the
// encoded text with an expected string. The parse tests check three things: lines are put back in
// the encoding's fixed order, unreadable or unknown lines are kept as plain attributes or bare
// entries, and parsing stops with an allocation status once a fixed limit is passed. Building and
// editing use the setter calls on a message constructed over a counted allocator. The encoder is
// checked never to write past the size it is given.
struct Parsed {
    // Held on the heap so a Parsed can be returned by value; the constructor fills this record in
    // place.
    std::unique_ptr<RvSdpMsg> msg{new RvSdpMsg};
    // Stays at the zero status unless the parse writes one; HostileTexts expects a non-negative
    // status exactly when a message came back.
    RvSdpParseStatus status = RV_SDPPARSER_STOP_ZERO;
    bool ok = false;
};

Parsed parse(const std::string& text) {
    Parsed p;
    // The length goes in by pointer as an int, so the parser reads the counted bytes rather than
    // stopping at a NUL, which the embedded-NUL case in HostileTexts relies on.
    int len = static_cast<int>(text.size());
    // Success is judged by the constructor returning non-null, not by the status, so the two can
    // be checked against each other.
    p.ok = rvSdpMsgConstructParseA(p.msg.get(), text.c_str(), &len, &p.status, nullptr) != nullptr;
    return p;
}

// Fills the buffer with 'x' so a byte the encoder never wrote stays visible, and returns
// "<failed>" on a null result; the default 4096 is larger than any text the tests encode.
std::string encode(const RvSdpMsg* msg, int size = 4096) {
    std::string buf(static_cast<size_t>(size), 'x');
    RvSdpStatus st;
    char* end = rvSdpMsgEncodeToBuf(msg, &buf[0], size, &st);
    if (!end) return "<failed>";
    // std::string keeps its own NUL after `size` bytes, so c_str stops inside the buffer even if
    // the encoder wrote no terminator.
    return std::string(buf.c_str());
}

TEST(SdpLibrary, EncodesInLineOrderWhateverTheOrderReceived) {
    // Lines out of order, LF-only ends, a blank line, r= with its t=, unknown letters.
    Parsed p = parse(
        "v=0\n"
        "o=alice 1 2 IN IP4 10.0.0.1\n"
        "s=call\n"
        "a=tool:x\n"
        "k=clear:abc\n"
        "t=0 0\n"
        "r=7d 1h 0 25h\n"
        "c=IN IP4 10.0.0.1\n"
        "b=AS:64\n"
        "a=sendrecv\n"
        "y=odd\n"
        "i=info\n"
        "\n"
        "m=audio 4000 RTP/AVP 0 8\n"
        "a=rtpmap:0 PCMU/8000\n"
        "a=sendonly\n"
        "x=other\n"
        "a=ptime:20\n"
        "b=AS:32\n"
        "c=IN IP4 10.0.0.2\n"
        "a=rtpmap:8 PCMA/8000\n"
        "i=media info\n");
    ASSERT_TRUE(p.ok);
    // The order is v, o, s, i, c, b, then t with its r, k, and then the session attributes. Within
    // each level, plain a= lines come first, then unknown letters, then rtpmap lines, then the
    // direction. For example, a=ptime:20 moves ahead of x=other, and a=sendonly moves behind both
    // rtpmaps. LF endings become CRLF, and the blank line is dropped.
    EXPECT_EQ(encode(p.msg.get()),
              "v=0\r\no=alice 1 2 IN IP4 10.0.0.1\r\ns=call\r\ni=info\r\nc=IN IP4 10.0.0.1\r\nb=AS:64\r\n"
              "t=0 0\r\nr=7d 1h 0 25h\r\nk=clear:abc\r\na=tool:x\r\ny=odd\r\na=sendrecv\r\n"
              "m=audio 4000 RTP/AVP 0 8\r\ni=media info\r\nc=IN IP4 10.0.0.2\r\nb=AS:32\r\na=ptime:20\r\n"
              "x=other\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=sendonly\r\n");
}

TEST(SdpLibrary, ReadsWhatTheNegotiationNeeds) {
    Parsed p = parse(
        "v=0\r\ns=-\r\nt=0 0\r\n"
        "m=audio 4000/2 RTP/AVP 96 0 webrtc-datachannel 101\r\n"
        "a=rtpmap:96 opus/48000/2\r\na=rtpmap:101 telephone-event/8000\r\na=rtpmap:0 PCMU\r\n"
        "a=rtpmap:bad line\r\na=x-unknown:1 2 3\r\na=flag\r\n"
        "m=video 0 RTP/SAVPF 97\r\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(rvSdpMsgGetOrigin(p.msg.get()), nullptr);  // no o= line: no origin
    EXPECT_EQ(rvSdpMsgGetConnection(p.msg.get()), nullptr);
    ASSERT_EQ(rvSdpMsgGetNumOfMediaDescr(p.msg.get()), 2);
    RvSdpMediaDescr* a = rvSdpMsgGetMediaDescr(p.msg.get(), 0);
    EXPECT_EQ(rvSdpMediaDescrGetMediaType(a), RV_SDPMEDIATYPE_AUDIO);
    EXPECT_EQ(rvSdpMediaDescrGetProtocol(a), RV_SDPPROTOCOL_RTP);
    // "4000/2" splits into the port 4000 and a port count of 2.
    EXPECT_EQ(rvSdpMediaDescrGetPort(a), 4000);
    EXPECT_EQ(rvSdpMediaDescrGetNumOfPorts(a), 2);
    ASSERT_EQ(rvSdpMediaDescrGetNumOfFormats(a), 4);
    EXPECT_EQ(rvSdpMediaDescrGetPayload(a, 0), 96);
    // The non-numeric format at index 2 still counts among the four formats; it has no payload
    // number, so -1, while GetFormat returns its text.
    EXPECT_EQ(rvSdpMediaDescrGetPayload(a, 2), -1);
    EXPECT_STREQ(rvSdpMediaDescrGetFormat(a, 2), "webrtc-datachannel");
    // Only the three well-formed rtpmap lines count; "a=rtpmap:bad line" is not one.
    ASSERT_EQ(rvSdpMediaDescrGetNumOfRtpMap(a), 3);
    const RvSdpRtpMap* opus = rvSdpMediaDescrGetRtpMap(a, 0);
    EXPECT_EQ(rvSdpRtpMapGetPayload(opus), 96);
    EXPECT_STREQ(rvSdpRtpMapGetEncodingName(opus), "opus");
    EXPECT_EQ(rvSdpRtpMapGetClockRate(opus), 48000);
    EXPECT_STREQ(rvSdpRtpMapGetEncodingParameters(opus), "2");
    EXPECT_EQ(rvSdpRtpMapGetClockRate(rvSdpMediaDescrGetRtpMap(a, 2)), -1);  // "PCMU" without rate
    // The unreadable rtpmap and the unknown attributes stay as attributes.
    ASSERT_EQ(rvSdpMediaDescrGetNumOfAttr(a), 3);
    // Index 0 is the unreadable rtpmap, kept under the name "rtpmap" as a plain attribute; index 1
    // is a=x-unknown, whose value is the text after the colon.
    EXPECT_STREQ(rvSdpAttributeGetName(rvSdpMediaDescrGetAttribute(a, 0)), "rtpmap");
    EXPECT_STREQ(rvSdpAttributeGetValue(rvSdpMediaDescrGetAttribute(a, 1)), "1 2 3");
    RvSdpMediaDescr* v = rvSdpMsgGetMediaDescr(p.msg.get(), 1);
    // An unknown protocol keeps its text, so the m= line can be written back unchanged.
    EXPECT_EQ(rvSdpMediaDescrGetProtocol(v), RV_SDPPROTOCOL_UNKNOWN);
    EXPECT_STREQ(rvSdpMediaDescrGetProtocolStr(v), "RTP/SAVPF");
    // The plain attributes are encoded before the rtpmap lines, the reverse of the order received.
    EXPECT_EQ(encode(p.msg.get()),
              "v=0\r\ns=-\r\nt=0 0\r\nm=audio 4000/2 RTP/AVP 96 0 webrtc-datachannel 101\r\n"
              "a=rtpmap:bad line\r\na=x-unknown:1 2 3\r\na=flag\r\n"
              "a=rtpmap:96 opus/48000/2\r\na=rtpmap:101 telephone-event/8000\r\na=rtpmap:0 PCMU\r\n"
              "m=video 0 RTP/SAVPF 97\r\n");
}

TEST(SdpLibrary, BuildsAndEditsAMessage) {
    std::unique_ptr<RvSdpMsg> msg(new RvSdpMsg);
    RvSdpAlloc alloc;
    ASSERT_EQ(RvSdpAllocConstruct(7, &alloc), RV_OK);
    ASSERT_NE(rvSdpMsgConstructA(msg.get(), &alloc), nullptr);
    // liveMsgs counts the messages constructed over this allocator; it must fall back to 0 after
    // rvSdpMsgDestruct below.
    EXPECT_EQ(alloc.liveMsgs, 1u);
    ASSERT_EQ(rvSdpMsgSetOrigin(msg.get(), "2001", "0", "0", RV_SDPNETTYPE_IN, RV_SDPADDRTYPE_IP4, "10.1.1.1"),
              RV_SDPSTATUS_OK);
    ASSERT_EQ(rvSdpMsgSetSessionName(msg.get(), "S"), RV_SDPSTATUS_OK);
    ASSERT_EQ(rvSdpMsgSetConnection(msg.get(), RV_SDPNETTYPE_IN, RV_SDPADDRTYPE_IP4, "10.1.1.1"), RV_SDPSTATUS_OK);
    ASSERT_EQ(rvSdpMsgAddSessionTime(msg.get(), 0, 0), RV_SDPSTATUS_OK);
    // Each description gets payload port/1000 and starts receive-only; for example, 2000 gives
    // payload 2 and a=rtpmap:2 X/8000.
    for (int port : {1000, 2000, 3000}) {
        RvSdpMediaDescr* d = rvSdpMsgAddMediaDescr(msg.get(), RV_SDPMEDIATYPE_AUDIO, port, RV_SDPPROTOCOL_RTP);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(rvSdpMediaDescrAddRtpMap(d, port / 1000, "X", 8000), nullptr);
        ASSERT_EQ(rvSdpMediaDescrAddPayloadNumber(d, port / 1000), RV_SDPSTATUS_OK);
        ASSERT_EQ(rvSdpMediaDescrSetConnectionMode(d, RV_SDPCONNECTMODE_RECVONLY), RV_SDPSTATUS_OK);
    }
    // Removing the first description moves the lines of the others with them.
    ASSERT_EQ(rvSdpMsgRemoveMediaDescr(msg.get(), 0), RV_SDPSTATUS_OK);
    // After the removal, index 1 is the 3000 description, which the expected text shows as
    // sendrecv, while 2000 stays recvonly.
    ASSERT_EQ(rvSdpMediaDescrSetConnectionMode(rvSdpMsgGetMediaDescr(msg.get(), 1), RV_SDPCONNECTMODE_SENDRECV),
              RV_SDPSTATUS_OK);
    EXPECT_EQ(rvSdpMediaDescrGetConnectionMode(rvSdpMsgGetMediaDescr(msg.get(), 1)), RV_SDPCONNECTMODE_SENDRECV);
    // A second SetOrigin replaces the o= line rather than adding another.
    ASSERT_EQ(rvSdpMsgSetOrigin(msg.get(), "2002", "1", "1", RV_SDPNETTYPE_IN, RV_SDPADDRTYPE_IP4, "10.1.1.2"),
              RV_SDPSTATUS_OK);
    EXPECT_EQ(encode(msg.get()),
              "v=0\r\no=2002 1 1 IN IP4 10.1.1.2\r\ns=S\r\nc=IN IP4 10.1.1.1\r\nt=0 0\r\n"
              "m=audio 2000 RTP/AVP 2\r\na=rtpmap:2 X/8000\r\na=recvonly\r\n"
              "m=audio 3000 RTP/AVP 3\r\na=rtpmap:3 X/8000\r\na=sendrecv\r\n");
    // Texts that would end a line, and unknown enumeration values, are refused and change nothing.
    EXPECT_EQ(rvSdpMsgSetSessionName(msg.get(), "a\r\nm=video 1 RTP/AVP 0"), RV_SDPSTATUS_ILLEGAL_SET);
    // A bare LF is refused as well as CRLF.
    EXPECT_NE(rvSdpMsgSetConnection(msg.get(), RV_SDPNETTYPE_IN, RV_SDPADDRTYPE_IP4, "1.2.3.4\n"), RV_SDPSTATUS_OK);
    // The cast builds a net-type value outside the named members, which must be refused.
    EXPECT_NE(rvSdpMsgSetOrigin(msg.get(), "u", "0", "0", static_cast<RvSdpNetType>(5), RV_SDPADDRTYPE_IP4, "a"),
              RV_SDPSTATUS_OK);
    EXPECT_EQ(rvSdpMediaDescrAddAttr(rvSdpMsgGetMediaDescr(msg.get(), 0), "ptime", "40\r\nb=x"), nullptr);
    // RTP payload types are seven bits, 0..127, so 128 gets no rtpmap.
    EXPECT_EQ(rvSdpMediaDescrAddRtpMap(rvSdpMsgGetMediaDescr(msg.get(), 0), 128, "X", 8000), nullptr);
    // These two reads show that the refused calls left the earlier session name and connection in
    // place.
    EXPECT_STREQ(rvSdpMsgGetSessionName(msg.get()), "S");
    EXPECT_STREQ(rvSdpConnectionGetAddress(rvSdpMsgGetConnection(msg.get())), "10.1.1.1");
    // The RvSdpMsg record itself is still deleted by the unique_ptr; this call is what brings
    // liveMsgs back to 0.
    rvSdpMsgDestruct(msg.get());
    EXPECT_EQ(alloc.liveMsgs, 0u);
    // The allocator is destroyed only after the message that used it.
    RvSdpAllocDestruct(&alloc);
}

TEST(SdpLibrary, EncodingNeedsRoomForTheWholeTextAndItsNul) {
    Parsed p = parse("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\n");
    ASSERT_TRUE(p.ok);
    const std::string text = encode(p.msg.get());
    const int len = static_cast<int>(text.size());
    // len + 1, the text plus its NUL, is the smallest size that succeeds.
    EXPECT_EQ(encode(p.msg.get(), len + 1), text);
    // Every size from the exact text length down to 1 must fail.
    for (int size : {len, len - 1, 3, 1}) {
        // 16 guard bytes of 'x' after the stated size catch any write past it.
        std::string buf(static_cast<size_t>(size) + 16, 'x');
        RvSdpStatus st = RV_SDPSTATUS_OK;
        EXPECT_EQ(rvSdpMsgEncodeToBuf(p.msg.get(), &buf[0], size, &st), nullptr) << size;
        EXPECT_EQ(st, RV_SDPSTATUS_ENCODEFAILBUF) << size;
        EXPECT_EQ(buf[0], '\0') << size;  // no partial text is left as if it were whole
        EXPECT_EQ(buf.substr(static_cast<size_t>(size)), std::string(16, 'x')) << "wrote past the area, size " << size;
    }
}

// The text area is used to its last byte and never beyond (the sanitizer build sees a byte beyond).
TEST(SdpLibrary, TextAreaFillsUpExactly) {
    int longest = 0;
    // Grows an attribute line from 16 below RV_SDP_TEXT_SIZE upward; the first length that no
    // longer fits must end with ALLOCFAIL and stop the loop.
    for (int n = RV_SDP_TEXT_SIZE - 16; n <= RV_SDP_TEXT_SIZE; ++n) {
        Parsed p = parse("v=0\r\na=" + std::string(static_cast<size_t>(n), 'y') + "\r\n");
        if (!p.ok) {
            EXPECT_EQ(p.status, RV_SDPPARSER_STOP_ALLOCFAIL);
            break;
        }
        longest = n;
        // A line with no colon keeps its whole text as the attribute name, so the name's length
        // equals n.
        EXPECT_EQ(std::strlen(rvSdpAttributeGetName(rvSdpMsgGetAttribute(p.msg.get(), 0))), static_cast<size_t>(n));
    }
    // Together these pin the limit within the last 16 lengths: at least one of them fits, and the
    // full size never does.
    EXPECT_GT(longest, RV_SDP_TEXT_SIZE - 16);
    EXPECT_LT(longest, RV_SDP_TEXT_SIZE);
}

// Hostile or broken texts: refused or read leniently, never beyond the record.
TEST(SdpLibrary, HostileTexts) {
    std::string manyFormats = "v=0\r\nm=audio 1 RTP/AVP";
    // 400 formats on one m= line, which the table expects to end in ALLOCFAIL.
    for (int i = 0; i < 400; ++i) manyFormats += " 0";
    std::string manyMedia = "v=0\r\n";
    // 17 descriptions, which the table also expects to fail.
    for (int i = 0; i < 17; ++i) manyMedia += "m=audio 1 RTP/AVP 0\r\n";
    std::string longLine = "v=0\r\na=x:" + std::string(7000, 'y') + "\r\n";
    std::string fullLines = "v=0\r\n";  // as many kept lines as a message holds
    // Exactly RV_SDP_MAX_ITEMS a= lines after v= still parse; manyLines adds one more to reach
    // ALLOCFAIL.
    for (int i = 0; i < RV_SDP_MAX_ITEMS; ++i) fullLines += "a=z\r\n";
    const std::string manyLines = fullLines + "a=z\r\n";
    const struct {
        std::string text;
        RvSdpParseStatus status;
    } cases[] = {
        {"", RV_SDPPARSER_STOP_NOTSDP},
        {"\r\n\r\n", RV_SDPPARSER_STOP_NOTSDP},
        {"hello world", RV_SDPPARSER_STOP_NOTSDP},
        {"INVITE sip:a@b SIP/2.0\r\nv=0\r\n", RV_SDPPARSER_STOP_ZERO},  // not a line of SDP: skipped
        {"o=- 1 1 IN IP4 1.2.3.4\r\nv=0\r\n", RV_SDPPARSER_STOP_NOTSDP},
        {"v=0\r\no=a b c\r\ns=-\r\n", RV_SDPPARSER_STOP_ZERO},  // an o= line that cannot be read: no origin
        {std::string("v=0\r\n\0m=audio 1 RTP/AVP 0\r\n", 26), RV_SDPPARSER_STOP_ZERO},
        {manyFormats, RV_SDPPARSER_STOP_ALLOCFAIL},
        {manyMedia, RV_SDPPARSER_STOP_ALLOCFAIL},
        {longLine, RV_SDPPARSER_STOP_ALLOCFAIL},
        {fullLines, RV_SDPPARSER_STOP_ZERO},
        {manyLines, RV_SDPPARSER_STOP_ALLOCFAIL},
        {"v=0\r\nm=audio 99999999999 RTP/AVP 0\r\nm=audio 70000 RTP/AVP 0\r\nm=audio\r\nm=\r\n"
         "m=audio 1/0 RTP/AVP 0\r\nm=audio -1 RTP/AVP 0\r\na=rtpmap:300 X/8000\r\na=rtpmap:1 /8000\r\n"
         "a=rtpmap:1 X/99999999999\r\na=\r\na=:v\r\no=a b c\r\nc=IN\r\n\x01=\xff\r\n=x\r\nx\r\n",
         RV_SDPPARSER_STOP_ZERO},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.status, c.status) << c.text.substr(0, 60);
        // Negative statuses mark a refused text; zero and above mean a message was returned.
        EXPECT_EQ(p.ok, c.status >= 0) << c.text.substr(0, 60);
        if (p.ok) {
            // Every accepted text, however broken, must still encode within the default 4096
            // bytes.
            EXPECT_NE(encode(p.msg.get()), "<failed>");
        }
    }
    // The unreadable m= lines are kept as written, without formats; the rest is read leniently.
    EXPECT_EQ(rvSdpMsgGetOrigin(parse(cases[5].text).msg.get()), nullptr);
    // The unreadable o= line is dropped whole, and no t= is added, so only v= and s= remain.
    EXPECT_EQ(encode(parse(cases[5].text).msg.get()), "v=0\r\ns=-\r\n");
    // cases[12] has six m= lines, each with a port or line that cannot be read.
    Parsed p = parse(cases[12].text);
    ASSERT_EQ(rvSdpMsgGetNumOfMediaDescr(p.msg.get()), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rvSdpMediaDescrGetNumOfFormats(rvSdpMsgGetMediaDescr(p.msg.get(), i)), 0) << i;
        // Each unreadable m= line reports port -1 and no formats; for example, 70000 is beyond the
        // 16-bit port range.
        EXPECT_EQ(rvSdpMediaDescrGetPort(rvSdpMsgGetMediaDescr(p.msg.get(), i)), -1) << i;
    }
    EXPECT_EQ(rvSdpMsgGetOrigin(p.msg.get()), nullptr);
    // Index 5 is the "m=audio -1" line; the rtpmap lines after it (payload 300, an empty name, an
    // overlong rate) are all refused as rtpmaps.
    EXPECT_EQ(rvSdpMediaDescrGetNumOfRtpMap(rvSdpMsgGetMediaDescr(p.msg.get(), 5)), 0);
}

}  // namespace
