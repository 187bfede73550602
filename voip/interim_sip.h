// Operations of the SIP adapter and the registration supervisor that the call control calls. Until the
// adapter is in the tree, the definitions in interim_sip.cpp answer failure and log what is missing.
#pragma once
#include <cstdint>

// Sends an INVITE to peerTel at host:port (with an SDP offer when sdpOffer is 1); the call-leg slot or -1.
int SIP_InviteSend(const char *peerTel, const char *host, uint16_t port, int sdpOffer);
// 180 on the offered call; 0 / -1.
int SIP_Alerting(int channel);
// 200 on the offered call; 0 / -1.
int SIP_Answer(int channel);
// CANCEL while inviting, 480 while offered, else BYE; 0 / -1.
int SIP_Release(int channel);
// Ends the call leg without signalling; 0 / -1.
int SIP_CallKill(int channel);
// Out-of-dialog MESSAGE; absent texts are null or empty; 0 / -1.
int SIP_MessageSend(const char *kind, const char *peerTel, const char *host, uint16_t port, const char *inReplyTo,
                    const char *contentType, const char *transferEncoding, const char *boundary,
                    const char *subject, const char *body);
// Malicious-call identification MESSAGE for the call on channel; 0 / -1.
int SIP_McidSend(int channel, const char *host, uint16_t port);
// 500 on the waiting stand-alone transaction; the kit's status or -1.
int SIP_MessageReject(int slot);
