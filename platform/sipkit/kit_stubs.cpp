// Operations the kit does not offer (REFER, session timers, digest challenges of its own, reliable
// provisional responses of transactions) and those not built yet: each returns the general failure.
#include "sipkit.h"

// The code and reason are not checked and nothing is sent, so the transaction stays as it was and
// can still be answered in another way.
RvStatus RvSipTransactionRespondReliable(RvSipTranscHandle h, RvUint16 code, const char* reason) {
    (void)h; (void)code; (void)reason;
    return RV_ERROR_UNKNOWN;
}

// *hAddr is not written, so after this failure the caller's variable still holds whatever it held
// before and must not be used as a handle.
RvStatus RvSipTransactionGetNewAddressHandle(RvSipTranscHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr) {
    (void)h; (void)type; (void)hAddr;
    return RV_ERROR_UNKNOWN;
}

// The Call-ID is neither checked for syntax nor stored.
RvStatus RvSipTransactionSetCallId(RvSipTranscHandle h, const char* callId) {
    (void)h; (void)callId;
    return RV_ERROR_UNKNOWN;
}

// No CANCEL is sent and nothing is marked as pending.
RvStatus RvSipTransactionCancel(RvSipTranscHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}

// No ACK goes out, and hRequestUri is not read.
RvStatus RvSipTransactionAck(RvSipTranscHandle h, RvSipAddressHandle hRequestUri) {
    (void)h; (void)hRequestUri;
    return RV_ERROR_UNKNOWN;
}

// Neither the host name nor the port is kept, so the destination the transaction would use does
// not change.
RvStatus RvSipTransactionSetOutboundHostName(RvSipTranscHandle h, const char* hostName, RvUint16 port) {
    (void)h; (void)hostName; (void)port;
    return RV_ERROR_UNKNOWN;
}

// Any transport value, valid or not, gives the same failure.
RvStatus RvSipTransactionSetOutboundTransport(RvSipTranscHandle h, RvSipTransport transport) {
    (void)h; (void)transport;
    return RV_ERROR_UNKNOWN;
}

// Neither the address buffer nor *port is written, so the caller must not read them after this
// call.
RvStatus RvSipTransactionGetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, char* address, RvUint16* port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}

// The given address and port are not kept.
RvStatus RvSipTransactionSetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, const char* address, RvUint16 port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}

// Persistence is not recorded, whatever the flag.
RvStatus RvSipTransactionSetPersistency(RvSipTranscHandle h, RvBool persistent) {
    (void)h; (void)persistent;
    return RV_ERROR_UNKNOWN;
}

// As on the transaction side, address and *port are left as the caller passed them.
RvStatus RvSipCallLegGetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, char* address, RvUint16* port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}

RvStatus RvSipCallLegSetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, const char* address, RvUint16 port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}

// No REFER is sent, and neither header handle is read.
RvStatus RvSipCallLegRefer(RvSipCallLegHandle h, RvSipReferToHeaderHandle hReferTo, RvSipReferredByHeaderHandle hReferredBy) {
    (void)h; (void)hReferTo; (void)hReferredBy;
    return RV_ERROR_UNKNOWN;
}

// *state is not written, so there is no REFER state to show.
RvStatus RvSipCallLegReferGetCurrentState(RvSipCallLegHandle h, RvSipCallLegReferState* state) {
    (void)h; (void)state;
    return RV_ERROR_UNKNOWN;
}

// No NOTIFY goes out; statusCode and cseqStep are not checked.
RvStatus RvSipCallLegReferNotify(RvSipCallLegHandle h, RvInt16 statusCode, RvInt32 cseqStep) {
    (void)h; (void)statusCode; (void)cseqStep;
    return RV_ERROR_UNKNOWN;
}

// The pending REFER, if there is one, gets no rejection from this call.
RvStatus RvSipCallLegReferReject(RvSipCallLegHandle h, RvUint16 code) {
    (void)h; (void)code;
    return RV_ERROR_UNKNOWN;
}

