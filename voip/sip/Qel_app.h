// The SIP adapter's records over the SIP kit: configuration, manager handles, the five fixed object
// slots, the register client, the stored Authorization, and the adapter's operations that other parts
// of the VoIP task and the adapter's own files call.
#pragma once
#include <atomic>
#include <cstdint>

#include "Qel_callLeg.h"
#include "sipkit.h"
#include "sipkit_sdp.h"

enum {
    APP_TEXT_LEN = 128,
    APP_HDR_LEN = 1024,
    APP_AUTH_LEN = 100,
    APP_CODEC_MAX = 4,
    APP_FAILURE = -10,      // the adapter's own failures
    APP_OUT_OF_RES = -14,   // no free object slot
};

// The adapter's configuration, filled once by SIP_Init.
struct AppCfg {
    int32_t proxy_use;
    int32_t proxy_port;
    char proxy_addr[APP_TEXT_LEN];
    int32_t default_expire;
    int32_t reg_use;                      // 1 while registration is wanted
    int32_t registrar_port;
    char registrar_addr[APP_TEXT_LEN];
    int32_t sip_port;
    char my_ip_addr[APP_TEXT_LEN];
    int32_t rtp_port;
    char media_ip_addr[APP_TEXT_LEN];
    int32_t codec_pt[APP_CODEC_MAX];      // -1 ends the list
    char codec_name[APP_CODEC_MAX][16];
    char my_tel_number[APP_TEXT_LEN];
    char auth_name[APP_TEXT_LEN];
    char password[APP_TEXT_LEN];
    char hw_version[APP_TEXT_LEN];
    char fw_version[APP_TEXT_LEN];
    char sw_version[APP_TEXT_LEN];
};

// The kit's manager handles and the adapter's pool.
struct AppMgr {
    RvSipStackHandle hStack;
    RvSipRegClientMgrHandle hRegClientMgr;
    RvSipCallLegMgrHandle hCallLegMgr;
    RvSipTranscMgrHandle hTranscMgr;
    RvSipTransportMgrHandle hTransportMgr;
    RvSipMsgMgrHandle hMsgMgr;
    RvSipSubsMgrHandle hSubsMgr;
    RvSipAuthenticatorHandle hAuthenticator;
    RV_LOG_Handle hLog;
    RvSipSelectEngineHandle hSelect;      // the handle RvSipStackGetSelectEngineHandle gives
    HRPOOL hPool;                         // "APP_POOL"
    int32_t poolPageSize;
    int32_t poolNumOfPages;
    uint32_t nextId;                      // AppGetNextId
    void *hSdpAlloc;
    bool sdpBuilt;                        // the SDP library was constructed and not yet destroyed
};

// The one register client.
struct AppRegClient {
    RvSipRegClientHandle hRegClient;
    int32_t id;
    int32_t eState;
    char strTo[APP_HDR_LEN];
    char strFrom[APP_HDR_LEN];
    char strRegistrar[APP_HDR_LEN];
    char strCallId[APP_HDR_LEN];
    char strContact[APP_HDR_LEN];
    int32_t expires;
    int32_t retry_after;
    uint32_t registered;
    uint32_t cseqStep;
    int32_t lastCode;
};

// The texts of a received MESSAGE (or of the 200 to an own one) handed to the call thread.
struct AppMsgTexts {
    char kind[32];                        // always empty for received requests
    char fromUser[32];                    // user part of From, at most 29 characters
    char contentType[APP_HDR_LEN];
    char boundary[APP_HDR_LEN];           // empty when absent
    char subject[APP_HDR_LEN];            // "Not Found" when absent
    char transferEncoding[APP_HDR_LEN];   // "Not Found" when absent
    char textBody[1500];
};

// The one in-dialog transaction.
struct AppCallTransc {
    uint32_t direction;
    RvSipTranscHandle hTransc;
    uint32_t id;
    int32_t eState;
    AppCallLeg *pCall;
    uint32_t hBody;                       // the body copy (Qel_body)
    HPAGE hBodyPage;
    char method[APP_HDR_LEN];
    uint32_t inUse;
    AppMsgTexts texts;
};

