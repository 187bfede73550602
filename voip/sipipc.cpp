// MMI interface: serves each received message by converting a call request, passing an internal call
// event on, or carrying the request out at once (stream start and stop, registration, device requests).
#include "sipipc.h"

#include <cstdint>
#include <cstring>

#include "Qel_app.h"
#include "epthandler.h"
#include "sipipc_dev.h"
#include "s_debug.h"
#include "sipfsm.h"

// Serves each message read from the input queue in MMI_TO_CALL_MSG_CONVERT. A buffer not aligned
// for the records is first copied to an aligned one. An internal call event marked by SIP_EV_MAGIC
// is copied through whole. An MMI id has its call request converted into an Appi_msg_type, is
// carried out at once (stream start and stop, registration, the test-model flag), or is looked up
// in kDeviceRequests and handed to its device handler. Stream start and stop both work on the
// first call record in g_pCallInfo, raising or clearing its two rtpFlag entries around the media
// call. g_callTestModel is written only by the 0x8021 indication, which stores 1.
std::atomic<int32_t> g_callTestModel{0};

// Stops at the first byte outside 0x21-0x7E, so a NUL, a space or a control character ends the
// copy; e.g. src "0123 45" with n 42 gives "0123" and returns 4. dst must hold n + 1 bytes because
// the terminator goes at index i, which reaches n when no stop byte comes first.
int copyPrintable(char *dst, const char *src, int n)
{
    int i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if (c < 0x21 || c > 0x7E)
            break;
        dst[i] = static_cast<char>(c);
        i++;
    }
    dst[i] = '\0';
    return i;
}

const char *sipMsgName(uint32_t id)
{
    // Indexed by id - 0x8001, so the order must follow the ids; the table covers 0x8001-0x8025 and
    // 0x8020 has no name.
    static const char *const names[] = {
        "_msg_InviteReq_MmiToCall",              // 0x8001
        "_msg_CallSetupRsp_MmiToCall",           // 0x8002
        "_msg_CallAnswerReq_MmiToCall",          // 0x8003
        "_msg_HangupReq_MmiToCall",              // 0x8004
        "_msg_HandoverReleaseReq_MmiToCall",     // 0x8005
        "_msg_RegisterReq_MmiToCall",            // 0x8006
        "_msg_phNumberChReq_MmiToCall",          // 0x8007
        "_msg_CallRtpStart_MmiToCall",           // 0x8008
        "_msg_CallRtpStop_MmiToCall",            // 0x8009
        "_msg_telNumber_MmiToCall",              // 0x800A
        "_msg_sipmainStart_MmiToCall",           // 0x800B
        "_msg_sipmaininfo_MmiToCall",            // 0x800C
        "_msg_setMuteMode_MmiToCall",            // 0x800D
        "_msg_playDtmfTone_MmiToCall",           // 0x800E
        "_msg_changeKeyVolume_MmiToCall",        // 0x800F
        "_msg_playRingTone_MmiToCall",           // 0x8010
        "_msg_changeRingToneType_MmiToCall",     // 0x8011
        "_msg_changeRingVolume_MmiToCall",       // 0x8012
        "_msg_playProgressTone_MmiToCall",       // 0x8013
        "_msg_changeEchoCancellation_MmiToCall", // 0x8014
        "_msg_changeVoiceVolume_MmiToCall",      // 0x8015
        "_msg_changeBindingDevice_MmiToCall",    // 0x8016
        "_msg_changePhoneMode_MmiToCall",        // 0x8017
        "_msg_setEptSleepMode_MmiToCall",        // 0x8018
        "_msg_setEptDeepSleepMode_MmiToCall",    // 0x8019
        "_msg_changeTelNumber_MmiToCall",        // 0x801A
        "_msg_resetAllReq_MmiToCall",            // 0x801B
        "_msg_phoneTestReq_MmiToCall",           // 0x801C
        "_msg_playMOHReq_MmiToCall",             // 0x801D
        "_msg_sendDtmfReq_MmiToCall",            // 0x801E
        "_msg_linkStatusInd_MmiToCall",          // 0x801F
        nullptr,                                 // 0x8020
        "_msg_callTestModelInd_MmiToCall",       // 0x8021
        "_msg_changeBaseVolume_MmiToCall",       // 0x8022
        "_msg_changeRingBaseVolume_MmiToCall",   // 0x8023
        "_msg_changeSideToneVolume_MmiToCall",   // 0x8024
        "_msg_changePktPeriod_MmiToCall",        // 0x8025
    };
    const char *name = nullptr;
    // The unsigned difference is checked against the entry count, so ids 0x8026-0x802C, though
    // valid MMI ids, get no name; e.g. 0x8006 gives index 5, the register request.
    if (id >= MMI_MSG_FIRST && id - MMI_MSG_FIRST < sizeof(names) / sizeof(names[0]))
        name = names[id - MMI_MSG_FIRST];
    // Both an id outside the table and the 0x8020 gap reach this level-1 line.
    if (name == nullptr)
        S_DBG(S_DBG_MOD_SIP, 1, "<SIPMAIN>Msg Id is invalid (id : %02x)", id);
    return name;
}

