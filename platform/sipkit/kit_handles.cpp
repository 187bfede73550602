// Handle table (32-bit ids: kind, generation, slot) and the kit lock.
#include "kit_internal.h"

#include <cctype>
#include <cstring>
#include <random>

namespace sipkit {

namespace {

// Handle layout: kind in bits 28-31, generation in bits 12-27 (1..65535, never 0), slot in bits 0-11.
constexpr uint32_t kKindShift = 28;
constexpr uint32_t kGenShift = 12;
constexpr uint32_t kGenMask = 0xFFFF;
constexpr uint32_t kSlotMask = 0xFFF;
static_assert(kHandleSlots == kSlotMask + 1, "one slot per slot number");
constexpr int32_t kNoSlot = -1;

struct Entry {
    std::unique_ptr<KitObject> obj;
    uint32_t owner = 0;
    // The objects this one owns, as a list through their entries, so that a release finds them
    // without looking at every slot.
    int32_t firstChild = kNoSlot;
    int32_t nextSibling = kNoSlot;
    int32_t prevSibling = kNoSlot;
    uint16_t gen = 1;
    Kind kind = Kind::None;
};

std::recursive_mutex g_lock;
int g_depth = 0;               // guarded by g_lock
thread_local int t_depth = 0;  // this thread's holds
Entry g_table[kHandleSlots];
uint32_t g_used = 0;
uint32_t g_nextSlot = 0;
std::vector<std::unique_ptr<KitObject>> g_graveyard;

uint32_t slotOf(uint32_t h) { return h & kSlotMask; }

uint32_t handleOf(uint32_t slot) {
    const Entry& e = g_table[slot];
    return (static_cast<uint32_t>(e.kind) << kKindShift) | (static_cast<uint32_t>(e.gen) << kGenShift) | slot;
}

Entry* resolve(uint32_t h) {
    if (h == 0) return nullptr;
    uint32_t slot = slotOf(h);
    Entry& e = g_table[slot];
    if (e.kind == Kind::None || !e.obj) return nullptr;
    if (static_cast<uint32_t>(e.kind) != (h >> kKindShift)) return nullptr;
    if (e.gen != ((h >> kGenShift) & kGenMask)) return nullptr;
    return &e;
}

void unlinkFromOwner(uint32_t slot) {
    Entry& e = g_table[slot];
    if (e.prevSibling != kNoSlot) {
        g_table[e.prevSibling].nextSibling = e.nextSibling;
    } else if (Entry* o = resolve(e.owner)) {
        if (o->firstChild == static_cast<int32_t>(slot)) o->firstChild = e.nextSibling;
    }
    if (e.nextSibling != kNoSlot) g_table[e.nextSibling].prevSibling = e.prevSibling;
    e.nextSibling = e.prevSibling = kNoSlot;
}

}  // namespace

namespace {
void enter() {
    g_lock.lock();
    ++g_depth;
    ++t_depth;
}

void leave() {
    --t_depth;
    if (--g_depth == 0 && !g_graveyard.empty()) {
        // Deleting may not re-enter the table, so move the objects out first.
        std::vector<std::unique_ptr<KitObject>> dead;
        dead.swap(g_graveyard);
        dead.clear();
    }
    g_lock.unlock();
}

// The application's holds of this thread (RvSipKitLock): a plain count, usable in exit handlers that
// run after the thread's storage is gone, and no allocation per hold.
thread_local int t_appHolds = 0;
}  // namespace

KitGuard::KitGuard() { enter(); }

KitGuard::~KitGuard() { leave(); }

bool kitLockHeld() { return t_depth > 0; }

uint32_t handleAlloc(std::unique_ptr<KitObject> obj, Kind kind, uint32_t owner) {
    KitGuard g;
    if (g_used >= kHandleSlots) return 0;
    for (uint32_t n = 0; n < kHandleSlots; ++n) {
        uint32_t slot = (g_nextSlot + n) % kHandleSlots;
        Entry& e = g_table[slot];
        if (e.kind != Kind::None) continue;
        g_nextSlot = (slot + 1) % kHandleSlots;
        Entry* o = resolve(owner);
        e.kind = kind;
        e.owner = o ? owner : 0;
        e.obj = std::move(obj);
        e.firstChild = e.nextSibling = e.prevSibling = kNoSlot;
        if (o) {
            e.nextSibling = o->firstChild;
            if (o->firstChild != kNoSlot) g_table[o->firstChild].prevSibling = static_cast<int32_t>(slot);
            o->firstChild = static_cast<int32_t>(slot);
        }
        uint32_t h = handleOf(slot);
        e.obj->handle = h;
        ++g_used;
        return h;
    }
    return 0;
}

void handleFree(uint32_t h) {
    KitGuard g;
    Entry* e = resolve(h);
    if (!e) return;
    // Release what this handle owns first (headers of a message, objects of a client); each child
    // unlinks itself from this list.
    while (e->firstChild != kNoSlot) handleFree(handleOf(static_cast<uint32_t>(e->firstChild)));
    unlinkFromOwner(slotOf(h));
    g_graveyard.push_back(std::move(e->obj));
    e->kind = Kind::None;
    e->owner = 0;
    e->gen = static_cast<uint16_t>(e->gen % kGenMask + 1);  // 1..65535, never 0
    --g_used;
}

KitObject* handleLookup(uint32_t h, Kind kind) {
    KitGuard g;
    Entry* e = resolve(h);
    if (!e || e->kind != kind) return nullptr;
    return e->obj.get();
}

Kind handleKind(uint32_t h) {
    KitGuard g;
    Entry* e = resolve(h);
    return e ? e->kind : Kind::None;
}

uint32_t handleInUse() {
    KitGuard g;
    return g_used;
}

}  // namespace sipkit

// The application's hold: the same recursive lock, with the deferred deletions of the outermost
// holder as for every entry point. An unlock without a hold of this thread does nothing.
void RvSipKitLock(void) {
    sipkit::enter();
    ++sipkit::t_appHolds;
}

void RvSipKitUnlock(void) {
    if (sipkit::t_appHolds == 0) return;
    --sipkit::t_appHolds;
    sipkit::leave();
}
