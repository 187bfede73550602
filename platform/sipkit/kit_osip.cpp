// The oSIP glue: the transaction layer's callbacks, received datagrams routed to their transactions,
// the pump that runs oSIP's timers and events, and oSIP's error traces.
#include "kit_stack.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <osip2/osip_time.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

namespace sipkit {

namespace {

RvSipKitLogSink g_logSink = nullptr;  // set once at start-up, before the stack runs

// oSIP's own error traces go to the application's log sink, or nowhere (never to standard output).
void osipTrace(const char* file, int line, osip_trace_level_t, const char* fmt, va_list ap) {
    RvSipKitLogSink sink = g_logSink;
    if (!sink) return;
    char text[512];
    int n = snprintf(text, sizeof text, "oSIP %s:%d: ", file ? file : "", line);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) n = 0;
    vsnprintf(text + n, sizeof text - static_cast<size_t>(n), fmt, ap);
    sink(text);
}

void freeFinished(Stack& s) {
    for (osip_transaction_t* tr : s.finished) osip_transaction_free(tr);
    s.finished.clear();
}

// ---- oSIP callbacks -------------------------------------------------------------------------------
int onSend(osip_transaction_t*, osip_message_t* msg, char* host, int port, int) {
    Stack* s = currentStack();
    if (!s || !host) return -1;
    auto w = s->wire.find(msg);
    if (w != s->wire.end()) return transportSend(s->transport, host, port, w->second.data(), w->second.size());
    // oSIP's own ACK of a 3xx-6xx: a request like any other, with its Max-Forwards (RFC 3261 8.1.1).
    osip_header_t* maxForwards = nullptr;
    if (MSG_IS_REQUEST(msg) && osip_message_get_max_forwards(msg, 0, &maxForwards) < 0)
        osip_message_set_max_forwards(msg, "70");
    char* text = nullptr;
    size_t len = 0;
    if (osip_message_to_str(msg, &text, &len) != 0) return -1;
    int rv = transportSend(s->transport, host, port, text, len);
    osip_free(text);
    return rv;
}

// Responses, timeouts and transport errors of client transactions: a stand-alone transaction's, else
// a register client's.
void onResponse(int, osip_transaction_t* tr, osip_message_t* msg) {
    if (currentStack() && !transactionOnResponse(*currentStack(), tr, msg) && !callLegOnResponse(*currentStack(), tr, msg))
        regClientOnResponse(*currentStack(), tr, msg);
}

void onTimeout(int, osip_transaction_t* tr, osip_message_t*) {
    if (currentStack() && !transactionOnFailure(*currentStack(), tr, true) && !callLegOnFailure(*currentStack(), tr, true))
        regClientOnFailure(*currentStack(), tr, RVSIP_REG_CLIENT_REASON_TRANSACTION_TIMEOUT);
}

void onTransportError(int, osip_transaction_t* tr, int) {
    if (currentStack() && !transactionOnFailure(*currentStack(), tr, false) && !callLegOnFailure(*currentStack(), tr, false))
        regClientOnFailure(*currentStack(), tr, RVSIP_REG_CLIENT_REASON_NETWORK_ERROR);
}

void onKill(int, osip_transaction_t* tr) {
    if (!currentStack()) return;
    // Dropped by the kit inside one of its own callbacks (a timeout its owner answered by ending
    // itself): already gone from the lists and waiting to be freed, once.
    for (osip_transaction_t* done : currentStack()->finished)
        if (done == tr) return;
    osip_remove_transaction(currentStack()->osip, tr);
    forgetWire(*currentStack(), tr);
    currentStack()->finished.push_back(tr);
    transactionOnKilled(*currentStack(), tr);
    callLegOnKilled(*currentStack(), tr);
}

// A response that matches no client transaction: a 2xx to an INVITE whose transaction ended (a
// retransmission the dialog must ACK again) goes to the dialog layer; others are dropped.
void onStrayResponse(Stack& s, osip_message_t* sip) {
    if (callLegOnStray2xx(s, sip)) return;
    if (!s.dialogHooks.onStray || sip->status_code < 200 || sip->status_code >= 300 || !sip->cseq ||
        !sip->cseq->method || strcmp(sip->cseq->method, "INVITE") != 0)
        return;
    Message* m = nullptr;
    uint32_t hMsg = messageCreate(&m, 0);
    if (hMsg && messageFromOsip(sip, *m)) s.dialogHooks.onStray(hMsg, s.dialogHooks.context);
    handleFree(hMsg);
}

// A status line is "SIP/2.0 " and three digits from 100 to 699, then a space.
bool statusLineOk(const char* buf, size_t len) {
    if (len < 13 || std::memcmp(buf, "SIP/2.0 ", 8) != 0 || buf[11] != ' ') return false;
    for (int i = 8; i < 11; ++i)
        if (buf[i] < '0' || buf[i] > '9') return false;
    return buf[8] >= '1' && buf[8] <= '6';
}

// The headers that oSIP's transaction matching reads without checking: From, To, Call-ID, CSeq with
// its method, and a Via (RFC 3261 8.1.1). A message without one of them is malformed and is discarded.
bool mandatoryHeadersPresent(const osip_message_t* sip) {
    return sip->from != nullptr && sip->from->url != nullptr && sip->to != nullptr && sip->to->url != nullptr &&
           sip->call_id != nullptr && sip->call_id->number != nullptr && sip->cseq != nullptr &&
           sip->cseq->method != nullptr && sip->cseq->number != nullptr && !osip_list_eol(&sip->vias, 0);
}

// A timer of oSIP's transaction state machines, due `ms` from now.
void startTimer(struct timeval* start, int ms) {
    osip_gettimeofday(start, nullptr);
    add_gettimeofday(start, ms);
}

// Runs oSIP's timers (when asked) and then the events queued on the transactions.
void pump(Stack& s, bool timers) {
    if (s.pumping) {
        s.pumpAgain = true;  // a callback made a new request: one more round below
        return;
    }
    s.pumping = true;
    ++s.busy;
    if (timers) {
        osip_timers_nict_execute(s.osip);
        osip_timers_ict_execute(s.osip);
        osip_timers_nist_execute(s.osip);
        osip_timers_ist_execute(s.osip);
        osip_retransmissions_execute(s.osip);  // 2xx and ACK retransmissions of the dialogs
    }
    int rounds = 0;
    do {
        s.pumpAgain = false;
        osip_nict_execute(s.osip);
        osip_ict_execute(s.osip);
        osip_nist_execute(s.osip);
        osip_ist_execute(s.osip);
    } while (s.pumpAgain && ++rounds < 16);
    if (--s.busy == 0) freeFinished(s);
    s.pumping = false;
}

// A datagram of nothing but line ends: the keep-alive of RFC 5626 4.4.1.
bool keepAlive(const char* buf, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (buf[i] != '\r' && buf[i] != '\n') return false;
    return true;
}

// The Content-Length headers of a datagram: a value larger than the bytes after the headers, or two
// values that disagree, make it malformed (RFC 3261 18.3, RFC 4475 3.1.2.11). The length of the
// headers (up to the blank line) out.
bool contentLengthFault(const char* buf, size_t len, size_t& headEnd) {
    long seen = -1;
    bool fault = false;
    const char* blank = forEachHeaderLine(buf, len, [&](const char* name, size_t n, const char* value, const char* stop) {
        if (!isContentLengthName(name, n)) return;
        long v = 0;
        for (const char* p = value; p < stop && v <= 1000000; ++p)
            if (*p >= '0' && *p <= '9') v = v * 10 + (*p - '0');
        fault = fault || (seen >= 0 && v != seen);
        seen = v;
    });
    if (!blank) {
        headEnd = len;
        return fault;
    }
    const char* end = buf + len;
    headEnd = static_cast<size_t>(blank - buf) + (*blank == '\r' && blank + 1 < end && blank[1] == '\n' ? 2 : 1);
    return fault || (seen >= 0 && static_cast<size_t>(seen) > len - headEnd);
}

// The 400 to a request whose Content-Length is wrong: read without its Content-Length lines and its
// body, answered at once, outside any transaction. Responses and ACKs are dropped.
void refuseBadLength(Stack& s, const char* buf, size_t headEnd, const sockaddr_in& from) {
    std::string head;
    head.reserve(headEnd + 2);
    const char* end = buf + headEnd;
    for (const char* line = buf; line < end;) {
        const char* next = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        next = next ? next + 1 : end;
        const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(next - line)));
        const char* nameEnd = colon;
        while (nameEnd && nameEnd > line && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) --nameEnd;
        if (line == buf || !colon || !isContentLengthName(line, static_cast<size_t>(nameEnd - line)))
            head.append(line, static_cast<size_t>(next - line));
        line = next;
    }
    osip_event_t* evt = osip_parse(head.c_str(), head.size());
    if (!evt) return;
    osip_message_t* sip = evt->sip;
    if (sip && mandatoryHeadersPresent(sip) && MSG_IS_REQUEST(sip) && !MSG_IS_ACK(sip)) {
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        osip_message_fix_last_via_header(sip, ip, ntohs(from.sin_port));
        std::string text = "SIP/2.0 400 Bad Request\r\n";
        osip_list_iterator_t it;
        for (auto* via = static_cast<osip_via_t*>(osip_list_get_first(&sip->vias, &it)); via;
             via = static_cast<osip_via_t*>(osip_list_get_next(&it))) {
            char* v = nullptr;
            if (osip_via_to_str(via, &v) == 0 && v) text += std::string("Via: ") + v + "\r\n";
            osip_free(v);
        }
        char *f = nullptr, *t = nullptr, *id = nullptr, *cseq = nullptr;
        osip_from_to_str(sip->from, &f);
        osip_to_to_str(sip->to, &t);
        osip_call_id_to_str(sip->call_id, &id);
        osip_cseq_to_str(sip->cseq, &cseq);
        if (f && t && id && cseq) {
            text += std::string("From: ") + f + "\r\nTo: " + t + (osipTag(sip->to) ? "" : ";tag=" + randomHex(12)) +
                    "\r\nCall-ID: " + id + "\r\nCSeq: " + cseq + "\r\nContent-Length: 0\r\n\r\n";
            // To the address of the top Via: received and rport as set above.
            osip_via_t* top = nullptr;
            osip_generic_param_t *received = nullptr, *rport = nullptr;
            static char kReceived[] = "received", kRport[] = "rport";
            std::string host = ip;
            int port = ntohs(from.sin_port);
            if (osip_message_get_via(sip, 0, &top) >= 0 && top) {
                host = top->host ? top->host : ip;
                port = top->port ? atoi(top->port) : 5060;
                if (osip_via_param_get_byname(top, kReceived, &received) >= 0 && received && received->gvalue)
                    host = received->gvalue;
                if (osip_via_param_get_byname(top, kRport, &rport) >= 0 && rport && rport->gvalue)
                    port = atoi(rport->gvalue);
            }
            transportSend(s.transport, host.c_str(), port, text.data(), text.size());
        }
        osip_free(f);
        osip_free(t);
        osip_free(id);
        osip_free(cseq);
    }
    osip_event_free(evt);
}