// Only logs the three record sizes at level 4; the result is always 0.
int ipcMsgSize(void)
{
    S_DBG(S_DBG_MOD_SIP, 4, "Size of SipMmi_ipc_msg_type : %d bytes", (int)sizeof(SipMmi_ipc_msg_type));
    S_DBG(S_DBG_MOD_SIP, 4, "Size of MmiSip_sipStart_msg_Type : %d bytes", (int)sizeof(MmiSip_sipStart_msg_Type));
    S_DBG(S_DBG_MOD_SIP, 4, "Size of SipMmi_RegInd_msg_Type : %d bytes", (int)sizeof(SipMmi_RegInd_msg_Type));
    return 0;
}

// Shared level-3 trace of the call-request converters: the received id and the primitive code it
// became.
static void convTrace(uint32_t id, uint16_t prim)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface> Call Request Msg is received from MMI (msgId : %x)", id);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface> From MMI msgId (%x), Converted Msg ID (%x)", id, prim);
}

// Writes only primCode and dialNumber; dialNumber holds APPI_DIAL_MAX characters plus its
// terminator, so a longer number is cut at 42 characters.
int CONVERT_INVITE_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv)
{
    conv->primCode = APPI_CALL_MO_SETUP_REQ;
    copyPrintable(conv->dialNumber, req->msg.telNumber, APPI_DIAL_MAX);
    convTrace(req->msgId, conv->primCode);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface> Dialled Number (%s)", conv->dialNumber);
    return 0;
}

int CONVERT_SETUP_RSP(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv)
{
    conv->primCode = APPI_CALL_SETUP_RSP;
    convTrace(req->msgId, conv->primCode);
    return 0;
}

int CONVERT_ANSWER_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv)
{
    conv->primCode = APPI_CALL_ANSWER_REQ;
    convTrace(req->msgId, conv->primCode);
    return 0;
}

int CONVERT_HANGUP_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv)
{
    conv->primCode = APPI_CALL_DISCONNECT_REQ;
    // Only the low byte of the call id travels, in param[0]; e.g. callId 0x0102 becomes 0x02.
    conv->param[0] = static_cast<uint8_t>(req->msg.callId & 0xFFu);
    convTrace(req->msgId, conv->primCode);
    return 0;
}

int CONVERT_REGISTER_REQ(const MmiSip_ipc_msg_type *req, Appi_msg_type *conv)
{
    // The expiry word alone picks the primitive: nonzero asks for registration, 0 for
    // de-registration; nothing but primCode is written.
    const uint32_t expire = req->msg.value;
    conv->primCode = expire != 0 ? CAPI_SIP_REGISTRATION_REQ : CAPI_SIP_DEREGISTRATION_REQ;
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface> Registration(or Unregi) Request Msg is received from MMI");
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface> From MMI msgId (%x), Converted Msg ID (%x), expiretime (%d) ",
          req->msgId, conv->primCode, (int)expire);
    return 0;
}