RvStatus RvSipCallLegReferEnd(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}

RvStatus RvSipCallLegReferCancel(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}

// *hHeader is not written, so no Refer-To handle exists to fill or to pass to RvSipCallLegRefer.
RvStatus RvSipCallLegGetNewReferToHeaderHandle(RvSipCallLegHandle h, RvSipReferToHeaderHandle* hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}

// *hHeader is not written.
RvStatus RvSipCallLegGetNewReferredByHeaderHandle(RvSipCallLegHandle h, RvSipReferredByHeaderHandle* hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}

// *hHeader is not written, so RvSipCallLegSetReplacesHeader has nothing to be given.
RvStatus RvSipCallLegGetNewReplacesHeaderHandle(RvSipCallLegHandle h, RvSipReplacesHeaderHandle* hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}

RvStatus RvSipCallLegSetReplacesHeader(RvSipCallLegHandle h, RvSipReplacesHeaderHandle hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}

// The text is not parsed or checked, and the header keeps whatever content it had.
RvStatus RvSipReferToHeaderParse(RvSipReferToHeaderHandle h, const char* text) {
    (void)h; (void)text;
    return RV_ERROR_UNKNOWN;
}

RvStatus RvSipReferredByHeaderParse(RvSipReferredByHeaderHandle h, const char* text) {
    (void)h; (void)text;
    return RV_ERROR_UNKNOWN;
}

// *hReplaces is not written.
RvStatus RvSipReplacesHeaderConstructInReferToHeader(RvSipReferToHeaderHandle hReferTo, RvSipReplacesHeaderHandle* hReplaces) {
    (void)hReferTo; (void)hReplaces;
    return RV_ERROR_UNKNOWN;
}

RvStatus RvSipReplacesHeaderParse(RvSipReplacesHeaderHandle h, const char* text) {
    (void)h; (void)text;
    return RV_ERROR_UNKNOWN;
}

// Session-Expires, Min-SE and the refresher preference are not kept, and no range is checked, so
// any value gives the same result.
RvStatus RvSipCallLegSessionTimerSetPreferenceParams(RvSipCallLegHandle h, RvInt32 sessionExpires, RvInt32 minSE, RvSipSessionTimerRefresherPreference refresher) {
    (void)h; (void)sessionExpires; (void)minSE; (void)refresher;
    return RV_ERROR_UNKNOWN;
}

// Nothing is attached to hTransc.
RvStatus RvSipCallLegTranscSessionTimerSetPreferenceParams(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvInt32 sessionExpires, RvInt32 minSE, RvSipSessionTimerRefresherPreference refresher) {
    (void)h; (void)hTransc; (void)sessionExpires; (void)minSE; (void)refresher;
    return RV_ERROR_UNKNOWN;
}

// The alert time is ignored, whatever its sign.
RvStatus RvSipCallLegSessionTimerSetAlertTime(RvSipCallLegHandle h, RvInt32 alertTime) {
    (void)h; (void)alertTime;
    return RV_ERROR_UNKNOWN;
}

// No refresh request is sent with the given method, and *hTransc is not written.
RvStatus RvSipCallLegTranscSessionTimerGeneralRefresh(RvSipCallLegHandle h, const char* method, RvInt32 sessionExpires, RvInt32 minSE, RvSipSessionTimerRefresherPreference refresher, RvSipTranscHandle* hTransc) {
    (void)h; (void)method; (void)sessionExpires; (void)minSE; (void)refresher; (void)hTransc;
    return RV_ERROR_UNKNOWN;
}

// No challenge response carrying the realm, nonce or opaque goes out, so the transaction is still
// unanswered after this call.
RvStatus RvSipCallLegRespondUnauthenticatedDigest(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvUint16 code, const char* reason, const char* realm, const char* domain, const char* nonce, const char* opaque, RvBool stale) {
    (void)h; (void)hTransc; (void)code; (void)reason; (void)realm; (void)domain; (void)nonce; (void)opaque; (void)stale;
    return RV_ERROR_UNKNOWN;
}
