// Interim entry points: every operation fails with the general status until it is built.
#include "sipkit.h"

RvStatus RvSipStackInitCfg(RvInt32 /*cfgSize*/, RvSipStackCfg* /*cfg*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackConstruct(RvInt32 /*cfgSize*/, RvSipStackCfg* /*cfg*/, RvSipStackHandle* /*hStack*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackDestruct(RvSipStackHandle /*hStack*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetRegClientMgrHandle(RvSipStackHandle /*hStack*/, RvSipRegClientMgrHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetCallLegMgrHandle(RvSipStackHandle /*hStack*/, RvSipCallLegMgrHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetTransactionMgrHandle(RvSipStackHandle /*hStack*/, RvSipTranscMgrHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetTransportMgrHandle(RvSipStackHandle /*hStack*/, RvSipTransportMgrHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetMsgMgrHandle(RvSipStackHandle /*hStack*/, RvSipMsgMgrHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetLogHandle(RvSipStackHandle /*hStack*/, RV_LOG_Handle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetSelectEngineHandle(RvSipStackHandle /*hStack*/, RvSipSelectEngineHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetAuthenticatorHandle(RvSipStackHandle /*hStack*/, RvSipAuthenticatorHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipStackGetSubsMgrHandle(RvSipStackHandle /*hStack*/, RvSipSubsMgrHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
HRPOOL RPOOL_Construct(RvInt32 /*pageSize*/, RvInt32 /*pageCount*/, RV_LOG_Handle /*hLog*/, RvBool /*allocEntirePool*/, const char* /*name*/) { return 0; }
void RPOOL_Destruct(HRPOOL /*pool*/) {  }
RvStatus RPOOL_GetPage(HRPOOL /*pool*/, RvInt32 /*size*/, HPAGE* /*page*/) { return RV_ERROR_UNKNOWN; }
void RPOOL_FreePage(HRPOOL /*pool*/, HPAGE /*page*/) {  }
RvInt32 RPOOL_GetSize(HRPOOL /*pool*/, HPAGE /*page*/) { return -1; }
RvStatus RPOOL_AppendFromExternalToPage(HRPOOL /*pool*/, HPAGE /*page*/, const void* /*data*/, RvInt32 /*size*/, RvInt32* /*offset*/) { return RV_ERROR_UNKNOWN; }
RvStatus RPOOL_CopyToExternal(HRPOOL /*pool*/, HPAGE /*page*/, RvInt32 /*offset*/, void* /*dest*/, RvInt32 /*size*/) { return RV_ERROR_UNKNOWN; }
void* UTILS_Malloc(RvUint32 /*size*/, const char* /*tag*/) { return nullptr; }
void UTILS_Free(void* /*p*/) {  }
RvStatus RvSelectGetThreadEngine(RvSelectEngine** /*engine*/) { return RV_ERROR_UNKNOWN; }
void RvSelectLock(RvSelectEngine* /*engine*/) {  }
void RvSelectUnlock(RvSelectEngine* /*engine*/) {  }
RvStatus RvSelectCopyFdSets(RvSelectEngine* /*engine*/, fd_set* /*rd*/, fd_set* /*wr*/, fd_set* /*ex*/, int* /*maxFd*/) { return RV_ERROR_UNKNOWN; }
int RvSelectGetNotifyWriteFd(RvSelectEngine* /*engine*/) { return -1; }
RvStatus RvSelectNotify(RvSelectEngine* /*engine*/) { return RV_ERROR_UNKNOWN; }
RvStatus SELI_DispatchEvents(RvSelectEngine* /*engine*/, fd_set* /*rd*/, fd_set* /*wr*/, fd_set* /*ex*/, int /*selectResult*/) { return RV_ERROR_UNKNOWN; }
RvInt32 RvSelectNextTimerMs(RvSelectEngine* /*engine*/) { return -1; }
RvStatus RvSipAddrParse(RvSipAddressHandle /*hAddr*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvSipAddressType RvSipAddrGetAddrType(RvSipAddressHandle /*hAddr*/) { return static_cast<RvSipAddressType>(-1); }
RvStatus RvSipAddrEncode(RvSipAddressHandle /*hAddr*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAddrUrlSetUser(RvSipAddressHandle /*hAddr*/, const char* /*user*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAddrUrlGetUser(RvSipAddressHandle /*hAddr*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAddrUrlGetHost(RvSipAddressHandle /*hAddr*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvInt32 RvSipAddrUrlGetPortNum(RvSipAddressHandle /*hAddr*/) { return -1; }
RvSipMsgType RvSipMsgGetMsgType(RvSipMsgHandle /*hMsg*/) { return static_cast<RvSipMsgType>(-1); }
RvInt16 RvSipMsgGetStatusCode(RvSipMsgHandle /*hMsg*/) { return -1; }
RvStatus RvSipMsgGetMethodStr(RvSipMsgHandle /*hMsg*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvSipAddressHandle RvSipMsgGetRequestUri(RvSipMsgHandle /*hMsg*/) { return 0; }
RvSipPartyHeaderHandle RvSipMsgGetToHeader(RvSipMsgHandle /*hMsg*/) { return 0; }
RvSipPartyHeaderHandle RvSipMsgGetFromHeader(RvSipMsgHandle /*hMsg*/) { return 0; }
RvStatus RvSipMsgEncode(RvSipMsgHandle /*hMsg*/, HRPOOL /*pool*/, HPAGE* /*page*/, RvUint32* /*length*/) { return RV_ERROR_UNKNOWN; }
RvSipHeaderHandle RvSipMsgGetHeaderByType(RvSipMsgHandle /*hMsg*/, RvSipHeaderType /*type*/, RvSipHeadersLocation /*location*/, RvSipHeaderListElemHandle* /*elem*/) { return 0; }
RvSipHeaderHandle RvSipMsgGetHeaderByName(RvSipMsgHandle /*hMsg*/, const char* /*name*/, RvSipHeadersLocation /*location*/, RvSipHeaderListElemHandle* /*elem*/) { return 0; }
RvStatus RvSipMsgConstructHeaderInMsgByType(RvSipMsgHandle /*hMsg*/, RvSipHeaderType /*type*/, RvBool /*pushAtHead*/, RvSipHeaderHandle* /*hHeader*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipMsgPushHeader(RvSipMsgHandle /*hMsg*/, RvSipHeadersLocation /*location*/, RvSipHeaderHandle /*hHeader*/, RvSipHeaderType /*type*/, RvSipHeaderListElemHandle* /*elem*/, RvSipHeaderHandle* /*hNew*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipMsgRemoveHeaderAt(RvSipMsgHandle /*hMsg*/, RvSipHeaderListElemHandle /*elem*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipHeaderParseValue(RvSipHeaderHandle /*hHeader*/, RvSipHeaderType /*type*/, const char* /*value*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipHeaderEncode(RvSipHeaderHandle /*hHeader*/, RvSipHeaderType /*type*/, HRPOOL /*pool*/, HPAGE* /*page*/, RvUint32* /*length*/) { return RV_ERROR_UNKNOWN; }
RvSipHeaderType RvSipHeaderGetType(RvSipHeaderHandle /*hHeader*/) { return static_cast<RvSipHeaderType>(-1); }
RvStatus RvSipAllowHeaderSetStrBadSyntax(RvSipAllowHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipContactHeaderSetStrBadSyntax(RvSipContactHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipViaHeaderSetStrBadSyntax(RvSipViaHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipExpiresHeaderSetStrBadSyntax(RvSipExpiresHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipDateHeaderSetStrBadSyntax(RvSipDateHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRouteHopHeaderSetStrBadSyntax(RvSipRouteHopHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthenticationHeaderSetStrBadSyntax(RvSipAuthenticationHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetStrBadSyntax(RvSipAuthorizationHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipReferToHeaderSetStrBadSyntax(RvSipReferToHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipReferredByHeaderSetStrBadSyntax(RvSipReferredByHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipContentDispositionHeaderSetStrBadSyntax(RvSipContentDispositionHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRetryAfterHeaderSetStrBadSyntax(RvSipRetryAfterHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRSeqHeaderSetStrBadSyntax(RvSipRSeqHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRAckHeaderSetStrBadSyntax(RvSipRAckHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipPartyHeaderSetStrBadSyntax(RvSipPartyHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipCSeqHeaderSetStrBadSyntax(RvSipCSeqHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipSubscriptionStateHeaderSetStrBadSyntax(RvSipSubscriptionStateHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipEventHeaderSetStrBadSyntax(RvSipEventHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAllowEventsHeaderSetStrBadSyntax(RvSipAllowEventsHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipSessionExpiresHeaderSetStrBadSyntax(RvSipSessionExpiresHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipMinSEHeaderSetStrBadSyntax(RvSipMinSEHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipReplacesHeaderSetStrBadSyntax(RvSipReplacesHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipContentTypeHeaderSetStrBadSyntax(RvSipContentTypeHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRouteHopHeaderSetHeaderType(RvSipRouteHopHeaderHandle /*h*/, RvSipRouteHopHeaderType /*type*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetHeaderType(RvSipAuthorizationHeaderHandle /*h*/, RvSipAuthorizationHeaderType /*type*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthenticationHeaderSetHeaderType(RvSipAuthenticationHeaderHandle /*h*/, RvSipAuthenticationHeaderType /*type*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipOtherHeaderConstructInMsg(RvSipMsgHandle /*hMsg*/, RvBool /*pushAtHead*/, RvSipOtherHeaderHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipOtherHeaderSetName(RvSipOtherHeaderHandle /*h*/, const char* /*name*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipOtherHeaderSetValue(RvSipOtherHeaderHandle /*h*/, const char* /*value*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipOtherHeaderGetName(RvSipOtherHeaderHandle /*h*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipOtherHeaderGetValue(RvSipOtherHeaderHandle /*h*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipPartyHeaderParse(RvSipPartyHeaderHandle /*h*/, RvBool /*bIsTo*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvSipAddressHandle RvSipPartyHeaderGetAddrSpec(RvSipPartyHeaderHandle /*h*/) { return 0; }
RvStatus RvSipContactHeaderParse(RvSipContactHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvSipAddressHandle RvSipContactHeaderGetAddrSpec(RvSipContactHeaderHandle /*h*/) { return 0; }
RvStatus RvSipContactHeaderGetExpires(RvSipContactHeaderHandle /*h*/, RvSipExpiresHeaderHandle* /*hExpires*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipExpiresHeaderSetDeltaSeconds(RvSipExpiresHeaderHandle /*h*/, RvUint32 /*seconds*/) { return RV_ERROR_UNKNOWN; }
RvSipExpiresFormat RvSipExpiresHeaderGetFormat(RvSipExpiresHeaderHandle /*h*/) { return static_cast<RvSipExpiresFormat>(-1); }
RvStatus RvSipExpiresHeaderGetDeltaSeconds(RvSipExpiresHeaderHandle /*h*/, RvUint32* /*seconds*/) { return RV_ERROR_UNKNOWN; }
RvSipDateHeaderHandle RvSipExpiresHeaderGetDateHandle(RvSipExpiresHeaderHandle /*h*/) { return 0; }
RvStatus RvSipDateHeaderConstructInMsg(RvSipMsgHandle /*hMsg*/, RvBool /*pushAtHead*/, RvSipDateHeaderHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvInt32 RvSipDateHeaderGetYear(RvSipDateHeaderHandle /*h*/) { return -1; }
RvSipDateMonth RvSipDateHeaderGetMonth(RvSipDateHeaderHandle /*h*/) { return static_cast<RvSipDateMonth>(-1); }
RvInt32 RvSipDateHeaderGetDay(RvSipDateHeaderHandle /*h*/) { return -1; }
RvSipDateWeekDay RvSipDateHeaderGetWeekDay(RvSipDateHeaderHandle /*h*/) { return static_cast<RvSipDateWeekDay>(-1); }
RvInt32 RvSipDateHeaderGetHour(RvSipDateHeaderHandle /*h*/) { return -1; }
RvInt32 RvSipDateHeaderGetMinute(RvSipDateHeaderHandle /*h*/) { return -1; }
RvInt32 RvSipDateHeaderGetSecond(RvSipDateHeaderHandle /*h*/) { return -1; }
RvStatus RvSipDateHeaderSetYear(RvSipDateHeaderHandle /*h*/, RvInt32 /*year*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipDateHeaderSetMonth(RvSipDateHeaderHandle /*h*/, RvSipDateMonth /*month*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipDateHeaderSetDay(RvSipDateHeaderHandle /*h*/, RvInt32 /*day*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipDateHeaderSetWeekDay(RvSipDateHeaderHandle /*h*/, RvSipDateWeekDay /*day*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipDateHeaderSetHour(RvSipDateHeaderHandle /*h*/, RvInt32 /*hour*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipDateHeaderSetMinute(RvSipDateHeaderHandle /*h*/, RvInt32 /*minute*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipDateHeaderSetSecond(RvSipDateHeaderHandle /*h*/, RvInt32 /*second*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderConstructInMsg(RvSipMsgHandle /*hMsg*/, RvBool /*pushAtHead*/, RvSipAuthorizationHeaderHandle* /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetAuthScheme(RvSipAuthorizationHeaderHandle /*h*/, RvSipAuthScheme /*scheme*/, const char* /*otherScheme*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetUserName(RvSipAuthorizationHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetRealm(RvSipAuthorizationHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetNonce(RvSipAuthorizationHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetResponse(RvSipAuthorizationHeaderHandle /*h*/, const char* /*text*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderSetDigestUri(RvSipAuthorizationHeaderHandle /*h*/, RvSipAddressHandle /*hUri*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderGetUserName(RvSipAuthorizationHeaderHandle /*h*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderGetRealm(RvSipAuthorizationHeaderHandle /*h*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderGetNonce(RvSipAuthorizationHeaderHandle /*h*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthorizationHeaderGetResponse(RvSipAuthorizationHeaderHandle /*h*/, char* /*buf*/, RvUint32 /*bufSize*/, RvUint32* /*actualLen*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipAuthenticationSetEventHandlers(RvSipAuthenticatorHandle /*hAuth*/, const RvSipAuthenticatorEvHandlers* /*handlers*/, RvInt32 /*size*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientMgrSetEvHandlers(RvSipRegClientMgrHandle /*hMgr*/, const RvSipRegClientEvHandlers* /*handlers*/, RvInt32 /*size*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientMgrSetAuthGate(RvSipRegClientMgrHandle /*hMgr*/, RvSipRegClientAuthGate /*gate*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientMgrCreateRegClient(RvSipRegClientMgrHandle /*hMgr*/, RvSipAppRegClientHandle /*hApp*/, RvSipRegClientHandle* /*hRegClient*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientMake(RvSipRegClientHandle /*h*/, const char* /*from*/, const char* /*to*/, const char* /*registrar*/, const char* /*contact*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientRegister(RvSipRegClientHandle /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientAuthenticate(RvSipRegClientHandle /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientTerminate(RvSipRegClientHandle /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientDetachFromMgr(RvSipRegClientHandle /*h*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientGetCurrentState(RvSipRegClientHandle /*h*/, RvSipRegClientState* /*state*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientGetCSeqStep(RvSipRegClientHandle /*h*/, RvInt32* /*cseqStep*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetCallId(RvSipRegClientHandle /*h*/, const char* /*callId*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientGetNewAddressHandle(RvSipRegClientHandle /*h*/, RvSipAddressType /*type*/, RvSipAddressHandle* /*hAddr*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientGetNewExpiresHeaderHandle(RvSipRegClientHandle /*h*/, RvSipExpiresHeaderHandle* /*hExpires*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientGetNewPartyHeaderHandle(RvSipRegClientHandle /*h*/, RvSipPartyHeaderHandle* /*hParty*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientGetNewContactHeaderHandle(RvSipRegClientHandle /*h*/, RvSipContactHeaderHandle* /*hContact*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetRegistrar(RvSipRegClientHandle /*h*/, RvSipAddressHandle /*hAddr*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetExpiresHeader(RvSipRegClientHandle /*h*/, RvSipExpiresHeaderHandle /*hExpires*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetToHeader(RvSipRegClientHandle /*h*/, RvSipPartyHeaderHandle /*hParty*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetFromHeader(RvSipRegClientHandle /*h*/, RvSipPartyHeaderHandle /*hParty*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetContactHeader(RvSipRegClientHandle /*h*/, RvSipContactHeaderHandle /*hContact*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientRemoveContactHeader(RvSipRegClientHandle /*h*/, RvSipContactHeaderHandle /*hContact*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetOutboundAddress(RvSipRegClientHandle /*h*/, const char* /*ipAddress*/, RvUint16 /*port*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetOutboundHostName(RvSipRegClientHandle /*h*/, const char* /*hostName*/, RvUint16 /*port*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetOutboundTransport(RvSipRegClientHandle /*h*/, RvSipTransport /*transport*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientGetLocalAddress(RvSipRegClientHandle /*h*/, RvSipTransportAddressType /*addrType*/, RvSipTransport /*transport*/, char* /*address*/, RvUint16* /*port*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipRegClientSetLocalAddress(RvSipRegClientHandle /*h*/, RvSipTransportAddressType /*addrType*/, RvSipTransport /*transport*/, const char* /*address*/, RvUint16 /*port*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipCallLegMgrSetEvHandlers(RvSipCallLegMgrHandle /*hMgr*/, const RvSipCallLegEvHandlers* /*handlers*/, RvInt32 /*size*/) { return RV_ERROR_UNKNOWN; }
RvStatus RvSipTransactionMgrSetEvHandlers(RvSipTranscMgrHandle /*hMgr*/, void* /*context*/, const RvSipTransactionEvHandlers* /*handlers*/, RvInt32 /*size*/) { return RV_ERROR_UNKNOWN; }
RvStatus rvSdpMgrConstruct(void) { return RV_ERROR_UNKNOWN; }
void rvSdpMgrDestruct(void) {  }