// oSIP's event for a received datagram: its start line and headers parsed, its body kept as text.
osip_event_t* parseDatagram(const char* buf, size_t len) {
    MessageText parts;
    if (!splitMessageText(buf, len, parts)) return osip_parse(buf, len);
    osip_event_t* evt = osip_parse(parts.head.data(), parts.head.size());
    if (evt && !osipKeepBody(evt->sip, parts.body, parts.bodyLength)) {
        osip_event_free(evt);
        return nullptr;
    }
    return evt;
}

}  // namespace

void pumpTransactions(Stack& s) { pump(s, true); }

void stackReceive(Stack& s, const char* buf, size_t len, const sockaddr_in& from) {
    if (keepAlive(buf, len)) return;
    size_t headEnd = 0;
    if (contentLengthFault(buf, len, headEnd)) {
        KitGuard g;
        refuseBadLength(s, buf, headEnd, from);
        return;
    }
    osip_event_t* evt = parseDatagram(buf, len);
    if (!evt) return;
    if (!evt->sip || !mandatoryHeadersPresent(evt->sip)) {
        osip_event_free(evt);
        return;
    }
    if (MSG_IS_RESPONSE(evt->sip)) {
        // A response whose status code is not three digits from 100 to 699, or that carries more
        // than one Via (it was not meant for this element, RFC 3261 8.1.3.3), is discarded.
        if (!statusLineOk(buf, len) || evt->sip->status_code < 100 || evt->sip->status_code > 699 ||
            osip_list_size(&evt->sip->vias) != 1) {
            osip_event_free(evt);
            return;
        }
    } else if (MSG_IS_REQUEST(evt->sip)) {
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        osip_message_fix_last_via_header(evt->sip, ip, ntohs(from.sin_port));
    }
    KitGuard g;
    if (osip_find_transaction_and_add_event(s.osip, evt) == 0) {
        // Its transaction takes it now, in the order of arrival: a 200 that came ahead of the peer's
        // BYE reaches its owner before the BYE ends the dialog.
        pump(s, false);
        return;
    }
    if (MSG_IS_REQUEST(evt->sip)) {
        transactionOnNewRequest(s, evt);  // a new server transaction, or the dialog layer's ACK
        return;
    }
    onStrayResponse(s, evt->sip);
    osip_event_free(evt);
}

