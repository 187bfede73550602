// SIP extensions the kit does not carry: REFER subscriptions (RFC 3515), session timers (RFC 4028),
// reliable provisional responses (RFC 3262) and persistent connections. Their operations answer
// RV_ERROR_NOTSUPPORTED whatever the handle: nothing is sent and no object changes.
#include "sipkit.h"

// ---- REFER subscriptions: sending a REFER and the NOTIFYs of one, and the headers they carry -----

RvStatus RvSipCallLegRefer(RvSipCallLegHandle, RvSipReferToHeaderHandle, RvSipReferredByHeaderHandle) {
    // Every operation here ignores its handles and returns RV_ERROR_NOTSUPPORTED at once. The only
    // effect any of them has is clearing an out parameter when one is given.
    return RV_ERROR_NOTSUPPORTED;
}

RvStatus RvSipCallLegReferGetCurrentState(RvSipCallLegHandle, RvSipCallLegReferState* state) {
    // The state is still set to undefined when the pointer is non-null, so a caller that reads it
    // despite the error sees no leftover value.
    if (state) *state = RVSIP_CALL_LEG_REFER_STATE_UNDEFINED;
    return RV_ERROR_NOTSUPPORTED;
}

// No NOTIFY is built or sent, whatever the status code and retry value passed.
RvStatus RvSipCallLegReferNotify(RvSipCallLegHandle, RvInt16, RvInt32) { return RV_ERROR_NOTSUPPORTED; }

RvStatus RvSipCallLegReferCancel(RvSipCallLegHandle) { return RV_ERROR_NOTSUPPORTED; }

RvStatus RvSipCallLegGetNewReferToHeaderHandle(RvSipCallLegHandle, RvSipReferToHeaderHandle* hHeader) {
    // A zero handle is written so the caller cannot hold stale memory as a header; the handle
    // table never issues 0, because a generation is never 0.
    if (hHeader) *hHeader = 0;
    return RV_ERROR_NOTSUPPORTED;
}

RvStatus RvSipCallLegGetNewReferredByHeaderHandle(RvSipCallLegHandle, RvSipReferredByHeaderHandle* hHeader) {
    if (hHeader) *hHeader = 0;
    return RV_ERROR_NOTSUPPORTED;
}

RvStatus RvSipCallLegGetNewReplacesHeaderHandle(RvSipCallLegHandle, RvSipReplacesHeaderHandle* hHeader) {
    if (hHeader) *hHeader = 0;
    return RV_ERROR_NOTSUPPORTED;
}

RvStatus RvSipCallLegSetReplacesHeader(RvSipCallLegHandle, RvSipReplacesHeaderHandle) { return RV_ERROR_NOTSUPPORTED; }

RvStatus RvSipReferToHeaderParse(RvSipReferToHeaderHandle, const char*) { return RV_ERROR_NOTSUPPORTED; }

RvStatus RvSipReferredByHeaderParse(RvSipReferredByHeaderHandle, const char*) { return RV_ERROR_NOTSUPPORTED; }

// As with the other getters and constructors here, the out handle is cleared to 0 before the error
// is returned.
RvStatus RvSipReplacesHeaderConstructInReferToHeader(RvSipReferToHeaderHandle, RvSipReplacesHeaderHandle* hReplaces) {
    if (hReplaces) *hReplaces = 0;
    return RV_ERROR_NOTSUPPORTED;
}

RvStatus RvSipReplacesHeaderParse(RvSipReplacesHeaderHandle, const char*) { return RV_ERROR_NOTSUPPORTED; }

// ---- Session timers ------------------------------------------------------------------------------

RvStatus RvSipCallLegSessionTimerSetPreferenceParams(RvSipCallLegHandle, RvInt32, RvInt32,
                                                     RvSipSessionTimerRefresherPreference) {
    // The preferences are not stored, and the call leg is left unchanged.
    return RV_ERROR_NOTSUPPORTED;
}

RvStatus RvSipCallLegTranscSessionTimerSetPreferenceParams(RvSipCallLegHandle, RvSipTranscHandle, RvInt32, RvInt32,
                                                           RvSipSessionTimerRefresherPreference) {
    return RV_ERROR_NOTSUPPORTED;
}

RvStatus RvSipCallLegSessionTimerSetAlertTime(RvSipCallLegHandle, RvInt32) { return RV_ERROR_NOTSUPPORTED; }

RvStatus RvSipCallLegTranscSessionTimerGeneralRefresh(RvSipCallLegHandle, const char*, RvInt32, RvInt32,
                                                      RvSipSessionTimerRefresherPreference, RvSipTranscHandle* hTransc) {
    // No transaction is created or sent, and the out handle is set to 0 when given.
    if (hTransc) *hTransc = 0;
    return RV_ERROR_NOTSUPPORTED;
}

// ---- Reliable provisional responses and persistent connections -----------------------------------

RvStatus RvSipCallLegProvisionalResponseReliable(RvSipCallLegHandle, RvUint16) { return RV_ERROR_NOTSUPPORTED; }

// The transaction gets no response from this call, reliable or otherwise.
RvStatus RvSipTransactionRespondReliable(RvSipTranscHandle, RvUint16, const char*) { return RV_ERROR_NOTSUPPORTED; }

// Persistency is not recorded on the transaction.
RvStatus RvSipTransactionSetPersistency(RvSipTranscHandle, RvBool) { return RV_ERROR_NOTSUPPORTED; }
