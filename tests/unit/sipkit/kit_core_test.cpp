// The kit's message, header, pool, Digest-challenge and select-engine logic, in process.
#include "kit_peer.h"
#include "kit_stack.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sipkit;

namespace {

std::string encode(RvSipMsgHandle h) {
    Message* m = lookup<Message>(h, Kind::Message);
    return m ? messageEncode(*m) : "";
}

std::string value(RvSipHeaderHandle h) {
    char buf[512];
    RvUint32 len = 0;
    return RvSipOtherHeaderGetValue(h, buf, sizeof buf, &len) == RV_OK ? buf : "<none>";
}

class KitMessage : public ::testing::Test {
protected:
    void SetUp() override {
        // KitGuard is scoped to creating and parsing the message only; it is released before the
        // test body runs.
        KitGuard g;
        Message* m = nullptr;
        // messageCreate returns the message's handle and fills m with the object behind it; a zero
        // handle means creation failed.
        msg = messageCreate(&m, 0);
        ASSERT_NE(msg, 0u);
        // The response mixes compact names (v, i, m, c, l), a Contact list folded onto a
        // continuation line that starts with a space, two Subject lines and a quoted expires value
        // containing a comma. The tests below depend on each of these.
        const char text[] =
            "SIP/2.0 200 OK\r\n"
            "v: SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bKabc;rport=5060\r\n"
            "From: <sip:1000@reg.test>;tag=f1\r\n"
            "To: \"Desk\" <sip:1000@reg.test>;tag=t1\r\n"
            "i: abc@10.0.0.5\r\n"
            "CSeq: 7 REGISTER\r\n"
            "m: <sip:1000@10.0.0.9:5060>;expires=60,\r\n"
            " <sip:1000@10.0.0.5:5060>;expires=\"Sat, 13 Nov 2032 23:29:07 GMT\"\r\n"
            "Subject: first\r\n"
            "Subject: second\r\n"
            "c: text/plain\r\n"
            "l: 4\r\n"
            "\r\n"
            "body";
        // sizeof text - 1 drops the terminating NUL, so the parsed body is the four bytes that l:
        // 4 announces.
        ASSERT_TRUE(messageParse(text, sizeof text - 1, *m));
    }
    // Tests that free msg themselves set it to 0 before TearDown runs.
    void TearDown() override { handleFree(msg); }
    // Zero until SetUp creates the message.
    RvSipMsgHandle msg = 0;
};

// A response has no request line, so the method read below comes from the CSeq header.
TEST_F(KitMessage, ParsedHeadersAreFoundByTypeAndNameAndEncodedBack) {
    EXPECT_EQ(RvSipMsgGetMsgType(msg), RVSIP_MSG_RESPONSE);
    EXPECT_EQ(RvSipMsgGetStatusCode(msg), 200);
    char method[16];
    RvUint32 len = 0;
    ASSERT_EQ(RvSipMsgGetMethodStr(msg, method, sizeof method, &len), RV_OK);
    EXPECT_STREQ(method, "REGISTER");

    // A folded Contact list gives two Contact headers; the quoted date keeps its comma.
    RvSipHeaderListElemHandle el = 0;
    // el carries the position through the list: FIRST starts it and each NEXT advances it. The
    // third call returns 0, which proves the folded line produced exactly two Contact headers.
    RvSipHeaderHandle c1 = RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_CONTACT, RVSIP_FIRST_HEADER, &el);
    RvSipHeaderHandle c2 = RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_CONTACT, RVSIP_NEXT_HEADER, &el);
    EXPECT_EQ(RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_CONTACT, RVSIP_NEXT_HEADER, &el), 0u);
    EXPECT_EQ(value(c1), "<sip:1000@10.0.0.9:5060>;expires=60");
    EXPECT_EQ(value(c2), "<sip:1000@10.0.0.5:5060>;expires=\"Sat, 13 Nov 2032 23:29:07 GMT\"");
    // The test sets el to c2's header handle and expects PREV to reach c1, so a header handle
    // serves as a list position here.
    el = c2;
    EXPECT_EQ(RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_CONTACT, RVSIP_PREV_HEADER, &el), c1);

    // Names in any case and compact forms; extension headers in order.
    EXPECT_EQ(value(RvSipMsgGetHeaderByName(msg, "CALL-ID", RVSIP_FIRST_HEADER, nullptr)), "abc@10.0.0.5");
    EXPECT_EQ(value(RvSipMsgGetHeaderByName(msg, "via", RVSIP_FIRST_HEADER, nullptr)),
              "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bKabc;rport=5060");
    // el is reset so that FIRST starts a fresh walk over the Subject headers.
    el = 0;
    RvSipMsgGetHeaderByName(msg, "Subject", RVSIP_FIRST_HEADER, &el);
    EXPECT_EQ(value(RvSipMsgGetHeaderByName(msg, "Subject", RVSIP_NEXT_HEADER, &el)), "second");
    // An absent name yields handle 0 rather than an error code.
    EXPECT_EQ(RvSipMsgGetHeaderByName(msg, "Alert-Info", RVSIP_FIRST_HEADER, nullptr), 0u);

    EXPECT_EQ(RvSipMsgGetBodyLength(msg), 4);
    char body[8];
    ASSERT_EQ(RvSipMsgGetBody(msg, body, sizeof body, &len), RV_OK);
    EXPECT_STREQ(body, "body");
    std::string out = encode(msg);
    // The encoder writes the full name Via for the compact v, directly after the status line.
    EXPECT_EQ(out.find("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP"), 0u) << out;
    EXPECT_NE(out.find("\r\nContent-Length: 4\r\n\r\nbody"), std::string::npos) << out;
    // Replacing the body makes the encoder recompute the length: "v=0\r\n" is 5 bytes, so
    // Content-Length: 5 is written and the original l: 4 line is gone.
    ASSERT_EQ(RvSipMsgSetBody(msg, "v=0\r\n"), RV_OK);
    out = encode(msg);
    EXPECT_NE(out.find("\r\nCall-ID: abc@10.0.0.5\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nContent-Length: 5\r\n\r\nv=0\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("l: 4"), std::string::npos) << out;
}

// Each case fills a freshly constructed header and names the line it must encode to; cases
// expected to fail give null instead.
TEST_F(KitMessage, HeadersAreAddedVerbatimOrParsedAndSentUnderTheirOwnName) {
    struct Case {
        RvSipHeaderType type;
        std::function<RvStatus(RvSipHeaderHandle)> fill;
        const char* line;  // expected in the encoded message; null: the fill must fail
    };
    // The verbatim setter keeps spacing exactly as given, while parsing normalises the separators
    // to ", ". An empty item (,,), an unterminated URI, a CR LF inside a value and a space in a
    // header name are each refused as illegal syntax.
    std::vector<Case> cases = {
        {RVSIP_HEADERTYPE_ALLOW,
         [](RvSipHeaderHandle h) { return RvSipAllowHeaderSetStrBadSyntax(h, "INVITE, ACK,CANCEL ,  BYE"); },
         "\r\nAllow: INVITE, ACK,CANCEL ,  BYE\r\n"},
        {RVSIP_HEADERTYPE_ALLOW,
         [](RvSipHeaderHandle h) { return RvSipHeaderParseValue(h, RVSIP_HEADERTYPE_ALLOW, "OPTIONS,INFO ,  MESSAGE"); },
         "\r\nAllow: OPTIONS, INFO, MESSAGE\r\n"},
        {RVSIP_HEADERTYPE_ALLOW,
         [](RvSipHeaderHandle h) { return RvSipHeaderParseValue(h, RVSIP_HEADERTYPE_ALLOW, "INVITE,,BYE"); }, nullptr},
        {RVSIP_HEADERTYPE_ROUTE_HOP,
         [](RvSipHeaderHandle h) {
             // Only once the value parses is the hop switched to Record-Route, and the encoder
             // then writes it under that name.
             RvStatus rv = RvSipHeaderParseValue(h, RVSIP_HEADERTYPE_ROUTE_HOP, "<sip:proxy.test;lr>");
             return rv ? rv : RvSipRouteHopHeaderSetHeaderType(h, RVSIP_ROUTE_HOP_RECORD_ROUTE_HEADER);
         },
         "\r\nRecord-Route: <sip:proxy.test;lr>\r\n"},
        {RVSIP_HEADERTYPE_AUTHENTICATION,
         [](RvSipHeaderHandle h) {
             // The challenge text is set first, then the header type is changed, so it is sent as
             // Proxy-Authenticate.
             RvStatus rv = RvSipAuthenticationHeaderSetStrBadSyntax(h, "Digest realm=\"r\", nonce=\"n\"");
             return rv ? rv : RvSipAuthenticationHeaderSetHeaderType(h, RVSIP_AUTH_PROXY_AUTHENTICATION_HEADER);
         },
         "\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"},
        {RVSIP_HEADERTYPE_OTHER,
         [](RvSipHeaderHandle h) {
             // An Other header needs a name before its value, or it has no name to be written
             // under.
             RvStatus rv = RvSipOtherHeaderSetName(h, "Accept");
             return rv ? rv : RvSipOtherHeaderSetValue(h, "application/sdp");
         },
         "\r\nAccept: application/sdp\r\n"},
        {RVSIP_HEADERTYPE_CONTACT,
         [](RvSipHeaderHandle h) { return RvSipHeaderParseValue(h, RVSIP_HEADERTYPE_CONTACT, "<sip:broken@"); },
         nullptr},
        {RVSIP_HEADERTYPE_CONTENT_DISPOSITION,
         [](RvSipHeaderHandle h) { return RvSipContentDispositionHeaderSetStrBadSyntax(h, "x\r\nInjected: 1"); },
         nullptr},
        {RVSIP_HEADERTYPE_OTHER,
         [](RvSipHeaderHandle h) { return RvSipOtherHeaderSetName(h, "Bad Name"); }, nullptr},
    };
    // Each case appends a new header to the same message, so the encoded text accumulates every
    // successful case.
    for (size_t i = 0; i < cases.size(); ++i) {
        RvSipHeaderHandle h = 0;
        ASSERT_EQ(RvSipMsgConstructHeaderInMsgByType(msg, cases[i].type, RV_FALSE, &h), RV_OK) << i;
        RvStatus rv = cases[i].fill(h);
        // A refused fill must report RV_ERROR_ILLEGAL_SYNTAX, and its header is left constructed
        // but empty in the message.
        if (!cases[i].line) {
            EXPECT_EQ(rv, RV_ERROR_ILLEGAL_SYNTAX) << i;
            continue;
        }
        EXPECT_EQ(rv, RV_OK) << i;
        // The second encode call only builds the failure message shown on mismatch.
        EXPECT_NE(encode(msg).find(cases[i].line), std::string::npos) << i << encode(msg);
    }
    // A constructed header that was never filled is not written.
    EXPECT_EQ(encode(msg).find("\r\nContact: \r\n"), std::string::npos);
    // The wrong verbatim operation for a header's type is refused.
    RvSipHeaderHandle allow = RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_ALLOW, RVSIP_FIRST_HEADER, nullptr);
    // Typed setters check the header's kind, so a Contact setter given the Allow header's handle
    // is refused with BADPARAM.
    EXPECT_EQ(RvSipContactHeaderSetStrBadSyntax(allow, "<sip:x@y>"), RV_ERROR_BADPARAM);
}

