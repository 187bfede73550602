// A scripted SIP kit and VoIP core for the adapter's unit tests.
#include "fake_kit.h"

#include <atomic>
#include <cstring>
#include <map>

#include "Qel_trace.h"
#include "porting.h"
#include "sip2main.h"
#include "sipmain.h"

namespace fake {

// kit and core are the state the functions below read and write; tests script them through their
// fields and inspect them afterwards, and reset() restores both between tests.
Kit kit;
Core core;

namespace {

// Handle layout: kind in the top byte, message index, item index.
enum Kind : uint32_t { K_MSG = 1, K_TO, K_FROM, K_TOADDR, K_FROMADDR, K_CONTACT, K_CONTACTADDR, K_EXPIRES, K_DATE,
                       K_AUTH, K_URI, K_NEWADDR, K_NEWEXP, K_MINEXP };
// H packs a handle as kind in bits 24 to 31, message index in bits 8 to 23 and item index in bits
// 0 to 7. For example, H(K_CONTACT, 2, 1) is (6 << 24) | (2 << 8) | 1 = 0x06000201, and msgIdx and
// itemIdx read back 2 and 1.
uint32_t H(Kind k, uint32_t msg, uint32_t item = 0) { return (k << 24) | (msg << 8) | item; }
Kind kindOf(uint32_t h) { return static_cast<Kind>(h >> 24); }
// Only 16 bits of the message index and 8 of the item index survive the round trip through H.
uint32_t msgIdx(uint32_t h) { return (h >> 8) & 0xffff; }
uint32_t itemIdx(uint32_t h) { return h & 0xff; }

// Maps a page number to the bytes stored on it. RvSipMsgEncode fills a page whole,
// RPOOL_AppendFromExternalToPage extends one, RPOOL_CopyToExternal reads from one and
// RPOOL_FreePage drops one.
std::map<uint32_t, std::string> pages; // pool pages
// Starts at 1, so no encoded page is ever 0, the one page number RPOOL_AppendFromExternalToPage
// refuses. reset() does not rewind it, so page numbers keep rising across tests.
uint32_t nextPage = 1;

void copyOut(const std::string &s, char *buf, RvUint32 size, RvUint32 *len)
{
    // snprintf truncates to size - 1 characters and terminates the buffer, but *len reports the
    // full length. For example, "registrar" copied into a size-4 buffer gives "reg" with *len = 9,
    // which lets a caller spot truncation.
    snprintf(buf, size, "%s", s.c_str());
    if (len)
        *len = static_cast<RvUint32>(s.size());
}

} // namespace

void reset()
{
    // Assigning fresh objects also drops the recorded handlers, gate, messages and call log, so
    // each test must let the adapter register its handlers again before events can be delivered.
    kit = Kit{};
    core = Core{};
    pages.clear();
}

RvSipMsgHandle addMsg(const Msg &m)
{
    // A message's handle encodes its position in kit.msgs, so the first added message is H(K_MSG,
    // 0) = 0x01000000. Messages are never removed, so earlier handles stay valid until reset().
    kit.msgs.push_back(m);
    return H(K_MSG, static_cast<uint32_t>(kit.msgs.size() - 1));
}

// at() makes a handle whose index lies past kit.msgs throw std::out_of_range instead of reading
// garbage.
Msg &msgOf(RvSipMsgHandle h) { return kit.msgs.at(msgIdx(h)); }

int count(const std::string &call)
{
    // Counts whole-string matches only, so count("Expires 150") does not match "Expires 1500" and
    // count("Sent ") matches only a REGISTER sent without an Expires value.
    int n = 0;
    for (const auto &c : kit.calls)
        n += c == call;
    return n;
}

void respond(const Msg &m)
{
    // The client and its app pointer are captured before the handler runs, because the handler may
    // terminate or replace the client and change kit.live.
    const RvSipRegClientHandle h = kit.live;
    void *app = kit.liveApp;
    kit.reg.pfnMsgReceivedEvHandler(h, app, addMsg(m));
    // The state change is skipped when the received-message handler ended or replaced the client,
    // or when the response is provisional (below 200).
    if (kit.live != h || m.code < 200)
        return;
    RvSipRegClientState s = RVSIP_REG_CLIENT_STATE_FAILED;
    // The tests run in order: 2xx gives REGISTERED, then 401/407 gives UNAUTHENTICATED, then the
    // other 3xx give REDIRECTED. Anything else, for example 404 or 503, stays FAILED.
    if (m.code < 300)
        s = RVSIP_REG_CLIENT_STATE_REGISTERED;
    else if (m.code == 401 || m.code == 407)
        s = RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED;
    else if (m.code < 400)
        s = RVSIP_REG_CLIENT_STATE_REDIRECTED;
    kit.state = s;
    kit.reg.pfnStateChangedEvHandler(h, app, s, RVSIP_REG_CLIENT_REASON_UNDEFINED);
}

// A REGISTER of the live client goes out: recorded with its Expires, reported REGISTERING.
RvStatus sent(RvSipRegClientHandle h)
{
    // The entry uses the client's current Expires, so after RvSipExpiresHeaderSetDeltaSeconds(150)
    // and RvSipRegClientSetExpiresHeader the log reads "Sent 150". A fresh client has an empty
    // value and logs "Sent ".
    kit.calls.push_back("Sent " + kit.expires);
    kit.state = RVSIP_REG_CLIENT_STATE_REGISTERING;
    kit.reg.pfnStateChangedEvHandler(h, kit.liveApp, RVSIP_REG_CLIENT_STATE_REGISTERING,
                                     RVSIP_REG_CLIENT_REASON_USER_REQUEST);
    return RV_OK;
}

Msg sendRegister(const std::string &user, bool kitAuth)
{
    Msg m;
    m.type = RVSIP_MSG_REQUEST;
    m.toUser = m.fromUser = user;
    m.requestUri = "sip:registrar";
    // The kit's own Authorization is added only when asked for and when no gate is set or the gate
    // returns true.
    if (kitAuth && (!kit.gate || kit.gate()))
        m.auths.push_back({"kituser", "realm", "kitnonce", "kitresponse", kit.kitAuthQop});
    const RvSipMsgHandle h = addMsg(m);
    // The message goes to the adapter's message-to-send handler before it is read back. The return
    // is built from kit.msgs after the handler, so the caller sees any users or Authorization
    // headers the adapter changed or added.
    kit.reg.pfnMsgToSendEvHandler(kit.live, kit.liveApp, h);
    return msgOf(h);
}

} // namespace fake

