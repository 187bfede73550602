// Messages to the MMI in primitive form that no road of the system sends: MMS and SMS results, the
// call-waiting indication and the registration primitives (the hold and retrieve confirmations stand
// beside the answer confirmation, whose form they share).
#include <cstdio>
#include <cstring>

#include "porting.h"
#include "s_debug.h"
#include "sip2main.h"

namespace {

constexpr uint16_t kFamilyMms = 4, kFamilySms = 41, kFamilyCall = 0x2F;
constexpr uint16_t kMmsInd = 0x1000, kSmsTransmitCnf = 0x3401, kRegCnf = 0x1E71, kRegErr = 0x1E72, kReg1E09 = 0x1E09;

// One message of N bytes, zeroed, with its header; built on the sender's stack.
template <uint16_t N>
struct Prim {
    alignas(4) uint8_t bytes[N] = {};
    Prim(uint16_t family, uint16_t code)
    {
        const Appi_hdr_type h{N, 1, family, code};
        std::memcpy(bytes, &h, sizeof h);
    }
    int send() const { return SIP_Q_SEND(g_sipQid[SIP_Q_TO_MMI].load(), bytes, N); }
};

const char *orEmpty(const char *s)
{
    return s != nullptr ? s : "";
}

int sendSmsResult(uint8_t reference, uint8_t cause1, uint8_t cause2)
{
    Prim<APPI_SMS_SEND_CNF_SIZE> p(kFamilySms, kSmsTransmitCnf);
    p.bytes[8] = reference;
    p.bytes[9] = cause1;
    p.bytes[10] = cause2;
    return p.send();
}

int sendRegPrim(uint16_t code)
{
    return Prim<APPI_REG_CNF_SIZE>(kFamilyCall, code).send();
}

}  // namespace

int CALL2PHONE_MMS_IND(const char *token, const char *mimeType, const char *boundary, const char *message)
{
    std::printf("MMS token : %s\nMIME type : %s\nboundary : %s\nmessage : %s\n", orEmpty(token),
                orEmpty(mimeType), orEmpty(boundary), orEmpty(message));
    return Prim<APPI_MMS_IND_SIZE>(kFamilyMms, kMmsInd).send();
}

int CALL2PHONE_SMS_SEND_CNF(uint8_t reference)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return sendSmsResult(reference, 0, 0);
}

int CALL2PHONE_SMS_SEND_ERR(uint8_t reference, int status)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return sendSmsResult(reference, 69, status == 408 ? 38 : 95);
}

int CALL2PHONE_CALL_WAITING_IND(int callId)
{
    return CALL2PHONE_SETUP_IND(callId, "", "");
}

int CALL2PHONE_REG_CNF(void)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return sendRegPrim(kRegCnf);
}

int CALL2PHONE_REG_ERR(void)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return sendRegPrim(kRegErr);
}

int CALL2PHONE_REG_1E09(void)
{
    S_DBG(S_DBG_MOD_SIP, 3, "<VoIP>");
    return sendRegPrim(kReg1E09);
}