TEST_F(KitMessage, AddressAndAuthorizationEditsLandInTheHeaderText) {
    // The To header's address handle is edited in place below, and the change must reach the
    // header's text.
    RvSipAddressHandle to = RvSipPartyHeaderGetAddrSpec(RvSipMsgGetToHeader(msg));
    ASSERT_NE(to, 0u);
    // Only the user part changes; the host and the tag=t1 parameter are expected to survive.
    ASSERT_EQ(RvSipAddrUrlSetUser(to, "2001"), RV_OK);
    std::string toValue = value(RvSipMsgGetToHeader(msg));
    EXPECT_NE(toValue.find("sip:2001@reg.test"), std::string::npos) << toValue;
    EXPECT_NE(toValue.find("tag=t1"), std::string::npos) << toValue;
    char user[8];
    RvUint32 len = 0;
    // A 4-byte buffer cannot hold "2001" plus its NUL. len reports the 5 bytes needed, so a caller
    // can retry with a larger buffer.
    EXPECT_EQ(RvSipAddrUrlGetUser(to, user, 4, &len), RV_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(len, 5u);
    ASSERT_EQ(RvSipAddrUrlGetUser(to, user, sizeof user, &len), RV_OK);
    EXPECT_STREQ(user, "2001");

    RvSipAuthorizationHeaderHandle a = 0;
    // The Authorization header is built field by field. The nonce is set before the realm, yet the
    // encoded order below is username, realm, nonce, uri, response.
    ASSERT_EQ(RvSipAuthorizationHeaderConstructInMsg(msg, RV_FALSE, &a), RV_OK);
    ASSERT_EQ(RvSipAuthorizationHeaderSetAuthScheme(a, RVSIP_AUTH_SCHEME_DIGEST, nullptr), RV_OK);
    ASSERT_EQ(RvSipAuthorizationHeaderSetUserName(a, "al\"ice"), RV_OK);
    ASSERT_EQ(RvSipAuthorizationHeaderSetNonce(a, "n1"), RV_OK);
    ASSERT_EQ(RvSipAuthorizationHeaderSetRealm(a, "reg.test"), RV_OK);
    ASSERT_EQ(RvSipAuthorizationHeaderSetDigestUri(a, to), RV_OK);
    ASSERT_EQ(RvSipAuthorizationHeaderSetResponse(a, "0123456789abcdef0123456789abcdef"), RV_OK);
    // The quote inside the user name is escaped as \" in the header text.
    EXPECT_EQ(value(a), "Digest username=\"al\\\"ice\", realm=\"reg.test\", nonce=\"n1\", uri=\"sip:2001@reg.test\", "
                        "response=\"0123456789abcdef0123456789abcdef\"");
    char buf[64];
    // The getter returns the user name unescaped.
    ASSERT_EQ(RvSipAuthorizationHeaderGetUserName(a, buf, sizeof buf, &len), RV_OK);
    EXPECT_STREQ(buf, "al\"ice");

    // Handles into a message end with it.
    RvSipHeaderHandle c = RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_CONTACT, RVSIP_FIRST_HEADER, nullptr);
    // Freeing the message also ends the header, address and authorization handles taken from it;
    // each later call on them reports RV_ERROR_INVALID_HANDLE.
    handleFree(msg);
    EXPECT_EQ(RvSipOtherHeaderGetValue(c, buf, sizeof buf, &len), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipAddrUrlSetUser(to, "x"), RV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(RvSipAuthorizationHeaderSetNonce(a, "n2"), RV_ERROR_INVALID_HANDLE);
    // Set to 0 so TearDown does not free the message a second time.
    msg = 0;
}

TEST(KitPool, ElementsSpanPagesAndPagesComeBack) {
    // Judging by the counts below, this pool has four pages of 16 bytes. 38 bytes span 16+16+6, so
    // three pages, and the later 3 bytes bring the total to 41, still within those three.
    HRPOOL pool = RPOOL_Construct(16, 4, 0, RV_TRUE, "T");
    ASSERT_NE(pool, 0u);
    HPAGE p = 0, q = 0;
    ASSERT_EQ(RPOOL_GetPage(pool, 0, &p), RV_OK);
    const char text[] = "0123456789abcdefghijklmnopqrstuvwxyz!";  // 38 bytes with NUL: three pages
    RvInt32 off = -1;
    ASSERT_EQ(RPOOL_AppendFromExternalToPage(pool, p, text, sizeof text, &off), RV_OK);
    // Offsets are byte positions across the page's chained storage: the first element starts at 0
    // and the second at 38.
    EXPECT_EQ(off, 0);
    RvInt32 off2 = -1;
    ASSERT_EQ(RPOOL_AppendFromExternalToPage(pool, p, "xy", 3, &off2), RV_OK);
    EXPECT_EQ(off2, static_cast<RvInt32>(sizeof text));
    EXPECT_EQ(RPOOL_GetSize(pool, p), static_cast<RvInt32>(sizeof text + 3));
    char back[64];
    ASSERT_EQ(RPOOL_CopyToExternal(pool, p, 0, back, sizeof text), RV_OK);
    EXPECT_STREQ(back, text);
    ASSERT_EQ(RPOOL_CopyToExternal(pool, p, off2, back, 3), RV_OK);
    EXPECT_STREQ(back, "xy");
    // Copying 4 bytes from offset 38 would reach byte 42, past the 41 stored, so the copy is
    // refused.
    EXPECT_EQ(RPOOL_CopyToExternal(pool, p, off2, back, 4), RV_ERROR_BADPARAM);  // past the element
    // Three pages in use, one left: a fourth page of text does not fit.
    ASSERT_EQ(RPOOL_GetPage(pool, 0, &q), RV_OK);
    // q holds the fourth page, and 38 bytes need two more 16-byte pages that the pool does not
    // have.
    EXPECT_EQ(RPOOL_AppendFromExternalToPage(pool, q, text, sizeof text, &off), RV_ERROR_OUTOFRESOURCES);
    HPAGE r = 0;
    EXPECT_EQ(RPOOL_GetPage(pool, 0, &r), RV_ERROR_OUTOFRESOURCES);
    RPOOL_FreePage(pool, p);
    // After FreePage the old page handle is stale, and its size reads as -1.
    EXPECT_EQ(RPOOL_GetSize(pool, p), -1);  // stale page
    // Freeing p returned its three pages, so q can now grow by two of them.
    EXPECT_EQ(RPOOL_AppendFromExternalToPage(pool, q, text, sizeof text, &off), RV_OK);
    HRPOOL other = RPOOL_Construct(16, 1, 0, RV_TRUE, "U");
    // A page handle is checked against the pool it is used with.
    EXPECT_EQ(RPOOL_CopyToExternal(other, q, 0, back, 1), RV_ERROR_INVALID_HANDLE);  // page of another pool
    RPOOL_Destruct(other);
    RPOOL_Destruct(pool);
    // Once the pool is destructed, its handle is refused.
    EXPECT_EQ(RPOOL_GetPage(pool, 0, &r), RV_ERROR_INVALID_HANDLE);
}

TEST(KitMessageWalk, ThousandsOfContactsDoNotFillTheHandleTable) {
    // A 200 that lists 5000 bindings of other hosts before the own one (about 64 KB, the most a
    // datagram holds): walked to the end, each read through its address, as the register client does.
    std::string text = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bKx\r\nCSeq: 1 REGISTER\r\n";
    for (int i = 0; i < 5000; ++i) text += "m:<sip:" + std::to_string(i) + "@h>\r\n";
    text += "Contact: <sip:1000@10.0.0.5:5060>;expires=90\r\n\r\n";
    KitGuard g;
    // The handle count before the message exists, used as the baseline the count must return to.
    const uint32_t before = handleInUse();
    Message* m = nullptr;
    uint32_t msg = messageCreate(&m, 0);
    ASSERT_TRUE(messageParse(text.data(), text.size(), *m));
    RvSipHeaderListElemHandle el = 0;
    int walked = 0;
    std::string ownExpires;
    for (RvSipHeaderHandle h = RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_CONTACT, RVSIP_FIRST_HEADER, &el); h;
         h = RvSipMsgGetHeaderByType(msg, RVSIP_HEADERTYPE_CONTACT, RVSIP_NEXT_HEADER, &el)) {
        ++walked;
        // The walk takes a fresh address handle for every Contact header.
        RvSipAddressHandle a = RvSipContactHeaderGetAddrSpec(h);
        ASSERT_NE(a, 0u) << walked;
        char host[64];
        RvUint32 len = 0;
        ASSERT_EQ(RvSipAddrUrlGetHost(a, host, sizeof host, &len), RV_OK);
        if (std::string(host) == "10.0.0.5") {
            RvSipExpiresHeaderHandle e = 0;
            ASSERT_EQ(RvSipContactHeaderGetExpires(h, &e), RV_OK);
            RvUint32 secs = 0;
            ASSERT_EQ(RvSipExpiresHeaderGetDeltaSeconds(e, &secs), RV_OK);
            ownExpires = std::to_string(secs);
        }
        // The bound is checked at every step, so handle use during the walk cannot climb past half
        // the table plus a small margin, however many headers are walked.
        EXPECT_LE(handleInUse(), kHandleSlots / 2 + 8);
    }
    // 5000 foreign bindings plus the own one.
    EXPECT_EQ(walked, 5001);
    EXPECT_EQ(ownExpires, "90");
    handleFree(msg);
    // Freeing the message returns every handle the walk took.
    EXPECT_EQ(handleInUse(), before);
}