void sipipc_buildRtpStart(rtpStart *out, const MmiSip_ipc_msg_type *req, const char *peerTel)
{
    const rtpStartReq_type &r = req->msg.rtpStartReq;
    // Zeroing first makes every field not set below read 0, including the unused tail of peer_tel.
    std::memset(out, 0, sizeof(*out));
    out->magic = SIP_EV_MAGIC;
    out->channel = 0;
    out->ev_id = EV_S2C_UPDATE_IND;
    out->reason = 0;
    // The peer number is copied up to its NUL or the field size, so a number that fills the field
    // has no terminator.
    for (size_t i = 0; i < sizeof(out->peer_tel) && peerTel[i] != '\0'; i++)
        out->peer_tel[i] = peerTel[i];
    std::memcpy(out->peer_rtp_addr, r.peerAddr, sizeof(out->peer_rtp_addr));
    // The port arrives most significant byte first; e.g. bytes 0x13 0x88 give 0x13 * 256 + 0x88 =
    // 5000.
    out->peer_rtp_port = static_cast<uint32_t>(r.peerPort[0]) * 256u + r.peerPort[1];
    out->peer_rtp_codec = r.codecValue;
    // Both keys and both algorithm bytes are passed on as received.
    std::memcpy(out->srtp_remote_key, r.remoteKey, sizeof(out->srtp_remote_key));
    std::memcpy(out->srtp_local_key, r.localKey, sizeof(out->srtp_local_key));
    out->srtp_algo_remote = r.srtpAlgoRemote;
    out->srtp_algo_local = r.srtpAlgoLocal;
}

int CONVERT_RTPSTART_REQ(const MmiSip_ipc_msg_type *req)
{
    // The stream always belongs to the first call record, whose peer number becomes peer_tel;
    // g_pCallInfo[0] is dereferenced, so it must be set before a 0x8008 arrives.
    CallInfo *rec = g_pCallInfo[0];
    rtpStart rs;
    sipipc_buildRtpStart(&rs, req, rec->peerNumber);

    // peer_tel may fill its field without a NUL, so the log copy gets one extra byte for the
    // terminator.
    char tel[sizeof(rs.peer_tel) + 1];
    std::memcpy(tel, rs.peer_tel, sizeof(rs.peer_tel));
    tel[sizeof(rs.peer_tel)] = '\0';
    S_DBG(S_DBG_MOD_SIP, 4,
          "CONVERT_RTPSTART_REQ : peer_rtp_codec : %d, mmi_buf->msg.rtpStartReq.rtpMsg.codecValue : %d",
          (int)rs.peer_rtp_codec, req->msg.rtpStartReq.codecValue);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface> rtpStart Request Msg is received from MMI (msgId : %x)", req->msgId);
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface> peer_tel (%s), peer_port (%d), peer_addr (%d.%d.%d.%d)", tel,
          (int)rs.peer_rtp_port, rs.peer_rtp_addr[0], rs.peer_rtp_addr[1], rs.peer_rtp_addr[2], rs.peer_rtp_addr[3]);

    // Both stream flags of the call record are raised before the media handler starts the stream.
    rec->rtpFlag[0] = 1;
    rec->rtpFlag[1] = 1;
    // The media handler's result is not read; 0 goes back, which the dispatcher returns as
    // MMI_CONV_CALL.
    ept_rtpStart(&rs);
    return 0;
}

int CONVERT_RTPSTOP_REQ(void)
{
    // Mirrors the start: the flags of the first call record drop before the stream is stopped, and
    // 0 is returned.
    CallInfo *rec = g_pCallInfo[0];
    rec->rtpFlag[0] = 0;
    rec->rtpFlag[1] = 0;
    ept_rtpStop();
    return 0;
}

// Writes nothing and returns 0.
int CONVERT_TELNUMBER_REQ(void)
{
    return 0;
}

