// String, address and enumeration utilities of the SIP adapter: pure functions, no state.
#pragma once
#include <cstdint>

// One row of a name/value table; a table ends with a row whose name is null, and that row's value
// is what a lookup by name gives for an unknown name.
struct AppEnumRow {
    const char *name;
    int32_t value;
};

int AppStrLowerCmp(const char *a, const char *b, int len);
int AppStrCaseCmp(const char *a, const char *b);
int32_t AppEnumFromString(const char *name, const AppEnumRow *table);
const char *AppEnumToString(int32_t value, const AppEnumRow *table);

bool AppIsNumber(const char *text);
bool AppIsIpv4Address(const char *text);
bool AppHasColon(const char *text);
bool AppIsSipUrl(const char *text);
bool AppIsYes(const char *text);

// Splits "name<sep>value" up to CR, LF or the end; with strip set, blanks are dropped from both.
// A value in double quotes keeps its quotes. -10 when the separator is missing.
int AppSplitNameValue(const char *line, char sep, bool strip, char *name, int nameSize, char *value,
                      int valueSize);
// Splits "host:port" at the last ':'; -10 without ':' or when the port is not a number.
int AppSplitHostPort(const char *text, char *host, int hostSize, int *port);
// ORs the log filter bits named in a text of words separated by blanks and commas.
uint8_t AppParseLogFilter(const char *text);

const char *AppCallLegStateToString(int32_t state);
const char *AppRegClientStateToString(int32_t state);
const char *AppTranscStateToString(int32_t state);
const char *AppCallLegTranscStateToString(int32_t state);
const char *AppStatusToString(int32_t status);
int32_t AppTransportFromString(const char *name);
int32_t AppHeaderTypeFromString(const char *name);
int32_t AppMediaTypeFromString(const char *name);
int32_t AppMediaSubTypeFromString(const char *name);
int32_t AppSdpNetTypeFromString(const char *name);
int32_t AppSdpAddrTypeFromString(const char *name);
int32_t AppSdpConnModeFromString(const char *name);
int32_t AppSdpMediaTypeFromString(const char *name);
int32_t AppSdpProtocolFromString(const char *name);

extern const AppEnumRow g_callLegStateTable[];
extern const AppEnumRow g_regClientStateTable[];
extern const AppEnumRow g_transcStateTable[];
extern const AppEnumRow g_callLegTranscStateTable[];
extern const AppEnumRow g_transportTable[];
extern const AppEnumRow g_headerTypeTable[];
extern const AppEnumRow g_logFilterTable[];

// Lookups in each direction of the tables that only operations nothing calls look up.
const char *AppMediaTypeToString(int32_t value);
const char *AppMediaSubTypeToString(int32_t value);
const char *AppSdpNetTypeToString(int32_t value);
const char *AppSdpAddrTypeToString(int32_t value);
const char *AppSdpConnModeToString(int32_t value);
const char *AppSdpMediaTypeToString(int32_t value);
const char *AppSdpProtocolToString(int32_t value);
const char *AppSdpEncrMethodToString(int32_t value);
int32_t AppSdpEncrMethodFromString(const char *name);
const char *AppSdpTimeUnitToString(int32_t value);
int32_t AppSdpTimeUnitFromString(const char *name);
const char *AppSdpFieldToString(int32_t value);
int32_t AppSdpFieldFromString(const char *name);
const char *AppEditActionToString(int32_t value);
int32_t AppEditActionFromString(const char *name);
const char *AppLogFilterToString(int32_t value);
int32_t AppLogFilterFromString(const char *name);
const char *AppKitModuleToString(int32_t value);
int32_t AppKitModuleFromString(const char *name);
const char *AppCallLegStateChangeReasonToString(int32_t value);
int32_t AppCallLegStateChangeReasonFromString(const char *name);
const char *AppConnStateToString(int32_t value);
int32_t AppConnStateFromString(const char *name);
const char *AppMsgSendResultToString(int32_t value);
int32_t AppMsgSendResultFromString(const char *name);
const char *AppReferStateToString(int32_t value);
int32_t AppReferStateFromString(const char *name);
const char *AppReferNotifyStateToString(int32_t value);
int32_t AppReferNotifyStateFromString(const char *name);
const char *AppReInviteStateToString(int32_t value);
int32_t AppReInviteStateFromString(const char *name);
const char *AppByeStateToString(int32_t value);
int32_t AppByeStateFromString(const char *name);
const char *AppAddrFamilyToString(int32_t value);
int32_t AppAddrFamilyFromString(const char *name);
const char *AppTranscOwnerToString(int32_t value);
int32_t AppTranscOwnerFromString(const char *name);
const char *AppRefresherToString(int32_t value);
int32_t AppRefresherFromString(const char *name);
const char *AppSessionTimerReasonToString(int32_t value);
int32_t AppSessionTimerReasonFromString(const char *name);
const char *AppSessionTimerNegoReasonToString(int32_t value);
int32_t AppSessionTimerNegoReasonFromString(const char *name);
int32_t AppStatusFromString(const char *name);
const char *AppSubsStateToString(int32_t value);
int32_t AppSubsStateFromString(const char *name);
const char *AppNotifyStateToString(int32_t value);
int32_t AppNotifyStateFromString(const char *name);
const char *AppSubsStateValueToString(int32_t value);
int32_t AppSubsStateValueFromString(const char *name);

// Tables looked up only by operations nothing calls; each ends with its end row.
enum AppEnumKind {
    APP_ENUM_SDP_ENCR_METHOD, APP_ENUM_SDP_TIME_UNIT, APP_ENUM_SDP_FIELD, APP_ENUM_EDIT_ACTION,
    APP_ENUM_KIT_MODULE, APP_ENUM_CONN_STATE, APP_ENUM_MSG_SEND_RESULT, APP_ENUM_REFER_STATE,
    APP_ENUM_REFER_NOTIFY_STATE, APP_ENUM_REINVITE_STATE, APP_ENUM_BYE_STATE, APP_ENUM_ADDR_FAMILY,
    APP_ENUM_TRANSC_OWNER, APP_ENUM_REFRESHER, APP_ENUM_SESSION_TIMER_REASON,
    APP_ENUM_SESSION_TIMER_NEGO_REASON, APP_ENUM_NOTIFY_STATE, APP_ENUM_SUBS_STATE_VALUE, APP_ENUM_STATUS,
    APP_ENUM_CALL_LEG_STATE_CHANGE_REASON, APP_ENUM_SUBS_STATE,
};
const AppEnumRow *AppEnumTable(AppEnumKind kind);

// printf to standard output, flushed.
int AppPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Reads one line from standard input and drops its last character; null at the end of input.
char *AppReadLine(char *buf, int size);