namespace {

void freeAllTransactions(osip_t* osip) {
    osip_list_t* lists[] = {&osip->osip_ict_transactions, &osip->osip_ist_transactions,
                            &osip->osip_nict_transactions, &osip->osip_nist_transactions};
    for (osip_list_t* l : lists) {
        while (!osip_list_eol(l, 0)) {
            auto* tr = static_cast<osip_transaction_t*>(osip_list_get(l, 0));
            osip_remove_transaction(osip, tr);
            osip_transaction_free(tr);
        }
    }
}

}  // namespace

bool osipAttach(Stack& s) {
    Stack* sp = &s;
    if (osip_init(&sp->osip) != 0) return false;
    osip_trace_initialize_func(OSIP_WARNING, osipTrace);  // fatal, bug and error lines
    osip_set_cb_send_message(sp->osip, onSend);
    for (int t : {OSIP_NICT_STATUS_1XX_RECEIVED, OSIP_NICT_STATUS_2XX_RECEIVED, OSIP_NICT_STATUS_3XX_RECEIVED,
                  OSIP_NICT_STATUS_4XX_RECEIVED, OSIP_NICT_STATUS_5XX_RECEIVED, OSIP_NICT_STATUS_6XX_RECEIVED,
                  OSIP_ICT_STATUS_1XX_RECEIVED, OSIP_ICT_STATUS_2XX_RECEIVED, OSIP_ICT_STATUS_3XX_RECEIVED,
                  OSIP_ICT_STATUS_4XX_RECEIVED, OSIP_ICT_STATUS_5XX_RECEIVED, OSIP_ICT_STATUS_6XX_RECEIVED})
        osip_set_message_callback(sp->osip, t, onResponse);
    osip_set_message_callback(sp->osip, OSIP_NICT_STATUS_TIMEOUT, onTimeout);
    osip_set_message_callback(sp->osip, OSIP_ICT_STATUS_TIMEOUT, onTimeout);
    for (int t : {OSIP_NICT_TRANSPORT_ERROR, OSIP_ICT_TRANSPORT_ERROR, OSIP_NIST_TRANSPORT_ERROR, OSIP_IST_TRANSPORT_ERROR})
        osip_set_transport_error_callback(sp->osip, t, onTransportError);
    for (int t : {OSIP_ICT_KILL_TRANSACTION, OSIP_IST_KILL_TRANSACTION, OSIP_NICT_KILL_TRANSACTION,
                  OSIP_NIST_KILL_TRANSACTION})
        osip_set_kill_transaction_callback(sp->osip, t, onKill);
    return true;
}