namespace {

using DeviceHandler = int (*)(const MmiSip_ipc_msg_type *);

// Pairs each device request with its handler and the line the dispatcher logs when that handler
// returns -1.
struct DeviceRequest {
    DeviceHandler handler;
    const char *failLine;  // the dispatcher's level-1 line when the handler fails
};

// Device requests 0x800D-0x802C by id - 0x800D; 0x8021 is served by the dispatcher itself.
const DeviceRequest kDeviceRequests[] = {
    {SET_MUTEMODE, "<VoIP_Interface>ERROR!! set mute mode Fail..\t-_-)/"},
    {PLAY_KEYTONE, "<VoIP_Interface>ERROR!!  key tone generation error -_-)/"},
    {CHANGE_KEYVOLUME, "<VoIP_Interface>ERROR!!  key tone change error -_-)/"},
    {PLAY_RINGTONE, "<VoIP_Interface>ERROR!!  ring tone generation error -_-)/"},
    {CHANGE_RINGTONETYPE, "<VoIP_Interface>ERROR!!  ring tone change error -_-)/"},
    {CHANGE_RINGTONEVOLUME, "<VoIP_Interface>ERROR!!  ring tone generation error -_-)/"},
    {PLAY_PROGRESSTONE, "<VoIP_Interface>ERROR!!  call progress tone generation error -_-)/"},
    {CHANGE_ECHOMODE, "<VoIP_Interface>ERROR set echo cancellation Mode Fail..  -_-)/"},
    {CHANGE_VOICEVOLUME, "<VoIP_Interface>ERROR!! change Voice Volume Change Fail..  -_-)/"},
    {CHANGE_BINDDEVICE, "<VoIP_Interface>ERROR!! binding device Fail..\t-_-)/"},
    {CHANGE_PHONEMODE, "<VoIP_Interface>ERROR!! change phone mode Fail..\t-_-)/"},
    {SET_EPTSLEEPMODE, "<VoIP_Interface>ERROR!! set sleep mode Fail..\t-_-)/"},
    {SET_EPTDEEPSLEEPMODE, "<VoIP_Interface>ERROR!! set deep sleep mode Fail..\t-_-)/"},
    {SET_TELNUMBER, "<VoIP_Interface>ERROR!! change tel number Fail..\t-_-)/"},
    {SET_RESETALL, "<VoIP_Interface>ERROR!! resetAll Request Fail..\t-_-)/"},
    {PHONETEST, "<VoIP_Interface>ERROR!! Phone Test Request Fail..\t-_-)/"},
    {PLAY_MOH, "<VoIP_Interface>ERROR!! Play MOH Request Fail..\t-_-)/"},
    {SEND_DTMF_REQ, "<VoIP_Interface>ERROR!! Send Dtmf Request Fail..\t-_-)/"},
    {LINK_STATUS_IND, "<VoIP_Interface>ERROR!! Link Status Ind Fail..\t-_-)/"},
    {SYSTEM_MODEL_IND, "<VoIP_Interface>ERROR!! System Model Ind Fail..\t-_-)/"},
    {nullptr, nullptr},  // 0x8021
    {CHANGE_BASEVOLUME, "<VoIP_Interface>ERROR!! change Base Volume Fail..\t-_-)/"},
    {CHANGE_RINGBASEVOLUME, "<VoIP_Interface>ERROR!! change Ring Base Volume Fail..\t-_-)/"},
    {CHANGE_SIDETONEVOLUME, "<VoIP_Interface>ERROR!! change Side Tone Volume Fail..\t-_-)/"},
    {CHANGE_PKTPERIOD, "<VoIP_Interface>ERROR!! change Packet Period Fail..\t-_-)/"},
    {SET_EPTPARAM, "<VoIP_Interface>ERROR!! set EPT Param Fail..\t-_-)/"},
    {SET_EPTSTATE, "<VoIP_Interface>ERROR!! set EPT State Fail..\t-_-)/"},
    {CHANGE_SMSVOLUME, "<VoIP_Interface>ERROR!! change SMS Volume Fail..\t-_-)/"},
    {CHANGE_TONE, "<VoIP_Interface>ERROR!! change Tone Fail..\t-_-)/"},
    {SET_DEBUGFILTER, "<VoIP_Interface>ERROR!! set Debug Filter Fail..\t-_-)/"},
    {PLAY_STARTMUSIC, "<VoIP_Interface>ERROR!! play start music Fail..\t-_-)/"},
    {SET_EPT_AUS, "<VoIP_Interface>ERROR!! AUS setEptPlatform Fail..\t-_-)/"},
};
// The table must have exactly one entry for each id from 0x800D to 0x802C, 32 in all, so adding or
// removing an id without its entry fails the build.
static_assert(sizeof(kDeviceRequests) / sizeof(kDeviceRequests[0]) == MMI_MSG_LAST - MMI_DEVICE_FIRST + 1,
              "one entry per device request");

// The records are read through their fields: a request in a buffer not aligned for them is served from
// an aligned copy. The copy's 2 KiB are taken from the stack only on that road, in this frame of its own.
__attribute__((noinline)) int convertUnaligned(const void *request, void *converted)
{
    alignas(MmiSip_ipc_msg_type) uint8_t aligned[SIP_MSG_MAX];
    // A full SIP_MSG_MAX bytes are copied, so the request buffer must hold 2048 readable bytes
    // even when the message is shorter.
    std::memcpy(aligned, request, SIP_MSG_MAX);
    // The copy is aligned, so the re-entered dispatcher passes its alignment test and the
    // recursion is one level deep; converted is still the caller's buffer, now distinct from the
    // request.
    return MMI_TO_CALL_MSG_CONVERT(aligned, converted);
}

}  // namespace