using namespace fake;

// ---------------- the VoIP core ----------------
std::atomic<uint8_t> regFlag{0};
std::atomic<uint8_t> gSystemModel{0};
uint8_t s_registrationMode = 1;
TraceSwitch g_sipTraceOn, g_callTraceLevel, g_regTraceLevel, g_transcTraceLevel;

int SIP2CALL_REGISTER_OK_IND(int, const char *tel, const char *, const char *, const char *, const char *,
                             uint32_t expires)
{
    // Keeps a count of the OK indications and the telephone number and expiry of the last one; the
    // remaining arguments are ignored.
    ++core.okCount;
    core.okTel = tel;
    core.okExpires = expires;
    return 0;
}
int SIP2CALL_REGISTER_ERR_IND(int)
{
    ++core.errCount;
    return 0;
}
// Tests set core.callState to choose what the adapter sees as the current call state.
int CallState(void) { return core.callState; }
const char *sipcfg_placeholderNumber(void) { return "0000"; }
int SIP_GET_LOCALTIME(struct tm *tm)
{
    // The settable core.now is converted with localtime_r, so the broken-down fields depend on the
    // process time zone.
    localtime_r(&core.now, tm);
    return 0;
}

// ---------------- stack ----------------
RvStatus RvSipStackInitCfg(RvInt32, RvSipStackCfg *cfg)
{
    *cfg = RvSipStackCfg{};
    // The configuration is zeroed before the two pool sizes are set, so every other field starts
    // at its zero value.
    cfg->generalPoolNumofPages = 10;
    cfg->generalPoolPageSize = 1024;
    return RV_OK;
}
RvStatus RvSipStackConstruct(RvInt32, RvSipStackCfg *cfg, RvSipStackHandle *h)
{
    // A copy is kept so tests can check what configuration the adapter built; the stack handle
    // returned is fixed.
    kit.cfg = *cfg;
    *h = 0x51;
    return RV_OK;
}
RvStatus RvSipStackDestruct(RvSipStackHandle)
{
    kit.stackDestructed = true;
    return RV_OK;
}
// Each getter writes its fixed value and succeeds; the values differ per manager, and the
// functions below ignore the manager handles they receive.
#define GETTER(name, value)                                                                                  \
    RvStatus name(RvSipStackHandle, uint32_t *h)                                                             \
    {                                                                                                        \
        *h = value;                                                                                          \
        return RV_OK;                                                                                        \
    }