void osipDetach(Stack& s) {
    if (!s.osip) return;
    freeAllTransactions(s.osip);
    freeFinished(s);
    s.wire.clear();
    osip_release(s.osip);
    s.osip = nullptr;
}

void freeFinishedTransactions(Stack& s) { freeFinished(s); }

void runTransaction(Stack& s, osip_transaction_t* tr) {
    ++s.busy;
    while (auto* se = static_cast<osip_event_t*>(osip_fifo_tryget(tr->transactionff))) osip_transaction_execute(tr, se);
    if (--s.busy == 0) freeFinished(s);
}

std::string newVia(const std::string& local, int port) {
    return "SIP/2.0/UDP " + local + ":" + std::to_string(port) + ";branch=z9hG4bK" + randomHex(20) + ";rport";
}

osip_transaction_t* startClientTransaction(Stack& s, const std::string& text, bool invite, const std::string& ip,
                                           int port, uint32_t owner, RvStatus& rv) {
    osip_message_t* sip = nullptr;
    rv = RV_ERROR_OUTOFRESOURCES;
    if (osip_message_init(&sip) != 0) return nullptr;
    if (osipParseMessage(sip, text.c_str(), text.size()) != 0) {
        osip_message_free(sip);
        rv = RV_ERROR_PARSER;
        return nullptr;
    }
    osip_transaction_t* tr = nullptr;
    if (osip_transaction_init(&tr, invite ? ICT : NICT, s.osip, sip) != 0) {
        osip_message_free(sip);
        return nullptr;
    }
    // oSIP starts timers A, B and F at the transaction's creation with its own T1: they start again
    // here with the configured one.
    if (invite) {
        osip_ict_t* ict = tr->ict_context;
        osip_ict_set_destination(ict, osip_strdup(ip.c_str()), port);
        ict->timer_a_length = s.cfg.retransmissionT1;
        ict->timer_b_length = 64 * s.cfg.retransmissionT1;
        startTimer(&ict->timer_a_start, ict->timer_a_length);
        startTimer(&ict->timer_b_start, ict->timer_b_length);
    } else {
        osip_nict_t* nict = tr->nict_context;
        osip_nict_set_destination(nict, osip_strdup(ip.c_str()), port);
        nict->timer_e_length = s.cfg.retransmissionT1;
        nict->timer_f_length = 64 * s.cfg.retransmissionT1;
        // Once answered, it absorbs retransmitted responses for the configured linger time (timer K)
        // rather than T4: what a call leaves behind is given back soon.
        nict->timer_k_length = s.cfg.generalLingerTimer > 0 ? s.cfg.generalLingerTimer : s.cfg.retransmissionT4;
        startTimer(&nict->timer_f_start, nict->timer_f_length);
    }
    osip_transaction_set_your_instance(tr, reinterpret_cast<void*>(static_cast<uintptr_t>(owner)));
    s.wire[sip] = text;  // sent, and resent, exactly as written
    osip_event_t* evt = osip_new_outgoing_sipmessage(sip);
    if (!evt) {
        s.wire.erase(sip);
        osip_remove_transaction(s.osip, tr);
        osip_transaction_free(tr);
        return nullptr;
    }
    osip_transaction_add_event(tr, evt);
    rv = RV_OK;
    return tr;
}