int MMI_TO_CALL_MSG_CONVERT(const void *request, void *converted)
{
    // Tested before any field is read, since even the id is read through the record type.
    if (reinterpret_cast<uintptr_t>(request) % alignof(MmiSip_ipc_msg_type) != 0)
        return convertUnaligned(request, converted);
    const auto *req = static_cast<const MmiSip_ipc_msg_type *>(request);
    const uint32_t id = req->msgId;

    // The magic word sits where an MMI id would, at byte 0, and lies outside 0x8001-0x802C, so the
    // two kinds cannot be confused.
    if (id == SIP_EV_MAGIC) {
        const auto *ev = static_cast<const SipCall_ev_msg_type *>(request);
        S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface>This Msg is a SIP2Call Msg (ev_id : %d)", ev->ev_id);
        // When both buffers are the same there is nothing to copy; memmove keeps overlapping
        // buffers correct.
        if (converted != request)
            std::memmove(converted, request, SIP_MSG_MAX);
        return MMI_CONV_CALL;
    }

    // An out-of-range id is only logged here; it still goes through the name lookup and ends at
    // the -1 return below.
    if (id < MMI_MSG_FIRST || id > MMI_MSG_LAST)
        S_DBG(S_DBG_MOD_SIP, 0, "<VoIP_Interface>ERROR!! Invalid Message");
    const char *name = sipMsgName(id);
    // sipMsgName returns null for unnamed ids, so the null is replaced before it reaches %s.
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP_Interface>Call Receives Message (msgId : %s[%02x])", name ? name : "(null)", id);

    auto *conv = static_cast<Appi_msg_type *>(converted);
    switch (id) {
    case MMI_INVITE_REQ:
        return CONVERT_INVITE_REQ(req, conv);
    case MMI_CALLSETUP_RSP:
        return CONVERT_SETUP_RSP(req, conv);
    case MMI_CALLANSWER_REQ:
        return CONVERT_ANSWER_REQ(req, conv);
    case MMI_HANGUP_REQ:
        return CONVERT_HANGUP_REQ(req, conv);
    case MMI_HANDOVER_RELEASE_REQ:
        // Handed on without writing conv.
        return MMI_CONV_CALL;
    case MMI_REGISTER_REQ:
        S_DBG(S_DBG_MOD_SIP, 4, "_msg_RegisterReq_MmiToCall  RECEIVED  expire time = %x", req->msg.value);
        // Registration is carried out here with the expiry word, and the result is still
        // MMI_CONV_CALL with conv unwritten.
        Reg_manualAction(req->msg.value);
        return MMI_CONV_CALL;
    case MMI_RTPSTART_REQ:
        return CONVERT_RTPSTART_REQ(req);
    case MMI_RTPSTOP_REQ:
        return CONVERT_RTPSTOP_REQ();
    case MMI_TELNUMBER_REQ:
        return CONVERT_TELNUMBER_REQ();
    // Served here rather than through the table, whose 0x8021 slot holds a null handler.
    case MMI_CALLTESTMODEL_IND:
        g_callTestModel.store(1);
        return MMI_CONV_DONE;
    default:
        break;
    }

    // Ids 0x8007, 0x800B and 0x800C lie below this range and are not in the switch, so they end at
    // -1. Index example: 0x8016 - 0x800D = 9, CHANGE_BINDDEVICE.
    if (id >= MMI_DEVICE_FIRST && id <= MMI_MSG_LAST) {
        const DeviceRequest &dev = kDeviceRequests[id - MMI_DEVICE_FIRST];
        // A failing handler is logged twice, by its own line and by the table's line, and the
        // request still counts as carried out.
        if (dev.handler(req) == -1)
            S_DBG(S_DBG_MOD_SIP, 1, "%s", dev.failLine);
        return MMI_CONV_DONE;
    }

    S_DBG(S_DBG_MOD_SIP, 1, "<VoIP_Interface>This Message is not a MMI Message... -_-)/");
    return MMI_CONV_NOT_SERVED;
}
