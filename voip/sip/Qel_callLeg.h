// The adapter's record of its one call leg: what the call-leg operations, the call-leg events and
// the SDP layer read and write about the call.
#pragma once
#include <cstdint>

#include "sipkit.h"

struct AppCallLeg {
    uint32_t direction;                   // 1 outgoing, 0 incoming
    RvSipCallLegHandle hCallLeg;          // the kit's call leg; this record is its application handle
    uint32_t id;                          // AppGetNextId, for traces
    int32_t eState;                       // last call-leg state the kit reported
    int32_t eReferState;                  // last refer state the kit reported
    uint32_t hBody;                       // the kit body: a copy of the last body received
    HPAGE hBodyPage;                      // the APP_POOL page that holds it
    uint8_t originAddr[4];                // o= address of the last SDP handled, in the kit's numeric form
    uint32_t hold;                        // 1: the local description carries the address 0.0.0.0
    int32_t dtmfPayloadType;              // telephone-event payload type: 97 at construction
    uint32_t bodySent;                    // 1 once the body went out on an INVITE, ACK or 200
    char strTo[1024];
    char strFrom[1024];
    char strLocalContact[1024];
    char strRemoteContact[1024];
    int32_t lastCode;                     // status of the last response to INVITE; 0 until one arrives
    uint32_t inUse;
    uint32_t slotIndex;                   // channel of every call event of this call
    uint32_t destPort;
    char destHost[128];
    int32_t remoteRtpPort;                // port of the first m= line of the last remote SDP
    char remoteConnAddr[128];             // session-level c= address of the last remote SDP
    int16_t negoPayloadType;              // negotiated payload type; -1 none
    char negoCodecName[64];
    int16_t remotePayloadTypes[8];        // of the last remote audio description; -1 after the last
    char remoteCodecNames[8][64];
    char peerNumber[128];
    char displayName[128];
    int32_t date;                         // Date of the last INVITE message as calendar time; -1 none
    uint8_t dateFields[7];                // year - 2000, month (0 January), day, hour, minute, second, week day
    char alertInfo[128];                  // "Not Found" when the last INVITE message had none
    uint32_t quietEnd;                    // 1: an operation gave the leg up; its end posts no call event
};

struct AppCallTransc;

// ---- call-leg record and operations (Qel_callLeg) ----
AppCallLeg *AppCallConstruct(RvSipCallLegHandle hCallLeg, uint32_t direction);
void AppCallDestruct(AppCallLeg *call);
RvStatus AppCallCreate(AppCallLeg **out);
RvStatus AppCallAccept(AppCallLeg *call);
RvStatus AppCallSendProvisionalResponse(AppCallLeg *call, int bIsReliable, int16_t code);
RvStatus AppCallReferNotify(AppCallLeg *call, int16_t code, int32_t cseqStep);
RvStatus AppCallSetContactHeader(AppCallLeg *call, int bIsLocal, const char *text);
RvStatus AppCallGetPartyHeader(AppCallLeg *call, int bIsTo, char *buf, uint32_t *size);
RvStatus AppCallGetContactHeader(AppCallLeg *call, int bIsLocal, char *buf, uint32_t *size);
RvStatus AppCallSetGuiTabsInfo(AppCallLeg *call);
AppCallLeg *AppCallNoOp(AppCallLeg *call);
RvStatus AppCallReject(AppCallLeg *call, int16_t code);
RvStatus AppCallDisconnect(AppCallLeg *call);
RvStatus AppCallTerminate(AppCallLeg *call);
RvStatus AppCallCancel(AppCallLeg *call);
RvStatus AppCallConnect(AppCallLeg *call);
RvStatus AppCallModify(AppCallLeg *call);
RvStatus AppCallHold(AppCallLeg *call);
RvStatus AppCallResume(AppCallLeg *call);

// ---- call-leg events (Qel_callEvents) ----
void AppCallLegCreatedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle *phAppCallLeg);
void AppCallLegStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                              RvSipCallLegState eState, RvSipCallLegStateChangeReason eReason);
RvStatus AppCallLegMsgToSendEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg, RvSipMsgHandle hMsg);
RvStatus AppCallLegMsgReceivedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                 RvSipMsgHandle hMsg);
void AppCallLegModifyStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                    RvSipCallLegModifyState eState, RvSipCallLegStateChangeReason eReason);
void AppCallLegReferStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                   RvSipCallLegReferState eState, RvSipCallLegStateChangeReason eReason);
void AppCallLegReferNotifyEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                             RvSipCallLegReferNotifyEvents eNotification, RvSipCallLegStateChangeReason eReason,
                             RvInt16 responseCode, RvInt32 cseqStep);
// The far end's SDP in the record's body into its media fields: 0, RV_ERROR_ILLEGAL_SYNTAX for a body
// that does not read as SDP, another status for any other failure.
int AppCallUpdateRemoteChannelForRtp(AppCallLeg *call);
int AppCallBuildBodyForRtp(AppCallLeg *call);

