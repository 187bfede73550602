// The SIP side of voipd in process for the SIP fuzz targets: the adapter over the kit on 127.0.0.1, a
// peer socket that plays the registrar (what the kit sends reaches it), the fuzzed datagrams handed to
// the kit's transport entry as received from that peer, and the stack thread's select step run without
// waiting. Every input starts on a stack built anew.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sipfuzz {

// Builds the stack anew (the adapter's bring-up, as the stack thread does it) and empties the queues.
// The bring-up's REGISTER stays under way (a live client transaction) when `registering`; otherwise
// the register client is stopped.
void reset(bool registering);
// Hands one datagram to the kit's transport entry as received from the peer, after putting the last
// request's values in place of the markers ${via}, ${from}, ${to}, ${callid}, ${cseq} (its header
// values), ${port} (the kit's port), and runs the stack until it is quiet. What the kit sends back becomes the last request when
// it is one.
void feed(const uint8_t *data, size_t len);
void feed(const std::string &text);
// Runs the stack until it is quiet and takes what it sent to the peer.
void runStack();

// voipd's parts up as its start-up leaves them, once per process: the call thread's records, the media
// side started on the driver simulator in process, and the SIP side with its register client stopped.
void startVoipd();

}  // namespace sipfuzz