GETTER(RvSipStackGetRegClientMgrHandle, 0x61)
GETTER(RvSipStackGetCallLegMgrHandle, 0x62)
GETTER(RvSipStackGetTransactionMgrHandle, 0x63)
GETTER(RvSipStackGetTransportMgrHandle, 0x64)
GETTER(RvSipStackGetMsgMgrHandle, 0x65)
GETTER(RvSipStackGetLogHandle, 0x66)
GETTER(RvSipStackGetSelectEngineHandle, 0x67)
GETTER(RvSipStackGetAuthenticatorHandle, 0x68)
GETTER(RvSipStackGetSubsMgrHandle, 0x69)

// ---------------- pools ----------------
HRPOOL RPOOL_Construct(RvInt32, RvInt32, RV_LOG_Handle, RvBool, const char *) { return 0x71; }
void RPOOL_Destruct(HRPOOL) {}
// Erasing by key does nothing when the page is absent, so freeing a page twice is harmless here.
void RPOOL_FreePage(HRPOOL, HPAGE page) { pages.erase(page); }
RvStatus RPOOL_AppendFromExternalToPage(HRPOOL, HPAGE page, const void *data, RvInt32 size, RvInt32 *offset)
{
    // Page 0 is refused. Any other page number that is not present yet is created empty by
    // operator[].
    if (page == 0)
        return RV_ERROR_INVALID_HANDLE;
    std::string &p = pages[page];
    *offset = static_cast<RvInt32>(p.size());
    // *offset is the page size before the append, so two appends of 5 bytes to a new page report
    // offsets 0 and 5.
    p.append(static_cast<const char *>(data), static_cast<size_t>(size));
    return RV_OK;
}
RvStatus RPOOL_CopyToExternal(HRPOOL, HPAGE page, RvInt32 offset, void *dest, RvInt32 size)
{
    auto it = pages.find(page);
    // Fails on an unknown page or a range past the end. For example, on a 10-byte page, offset 4
    // with size 6 succeeds and size 7 returns RV_ERROR_BADPARAM.
    if (it == pages.end() || static_cast<size_t>(offset + size) > it->second.size())
        return RV_ERROR_BADPARAM;
    memcpy(dest, it->second.data() + offset, static_cast<size_t>(size));
    return RV_OK;
}
RvStatus RvSipMsgEncode(RvSipMsgHandle h, HRPOOL, HPAGE *page, RvUint32 *length)
{
    const Msg &m = msgOf(h);
    // Only the request line and one Authorization line per auth entry are rendered, with username,
    // nonce and response. Realm and qop are left out, as are the To and From users and the
    // contacts.
    std::string text = "REGISTER " + m.requestUri + " SIP/2.0\r\n";
    for (const auto &a : m.auths)
        text += "Authorization: Digest username=\"" + a.user + "\", nonce=\"" + a.nonce + "\", response=\"" +
                a.response + "\"\r\n";
    *page = nextPage++;
    // Each encode takes a new page from nextPage, so two encodes of the same message land on
    // different pages.
    pages[*page] = text;
    *length = static_cast<RvUint32>(text.size());
    return RV_OK;
}

// ---------------- select engine: none in these tests ----------------
RvStatus RvSelectGetThreadEngine(RvSelectEngine **) { return RV_ERROR_UNKNOWN; }
void RvSelectLock(RvSelectEngine *) {}
void RvSelectUnlock(RvSelectEngine *) {}
RvStatus RvSelectCopyFdSets(RvSelectEngine *, fd_set *, fd_set *, fd_set *, int *) { return RV_ERROR_UNKNOWN; }
int RvSelectGetNotifyWriteFd(RvSelectEngine *) { return -1; }
RvStatus SELI_DispatchEvents(RvSelectEngine *, fd_set *, fd_set *, fd_set *, int) { return RV_OK; }

