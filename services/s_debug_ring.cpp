// The shared log ring: records of one line and its NUL, written at write_pos and wrapping; the oldest
// whole records are dropped to make room.
#include "s_debug_int.h"

#include <cstring>

// Checks the header against the expected size and the ring invariants, including that read_pos
// plus used, modulo size, lands on write_pos. On any mismatch the ring is rebuilt empty with free
// equal to size, so every stored byte is lost, and false is returned.
bool s_dbg_ring_check(S_DBG_RING *r, int size)
{
    const bool ok = r->size == size && r->read_pos >= 0 && r->read_pos < size && r->write_pos >= 0 &&
                    r->write_pos < size && r->used >= 0 && r->free >= 0 && r->used <= size &&
                    r->used + r->free == size && (r->read_pos + r->used) % size == r->write_pos;
    if (!ok)
        *r = S_DBG_RING{0, 0, size, 0, size};
    return ok;
}

// Returns 0 when len bytes fit, either already or after dropping, and -1 when len exceeds the
// whole ring. Example: size 100, free 5, len 10, oldest record 8 bytes with its NUL; dropping it
// leaves free at 13, which exceeds 10, so it returns 0.
int s_dbg_ring_make_room(S_DBG_RING *r, const uint8_t *data, int len)
{
    if (len <= r->free)
        return 0;
    if (len > r->size)
        return -1;
    // Drop whole records from the oldest until free exceeds len.
    while (r->used > 0) {
        int run = r->size - r->read_pos; // bytes up to the end of the data
        // A scan stops at the buffer end, so a record that wraps is dropped in two passes: first
        // the tail bytes, then from position 0 up to its NUL.
        if (run > r->used)
            run = r->used;
        const void *nul = memchr(data + r->read_pos, '\0', static_cast<size_t>(run));
        int drop = nul ? static_cast<int>(static_cast<const uint8_t *>(nul) - (data + r->read_pos)) + 1 : run;
        r->read_pos = (r->read_pos + drop) % r->size;
        r->used -= drop;
        r->free += drop;
        // Stopping only just after a NUL keeps read_pos on a record start. The test is strict:
        // free must exceed len, not just equal it.
        if (nul && r->free > len)
            return 0;
    }
    // Emptied without a record end (a torn last record): the ring is empty and the record fits.
    return 0;
}

// The caller must already have room for len bytes. The copy splits at the buffer end. Example:
// size 100, write_pos 95, len 10 puts 5 bytes at 95..99 and 5 at 0..4, leaving write_pos at 5.
// Without a wrap the second copy has length zero.
void s_dbg_ring_put(S_DBG_RING *r, uint8_t *data, const char *rec, int len)
{
    int first = r->size - r->write_pos;
    if (first > len)
        first = len;
    memcpy(data + r->write_pos, rec, static_cast<size_t>(first));
    memcpy(data, rec + first, static_cast<size_t>(len - first));
    r->write_pos = (r->write_pos + len) % r->size;
    r->free -= len;
    r->used += len;
}

int s_dbg_ring_take(S_DBG_RING *r, const uint8_t *data, S_DBG_MSG *msg)
{
    msg->len = 0;
    bool whole = false;
    int kept = 0;
    while (r->used > 0) {
        const uint8_t b = data[r->read_pos];
        r->read_pos = (r->read_pos + 1) % r->size;
        r->used--;
        r->free++;
        // Bytes past the field are consumed but not kept, while the NUL is always stored. An
        // overlong record therefore still ends the message, and len counts the NUL.
        if (kept < S_DBG_TEXT_SIZE - 1 || b == '\0')
            msg->text[kept++] = static_cast<char>(b);
        if (b == '\0') {
            whole = true;
            break;
        }
    }
    msg->len = kept;
    if (kept > 0 && !whole)
        msg->text[kept < S_DBG_TEXT_SIZE ? kept : S_DBG_TEXT_SIZE - 1] = '\0';
    // Returns the count including the NUL. It returns -1 when the ring ran dry first: with len 0
    // for an empty ring, or with a terminated partial text.
    return whole ? kept : -1;
}

// This does not take the lock itself; s_dbg_ring_write holds it around this call and the put.
int s_dbg_ring_reserve(int len)
{
    S_DBG_SHM *shm = s_dbg_shm();
    if (shm == nullptr || len < 1)
        return -1;
    s_dbg_ring_check(&shm->ring, S_DBG_RING_SIZE);
    return s_dbg_ring_make_room(&shm->ring, shm->ring_data, len);
}

// Exactly msg->len bytes go in. A record ends only at a NUL among them, so len is expected to
// count the terminator, as s_dbg_ring_take's result does.
int s_dbg_ring_write(const S_DBG_MSG *msg)
{
    S_DBG_SHM *shm = s_dbg_shm();
    if (msg == nullptr || shm == nullptr || msg->len < 1 || msg->len > S_DBG_TEXT_SIZE - 1)
        return -1;
    // One lock span covers both dropping and copying, so no other process can write between the
    // room being made and its use.
    s_dbg_lock();
    int rc = s_dbg_ring_reserve(msg->len);
    if (rc == 0)
        s_dbg_ring_put(&shm->ring, shm->ring_data, msg->text, msg->len);
    s_dbg_unlock();
    return rc;
}

int s_dbg_ring_read(S_DBG_MSG *msg)
{
    S_DBG_SHM *shm = s_dbg_shm();
    if (msg == nullptr || shm == nullptr)
        return -1;
    s_dbg_lock();
    s_dbg_ring_check(&shm->ring, S_DBG_RING_SIZE);
    int rc = s_dbg_ring_take(&shm->ring, shm->ring_data, msg);
    s_dbg_unlock();
    return rc;
}
