// The SIP side of voipd in process for the SIP fuzz targets: the adapter over the kit on 127.0.0.1, a
// peer socket that plays the registrar (what the kit sends reaches it), the fuzzed datagrams handed to
// the kit's transport entry as received from that peer, and the stack thread's select step run without
// waiting. Every input starts on a stack built anew.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sipfuzz {

// Once per process (later calls do nothing): private root and queues (g_sipQid), the peer socket.
void init();
// Builds the stack anew (after init) (the adapter's bring-up, as the stack thread does it) and empties the queues.
// The bring-up's REGISTER stays under way (a live client transaction) when `registering`; otherwise
// the register client is stopped.
void reset(bool registering);
// Hands one datagram to the kit's transport entry as received from the peer, after putting the last request's values in place
// of the markers ${via}, ${from}, ${to}, ${callid}, ${cseq} (its header values), ${port} (the kit's
// port), and runs the stack until it is quiet. What the kit sends back becomes the last request when
// it is one.
void feed(const uint8_t *data, size_t len);
void feed(const std::string &text);
// Runs the stack until it is quiet and takes what it sent to the peer.
void runStack();

// The call thread's records and the media side as voipd's start-up leaves them, the drivers answered by
// the driver simulator in process (once per process).
void startMedia();

}  // namespace sipfuzz