// ---------------- handler records ----------------
RvStatus RvSipCallLegMgrSetEvHandlers(RvSipCallLegMgrHandle, const RvSipCallLegEvHandlers *, RvInt32) { return RV_OK; }
RvStatus RvSipTransactionMgrSetEvHandlers(RvSipTranscMgrHandle, void *, const RvSipTransactionEvHandlers *, RvInt32)
{
    return RV_OK;
}
RvStatus RvSipRegClientMgrSetEvHandlers(RvSipRegClientMgrHandle, const RvSipRegClientEvHandlers *h, RvInt32)
{
    // The kept copy is what respond(), sent(), sendRegister() and RvSipRegClientTerminate call
    // into, so the adapter must install it before any of them run.
    kit.reg = *h;
    return RV_OK;
}
RvStatus RvSipRegClientMgrSetAuthGate(RvSipRegClientMgrHandle, RvSipRegClientAuthGate gate)
{
    // Stored for sendRegister, which adds the kit's Authorization only when no gate is set or the
    // gate returns true.
    kit.gate = gate;
    return RV_OK;
}
RvStatus RvSipAuthenticationSetEventHandlers(RvSipAuthenticatorHandle, const RvSipAuthenticatorEvHandlers *h, RvInt32)
{
    kit.auth = *h;
    return RV_OK;
}
RvStatus rvSdpMgrConstruct(void) { return RV_OK; }
void rvSdpMgrDestruct(void) {}

// ---------------- register client ----------------
static RvStatus live(RvSipRegClientHandle h) { return h != 0 && h == kit.live ? RV_OK : RV_ERROR_INVALID_HANDLE; }

