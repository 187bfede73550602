// Call-leg, body and further transaction operations not yet built: each returns the general failure.
#include "sipkit.h"

RvStatus RvSipTransactionGetReceivedMsg(RvSipTranscHandle h, RvSipMsgHandle* hMsg) {
    (void)h; (void)hMsg;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionGetOutboundMsg(RvSipTranscHandle h, RvSipMsgHandle* hMsg) {
    (void)h; (void)hMsg;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionMake(RvSipTranscHandle h, const char* from, const char* to, const char* requestUri, RvInt32 cseqStep, const char* method) {
    (void)h; (void)from; (void)to; (void)requestUri; (void)cseqStep; (void)method;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionRespondReliable(RvSipTranscHandle h, RvUint16 code, const char* reason) {
    (void)h; (void)code; (void)reason;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionGetCSeqStep(RvSipTranscHandle h, RvInt32* cseqStep) {
    (void)h; (void)cseqStep;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionGetToHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle* hTo) {
    (void)h; (void)hTo;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionGetFromHeader(RvSipTranscHandle h, RvSipPartyHeaderHandle* hFrom) {
    (void)h; (void)hFrom;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionGetRequestUri(RvSipTranscHandle h, RvSipAddressHandle* hUri) {
    (void)h; (void)hUri;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionGetNewAddressHandle(RvSipTranscHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr) {
    (void)h; (void)type; (void)hAddr;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionSetCallId(RvSipTranscHandle h, const char* callId) {
    (void)h; (void)callId;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionCancel(RvSipTranscHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionAck(RvSipTranscHandle h, RvSipAddressHandle hRequestUri) {
    (void)h; (void)hRequestUri;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionSetOutboundHostName(RvSipTranscHandle h, const char* hostName, RvUint16 port) {
    (void)h; (void)hostName; (void)port;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionSetOutboundTransport(RvSipTranscHandle h, RvSipTransport transport) {
    (void)h; (void)transport;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionGetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, char* address, RvUint16* port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionSetLocalAddress(RvSipTranscHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, const char* address, RvUint16 port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransactionSetPersistency(RvSipTranscHandle h, RvBool persistent) {
    (void)h; (void)persistent;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegMgrCreateCallLeg(RvSipCallLegMgrHandle hMgr, RvSipAppCallLegHandle hApp, RvSipCallLegHandle* hCallLeg) {
    (void)hMgr; (void)hApp; (void)hCallLeg;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegMake(RvSipCallLegHandle h, const char* from, const char* to) {
    (void)h; (void)from; (void)to;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegAccept(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegReject(RvSipCallLegHandle h, RvUint16 code) {
    (void)h; (void)code;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegProvisionalResponse(RvSipCallLegHandle h, RvUint16 code) {
    (void)h; (void)code;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegProvisionalResponseReliable(RvSipCallLegHandle h, RvUint16 code) {
    (void)h; (void)code;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegCancel(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegDisconnect(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegTerminate(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegAck(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegConnect(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegModify(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegAuthenticate(RvSipCallLegHandle h) {
    (void)h;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetCurrentState(RvSipCallLegHandle h, RvSipCallLegState* state) {
    (void)h; (void)state;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetCallId(RvSipCallLegHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    (void)h; (void)buf; (void)bufSize; (void)actualLen;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetOutboundMsg(RvSipCallLegHandle h, RvSipMsgHandle* hMsg) {
    (void)h; (void)hMsg;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetReceivedMsg(RvSipCallLegHandle h, RvSipMsgHandle* hMsg) {
    (void)h; (void)hMsg;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetToHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hTo) {
    (void)h; (void)hTo;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetFromHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hFrom) {
    (void)h; (void)hFrom;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetNewPartyHeaderHandle(RvSipCallLegHandle h, RvSipPartyHeaderHandle* hParty) {
    (void)h; (void)hParty;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSetToHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle hTo) {
    (void)h; (void)hTo;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSetFromHeader(RvSipCallLegHandle h, RvSipPartyHeaderHandle hFrom) {
    (void)h; (void)hFrom;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetNewAddressHandle(RvSipCallLegHandle h, RvSipAddressType type, RvSipAddressHandle* hAddr) {
    (void)h; (void)type; (void)hAddr;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSetLocalContactAddress(RvSipCallLegHandle h, RvSipAddressHandle hAddr) {
    (void)h; (void)hAddr;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSetRemoteContactAddress(RvSipCallLegHandle h, RvSipAddressHandle hAddr) {
    (void)h; (void)hAddr;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetLocalContactAddress(RvSipCallLegHandle h, RvSipAddressHandle* hAddr) {
    (void)h; (void)hAddr;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetRemoteContactAddress(RvSipCallLegHandle h, RvSipAddressHandle* hAddr) {
    (void)h; (void)hAddr;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, char* address, RvUint16* port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSetLocalAddress(RvSipCallLegHandle h, RvSipTransportAddressType addrType, RvSipTransport transport, const char* address, RvUint16 port) {
    (void)h; (void)addrType; (void)transport; (void)address; (void)port;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSetOutboundAddress(RvSipCallLegHandle h, const char* ipAddress, RvUint16 port) {
    (void)h; (void)ipAddress; (void)port;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegRefer(RvSipCallLegHandle h, RvSipReferToHeaderHandle hReferTo, RvSipReferredByHeaderHandle hReferredBy) {
    (void)h; (void)hReferTo; (void)hReferredBy;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegReferGetCurrentState(RvSipCallLegHandle h, RvSipCallLegReferState* state) {
    (void)h; (void)state;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegReferNotify(RvSipCallLegHandle h, RvInt16 statusCode, RvInt32 cseqStep) {
    (void)h; (void)statusCode; (void)cseqStep;
    return RV_ERROR_UNKNOWN;
}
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
RvStatus RvSipCallLegGetNewReferToHeaderHandle(RvSipCallLegHandle h, RvSipReferToHeaderHandle* hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetNewReferredByHeaderHandle(RvSipCallLegHandle h, RvSipReferredByHeaderHandle* hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegGetNewReplacesHeaderHandle(RvSipCallLegHandle h, RvSipReplacesHeaderHandle* hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSetReplacesHeader(RvSipCallLegHandle h, RvSipReplacesHeaderHandle hHeader) {
    (void)h; (void)hHeader;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipReferToHeaderParse(RvSipReferToHeaderHandle h, const char* text) {
    (void)h; (void)text;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipReferredByHeaderParse(RvSipReferredByHeaderHandle h, const char* text) {
    (void)h; (void)text;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipReplacesHeaderConstructInReferToHeader(RvSipReferToHeaderHandle hReferTo, RvSipReplacesHeaderHandle* hReplaces) {
    (void)hReferTo; (void)hReplaces;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipReplacesHeaderParse(RvSipReplacesHeaderHandle h, const char* text) {
    (void)h; (void)text;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSessionTimerSetPreferenceParams(RvSipCallLegHandle h, RvInt32 sessionExpires, RvInt32 minSE, RvSipSessionTimerRefresherPreference refresher) {
    (void)h; (void)sessionExpires; (void)minSE; (void)refresher;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegTranscSessionTimerSetPreferenceParams(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvInt32 sessionExpires, RvInt32 minSE, RvSipSessionTimerRefresherPreference refresher) {
    (void)h; (void)hTransc; (void)sessionExpires; (void)minSE; (void)refresher;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegSessionTimerSetAlertTime(RvSipCallLegHandle h, RvInt32 alertTime) {
    (void)h; (void)alertTime;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegTranscSessionTimerGeneralRefresh(RvSipCallLegHandle h, const char* method, RvInt32 sessionExpires, RvInt32 minSE, RvSipSessionTimerRefresherPreference refresher, RvSipTranscHandle* hTransc) {
    (void)h; (void)method; (void)sessionExpires; (void)minSE; (void)refresher; (void)hTransc;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegRespondUnauthenticatedDigest(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvUint16 code, const char* reason, const char* realm, const char* domain, const char* nonce, const char* opaque, RvBool stale) {
    (void)h; (void)hTransc; (void)code; (void)reason; (void)realm; (void)domain; (void)nonce; (void)opaque; (void)stale;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegTranscCreate(RvSipCallLegHandle h, RvSipAppTranscHandle hAppTransc, RvSipTranscHandle* hTransc) {
    (void)h; (void)hAppTransc; (void)hTransc;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegTranscRequest(RvSipCallLegHandle h, const char* method, RvSipTranscHandle* hTransc) {
    (void)h; (void)method; (void)hTransc;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegTranscResponse(RvSipCallLegHandle h, RvSipTranscHandle hTransc, RvUint16 code) {
    (void)h; (void)hTransc; (void)code;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipCallLegTranscTerminate(RvSipCallLegHandle h, RvSipTranscHandle hTransc) {
    (void)h; (void)hTransc;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipBodyConstruct(RvSipMsgMgrHandle hMsgMgr, HRPOOL hPool, HPAGE hPage, RvSipBodyHandle* hBody) {
    (void)hMsgMgr; (void)hPool; (void)hPage; (void)hBody;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipBodyConstructInMsg(RvSipMsgHandle hMsg, RvSipBodyHandle* hBody) {
    (void)hMsg; (void)hBody;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipBodyCopy(RvSipBodyHandle hDest, RvSipBodyHandle hSource) {
    (void)hDest; (void)hSource;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipBodyGetBodyStr(RvSipBodyHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    (void)h; (void)buf; (void)bufSize; (void)actualLen;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipBodySetBodyStr(RvSipBodyHandle h, const char* text, RvInt32 length) {
    (void)h; (void)text; (void)length;
    return RV_ERROR_UNKNOWN;
}
RvSipContentTypeHeaderHandle RvSipBodyGetContentType(RvSipBodyHandle h) {
    (void)h;
    return 0;
}
RvStatus RvSipBodySetContentType(RvSipBodyHandle h, RvSipContentTypeHeaderHandle hContentType) {
    (void)h; (void)hContentType;
    return RV_ERROR_UNKNOWN;
}
RvSipBodyHandle RvSipMsgGetBodyObject(RvSipMsgHandle hMsg) {
    (void)hMsg;
    return 0;
}
RvStatus RvSipMsgSetBodyObject(RvSipMsgHandle hMsg, RvSipBodyHandle hBody) {
    (void)hMsg; (void)hBody;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipMsgSetContentTypeHeader(RvSipMsgHandle hMsg, const char* text) {
    (void)hMsg; (void)text;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipGetBody(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    (void)hMsg; (void)buf; (void)bufSize; (void)actualLen;
    return RV_ERROR_UNKNOWN;
}
RvStatus ContentTypeHeaderConsecutiveEncode(RvSipMsgHandle hMsg, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    (void)hMsg; (void)buf; (void)bufSize; (void)actualLen;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipContentTypeHeaderConstructInBody(RvSipBodyHandle hBody, RvSipContentTypeHeaderHandle* hContentType) {
    (void)hBody; (void)hContentType;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipContentTypeHeaderSetMediaType(RvSipContentTypeHeaderHandle h, RvSipMediaType type, const char* text) {
    (void)h; (void)type; (void)text;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipContentTypeHeaderSetMediaSubType(RvSipContentTypeHeaderHandle h, RvSipMediaSubType subType, const char* text) {
    (void)h; (void)subType; (void)text;
    return RV_ERROR_UNKNOWN;
}
RvSipMediaType RvSipContentTypeHeaderGetMediaType(RvSipContentTypeHeaderHandle h) {
    (void)h;
    return RVSIP_MEDIATYPE_UNDEFINED;
}
RvSipMediaSubType RvSipContentTypeHeaderGetMediaSubType(RvSipContentTypeHeaderHandle h) {
    (void)h;
    return RVSIP_MEDIASUBTYPE_UNDEFINED;
}
RvStatus RvSipContentTypeHeaderSetBoundary(RvSipContentTypeHeaderHandle h, const char* boundary) {
    (void)h; (void)boundary;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipContentTypeHeaderGetBoundary(RvSipContentTypeHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    (void)h; (void)buf; (void)bufSize; (void)actualLen;
    return RV_ERROR_UNKNOWN;
}
RvSipCSeqHeaderHandle RvSipMsgGetCSeqHeader(RvSipMsgHandle hMsg) {
    (void)hMsg;
    return 0;
}
RvSipMethodType RvSipCSeqHeaderGetMethodType(RvSipCSeqHeaderHandle h) {
    (void)h;
    return RVSIP_METHOD_UNDEFINED;
}
RvStatus RvSipCSeqHeaderGetStrMethod(RvSipCSeqHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    (void)h; (void)buf; (void)bufSize; (void)actualLen;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipPartyHeaderEncode(RvSipPartyHeaderHandle h, HRPOOL hPool, HPAGE* hPage, RvUint32* length) {
    (void)h; (void)hPool; (void)hPage; (void)length;
    return RV_ERROR_UNKNOWN;
}
RvUint32 RvSipPartyHeaderGetStringLength(RvSipPartyHeaderHandle h, RvSipPartyHeaderStringName name) {
    (void)h; (void)name;
    return 0;
}
RvStatus RvSipPartyHeaderGetDisplayName(RvSipPartyHeaderHandle h, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    (void)h; (void)buf; (void)bufSize; (void)actualLen;
    return RV_ERROR_UNKNOWN;
}
RvStatus RvSipTransportConvertStringToIp(RvSipTransportMgrHandle hTransportMgr, const char* text, RvSipTransportAddressType addrType, RvUint8* ip) {
    (void)hTransportMgr; (void)text; (void)addrType; (void)ip;
    return RV_ERROR_UNKNOWN;
}