void forgetWire(Stack& s, osip_transaction_t* tr) {
    for (const osip_message_t* m : {tr->orig_request, tr->last_response, tr->ack}) s.wire.erase(m);
}

void dropTransaction(Stack& s, int transactionId) {
    if (!s.osip || transactionId < 0) return;
    osip_list_t* lists[] = {&s.osip->osip_ict_transactions, &s.osip->osip_ist_transactions,
                            &s.osip->osip_nict_transactions, &s.osip->osip_nist_transactions};
    for (osip_list_t* l : lists) {
        osip_list_iterator_t it;
        for (auto* tr = static_cast<osip_transaction_t*>(osip_list_get_first(l, &it)); tr;
             tr = static_cast<osip_transaction_t*>(osip_list_get_next(&it))) {
            if (tr->transactionid != transactionId) continue;
            osip_remove_transaction(s.osip, tr);
            forgetWire(s, tr);
            osip_transaction_set_your_instance(tr, nullptr);
            s.finished.push_back(tr);
            if (s.busy == 0) freeFinished(s);
            return;
        }
    }
}

void runTransactionPump() {
    if (currentStack() && currentStack()->osip) pumpTransactions(*currentStack());
}

const char* osipTag(osip_from_t* header)
{
    static char name[] = "tag";  // oSIP's parameter lookups take a writable name
    osip_generic_param_t* tag = nullptr;
    if (!header || osip_uri_param_get_byname(&header->gen_params, name, &tag) != 0 || !tag) return nullptr;
    return tag->gvalue ? tag->gvalue : "";
}

}  // namespace sipkit

using namespace sipkit;

void RvSipStackSetLogSink(RvSipKitLogSink sink) { g_logSink = sink; }

RvStatus RvSipTransportInjectDatagram(RvSipStackHandle hStack, const char* data, RvUint32 length, const char* srcIp,
                                      RvUint16 srcPort) {
    KitGuard g;
    Stack* s = lookup<Stack>(hStack, Kind::Stack);
    if (!s || !s->osip) return badHandle();
    if (!data || !srcIp) return RV_ERROR_NULLPTR;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(srcPort);
    if (inet_pton(AF_INET, srcIp, &from.sin_addr) != 1) return RV_ERROR_BADPARAM;
    std::string copy(data, length);  // terminated, as the transport's buffer is
    stackReceive(*s, copy.c_str(), copy.size(), from);
    pumpTransactions(*s);
    return RV_OK;
}