// Handles count up from 0x101 because of the pre-increment. Creating a client replaces the live
// one, so the earlier handle then fails live() everywhere.
RvStatus RvSipRegClientMgrCreateRegClient(RvSipRegClientMgrHandle, RvSipAppRegClientHandle app, RvSipRegClientHandle *h)
{
    // live() accepts only a nonzero handle equal to kit.live, so the handle of a terminated or
    // replaced client is refused.
    kit.live = *h = ++kit.nextHandle;
    kit.liveApp = app;
    kit.state = RVSIP_REG_CLIENT_STATE_IDLE;
    // Clearing the Expires value means the first send of a new client logs "Sent " until
    // RvSipRegClientSetExpiresHeader runs.
    kit.expires.clear();
    kit.calls.push_back("Create");
    return RV_OK;
}
RvStatus RvSipRegClientMake(RvSipRegClientHandle h, const char *from, const char *to, const char *registrar,
                            const char *contact)
{
    // The call and its arguments are recorded before the handle check, so a Make on a dead client
    // still appears in kit.calls and kit.makeArgs.
    kit.calls.push_back("Make");
    kit.makeArgs = std::string(from) + "|" + to + "|" + registrar + "|" + contact;
    if (live(h) != RV_OK)
        return RV_ERROR_INVALID_HANDLE;
    return sent(h);
}
RvStatus RvSipRegClientRegister(RvSipRegClientHandle h)
{
    kit.calls.push_back("Register");
    // Scripted failures are used up before the handle check. With registerFailures = 2, the first
    // two calls fail whatever the handle, and the third proceeds normally.
    if (kit.registerFailures > 0) {
        --kit.registerFailures;
        return RV_ERROR_ILLEGAL_ACTION;
    }
    if (live(h) != RV_OK)
        return RV_ERROR_INVALID_HANDLE;
    // While a REGISTER is outstanding a second one is refused; the state leaves REGISTERING only
    // through respond() with a final code or through RvSipRegClientTerminate.
    if (kit.state == RVSIP_REG_CLIENT_STATE_REGISTERING)
        return RV_ERROR_ILLEGAL_ACTION; // one REGISTER at a time
    return sent(h);
}
RvStatus RvSipRegClientAuthenticate(RvSipRegClientHandle h)
{
    kit.calls.push_back("Authenticate");
    if (live(h) != RV_OK)
        return RV_ERROR_INVALID_HANDLE;
    // Authenticate is accepted only after respond() delivered a 401 or 407.
    if (kit.state != RVSIP_REG_CLIENT_STATE_UNAUTHENTICATED)
        return RV_ERROR_ILLEGAL_ACTION;
    return sent(h);
}
RvStatus RvSipRegClientGetCurrentState(RvSipRegClientHandle h, RvSipRegClientState *state)
{
    if (live(h) != RV_OK)
        return RV_ERROR_INVALID_HANDLE;
    *state = kit.state;
    return RV_OK;
}
RvStatus RvSipRegClientTerminate(RvSipRegClientHandle h)
{
    if (live(h) != RV_OK)
        return RV_ERROR_INVALID_HANDLE;
    // Unlike Make and Register, Terminate is logged only when the handle is live.
    kit.calls.push_back("Terminate");
    void *app = kit.liveApp;
    // The kit forgets the client before the TERMINATED event fires, so a handler that queries the
    // old handle gets RV_ERROR_INVALID_HANDLE. The app pointer was saved beforehand for the event.
    kit.live = 0;
    kit.liveApp = nullptr;
    kit.state = RVSIP_REG_CLIENT_STATE_TERMINATED;
    kit.reg.pfnStateChangedEvHandler(h, app, RVSIP_REG_CLIENT_STATE_TERMINATED, RVSIP_REG_CLIENT_REASON_USER_REQUEST);
    return RV_OK;
}
// Detach does nothing beyond the liveness check.
RvStatus RvSipRegClientDetachFromMgr(RvSipRegClientHandle h) { return live(h); }
RvStatus RvSipRegClientGetCSeqStep(RvSipRegClientHandle, RvInt32 *step)
{
    *step = 1;
    return RV_OK;
}
RvStatus RvSipRegClientSetCallId(RvSipRegClientHandle h, const char *) { return live(h); }
RvStatus RvSipRegClientGetNewAddressHandle(RvSipRegClientHandle h, RvSipAddressType, RvSipAddressHandle *a)
{
    *a = H(K_NEWADDR, 0);
    // The new-header getters write a handle into message 0's slots before checking liveness, so
    // the out value is set even when the call fails.
    return live(h);
}
RvStatus RvSipRegClientGetNewExpiresHeaderHandle(RvSipRegClientHandle h, RvSipExpiresHeaderHandle *e)
{
    *e = H(K_NEWEXP, 0);
    return live(h);
}
RvStatus RvSipRegClientGetNewPartyHeaderHandle(RvSipRegClientHandle h, RvSipPartyHeaderHandle *p)
{
    *p = H(K_TO, 0);
    return live(h);
}
RvStatus RvSipRegClientGetNewContactHeaderHandle(RvSipRegClientHandle h, RvSipContactHeaderHandle *c)
{
    *c = H(K_CONTACT, 0);
    return live(h);
}
RvStatus RvSipRegClientSetRegistrar(RvSipRegClientHandle h, RvSipAddressHandle) { return live(h); }
RvStatus RvSipRegClientSetExpiresHeader(RvSipRegClientHandle h, RvSipExpiresHeaderHandle)
{
    if (live(h) != RV_OK)
        return RV_ERROR_INVALID_HANDLE;
    // The value is copied from the last RvSipExpiresHeaderSetDeltaSeconds, whichever header handle
    // is passed, and appears in the next "Sent" entry.
    kit.expires = kit.nextExpires;
    return RV_OK;
}
RvStatus RvSipRegClientSetToHeader(RvSipRegClientHandle h, RvSipPartyHeaderHandle) { return live(h); }
RvStatus RvSipRegClientSetFromHeader(RvSipRegClientHandle h, RvSipPartyHeaderHandle) { return live(h); }
RvStatus RvSipRegClientSetContactHeader(RvSipRegClientHandle h, RvSipContactHeaderHandle) { return live(h); }
RvStatus RvSipRegClientRemoveContactHeader(RvSipRegClientHandle h, RvSipContactHeaderHandle) { return live(h); }
RvStatus RvSipRegClientSetOutboundAddress(RvSipRegClientHandle h, const char *ip, RvUint16 port)
{
    // The call is logged before the liveness check, so a dead handle still leaves an
    // "OutboundAddress ip:port" entry.
    kit.calls.push_back("OutboundAddress " + std::string(ip) + ":" + std::to_string(port));
    return live(h);
}
RvStatus RvSipRegClientSetOutboundHostName(RvSipRegClientHandle h, const char *name, RvUint16 port)
{
    kit.calls.push_back("OutboundHost " + std::string(name) + ":" + std::to_string(port));
    return live(h);
}
RvStatus RvSipRegClientSetOutboundTransport(RvSipRegClientHandle h, RvSipTransport) { return live(h); }
RvStatus RvSipAddrParse(RvSipAddressHandle, const char *) { return RV_OK; }
RvStatus RvSipExpiresHeaderSetDeltaSeconds(RvSipExpiresHeaderHandle, RvUint32 seconds)
{
    kit.calls.push_back("Expires " + std::to_string(seconds));
    // Only staged here; it reaches the client's Expires when RvSipRegClientSetExpiresHeader is
    // called.
    kit.nextExpires = std::to_string(seconds);
    return RV_OK;
}
RvStatus RvSipPartyHeaderParse(RvSipPartyHeaderHandle, RvBool, const char *) { return RV_OK; }
RvStatus RvSipContactHeaderParse(RvSipContactHeaderHandle, const char *) { return RV_OK; }