// ---- in-dialog transactions (Qel_callTransc) ----
void AppCallLegTranscCreatedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                               RvSipTranscHandle hTransc, RvSipAppTranscHandle *phAppTransc,
                               RvBool *bAppHandleTransc);
void AppCallLegTranscStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                    RvSipTranscHandle hTransc, RvSipAppTranscHandle hAppTransc,
                                    RvSipCallLegTranscState eState, RvSipTransactionStateChangeReason eReason);
AppCallTransc *AppCallTransConstruct(RvSipTranscHandle hTransc, AppCallLeg *call, uint32_t direction);
void AppCallTransDestruct(AppCallTransc *t);
RvStatus AppCallTransRespond(AppCallTransc *t, int16_t code);

// ---- call-leg operations that the system's roads do not call (Qel_callLeg) ----
int32_t AppCallActionFromString(const char *name); // "call" 0, "refer" 1, "bye" 2; -1 otherwise
const char *AppCallActionToString(int32_t value);
RvStatus AppCallReferReject(AppCallLeg *call, int16_t code);
RvStatus AppCallReferEnd(AppCallLeg *call);
RvStatus AppCallReferCancel(AppCallLeg *call);
RvStatus AppCallAuthenticate(AppCallLeg *call);
RvStatus AppCallAck(AppCallLeg *call);
// With an in-dialog transaction its preferences, else the call leg's.
RvStatus AppCallSetSetionTimerParams(AppCallLeg *call, AppCallTransc *transc, int32_t sessionExpires, int32_t minSE,
                                     RvSipSessionTimerRefresherPreference refresher);
RvStatus AppCallSetSetionTimerAlarm(AppCallLeg *call, int32_t alertTime);
// The call leg's To (bIsTo 1) or From (0) from a text; an empty text does nothing.
RvStatus AppCallSetPartyHeader(AppCallLeg *call, int bIsTo, const char *text);
// REFER with Refer-To, Referred-By (none when empty or "-unknown-") and Replaces (none when empty).
RvStatus AppCallRefer(AppCallLeg *call, const char *referTo, const char *referredBy, const char *replaces);
// Replaces in the Refer-To header, or (hReferTo 0) on the call leg.
RvStatus AppCallSetReplacesHeader(AppCallLeg *call, RvSipReferToHeaderHandle hReferTo, const char *text);
RvStatus AppCallBuidReplacesHeaderForCall(AppCallLeg *call);
RvStatus AppCallSetLocalAddress(AppCallLeg *call, RvSipTransport transport, RvSipTransportAddressType addrType,
                                const char *address, uint16_t port);
RvStatus AppCallGetLocalAddress(AppCallLeg *call, RvSipTransport transport, RvSipTransportAddressType addrType,
                                char *address, uint16_t *port);
// 401 with a Digest challenge to the pending INVITE, or to the in-dialog transaction's request.
RvStatus AppCallAuthSrvRespondUnauth(AppCallLeg *call, AppCallTransc *transc);

// ---- call-leg events that the handler record does not carry (Qel_callEvents) ----
RvStatus AppCallLegSessionTimerNotificationEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                              int32_t eNotificationReason);
RvStatus AppCallLegSessionTimerNegotiationFaultEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg,
                                                  int32_t eReason);
RvStatus AppCallLegSessionTimerRefreshAlertEv(void);
RvStatus AppCallLegPrackStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg);
RvStatus AppCallLegPrackTimerEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg);
RvStatus AppCallLegByeCreatedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg);
RvStatus AppCallLegByeStateChangedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg);
RvStatus AppCallLegRedirectedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg);
RvStatus AppCallLegUnauthenticatedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg);
RvStatus AppCallLegReferAcceptedEv(RvSipCallLegHandle hCallLeg, RvSipAppCallLegHandle hAppCallLeg);

// ---- in-dialog transactions that the system's roads do not start (Qel_callTransc) ----
// A new outgoing in-dialog transaction of the call; -14 when the slot is taken.
RvStatus AppCallTransCreate(AppCallLeg *call, AppCallTransc **out);
RvStatus AppCallTransRequest(AppCallTransc *t, const char *method);
RvStatus AppCallTransTerminate(AppCallTransc *t);
// Puts the record's body (made empty when it has none) into the transaction's outgoing message.
RvStatus AppCallTranscSetBody(AppCallTransc *t);
// A session refresh by UPDATE on a new in-dialog transaction.
RvStatus AppCallGeneralRefresh(AppCallLeg *call, int32_t sessionExpires, int32_t minSE,
                               RvSipSessionTimerRefresherPreference refresher, AppCallTransc **out);
// AppCallTransRequest; a request that cannot be sent gives its transaction up (the kit's and the record).
RvStatus AppCallTransRequestOrGiveUp(AppCallTransc *t, const char *method);
