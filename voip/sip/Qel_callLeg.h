// The adapter's record of its one call leg: what the call-leg operations, the call-leg events and
// the SDP layer read and write about the call.
#pragma once
#include <cstdint>

#include "sipkit.h"

struct AppCallLeg {
    uint32_t direction;                   // 1 outgoing, 0 incoming
    RvSipCallLegHandle hCallLeg;          // the kit's call leg; this record is its application handle
    uint32_t id;                          // AppGetNextId, for traces
    int32_t eState;                       // last call-leg state the kit reported
    int32_t eReferState;                  // last refer state the kit reported
    uint32_t hBody;                       // the kit body: a copy of the last body received
    HPAGE hBodyPage;                      // the APP_POOL page that holds it
    uint8_t originAddr[4];                // o= address of the last SDP handled, in the kit's numeric form
    uint32_t hold;                        // 1: the local description carries the address 0.0.0.0
    int32_t dtmfPayloadType;              // telephone-event payload type: 97 at construction
    uint32_t bodySent;                    // 1 once the body went out on an INVITE, ACK or 200
    char strTo[1024];
    char strFrom[1024];
    char strLocalContact[1024];
    char strRemoteContact[1024];
    int32_t lastCode;                     // status of the last response to INVITE; 0 until one arrives
    uint32_t inUse;
    uint32_t slotIndex;                   // channel of every call event of this call
    uint32_t destPort;
    char destHost[128];
    int32_t remoteRtpPort;                // port of the first m= line of the last remote SDP
    char remoteConnAddr[128];             // session-level c= address of the last remote SDP
    int16_t negoPayloadType;              // negotiated payload type; -1 none
    char negoCodecName[64];
    int16_t remotePayloadTypes[8];        // of the last remote audio description; -1 after the last
    char remoteCodecNames[8][64];
    char peerNumber[128];
    char displayName[128];
    int32_t date;                         // Date of the last INVITE message as calendar time; -1 none
    uint8_t dateFields[7];                // year - 2000, month (0 January), day, hour, minute, second, week day
    char alertInfo[128];                  // "Not Found" when the last INVITE message had none
};