// ---------------- messages ----------------
RvSipMsgType RvSipMsgGetMsgType(RvSipMsgHandle h) { return msgOf(h).type; }
RvInt16 RvSipMsgGetStatusCode(RvSipMsgHandle h) { return msgOf(h).code; }
RvSipAddressHandle RvSipMsgGetRequestUri(RvSipMsgHandle h) { return H(K_URI, msgIdx(h)); }
RvSipPartyHeaderHandle RvSipMsgGetToHeader(RvSipMsgHandle h) { return H(K_TO, msgIdx(h)); }
RvSipPartyHeaderHandle RvSipMsgGetFromHeader(RvSipMsgHandle h) { return H(K_FROM, msgIdx(h)); }
RvSipAddressHandle RvSipPartyHeaderGetAddrSpec(RvSipPartyHeaderHandle h)
{
    // A To header gives a To address. Every other kind, including a From header, maps to a From
    // address, and both keep the message index.
    return H(kindOf(h) == K_TO ? K_TOADDR : K_FROMADDR, msgIdx(h));
}
RvStatus RvSipAddrUrlSetUser(RvSipAddressHandle a, const char *user)
{
    // Writes toUser for a To address and fromUser for any other address kind; this is how the
    // adapter's edits in the send handler reach sendRegister's return.
    Msg &m = kit.msgs.at(msgIdx(a));
    (kindOf(a) == K_TOADDR ? m.toUser : m.fromUser) = user;
    return RV_OK;
}
RvStatus RvSipAddrUrlGetUser(RvSipAddressHandle a, char *buf, RvUint32 size, RvUint32 *len)
{
    const Msg &m = kit.msgs.at(msgIdx(a));
    copyOut(kindOf(a) == K_TOADDR ? m.toUser : m.fromUser, buf, size, len);
    return RV_OK;
}
RvStatus RvSipAddrUrlGetHost(RvSipAddressHandle a, char *buf, RvUint32 size, RvUint32 *len)
{
    // Only contact address handles carry an item index, which selects the contact whose host is
    // returned.
    copyOut(kit.msgs.at(msgIdx(a)).contacts.at(itemIdx(a)).host, buf, size, len);
    return RV_OK;
}
RvSipHeaderHandle RvSipMsgGetHeaderByType(RvSipMsgHandle h, RvSipHeaderType type, RvSipHeadersLocation loc,
                                          RvSipHeaderListElemHandle *elem)
{
    const Msg &m = msgOf(h);
    // *elem works as a cursor. FIRST starts at 0, and any other location continues one past the
    // previous position. With two contacts, the calls return items 0 and 1 and then 0, which ends
    // the walk.
    const uint32_t i = loc == RVSIP_FIRST_HEADER ? 0 : *elem + 1;
    *elem = i;
    if (type == RVSIP_HEADERTYPE_CONTACT && i < m.contacts.size())
        return H(K_CONTACT, msgIdx(h), i);
    if (type == RVSIP_HEADERTYPE_AUTHORIZATION && i < m.auths.size())
        return H(K_AUTH, msgIdx(h), i);
    return 0;
}
RvSipAddressHandle RvSipContactHeaderGetAddrSpec(RvSipContactHeaderHandle h)
{
    return H(K_CONTACTADDR, msgIdx(h), itemIdx(h));
}
RvStatus RvSipContactHeaderGetExpires(RvSipContactHeaderHandle h, RvSipExpiresHeaderHandle *e)
{
    const Contact &c = kit.msgs.at(msgIdx(h)).contacts.at(itemIdx(h));
    // A contact with neither a delta nor a date has no Expires. A delta of 0 still counts as
    // present.
    if (c.delta < 0 && c.dateGmt == 0)
        return RV_ERROR_NOT_FOUND;
    *e = H(K_EXPIRES, msgIdx(h), itemIdx(h));
    return RV_OK;
}
static const Contact &contactOf(uint32_t h) { return kit.msgs.at(msgIdx(h)).contacts.at(itemIdx(h)); }
RvSipExpiresFormat RvSipExpiresHeaderGetFormat(RvSipExpiresHeaderHandle h)
{
    // A non-negative delta takes priority, so the date form is reported only when delta is -1 and
    // dateGmt is set.
    return contactOf(h).delta >= 0 ? RVSIP_EXPIRES_FORMAT_DELTA_SECONDS : RVSIP_EXPIRES_FORMAT_DATE;
}
RvStatus RvSipExpiresHeaderGetDeltaSeconds(RvSipExpiresHeaderHandle h, RvUint32 *s)
{
    *s = static_cast<RvUint32>(contactOf(h).delta);
    return RV_OK;
}
RvSipDateHeaderHandle RvSipExpiresHeaderGetDateHandle(RvSipExpiresHeaderHandle h)
{
    return H(K_DATE, msgIdx(h), itemIdx(h));
}
static struct tm gmtOf(uint32_t h)
{
    struct tm tm {};
    // dateGmt is broken down with gmtime_r, so the date fields below are UTC regardless of the
    // process time zone.
    const time_t t = contactOf(h).dateGmt;
    gmtime_r(&t, &tm);
    return tm;
}
// tm_year counts from 1900, so adding 1900 gives the calendar year; month and weekday are the
// 0-based tm values cast to the kit's enums.
RvInt32 RvSipDateHeaderGetYear(RvSipDateHeaderHandle h) { return gmtOf(h).tm_year + 1900; }
RvSipDateMonth RvSipDateHeaderGetMonth(RvSipDateHeaderHandle h) { return static_cast<RvSipDateMonth>(gmtOf(h).tm_mon); }
RvInt32 RvSipDateHeaderGetDay(RvSipDateHeaderHandle h) { return gmtOf(h).tm_mday; }
RvSipDateWeekDay RvSipDateHeaderGetWeekDay(RvSipDateHeaderHandle h) { return static_cast<RvSipDateWeekDay>(gmtOf(h).tm_wday); }
RvInt32 RvSipDateHeaderGetHour(RvSipDateHeaderHandle h) { return gmtOf(h).tm_hour; }
RvInt32 RvSipDateHeaderGetMinute(RvSipDateHeaderHandle h) { return gmtOf(h).tm_min; }
RvInt32 RvSipDateHeaderGetSecond(RvSipDateHeaderHandle h) { return gmtOf(h).tm_sec; }

