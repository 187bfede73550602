// The media handler's view of the call control: the call record's state, the system model, the
// registration mode and the start and call-test flags.
#include "epthandler.h"
#include "sipfsm.h"
#include "sipipc_dev.h"
#include "sipmain.h"

namespace {

int callState()
{
    return g_pCallInfo[0] != nullptr ? g_pCallInfo[0]->state.load() : 0;
}

void setCallState(int state)
{
    if (g_pCallInfo[0] != nullptr)
        g_pCallInfo[0]->state = state;
}

const EptTaskLink kLink = {
    callState,
    setCallState,
    [] { return gSystemModel.load(); },
    [] { return s_registrationMode; },
    [] { return static_cast<int>(g_sipMainStarted.load()); },
    [] { return static_cast<int>(g_callTestModel.load()); },
};

}  // namespace

void sip_linkMedia(void)
{
    ept_setTaskLink(&kLink);
}
