// The reverse converter of the MMI interface: call primitives into messages to the MMI. No road of the
// system calls it; the messages to the MMI are built by their senders.
#include <cstring>

#include "sip2main.h"
#include "sipipc.h"

namespace {

// Turns a call primitive into a message to the MMI. CALL_TO_MMI_MSG_CONVERT picks the converter by
// primCode. Each call-message converter goes through callMsg, which zeroes the whole
// SipMmi_ipc_msg_type, sets its id and one argument word, and returns the record size. The
// registration indication fills its own record the same way, with a result byte.
int callMsg(SipMmi_ipc_msg_type *msg, uint32_t id, uint32_t arg)
{
    std::memset(msg, 0, sizeof(*msg));
    msg->msgId = id;
    msg->u.arg = arg;
    return static_cast<int>(sizeof(*msg));
}

}  // namespace

int CONVERT_SETUP_IND(const Appi_msg_type *, SipMmi_ipc_msg_type *msg)
{
    return callMsg(msg, SIPMMI_SETUP_IND, 0);
}

int CONVERT_USER_ALERT_IND(const Appi_msg_type *, SipMmi_ipc_msg_type *msg)
{
    return callMsg(msg, SIPMMI_ALERT_IND, 0);
}

int CONVERT_MO_ALERT_IND(const Appi_msg_type *, SipMmi_ipc_msg_type *msg)
{
    // Same MMI id as the user alert, so the message does not tell which side is alerting.
    return callMsg(msg, SIPMMI_ALERT_IND, 0);
}

int CONVERT_CONNECT_IND(const Appi_msg_type *, SipMmi_ipc_msg_type *msg)
{
    return callMsg(msg, SIPMMI_ANSWER_IND, 0);
}

int CONVERT_DISCONNECT_IND(const Appi_msg_type *prim, SipMmi_ipc_msg_type *msg)
{
    // The argument word carries param[1] of the primitive.
    return callMsg(msg, SIPMMI_COMPLETE_IND, prim->param[1]);
}

int CONVERT_REGISTRATION_IND(const Appi_msg_type *prim, SipMmi_RegInd_msg_Type *msg)
{
    std::memset(msg, 0, sizeof(*msg));
    msg->msgId = SIPMMI_REG_IND;
    // param[0] becomes the result; the size returned is this record's, not the call message's.
    msg->result = prim->param[0];
    return static_cast<int>(sizeof(*msg));
}

int CALL_TO_MMI_MSG_CONVERT(const Appi_msg_type *prim, void *msg)
{
    auto *call = static_cast<SipMmi_ipc_msg_type *>(msg);
    switch (prim->primCode) {
    case APPI_CALL_SETUP_IND:
        return CONVERT_SETUP_IND(prim, call);
    case APPI_CALL_USER_ALERT_IND:
        return CONVERT_USER_ALERT_IND(prim, call);
    case APPI_CALL_MO_ALERT_IND:
        return CONVERT_MO_ALERT_IND(prim, call);
    case APPI_CALL_MO_CONNECT_IND:
        return CONVERT_CONNECT_IND(prim, call);
    case APPI_CALL_ASYNC_DISCONNECT_IND:
        return CONVERT_DISCONNECT_IND(prim, call);
    case CAPI_SIP_REGISTRATION_IND:
        return CONVERT_REGISTRATION_IND(prim, static_cast<SipMmi_RegInd_msg_Type *>(msg));
    default:
        // Any other primitive leaves msg untouched.
        return -1;
    }
}