static Auth &authOf(uint32_t h) { return kit.msgs.at(msgIdx(h)).auths.at(itemIdx(h)); }
RvStatus RvSipAuthorizationHeaderConstructInMsg(RvSipMsgHandle h, RvBool, RvSipAuthorizationHeaderHandle *a)
{
    Msg &m = msgOf(h);
    // Appends an empty entry and returns a handle to its index; the setters below then fill that
    // entry through authOf.
    m.auths.push_back({});
    *a = H(K_AUTH, msgIdx(h), static_cast<uint32_t>(m.auths.size() - 1));
    return RV_OK;
}
RvStatus RvSipAuthorizationHeaderSetAuthScheme(RvSipAuthorizationHeaderHandle, RvSipAuthScheme, const char *) { return RV_OK; }
RvStatus RvSipAuthorizationHeaderSetUserName(RvSipAuthorizationHeaderHandle h, const char *t) { authOf(h).user = t; return RV_OK; }
RvStatus RvSipAuthorizationHeaderSetRealm(RvSipAuthorizationHeaderHandle h, const char *t) { authOf(h).realm = t; return RV_OK; }
RvStatus RvSipAuthorizationHeaderSetNonce(RvSipAuthorizationHeaderHandle h, const char *t) { authOf(h).nonce = t; return RV_OK; }
RvStatus RvSipAuthorizationHeaderSetResponse(RvSipAuthorizationHeaderHandle h, const char *t) { authOf(h).response = t; return RV_OK; }
RvStatus RvSipAuthorizationHeaderSetDigestUri(RvSipAuthorizationHeaderHandle, RvSipAddressHandle) { return RV_OK; }
RvStatus RvSipAuthorizationHeaderGetUserName(RvSipAuthorizationHeaderHandle h, char *b, RvUint32 s, RvUint32 *l) { copyOut(authOf(h).user, b, s, l); return RV_OK; }
RvStatus RvSipAuthorizationHeaderGetRealm(RvSipAuthorizationHeaderHandle h, char *b, RvUint32 s, RvUint32 *l) { copyOut(authOf(h).realm, b, s, l); return RV_OK; }
RvStatus RvSipAuthorizationHeaderGetNonce(RvSipAuthorizationHeaderHandle h, char *b, RvUint32 s, RvUint32 *l) { copyOut(authOf(h).nonce, b, s, l); return RV_OK; }
RvStatus RvSipAuthorizationHeaderGetResponse(RvSipAuthorizationHeaderHandle h, char *b, RvUint32 s, RvUint32 *l) { copyOut(authOf(h).response, b, s, l); return RV_OK; }
RvStatus RvSipAuthorizationHeaderGetStrQop(RvSipAuthorizationHeaderHandle h, char *b, RvUint32 s, RvUint32 *l)
{
    // An empty qop is reported as RV_ERROR_NOT_FOUND instead of an empty string.
    if (authOf(h).qop.empty())
        return RV_ERROR_NOT_FOUND;
    copyOut(authOf(h).qop, b, s, l);
    return RV_OK;
}
RvSipHeaderHandle RvSipMsgGetHeaderByName(RvSipMsgHandle h, const char *name, RvSipHeadersLocation loc,
                                          RvSipHeaderListElemHandle *)
{
    // Only a first-location, case-sensitive lookup of "Min-Expires" on a message with minExpires
    // of 0 or more yields a handle; every other name or location gives 0.
    return loc == RVSIP_FIRST_HEADER && strcmp(name, "Min-Expires") == 0 && msgOf(h).minExpires >= 0
               ? H(K_MINEXP, msgIdx(h))
               : 0;
}
RvStatus RvSipOtherHeaderGetValue(RvSipOtherHeaderHandle h, char *b, RvUint32 s, RvUint32 *l)
{
    // Only Min-Expires handles have a value; it is rendered in decimal, for example 3600 becomes
    // "3600".
    if (kindOf(h) != K_MINEXP)
        return RV_ERROR_BADPARAM;
    copyOut(std::to_string(kit.msgs.at(msgIdx(h)).minExpires), b, s, l);
    return RV_OK;
}
void RvSipStackSetLogSink(RvSipKitLogSink) {}
void RvSipKitLock(void) {}
void RvSipKitUnlock(void) {}
void RvSipStackResolveHost(const char *) {}
RvStatus RvSipRegClientGetLocalAddress(RvSipRegClientHandle h, RvSipTransportAddressType, RvSipTransport, char *,
                                       RvUint16 *)
{
    // A live client reports no local address, while a dead one reports an invalid handle.
    return live(h) == RV_OK ? RV_ERROR_NOT_FOUND : RV_ERROR_INVALID_HANDLE;
}
RvStatus RvSipRegClientSetLocalAddress(RvSipRegClientHandle h, RvSipTransportAddressType, RvSipTransport,
                                       const char *, RvUint16)
{
    return live(h);
}

