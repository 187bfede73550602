// The adapter's name/value tables: every row both ways, the end row's value for an unknown name, and
// no row beyond those listed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qel_utils.h"

namespace {

// One expected row of a table: its name and its value.
struct Row {
    const char *name;
    int32_t value;
};

// Describes one table under test. Either lookup, or the table itself, may be absent, and each
// check below runs only for the parts that are present.
struct TableCase {
    const char *what;
    const char *(*toString)(int32_t);      // null: looked up by name only
    int32_t (*fromString)(const char *);   // null: looked up by value only
    const AppEnumRow *table;               // null: the table is reached through its lookups only
    // False for the refer and BYE states, where neither the unknown-name result nor the end row's
    // value is checked.
    bool endKnown;
    int32_t end;                           // what a lookup by name gives for a name no row has
    std::vector<Row> rows;
};

// Upper-cases ASCII letters; each char is cast to unsigned char first, because toupper is
// undefined for negative values other than EOF.
std::string upper(const char *s)
{
    std::string u(s);
    for (char &c : u)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return u;
}

TEST(UtilsTables, EveryRowBothWaysAndTheEndRow)
{
    // Listed rows are in the table's own order, and duplicates are allowed: the header types give
    // 5 to Route-Hop, Route and Record-Route, and the call-leg reasons list "Local Refer" twice.
    const TableCase cases[] = {
        {"call-leg states", AppCallLegStateToString, nullptr, g_callLegStateTable, true, -1,
         {{"Idle", 0}, {"Inviting", 1}, {"Redirected", 2}, {"Unauthenticated", 3}, {"Offering", 4},
          {"Accepted", 5}, {"Connected", 6}, {"Disconnected", 7}, {"Disconnecting", 8}, {"Terminate", 9},
          {"Remote Accepted", 10}, {"Canceled", 11}, {"Cancelling", 12}, {"Proceeding", 13},
          {"Proceeding Timed Out", 14}, {"Message Send Failure", 15}}},
        {"register-client states", AppRegClientStateToString, nullptr, g_regClientStateTable, true, -1,
         {{"Idle", 0}, {"Terminated", 1}, {"Registering", 2}, {"Redirected", 3}, {"UnAuth", 4}, {"Registered", 5},
          {"Failed", 6}, {"Msg Send Failure", 7}}},
        {"transaction states", AppTranscStateToString, nullptr, g_transcStateTable, true, -1,
         {{"Idle", 0}, {"Server Gen Req. Rcvd", 1}, {"Server Gen Final Resp. Sent", 2},
          {"Client Gen Req. Sent", 3}, {"Client Gen Proc.", 4}, {"Client INV Calling", 5},
          {"Client INV Proc.", 6}, {"Client INV Final Resp. Recv.", 7}, {"Client INV Ack Sent", 8},
          {"Server INV Req. Recv", 9}, {"Server INV Final Resp. Sent", 10}, {"Terminated", 11},
          {"Server Prack Final Resp. Sent", 12}, {"Server INV Rel Prov Resp. Sent", 13},
          {"Server INV Prack Compl.", 14}, {"Client INV Pxy 2xx resp Recv", 15},
          {"Server INV Pxy 2xx Resp. Sent", 16}, {"Server Cancel Req. Recv", 17}, {"Client INV Cancelling", 18},
          {"Client Gen Cancelling", 19}, {"Client Cancel Sent", 20}, {"Client Cancel Proc", 21},
          {"Server Cancel Final Resp. Sent", 22}, {"Client Gen Final Resp. Recv", 23},
          {"Client Proc. Timeout", 24}, {"Server INV Ack Recv", 25}, {"Client Cancel Final Resp. Recv.", 26},
          {"Client Msg Sent Failure", 27}}},
        {"call-leg transaction states", AppCallLegTranscStateToString, nullptr, g_callLegTranscStateTable, true, -1,
         {{"Idle", 0}, {"Req Rcvd", 1}, {"Final Resp Sent", 2}, {"Req Sent", 3}, {"Proceeding", 4},
          {"Terminated", 5}, {"Final Resp Rcvd", 6}, {"Msg Sent Failure", 7}}},
        {"transports", nullptr, AppTransportFromString, g_transportTable, true, -1,
         {{"UDP", 0}, {"TCP", 1}, {"SCTP", 2}, {"TLS", 3}, {"other", 4}}},
        {"header types", nullptr, AppHeaderTypeFromString, g_headerTypeTable, true, -1,
         {{"Contact", 1}, {"Route-Hop", 5}, {"Route", 5}, {"Record-Route", 5}, {"Expires", 3}, {"Date", 4},
          {"Allow", 0}, {"RSeq", 13}, {"RAck", 14}, {"Refer-To", 8}, {"Referred-By", 9}, {"Replaces", 23},
          {"Content-Disposition", 10}, {"Authentication", 6}, {"WWW-Authenticate", 6}, {"Proxy-Authenticate", 6},
          {"Authorization", 7}, {"Proxy-Authorization", 7}, {"Retry-After", 11}, {"Allow-Events", 20},
          {"Event", 19}, {"Subscription-State", 18}, {"Session-Expires", 21}, {"MinSE", 22}, {"Via", 2},
          {"Other", 12}, {"Content-Type", 24}, {"CSeq", 17}, {"To", 15}, {"From", 16}}},
        {"media types", AppMediaTypeToString, AppMediaTypeFromString, nullptr, true, 7,
         {{"Text", 0}, {"Image", 1}, {"Audio", 2}, {"Video", 3}, {"Application", 4}, {"Multipart", 5},
          {"Message", 6}}},
        {"media subtypes", AppMediaSubTypeToString, AppMediaSubTypeFromString, nullptr, true, 8,
         {{"Plain", 0}, {"Sdp", 1}, {"ISUP", 2}, {"Osig", 3}, {"Mixed", 4}, {"Alternative", 5}, {"Digest", 6},
          {"RFC822", 7}}},
        {"SDP network types", AppSdpNetTypeToString, AppSdpNetTypeFromString, nullptr, true, 156,
         {{"not set", 0}, {"IN", 101}, {"ATM", 102}, {"LOCAL", 103}, {"OTHER", 104}, {"TN", 105}, {"ANY", 106},
          {"IGNORE", 107}}},
        {"SDP address types", AppSdpAddrTypeToString, AppSdpAddrTypeFromString, nullptr, true, 157,
         {{"not set", 0}, {"IP4", 108}, {"IP6", 109}, {"epn", 110}, {"nsap", 111}, {"E164", 112}, {"GWID", 113},
          {"ALIAS", 114}, {"RFC2543", 115}, {"ANY", 106}, {"IGNORE", 107}}},
        {"SDP connection modes", AppSdpConnModeToString, AppSdpConnModeFromString, nullptr, true, -1,
         {{"notset", 0}, {"sendonly", 145}, {"recvonly", 146}, {"sendrecv", 147}}},
        {"SDP media types", AppSdpMediaTypeToString, AppSdpMediaTypeFromString, nullptr, true, 158,
         {{"not set", 0}, {"audio", 116}, {"nas/radius", 117}, {"video", 118}, {"application", 119},
          {"data", 120}, {"image", 121}, {"control", 122}}},
        {"SDP protocols", AppSdpProtocolToString, AppSdpProtocolFromString, nullptr, true, -1,
         {{"not set", 0}, {"RTP/AVP", 123}, {"LOCAL", 103}, {"atm/avp", 124}, {"udp", 125}, {"tcp", 126},
          {"unknown", 159}}},
        {"SDP encryption methods", AppSdpEncrMethodToString, AppSdpEncrMethodFromString, AppEnumTable(APP_ENUM_SDP_ENCR_METHOD), true, 160,
         {{"not set", 0}, {"clear", 137}, {"base64", 138}, {"URI", 139}, {"prompt", 140}, {"unknown", 160}}},
        {"SDP time units", AppSdpTimeUnitToString, AppSdpTimeUnitFromString, AppEnumTable(APP_ENUM_SDP_TIME_UNIT), true, -1,
         {{"d", 141}, {"h", 142}, {"m", 143}, {"s", 144}}},
        {"SDP field names", AppSdpFieldToString, AppSdpFieldFromString, AppEnumTable(APP_ENUM_SDP_FIELD), true, -1,
         {{"version", 0}, {"origin", 1}, {"sessionname", 2}, {"information", 3}, {"uri", 4}, {"email", 5},
          {"phone", 6}, {"connection", 7}, {"bandwidth", 8}, {"sessiontime", 9}, {"repeatinterval", 10},
          {"zoneadjust", 11}, {"attribute", 12}, {"connectionmode", 13}, {"mediadescriptor", 14}, {"rtpmap", 15}}},
        {"edit actions", AppEditActionToString, AppEditActionFromString, AppEnumTable(APP_ENUM_EDIT_ACTION), true, -1,
         {{"add", 0}, {"remove", 1}, {"update", 2}, {"display", 3}}},
        {"log filter bits", AppLogFilterToString, AppLogFilterFromString, g_logFilterTable, true, 0,
         {{"DEBUG", 1}, {"INFO", 2}, {"WARNING", 4}, {"ERROR", 8}, {"EXCEPTION", 16}, {"LOCKDBG", 32}}},
        {"kit modules", AppKitModuleToString, AppKitModuleFromString, AppEnumTable(APP_ENUM_KIT_MODULE), true, -1,
         {{"Core", 0}, {"Call", 1}, {"Transaction", 2}, {"Message", 3}, {"Transport", 4}, {"Parser", 5},
          {"Stack", 6}, {"MsgBuilder", 7}, {"Authenticator", 8}, {"RegClient", 9}, {"Subscription", 10}}},
        {"call-leg state-change reasons", AppCallLegStateChangeReasonToString, AppCallLegStateChangeReasonFromString, AppEnumTable(APP_ENUM_CALL_LEG_STATE_CHANGE_REASON), true, -1,
         {{"Local Inviting", 0}, {"Remote Inviteing", 1}, {"Local Refer", 2}, {"Local Refer", 2},
          {"503 received", 34}, {"Give Up DNS", 35}, {"DNS Continue", 36}}},
        {"connection states", AppConnStateToString, AppConnStateFromString, AppEnumTable(APP_ENUM_CONN_STATE), true, -1,
         {{"Idle", 0}, {"Ready", 1}, {"Connecting", 2}, {"Tcp Connected", 3}, {"Closing", 4}, {"Closed", 5},
          {"Terminated", 6}}},
        {"message send results", AppMsgSendResultToString, AppMsgSendResultFromString, AppEnumTable(APP_ENUM_MSG_SEND_RESULT), true, 1,
         {{"Error", 2}, {"Msg Sent", 3}}},
        {"refer states", AppReferStateToString, AppReferStateFromString, AppEnumTable(APP_ENUM_REFER_STATE), false, 0,
         {{"Refer Idle", 0}, {"Refer Sent", 1}, {"Refer Cancelling", 2}, {"Refer Unauth.", 3},
          {"Refer Redirected", 4}, {"Refer Rcvd", 5}, {"Refer Msg Send Failure", 6},
          {"Undefined (Refer-Completed)", -1}}},
        {"refer-notify states", AppReferNotifyStateToString, AppReferNotifyStateFromString, AppEnumTable(APP_ENUM_REFER_NOTIFY_STATE), true, -1,
         {{"Ready", 0}, {"Notify Sent", 1}, {"UnAuthenticated", 2}, {"Redirected", 3}, {"Resp. Rcvd", 4},
          {"Notify Rcvd", 5}}},
        {"re-INVITE states", AppReInviteStateToString, AppReInviteStateFromString, AppEnumTable(APP_ENUM_REINVITE_STATE), true, -1,
         {{"Rnv Idle", 0}, {"Rnv Rcvd", 1}, {"Rnv Resp Sent", 2}, {"Rnv Sent", 3}, {"Rnv Resp Rcvd", 4},
          {"Rnv Remote Accepted", 5}, {"Rnv Cancelling", 6}, {"Rnv Proceeding", 7}, {"Rnv Cancelled", 8},
          {"Rnv Proceeding Time Out", 9}, {"Rnv Msg Sent Failure", 10}}},
        {"BYE states", AppByeStateToString, AppByeStateFromString, AppEnumTable(APP_ENUM_BYE_STATE), false, 0,
         {{"Idle", 0}, {"Bye Rcvd", 1}, {"Bye Resp Sent", 2}, {"Terminated", 3}}},
        {"address families", AppAddrFamilyToString, AppAddrFamilyFromString, AppEnumTable(APP_ENUM_ADDR_FAMILY), true, -1,
         {{"ipv4", 0}, {"ipv6", 1}}},
        {"transaction owners", AppTranscOwnerToString, AppTranscOwnerFromString, AppEnumTable(APP_ENUM_TRANSC_OWNER), true, -1,
         {{"Transc", 0}, {"TranscUser", 1}}},
        {"session-timer refreshers", AppRefresherToString, AppRefresherFromString, AppEnumTable(APP_ENUM_REFRESHER), true, -1,
         {{"local", 0}, {"remote", 1}, {"dont_care", 2}}},
        {"session-timer reasons", AppSessionTimerReasonToString, AppSessionTimerReasonFromString, AppEnumTable(APP_ENUM_SESSION_TIMER_REASON), true, -1,
         {{"session expires", 0}}},
        {"session-timer negotiation reasons", AppSessionTimerNegoReasonToString, AppSessionTimerNegoReasonFromString, AppEnumTable(APP_ENUM_SESSION_TIMER_NEGO_REASON), true, -1,
         {{"Dest Not Supported", 0}, {"Refresher Preferance Rejected", 1}}},
        {"kit status codes", AppStatusToString, AppStatusFromString, AppEnumTable(APP_ENUM_STATUS), true, -1,
         {{"0 Success", 0}, {"-10 Failure", -10}, {"-11 IllegalAction", -11}, {"-12 InvalidHandle", -12},
          {"-13 InvalidParameter", -13}, {"-14 OutOfResources", -14}, {"-15 NetworkProblem", -15},
          {"-1006 InsufficientBuffer", -1006}, {"-1010 RV_IllegalSyntax", -1010},
          {"-1011 RV_ParserError", -1011}, {"-1003 RV_NotFound", -1003}, {"-1005 RV_ObjectTerminated", -1005}}},
        {"subscription states", AppSubsStateToString, AppSubsStateFromString, AppEnumTable(APP_ENUM_SUBS_STATE), true, -1,
         {{"Idle", 0}, {"Subs Sent", 1}, {"Msg Send Failure", 16}, {"Terminated", 17}}},
        {"notify states", AppNotifyStateToString, AppNotifyStateFromString, AppEnumTable(APP_ENUM_NOTIFY_STATE), true, -1,
         {{"Idle", 0}, {"Sent", 8}, {"Rcvd", 1}, {"2xx Rcvd", 2}, {"Reject Rcvd", 3}, {"Redirected", 4},
          {"UnAuth", 5}, {"Terminated", 6}, {"Msg Send Failure", 7}, {"Final Response Sent", 9}}},
        {"subscription-state values", AppSubsStateValueToString, AppSubsStateValueFromString, AppEnumTable(APP_ENUM_SUBS_STATE_VALUE), true, -1,
         {{"Active", 0}, {"Pending", 1}, {"Terminated", 2}, {"Other", 3}}},

    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.what);
        for (const Row &r : c.rows) {
            SCOPED_TRACE(r.name);
            if (c.toString != nullptr) {
                const char *first = nullptr;  // the first row with this value names it
                // For repeated values only the first listed name is expected. For example, had the
                // header types a toString, 5 would have to give "Route-Hop".
                for (const Row &o : c.rows)
                    if (o.value == r.value && first == nullptr)
                        first = o.name;
                EXPECT_STREQ(first, c.toString(r.value));
            }
            if (c.fromString != nullptr) {
                int32_t first = 0;
                bool found = false;
                // The expected value belongs to the first row whose name matches without regard to
                // case, so "Route" gives 5 and a repeated name gives its first row's value.
                for (const Row &o : c.rows)
                    if (!found && strcasecmp(o.name, r.name) == 0) {
                        first = o.value;
                        found = true;
                    }
                EXPECT_EQ(first, c.fromString(r.name));
                // The upper-cased name must find the same row as the name as written.
                EXPECT_EQ(first, c.fromString(upper(r.name).c_str()));  // without regard to case
            }
        }
        if (c.fromString != nullptr && c.endKnown) {
            // An unknown name gives the end value, for example 7 for media types, 156 for SDP
            // network types and -1 for most state tables.
            EXPECT_EQ(c.end, c.fromString("no such row"));
        }
        if (c.toString != nullptr) {
            // Only the listed values have a name.
            std::vector<int32_t> named;
            for (int32_t v = -1100; v <= 200; v++) {
                bool listed = false;
                for (const Row &r : c.rows)
                    listed = listed || r.value == v;
                if (!listed && std::strcmp("-?\?\?-", c.toString(v)) != 0)
                    named.push_back(v);
            }
            // Only the first extra value is reported, which keeps the failure output short.
            if (!named.empty())
                ADD_FAILURE() << "an unlisted value has a name: " << named.front();
        }
        if (c.table != nullptr) {
            size_t n = 0;
            // The table ends at a row whose name is null; every row before it must equal the
            // listed row at the same position, in both name and value.
            for (; c.table[n].name != nullptr; n++) {
                // Stops before c.rows is indexed past its end when the table has more rows than
                // were listed.
                if (n >= c.rows.size()) {
                    ADD_FAILURE() << "row beyond those listed: " << c.table[n].name;
                    break;
                }
                EXPECT_STREQ(c.rows[n].name, c.table[n].name);
                EXPECT_EQ(c.rows[n].value, c.table[n].value);
            }
            // After the loop, n is the count of named rows, which must equal the count listed.
            EXPECT_EQ(c.rows.size(), n);
            if (c.endKnown) {
                // The null-named end row holds the same value that a lookup by name gives for a
                // name no row has.
                EXPECT_EQ(c.end, c.table[n].value);
            }
        }
    }
}

} // namespace
