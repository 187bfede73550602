#pragma once
// The stream-start record (rtpStart, 228 bytes) that the MMI interface builds and the media handler
// takes: one layout for both sides.

#include <cstddef>
#include <cstdint>

struct rtpStart {
    uint32_t magic;               // 0: 0x8765CDEF
    int32_t channel;              // 4: 0
    int32_t ev_id;                // 8: 3
    int32_t reason;               // 12: 0
    uint8_t reserved16[4];        // 16
    char peer_tel[32];            // 20: not terminated when full
    uint8_t reserved52[32];       // 52
    uint8_t peer_rtp_addr[4];     // 84: first octet first
    uint8_t reserved88[60];       // 88
    uint32_t peer_rtp_port;       // 148
    uint32_t peer_rtp_codec;      // 152
    uint8_t reserved156[8];       // 156
    uint8_t srtp_remote_key[30];  // 164: enciphered
    uint8_t srtp_local_key[30];   // 194
    uint8_t srtp_algo_remote;     // 224: 255 no SRTP
    uint8_t srtp_algo_local;      // 225
    uint8_t reserved226[2];       // 226
};
static_assert(sizeof(rtpStart) == 228, "rtpStart");
static_assert(offsetof(rtpStart, peer_tel) == 20, "rtpStart: peer_tel");
static_assert(offsetof(rtpStart, peer_rtp_addr) == 84, "rtpStart: addr");
static_assert(offsetof(rtpStart, peer_rtp_port) == 148, "rtpStart: port");
static_assert(offsetof(rtpStart, peer_rtp_codec) == 152, "rtpStart: codec");
static_assert(offsetof(rtpStart, srtp_remote_key) == 164, "rtpStart: remote key");
static_assert(offsetof(rtpStart, srtp_local_key) == 194, "rtpStart: local key");
static_assert(offsetof(rtpStart, srtp_algo_remote) == 224, "rtpStart: algorithms");
static_assert(offsetof(rtpStart, srtp_algo_local) == 225, "rtpStart: algorithms");
