// The adapter's register controls and the two turns the VoIP task's threads run: the call
// thread's step runner and the stack thread's turn (manual registration, supervisor, select).
#include <cstdio>

#include "Qel_app.h"
#include "Qel_seli.h"
#include "s_debug.h"
#include "sipmain.h"

// The register controls run in the call thread (and SIP_RegStop in the stack thread's turn too): they
// hold the kit lock around the configuration and the register-client record, as the supervisor and
// the kit's callbacks do.
int SIP_RegStop(void)
{
    AppKitLock lock;
    if (!g_pCfg)
        return 0;
    const RvStatus rv = (AppStackUp() && g_pAppReg) ? RvSipRegClientTerminate(g_pAppReg->hRegClient)
                                                    : RV_ERROR_INVALID_HANDLE;
    if (rv == RV_OK)
        S_DBG(S_DBG_MOD_SIP, 1, "<REG>RvSipRegClientTerminate is Success.. (retVal : %02d)", rv);
    else
        S_DBG(S_DBG_MOD_SIP, 1, "<REG>RvSipRegClientTerminate is Fail.. (retVal : %02d)", rv);
    g_pCfg->reg_use = 0;
    return 0;
}

int SIP_RegReStart(int onlyEnable)
{
    AppKitLock lock;
    if (!g_pCfg)
        return 0;
    if (CallState() == 4 && onlyEnable == 0) {
        S_DBG(S_DBG_MOD_SIP, 4, "<REG>REJECT SIP_RegReStart function request ^^)v");
        return 0;
    }
    g_pCfg->reg_use = 1;
    if (onlyEnable == 0) {
        S_DBG(S_DBG_MOD_SIP, 4, "<REG>WLAN Link is Rejoin.. MMI Request SIP Registration Reload...");
        const RvStatus rv = (AppStackUp() && g_pAppReg) ? RvSipRegClientRegister(g_pAppReg->hRegClient)
                                                        : RV_ERROR_INVALID_HANDLE;
        if (rv == RV_OK)
            S_DBG(S_DBG_MOD_SIP, 1, "<REG>RvSipRegClientRegister is Success.. (retVal : %02d)", rv);
        else
            S_DBG(S_DBG_MOD_SIP, 1, "<REG>RvSipRegClientRegister is Fail.. (retVal : %02d)", rv);
    }
    return 0;
}

int SIP_SetExpire(int32_t expires, int32_t regUse)
{
    AppKitLock lock;
    if (!g_pCfg || !g_pAppReg)
        return -1;
    g_pCfg->reg_use = regUse;
    if (AppStackUp() && AppRegSetExpires(g_pAppReg, expires) == RV_OK) {
        S_DBG(S_DBG_MOD_SIP, 3, "<REG>Set Expire time Success... (%08d)", expires);
        return 0;
    }
    S_DBG(S_DBG_MOD_SIP, 1, "<REG>Set Expire time Fail... (%08d)", expires);
    return -1;
}

int SIP_ChangeTelNumber(const char *tel)
{
    // Whole under the lock: the stack thread builds REGISTERs from this number.
    AppKitLock lock;
    if (!g_pCfg)
        return 0;
    snprintf(g_pCfg->my_tel_number, sizeof g_pCfg->my_tel_number, "%s", tel ? tel : "");
    S_DBG(S_DBG_MOD_SIP, 4, "g_pCfg->my_tel_number : %s", g_pCfg->my_tel_number);
    return 0;
}

void SIP_RegRefreshAfterCall(void)
{
    // The stack thread's next turn refreshes the registration; its 200 lets the thread sleep again.
    REG_ClientResetGate();
    if (AppStackUp())
        seli_Notify();
}

int SIP_RunTask(int (*step)(void))
{
    if (step)
        step();
    return 0;
}

int SIP_StackTick(void)
{
    if (!AppStackUp())
        return 0;
    if (g_regManualFlag == 1) {
        {
            AppKitLock lock; // the register-client record, as the kit's callbacks see it
            SIP_RegStop();
            g_pCfg->reg_use = 1;
            if (g_pAppReg)
                g_pAppReg->registered = 0;
            g_regManualFlag = 0;
        }
        REG_ClientResetGate(); // served at this turn, not after the retry time
    }
    REG_Client(1);
    SELI_Select();
    return 0;
}