// The two stand-alone transactions: slot 0 outgoing, slot 1 incoming.
struct AppTransc {
    uint32_t direction;
    RvSipTranscHandle hTransc;
    int32_t id;
    uint32_t eState;
    uint32_t hBody;                       // the body copy (Qel_body)
    HPAGE hBodyPage;
    char strTo[APP_HDR_LEN];
    char strFrom[APP_HDR_LEN];
    char strRequestUri[APP_HDR_LEN];
    char method[APP_HDR_LEN];
    char strCallId[APP_HDR_LEN];
    uint16_t responseCode;
    int32_t cseqStep;
    int32_t slotIndex;
    uint32_t inUse;
    AppMsgTexts texts;
};

enum { APP_TRANSC_SLOTS = 2 };

extern AppCfg *g_pCfg;
extern AppMgr *g_pAppMgr;
extern AppRegClient *g_pAppReg;
extern AppCallLeg *g_pAppCall;
extern AppTransc *g_pAppTransc;
extern AppCallTransc *g_pAppCallTransc;

// Stored Authorization of REGISTER, INVITE and ACK; valid (all four non-empty) while auth_flag is 1.
extern std::atomic<uint8_t> auth_flag;
extern char g_authUserName[APP_AUTH_LEN];
extern char g_authRealm[APP_AUTH_LEN];
extern char g_authNonce[APP_AUTH_LEN];
extern char g_authResponse[APP_AUTH_LEN];
extern std::atomic<uint8_t> g_regFailRespCount;
extern std::atomic<uint8_t> g_regNeverRegistered;

// Registration supervisor state.
extern std::atomic<uint8_t> g_linkStatus;
extern std::atomic<int32_t> gRegAppErrCount;
extern std::atomic<int32_t> g_regManualFlag;

// The adapter's records (configuration, register-client record, object slots) are shared by the call,
// stack and debug threads: each reads or writes them holding the kit lock, which the kit's callbacks
// also run under (it is recursive, so kit calls and the events they set off run inside it).
struct AppKitLock {
    AppKitLock() { RvSipKitLock(); }
    ~AppKitLock() { RvSipKitUnlock(); }
    AppKitLock(const AppKitLock &) = delete;
    AppKitLock &operator=(const AppKitLock &) = delete;
};

// ---- bring-up (Qel_init) ----
// The whole bring-up: SIP_InitConfig, then SIP_InitStack.
int SIP_Init(const char *registrarAddr, uint32_t registrarPort, const char *proxyAddr, uint32_t proxyPort,
             const char *myIpAddr, uint32_t sipPort, const char *mediaIpAddr, uint32_t rtpPort,
             int32_t codec0, int32_t codec1, int32_t codec2, int32_t codec3,
             const char *codecName0, const char *codecName1, const char *codecName2, const char *codecName3,
             const char *myTelNumber, uint32_t defaultExpire, const char *authName, const char *password,
             const char *hwVersion, const char *fwVersion, const char *swVersion, uint8_t authFlag,
             const char *authUser, const char *authRealm, const char *authNonce, const char *authResponse);
// Clears the records and slots, points the adapter's pointers at them and fills the configuration and
// the stored Authorization. Runs at start-up before the call and stack threads exist, so that they find
// the records complete.
void SIP_InitConfig(const char *registrarAddr, uint32_t registrarPort, const char *proxyAddr, uint32_t proxyPort,
                    const char *myIpAddr, uint32_t sipPort, const char *mediaIpAddr, uint32_t rtpPort,
                    int32_t codec0, int32_t codec1, int32_t codec2, int32_t codec3,
                    const char *codecName0, const char *codecName1, const char *codecName2,
                    const char *codecName3, const char *myTelNumber, uint32_t defaultExpire,
                    const char *authName, const char *password, const char *hwVersion, const char *fwVersion,
                    const char *swVersion, uint8_t authFlag, const char *authUser, const char *authRealm,
                    const char *authNonce, const char *authResponse);