TEST(KitChallengeParse, OnlyBoundedDigestMd5ChallengesAreKept) {
    // 257 bytes is one over the limit the cases imply: a nonce of 256 is kept, while a nonce or
    // opaque of 257 is dropped.
    std::string big(257, 'n');
    struct Case {
        int code;
        std::string header;
        bool kept;
        bool qopAuth;
    };
    // Kept only when all of these hold: Digest with both realm and nonce present, algorithm absent
    // or MD5 in any case, qop absent or offering auth, quotes closed, and the header matching the
    // code (WWW-Authenticate for 401, Proxy-Authenticate for 407). qopAuth is set only when auth
    // is among the offered qop values.
    std::vector<Case> cases = {
        {401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int, auth\"", true, true},
        {401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=md5", true, false},
        {407, "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"", true, false},
        {401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"" + std::string(256, 'n') + "\"", true, false},
        {401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"" + big + "\"", false, false},
        {401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", opaque=\"" + big + "\"", false, false},
        {401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", false, false},
        {401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess", false, false},
        {401, "WWW-Authenticate: Digest nonce=\"n\"", false, false},
        {401, "WWW-Authenticate: Basic realm=\"r\"", false, false},
        {401, "WWW-Authenticate: Digest realm=\"r, nonce=\"n\"", false, false},  // unclosed quote
        {401, "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\"", false, false},  // wrong header for 401
    };
    for (auto& c : cases) {
        std::string text = "SIP/2.0 " + std::to_string(c.code) + " Challenge\r\nCSeq: 1 REGISTER\r\n" + c.header +
                           "\r\n\r\n";
        Message m;
        // Some inputs, such as the unclosed quote, may already be refused by the parser; such a
        // case must be one that expects nothing kept.
        if (!messageParse(text.data(), text.size(), m)) {  // refused by the parser: nothing kept
            EXPECT_FALSE(c.kept) << c.header;
            continue;
        }
        Challenge ch;
        EXPECT_EQ(authKeepChallenge(m, ch), c.kept) << c.header;
        if (c.kept) {
            EXPECT_EQ(ch.qopAuth, c.qopAuth) << c.header;
            // The proxy flag follows the status code: only a 407 challenge sets it.
            EXPECT_EQ(ch.proxy, c.code == 407);
        }
    }
}

class KitSelect : public ::testing::Test {
protected:
    void SetUp() override {
        RvSipStackInitCfg(sizeof cfg, &cfg);
        // Port 0 lets the stack choose a port, and construction writes the chosen port back into
        // cfg; the datagram test sends to it.
        cfg.localUdpPort = 0;
        snprintf(cfg.localUdpAddress, sizeof cfg.localUdpAddress, "127.0.0.1");
        ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &stack), RV_OK);
        ASSERT_EQ(RvSelectGetThreadEngine(&engine), RV_OK);
    }
    // Descriptors in the read set the engine hands out, and whether any is ready now.
    int readSetCount(bool* ready) {
        // The sets are copied under the engine lock so that a consistent snapshot is read.
        fd_set rd, wr, ex;
        int maxFd = -1;
        RvSelectLock(engine);
        RvSelectCopyFdSets(engine, &rd, &wr, &ex, &maxFd);
        RvSelectUnlock(engine);
        int n = 0;
        // The descriptors are counted before select, because select overwrites rd with only the
        // ready descriptors.
        for (int fd = 0; fd <= maxFd; ++fd) n += FD_ISSET(fd, &rd) ? 1 : 0;
        timeval tv{0, 0};
        if (ready) *ready = select(maxFd + 1, &rd, nullptr, nullptr, &tv) > 0;
        return n;
    }
    RvSipStackCfg cfg;
    void TearDown() override { RvSipStackDestruct(stack); }
    // Returns in seconds how long one engine iteration took for the given wait.
    double timedSelect(int waitMs) {
        auto t0 = std::chrono::steady_clock::now();
        kittest::selectOnce(waitMs);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    RvSipStackHandle stack = 0;
    RvSelectEngine* engine = nullptr;
};

TEST_F(KitSelect, WakeUpRecordEndsTheWaitAndAFullPipeIsReported) {
    // The 0.19 s threshold leaves room for timer granularity on a 200 ms wait.
    EXPECT_GE(timedSelect(200), 0.19);  // nothing to do: the whole wait
    // The notification comes from another thread, as a real waker would send it, and leaves a
    // record in the wake-up pipe.
    std::thread other([&] { EXPECT_EQ(RvSelectNotify(engine), RV_OK); });
    other.join();
    EXPECT_LT(timedSelect(5000), 1.0);  // the record ends it at once
    // A second full wait shows that the previous iteration consumed the record.
    EXPECT_GE(timedSelect(200), 0.19);  // and was drained
    // Fill the pipe: the write that would block is reported, nothing blocks.
    RvStatus rv = RV_OK;
    // The 100000 bound keeps the loop finite; the test expects a failure well before it, once the
    // pipe is full and a write would block.
    for (int i = 0; i < 100000 && rv == RV_OK; ++i) rv = RvSelectNotify(engine);
    EXPECT_EQ(rv, RV_ERROR_UNKNOWN);
    // The full pipe ends the wait at once, and that iteration empties it, so the next notify
    // succeeds.
    EXPECT_LT(timedSelect(5000), 1.0);
    EXPECT_EQ(RvSelectNotify(engine), RV_OK);  // drained again
}

TEST_F(KitSelect, TimersRunInDispatchOnlyOnceDueAndNeverShortenTheWait) {
    int fired = 0;
    {
        KitGuard g;
        // A nonzero id means the timer was registered. The 50 ms timer is cancelled, so it adds
        // nothing; had it fired, fired would jump by 100.
        ASSERT_NE(timerStart(engine, 100, [&] { ++fired; }), 0u);
        uint32_t cancelled = timerStart(engine, 50, [&] { fired += 100; });
        timerCancel(engine, cancelled);
    }
    // The only timer left is the 100 ms one, so the next due time exceeds 50.
    EXPECT_GT(RvSelectNextTimerMs(engine), 50);
    EXPECT_EQ(fired, 0);
    kittest::selectOnce(10);
    EXPECT_EQ(fired, 0);  // not yet due
    // The timer becomes due at 100 ms, but the 300 ms wait runs in full, and the timer fires in
    // the dispatch that follows it.
    EXPECT_GE(timedSelect(300), 0.29);  // the wait is the caller's, not the timer's
    EXPECT_EQ(fired, 1);
    // -1 means no timer is pending.
    EXPECT_EQ(RvSelectNextTimerMs(engine), -1);
}

TEST_F(KitSelect, ExhaustedResourcesSuspendTheSocketForOneIteration) {
    bool ready = false;
    // Two descriptors are watched: the wake-up pipe and the SIP socket.
    ASSERT_EQ(readSetCount(&ready), 2);  // the wake-up pipe and the SIP socket
    // Take nearly every handle, then let a datagram arrive.
    HRPOOL pool = RPOOL_Construct(16, static_cast<RvInt32>(kHandleSlots), 0, RV_TRUE, "FILL");
    ASSERT_NE(pool, 0u);
    HPAGE page = 0;
    while (RPOOL_GetPage(pool, 0, &page) == RV_OK) {
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(cfg.localUdpPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char junk[] = "SIP/2.0 200 OK\r\nCSeq: 1 REGISTER\r\n\r\n";
    ASSERT_GT(sendto(fd, junk, sizeof junk - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    close(fd);
    // This iteration sees the datagram but cannot get handles, so it suspends the socket instead
    // of reading it.
    kittest::selectOnce(200);
    EXPECT_EQ(readSetCount(&ready), 1);  // suspended: only the pipe is watched
    // The suspension lasts exactly one iteration; after it the socket is back in the read set.
    kittest::selectOnce(10);              // the suspended iteration
    EXPECT_EQ(readSetCount(&ready), 2);
    EXPECT_TRUE(ready);  // the datagram still waits in the socket
    RPOOL_Destruct(pool);
    kittest::selectOnce(10);
    EXPECT_EQ(readSetCount(&ready), 2);
    // With handles free again, the next iteration reads the datagram, so nothing remains waiting
    // on the socket.
    EXPECT_FALSE(ready);  // taken once handles were free again
}

TEST(KitSelectModule, NoEngineWithoutAStackOrInAnotherThread) {
    RvSelectEngine* e = nullptr;
    // With no stack constructed, there is no engine to return.
    EXPECT_EQ(RvSelectGetThreadEngine(&e), RV_ERROR_UNKNOWN);
    RvSipStackCfg cfg;
    RvSipStackInitCfg(sizeof cfg, &cfg);
    cfg.localUdpPort = 0;
    RvSipStackHandle s = 0;
    ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &s), RV_OK);
    std::thread other([] {
        RvSelectEngine* x = nullptr;
        // The engine belongs to the thread that constructed the stack, so any other thread is
        // refused.
        EXPECT_EQ(RvSelectGetThreadEngine(&x), RV_ERROR_OUTOFRESOURCES);
    });
    other.join();
    EXPECT_EQ(RvSelectGetThreadEngine(&e), RV_OK);
    // Destroyed in another thread and built anew there: this thread has no engine any more.
    std::thread rebuild([&] {
        EXPECT_EQ(RvSipStackDestruct(s), RV_OK);
        ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &s), RV_OK);
    });
    rebuild.join();
    // The rebuilt stack's engine belongs to the rebuild thread, so this thread is refused.
    EXPECT_EQ(RvSelectGetThreadEngine(&e), RV_ERROR_OUTOFRESOURCES);
    EXPECT_EQ(RvSipStackDestruct(s), RV_OK);
}

TEST(KitStackCfg, ConfigurationIsCheckedAndWrittenBack) {
    RvSipStackCfg cfg;
    ASSERT_EQ(RvSipStackInitCfg(sizeof cfg, &cfg), RV_OK);
    EXPECT_EQ(cfg.retransmissionT1, 500);
    EXPECT_EQ(cfg.retransmissionT2, 4000);
    EXPECT_EQ(cfg.retransmissionT4, 5000);
    EXPECT_EQ(cfg.numberOfProcessingThreads, 0);
    EXPECT_EQ(cfg.generalPoolPageSize, 1024);
    RvSipStackHandle s = 0;
    RvSipStackCfg threads = cfg;
    threads.numberOfProcessingThreads = 2;
    // Processing threads and TCP are both refused as bad parameters, and an unparsable local
    // address fails as a network problem, leaving s at 0.
    EXPECT_EQ(RvSipStackConstruct(sizeof threads, &threads, &s), RV_ERROR_BADPARAM);
    RvSipStackCfg tcp = cfg;
    tcp.tcpEnabled = 1;
    EXPECT_EQ(RvSipStackConstruct(sizeof tcp, &tcp, &s), RV_ERROR_BADPARAM);
    RvSipStackCfg badAddr = cfg;
    snprintf(badAddr.localUdpAddress, sizeof badAddr.localUdpAddress, "not-an-address");
    EXPECT_EQ(RvSipStackConstruct(sizeof badAddr, &badAddr, &s), RV_ERROR_NETWORK_PROBLEM);
    EXPECT_EQ(s, 0u);
    cfg.localUdpPort = 0;
    snprintf(cfg.localUdpAddress, sizeof cfg.localUdpAddress, "127.0.0.1");
    ASSERT_EQ(RvSipStackConstruct(sizeof cfg, &cfg, &s), RV_OK);
    // Construction writes back the port actually bound and the number of pool pages it uses.
    EXPECT_GT(cfg.localUdpPort, 0);  // the port in use
    EXPECT_GE(cfg.generalPoolNumofPages, 50);
    // The nine manager handles are distinct and live.
    uint32_t h[9];
    ASSERT_EQ(RvSipStackGetRegClientMgrHandle(s, &h[0]), RV_OK);
    ASSERT_EQ(RvSipStackGetCallLegMgrHandle(s, &h[1]), RV_OK);
    ASSERT_EQ(RvSipStackGetTransactionMgrHandle(s, &h[2]), RV_OK);
    ASSERT_EQ(RvSipStackGetTransportMgrHandle(s, &h[3]), RV_OK);
    ASSERT_EQ(RvSipStackGetMsgMgrHandle(s, &h[4]), RV_OK);
    ASSERT_EQ(RvSipStackGetLogHandle(s, &h[5]), RV_OK);
    ASSERT_EQ(RvSipStackGetSelectEngineHandle(s, &h[6]), RV_OK);
    ASSERT_EQ(RvSipStackGetAuthenticatorHandle(s, &h[7]), RV_OK);
    ASSERT_EQ(RvSipStackGetSubsMgrHandle(s, &h[8]), RV_OK);
    // Every pair of manager handles is compared, so no two of the nine may coincide.
    for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j) EXPECT_NE(h[i], h[j]);
    // Handler records of each manager go to that manager only; a short record leaves slots empty.
    RvSipCallLegEvHandlers call{};
    RvSipTransactionEvHandlers tr{};
    EXPECT_EQ(RvSipCallLegMgrSetEvHandlers(h[1], &call, sizeof call), RV_OK);
    // The registration-client handle is refused by the call-leg setter: each setter accepts only
    // its own manager's handle.
    EXPECT_EQ(RvSipCallLegMgrSetEvHandlers(h[0], &call, sizeof call), RV_ERROR_INVALID_HANDLE);
    // A record of 4 bytes is accepted, but a size of 0 is refused.
    EXPECT_EQ(RvSipTransactionMgrSetEvHandlers(h[2], nullptr, &tr, 4), RV_OK);
    EXPECT_EQ(RvSipTransactionMgrSetEvHandlers(h[2], nullptr, &tr, 0), RV_ERROR_BADPARAM);
    EXPECT_EQ(RvSipStackDestruct(s), RV_OK);
    // Destructing the stack ends its manager handles.
    EXPECT_EQ(RvSipCallLegMgrSetEvHandlers(h[1], &call, sizeof call), RV_ERROR_INVALID_HANDLE);
}

}  // namespace