// The call-leg and transaction handlers that the bring-up registers: the registration road does not
// reach them.
void AppCallLegCreatedEv(RvSipCallLegHandle, RvSipAppCallLegHandle *) {}
void AppCallLegStateChangedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipCallLegState,
                              RvSipCallLegStateChangeReason) {}
RvStatus AppCallLegMsgToSendEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipMsgHandle) { return RV_OK; }
RvStatus AppCallLegMsgReceivedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipMsgHandle) { return RV_OK; }
void AppCallLegModifyStateChangedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipCallLegModifyState,
                                    RvSipCallLegStateChangeReason) {}
void AppCallLegReferStateChangedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipCallLegReferState,
                                   RvSipCallLegStateChangeReason) {}
void AppCallLegReferNotifyEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipCallLegReferNotifyEvents,
                             RvSipCallLegStateChangeReason, RvInt16, RvInt32) {}
void AppCallLegTranscCreatedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipTranscHandle, RvSipAppTranscHandle *,
                               RvBool *) {}
void AppCallLegTranscStateChangedEv(RvSipCallLegHandle, RvSipAppCallLegHandle, RvSipTranscHandle,
                                    RvSipAppTranscHandle, RvSipCallLegTranscState,
                                    RvSipTransactionStateChangeReason) {}
void AppTransactionCreatedEv(RvSipTranscHandle, void *, RvSipAppTranscHandle *, RvBool *) {}
void AppTransactionStateChangedEv(RvSipTranscHandle, RvSipAppTranscHandle, RvInt32, RvInt32) {}
RvStatus AppTransactionMsgToSendEv(RvSipTranscHandle, RvSipAppTranscHandle, RvSipMsgHandle) { return RV_OK; }
RvStatus AppTransactionMsgReceivedEv(RvSipTranscHandle, RvSipAppTranscHandle, RvSipMsgHandle) { return RV_OK; }