// In SIP mode builds the stack, the pool, the handlers, the first register client and the SDP library,
// under the kit lock: another thread's operation waits for the bring-up to end and then finds the stack
// up (or not). 0, or -1 when a step failed.
int SIP_InitStack(void);
int SIP_Init_MakeStack(void);
int SIP_Init_GetHandles(void);
int SIP_Init_MakePool(void);
int SIP_Init_MakeCallBack(void);
int SIP_Init_MakeRegClient(void);
int SDP_Init(void);
int SDP_Destruct(void);
int SIP_Destruct(void);
// 1 while a stack is built and usable by the adapter's operations.
bool AppStackUp(void);
int AppCfgSetCodecs(int32_t pt0, int32_t pt1, int32_t pt2, int32_t pt3);
uint32_t AppGetNextId(AppMgr *mgr);
// A 32-bit word for a record's address in trace lines.
inline uint32_t AppHandleWord(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint32_t AppHandleWord(uint32_t h) { return h; }

AppCallLeg *AppCallAlloc(void);
int AppCallFree(AppCallLeg *call);
// The registration's 200 puts the stack thread to sleep (regFlag 1): at once without a call, else
// when the call's slot is freed. Taking the call slot wakes it (regFlag 0).
void AppRegSleep(void);
AppCallLeg *AppCallGetByIndex(int index);
AppRegClient *AppRegClear(void);
int REG_Free(AppRegClient *reg);
AppTransc *AppTranscAlloc(int outgoing);
int AppTranscFree(AppTransc *t);
AppTransc *AppTranscGetByIndex(int index);
AppCallTransc *AppCallTransAlloc(void);
int AppCallTransFree(AppCallTransc *t);

// Sets the stored Authorization; auth_flag becomes 1 only when all four texts are non-empty.
void AppAuthStore(const char *user, const char *realm, const char *nonce, const char *response);
// Clears realm, nonce and response and auth_flag (the user name stays).
void AppAuthClear(void);

// ---- register client (Qel_regEvents) ----
AppRegClient *AppRegConstruct(RvSipRegClientHandle hRegClient);
int AppRegDestruct(AppRegClient *reg);
// Gives the client up: the record is marked TERMINATED and the kit object is ended too.
void AppRegGiveUp(AppRegClient *reg);
RvStatus AppRegCreate(AppRegClient **out);
RvStatus AppRegRegister(AppRegClient *reg, const char *registrar);
// De-registration in two steps: Begin before Expires 0 is set (from then on the outcome of a
// REGISTER under way is not acted on), then Deregister sends it, or, while the kit has a REGISTER
// of the client under way, leaves it to the event that ends that REGISTER. 0 or a kit status.
void AppRegDeregisterBegin(void);
RvStatus AppRegDeregister(AppRegClient *reg);
RvStatus AppRegSetExpires(AppRegClient *reg, int32_t seconds);
RvStatus AppRegSetOutboundProxy(AppRegClient *reg, const char *host, int32_t port, const char *transport);
RvStatus AppRegSetCallId(AppRegClient *reg, const char *callId);
RvStatus AppRegDetachFromMgr(AppRegClient *reg);
RvStatus AppRegSetPartyHeader(AppRegClient *reg, int bIsTo, const char *text);
RvStatus AppRegTerminate(AppRegClient *reg);
RvStatus AppRegAuthenticate(AppRegClient *reg);
RvStatus AppRegAddContact(AppRegClient *reg, const char *contact);
RvStatus AppRegRemoveContact(AppRegClient *reg, RvSipContactHeaderHandle hContact);
RvStatus AppRegGetLocalAddress(AppRegClient *reg, RvSipTransportAddressType addrType, RvSipTransport transport,
                               char *address, uint16_t *port);
RvStatus AppRegSetLocalAddress(AppRegClient *reg, RvSipTransportAddressType addrType, RvSipTransport transport,
                               const char *address, int32_t port);
int AppRegHandleStateTerminated(AppRegClient *reg);
int AppRegUpdateExpiresFromContact(RvSipRegClientHandle hRegClient, AppRegClient *reg, RvSipMsgHandle hMsg);
// The register client's events.
void AppRegClientStateChangedEv(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hAppRegClient,
                                RvSipRegClientState eNewState, RvSipRegClientStateChangeReason eReason);
RvStatus AppRegClientMsgToSendEv(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hAppRegClient,
                                 RvSipMsgHandle hMsg);
RvStatus AppRegClientMsgReceivedEv(RvSipRegClientHandle hRegClient, RvSipAppRegClientHandle hAppRegClient,
                                   RvSipMsgHandle hMsg);
// Seconds an ended client waits before the supervisor replaces it: retry_after, or the back-off
// after refusals when that is longer.
int32_t AppRegRetryDelay(const AppRegClient *reg);
// Forgets earlier refusals (at bring-up).
void AppRegRefusalReset(void);
// Placeholder own number until the registrar gives the real one.
const char *AppPlaceholderNumber(void);

// ---- authenticator (Qel_mgrEvents) ----
void AppAuthenticatorSharedSecretEv(RvSipAuthenticatorHandle hAuth, RvSipAppAuthenticatorHandle hApp,
                                    void *hObject, RvSipCommonStackObjectType eObjectType,
                                    RPOOL_Ptr *pRpoolRealm, RPOOL_Ptr *pRpoolUserName,
                                    RPOOL_Ptr *pRpoolPassword);
void AppAuthenticatorMD5Ev(RvSipAuthenticatorHandle hAuth, RvSipAppAuthenticatorHandle hApp,
                           RPOOL_Ptr *pRpoolMD5Input, uint32_t length, RPOOL_Ptr *pRpoolMD5Output);

// ---- supervisor and traces (Qel_main) ----
int REG_Client(int automatic);
// Makes the supervisor's next turn act at once (a manual registration request).
void REG_ClientResetGate(void);
// Whether the bring-up has completed (read before any record of the adapter in another thread).
bool AppReady(void);
int Reg_manualAction(uint32_t value);
int linkStatusInd(uint8_t status);
int systemModelInd(uint8_t model);
void MgrLogLine(int kind, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void AppPrintMessage(RvSipMsgHandle hMsg);
// Encodes the message as text into buf (through a page of "APP_POOL"); 0 or a kit status.
RvStatus AppMsgEncodeText(RvSipMsgHandle hMsg, char *buf, uint32_t size);
// Masks the values of Digest response= and nonce= parameters in a message text.
void AppMaskDigest(char *text);
int RegState(void);
// Status dumps on standard output: configuration (password masked), register client, call, all three.
int AppDumpConfig(void);
int AppDumpRegClient(void);
int AppDumpCall(void);
int AppDumpAll(void);
int32_t AppCallGetLastCode(void);
int AppRegSetRegistrarText(const char *text);
int AppRegPrintRegistrarText(void);
int RegTest(void);

// ---- stand-alone transactions (Qel_transc, Qel_transactionEvents) ----
AppTransc *AppTranscConstruct(RvSipTranscHandle hTransc, uint32_t direction);
void AppTranscDestruct(AppTransc *t);
RvStatus AppTranscCreate(AppTransc **out);
RvStatus AppTranscGetPartyHeader(AppTransc *t, int bIsTo, char *buf, uint32_t size);
RvStatus AppTranscGetReqUri(AppTransc *t, char *buf, uint32_t size);
RvStatus AppTranscGetMethod(AppTransc *t, char *buf, uint32_t size);
RvStatus AppTranscHandleStateProceeding(AppTransc *t);
void AppTransactionCreatedEv(RvSipTranscHandle hTransc, void *context, RvSipAppTranscHandle *phAppTransc,
                             RvBool *bAppHandleTransc);
void AppTransactionStateChangedEv(RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc, RvInt32 eState,
                                  RvInt32 eReason);
RvStatus AppTransactionMsgToSendEv(RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc, RvSipMsgHandle hMsg);
RvStatus AppTransactionMsgReceivedEv(RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc,
                                     RvSipMsgHandle hMsg);
// Reads a received MESSAGE (or SERVICE) into the texts: 0, or 400 when it lacks a Content-Type, a body
// or a body text that fits (the printed lines say which).
int AppMsgReadTexts(RvSipMsgHandle hMsg, AppMsgTexts *texts);
// The capability headers and body of an answer to OPTIONS.
void AppOptionsAnswerContent(RvSipMsgHandle hMsg);
// The CSeq method of a message: 0 INVITE, 1 ACK, 2 BYE, 3 REGISTER, 4 REFER, 5 NOTIFY, 6 any other
// (its name in name), 7 PRACK, 8 CANCEL, 9 SUBSCRIBE.
int AppMsgCSeqMethod(RvSipMsgHandle hMsg, char *name, uint32_t size);
// After a call: the registration is refreshed at the stack thread's next turn.
void SIP_RegRefreshAfterCall(void);

// ---- header helpers (Qel_helpers) ----
RvStatus MsgAddSingleHeaderToMsg(RvSipMsgHandle hMsg, const char *name, const char *value, int atHead,
                                 int verbatim);
RvStatus AppMsgSetOtherHeader(RvSipMsgHandle hMsg, const char *name, const char *value);
RvStatus AppMsgGetOtherHeaderValue(RvSipMsgHandle hMsg, const char *name, char *buf, uint32_t *size);
RvStatus AppParseHeaderByType(int32_t type, RvSipHeaderHandle hHeader, const char *text);
int32_t AppSaveDateHeader(AppCallLeg *call, RvSipMsgHandle hMsg);
int AppMsgAddDateHeader(RvSipMsgHandle hMsg);
int32_t AppMsgGetDate(RvSipMsgHandle hMsg);
RvStatus AppHeaderReparseOwnText(int32_t type, RvSipHeaderHandle hHeader);
// Encodes a Contact header into buf; the kit's insufficient-buffer status when it does not fit.
RvStatus AppContactHeaderEncode(RvSipContactHeaderHandle hContact, char *buf, uint32_t size);
// A header encoded as "Name: value" into buf (its length in *length when given); the kit's
// insufficient-buffer status when it does not fit.
RvStatus AppHeaderEncodeText(RvSipHeaderHandle hHeader, char *buf, uint32_t size, uint32_t *length);
RvStatus AppPartyHeaderText(RvSipPartyHeaderHandle hParty, char *buf, uint32_t size, uint32_t *length);

// ---- SIP bodies (Qel_body): a body copy is kept on an APP_POOL page as its Content-Type value, a
// NUL and its text; hBody is the page's byte count (0: no body) ----
int AppBodyConstruct(uint32_t *hBody, HPAGE *page);
void AppBodyFreePage(uint32_t *hBody, HPAGE *page);
// Copies the message's body and Content-Type into the body (constructed anew). 0, -1003 when the
// message has no body, or a failure status.
RvStatus AppBodyCopyFromMsg(uint32_t *hBody, HPAGE *page, RvSipMsgHandle hMsg);
// 1 when the body's Content-Type is application/sdp.
int AppBodyIsSdp(uint32_t hBody, HPAGE page);
// The body's text into buf of size bytes; -1006 when it does not fit with its NUL.
RvStatus AppBodyGetText(uint32_t hBody, HPAGE page, char *buf, uint32_t size);
// Puts the body (text and Content-Type) on an outgoing message.
RvStatus AppBodySetOnMsg(uint32_t hBody, HPAGE page, RvSipMsgHandle hMsg);
// The body's SDP parsed into msg on alloc (a 2048-byte area). 0, -10 or the kit's status.
int AppBodyConvertSipBodyToSdp(uint32_t hBody, HPAGE page, RvSdpMsg *msg, RvSdpAlloc *alloc);
// The SDP message encoded into the body as application/sdp. 0, -10 or the kit's status.
int AppBodyConvertSdpToSipBody(const RvSdpMsg *msg, uint32_t *hBody, HPAGE *page);
// The message's Content-Type value into buf; -1003 when it has none.
RvStatus AppMsgGetContentType(RvSipMsgHandle hMsg, char *buf, uint32_t size);
// Sets (or replaces) the message's Content-Type value.
RvStatus AppMsgSetContentType(RvSipMsgHandle hMsg, const char *value);
// Adds the boundary parameter to the message's Content-Type.
RvStatus AppMsgSetBoundary(RvSipMsgHandle hMsg, const char *boundary);
// The boundary parameter of a Content-Type value into buf; empty when absent.
void AppContentTypeGetBoundary(const char *contentType, char *buf, uint32_t size);
// SDP bodies on SIP messages: the offer on the call leg's outgoing message, the capability body,
// the 200 to UPDATE. 0 or -10.
int AppCallAddSdpToInvite(RvSipCallLegHandle hCallLeg, int bIsOffer);
int AppBuildSdpMessage(RvSipMsgHandle hMsg);
int AppBuildSdpAnswer(RvSipMsgHandle hMsg, int payloadType, const char *codecName, int dtmfPayloadType,
                      const RvSdpMsg *offer = nullptr);

// ---- register controls and the stack thread's turn (Qel_api) ----
int SIP_RegStop(void);
int SIP_RegReStart(int onlyEnable);
int SIP_SetExpire(int32_t expires, int32_t regUse);
int SIP_ChangeTelNumber(const char *tel);
int SIP_RunTask(int (*step)(void));
int SIP_StackTick(void);

// ---- call and message operations (Qel_api), called by the call state machine ----
// Sends an INVITE to peerTel at host:port (with an SDP offer when sdpOffer is 1); the call-leg slot or -1.
int SIP_InviteSend(const char *peerTel, const char *host, uint16_t port, int sdpOffer);
// 180 on the offered call; 0 / -1.
int SIP_Alerting(int channel);
// 200 on the offered call; 0 / -1.
int SIP_Answer(int channel);
// CANCEL while inviting, 480 while offered, else BYE; 0 / -1.
int SIP_Release(int channel);
// Ends the call leg without signalling; 0 / -1.
int SIP_CallKill(int channel);
// Out-of-dialog MESSAGE to host:port (the proxy the state machine passes); absent texts are null or
// empty; 0 / -1.
int SIP_MessageSend(const char *kind, const char *peerTel, const char *host, uint16_t port, const char *inReplyTo,
                    const char *contentType, const char *transferEncoding, const char *boundary,
                    const char *subject, const char *body);
// Malicious-call identification MESSAGE for the call on channel; 0 / -1.
int SIP_McidSend(int channel, const char *host, uint16_t port);
// 500 on the waiting stand-alone transaction; the kit's status or -1.
int SIP_MessageReject(int slot);
// The peer number as written into a URI's user part (escape mode, then every character that could
// change the URI percent-encoded) into out of size bytes.
void AppEscapeNumber(const char *number, char *out, int size);

// ---- operations on an established call and a waiting request that nothing calls (Qel_apiDialog) ----
// A request ("message", "options" or "update", any case) inside the call of channel 0: the kit's
// status, or -1 for another method or without a call.
int SIP_CallTransRequest(const char *method);
// 200 on the waiting stand-alone transaction; the kit's status or -1.
int SIP_MessageAccept(int slot);
// Hold (a re-INVITE whose description carries the address 0.0.0.0) and resume of the call; 0 / -1.
int SIP_CallHold(int channel);
// Hold whose re-INVITE also names the RTP port 20000.
int SIP_CallHoldToPort(int channel);
int SIP_CallResume(int channel);

// ---- body setters that nothing calls (Qel_body) ----
// A Content-Type from type and subtype names (a name the tables do not hold goes as its own text).
int AppBodySetContentType(RvSipBodyHandle hBody, const char *type, const char *subType);
int AppBodySetBoundry(RvSipBodyHandle hBody, const char *boundary);

// ---- stand-alone transaction operations that nothing calls (Qel_transc) ----
RvStatus AppTranscTerminate(AppTransc *t);
RvStatus AppTranscRequest(AppTransc *t, const char *method, const char *requestUri);
RvStatus AppTranscSetCallId(AppTransc *t, const char *callId);
RvStatus AppTranscSetPartyHeader(AppTransc *t, int bIsTo, const char *text);
RvStatus AppTranscRespond(AppTransc *t, uint16_t code);
RvStatus AppTranscRespondReliable(AppTransc *t, uint16_t code);
RvStatus AppTranscCancel(AppTransc *t);
// Where the request goes: an address (IPv4, or with ':') or a host name, a port text, a transport name or none.
RvStatus AppTranscSetOutboundProxy(AppTransc *t, const char *address, const char *port, const char *transport);
RvStatus AppTranscAck(AppTransc *t, const char *requestUri);
RvStatus AppTranscSetLocalAddress(AppTransc *t, RvSipTransport transport, RvSipTransportAddressType addrType,
                                  const char *address, uint16_t port);
RvStatus AppTranscGetLocalAddress(AppTransc *t, RvSipTransport transport, RvSipTransportAddressType addrType,
                                  char *address, uint16_t *port);
RvStatus AppTranscPesistencyEnable(AppTransc *t, int on);
// Puts the record's body (made empty when it has none) into the transaction's outgoing message.
RvStatus AppTranscSetBody(AppTransc *t);
