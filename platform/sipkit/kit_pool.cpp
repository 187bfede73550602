// Page pools: fixed pages allocated once; an element spans one or more pages of its pool.
#include "kit_internal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sipkit {

namespace {

struct Pool : KitObject {
    std::string name;
    int32_t pageSize = 0;
    int32_t pageCount = 0;
    std::vector<uint8_t> memory;
    std::vector<int32_t> freePages;
};

struct Page : KitObject {
    uint32_t pool = 0;
    std::vector<int32_t> pages;  // pages of the pool, in order
    int32_t size = 0;            // bytes held
};

Pool* poolOf(HRPOOL h) { return lookup<Pool>(h, Kind::Pool); }

Page* pageOf(HRPOOL pool, HPAGE h) {
    Page* p = lookup<Page>(h, Kind::Page);
    return (p && p->pool == pool) ? p : nullptr;
}

std::atomic<int32_t> g_utilsLive{0};  // 32 bits: lock-free on the 32-bit target

}  // namespace

// Appends the string together with its terminating NUL (size + 1 bytes), so poolReadString can
// find where it ends; *offset receives the byte position where the string starts inside the
// element.
RvStatus poolAppendString(HRPOOL pool, HPAGE page, const std::string& s, RvInt32* offset) {
    return RPOOL_AppendFromExternalToPage(pool, page, s.c_str(), static_cast<RvInt32>(s.size() + 1), offset);
}

// Copies everything from offset to the element's end, then looks for the NUL inside that copy. For
// example, with size 10 and offset 4, avail is 6, and "abc" followed by NUL gives n = 3. It fails
// for a bad handle, an offset outside [0, size), a copy error, no NUL before the end, or a length
// over maxLen.
bool poolReadString(HRPOOL pool, HPAGE page, RvInt32 offset, std::string& out, size_t maxLen) {
    KitGuard g;
    Page* p = pageOf(pool, page);
    if (!p || offset < 0 || offset >= p->size) return false;
    size_t avail = static_cast<size_t>(p->size - offset);
    std::vector<char> tmp(avail);
    if (RPOOL_CopyToExternal(pool, page, offset, tmp.data(), static_cast<RvInt32>(avail)) != RV_OK) return false;
    size_t n = strnlen(tmp.data(), avail);
    if (n == avail || n > maxLen) return false;  // no NUL inside the element, or too long
    out.assign(tmp.data(), n);
    return true;
}

// Zeroes each page the element occupies, including the unused tail of its last page; the element
// keeps its pages and its size.
void poolWipe(HRPOOL pool, HPAGE page) {
    KitGuard g;
    Pool* p = poolOf(pool);
    Page* pg = pageOf(pool, page);
    if (!p || !pg) return;
    for (int32_t i : pg->pages) std::memset(&p->memory[static_cast<size_t>(i) * p->pageSize], 0, p->pageSize);
}

// Takes a fresh page and appends the text without a NUL, so *length equals text.size(). If the
// append fails, the page is freed and *page is set back to 0, so the caller is never left holding
// that handle.
RvStatus poolEncodeOnPage(HRPOOL pool, const std::string& text, HPAGE* page, RvUint32* length) {
    RvStatus rv = RPOOL_GetPage(pool, 0, page);
    if (rv != RV_OK) return rv;
    RvInt32 off = 0;
    rv = RPOOL_AppendFromExternalToPage(pool, *page, text.data(), static_cast<RvInt32>(text.size()), &off);
    if (rv != RV_OK) {
        RPOOL_FreePage(pool, *page);
        *page = 0;
        return rv;
    }
    *length = static_cast<RvUint32>(text.size());
    return RV_OK;
}

}  // namespace sipkit

using namespace sipkit;

// Rejects a non-positive page size or count, a page size over 1 << 20, or a count over 100000, and
// returns 0 for each. All pool memory is allocated and zeroed here, and the log handle and flag
// are ignored.
HRPOOL RPOOL_Construct(RvInt32 pageSize, RvInt32 pageCount, RV_LOG_Handle, RvBool, const char* name) {
    KitGuard g;
    if (pageSize <= 0 || pageCount <= 0 || pageSize > (1 << 20) || pageCount > 100000) return 0;
    auto p = std::make_unique<Pool>();
    p->name = name ? name : "";
    p->pageSize = pageSize;
    p->pageCount = pageCount;
    p->memory.assign(static_cast<size_t>(pageSize) * static_cast<size_t>(pageCount), 0);
    p->freePages.reserve(pageCount);
    // Indices are pushed in descending order so that back() hands out page 0 first, then 1, and so
    // on.
    for (int32_t i = pageCount - 1; i >= 0; --i) p->freePages.push_back(i);
    return handleAlloc(std::move(p), Kind::Pool, 0);
}

void RPOOL_Destruct(HRPOOL pool) {
    KitGuard g;
    if (poolOf(pool)) handleFree(pool);  // its pages are owned by it
}

// The RvInt32 argument is ignored. A new element starts with exactly one page and size 0, and
// *page is zeroed first so every failure leaves 0 behind.
RvStatus RPOOL_GetPage(HRPOOL pool, RvInt32, HPAGE* page) {
    KitGuard g;
    if (!page) return RV_ERROR_NULLPTR;
    *page = 0;
    Pool* p = poolOf(pool);
    if (!p) return RV_ERROR_INVALID_HANDLE;
    if (p->freePages.empty()) return RV_ERROR_OUTOFRESOURCES;
    auto pg = std::make_unique<Page>();
    pg->pool = pool;
    pg->pages.push_back(p->freePages.back());
    int32_t taken = p->freePages.back();
    p->freePages.pop_back();
    uint32_t h = handleAlloc(std::move(pg), Kind::Page, pool);
    // If no handle can be allocated, the taken page index goes back onto the free list so the pool
    // does not lose it.
    if (!h) {
        p->freePages.push_back(taken);
        return RV_ERROR_OUTOFRESOURCES;
    }
    *page = h;
    return RV_OK;
}

// Every page of the element returns to the free list without being cleared; a handle from another
// pool is ignored by pageOf.
void RPOOL_FreePage(HRPOOL pool, HPAGE page) {
    KitGuard g;
    Pool* p = poolOf(pool);
    Page* pg = pageOf(pool, page);
    if (!p || !pg) return;
    for (int32_t i : pg->pages) p->freePages.push_back(i);
    handleFree(page);
}

// Returns -1 for an unknown handle or for a page that belongs to a different pool.
RvInt32 RPOOL_GetSize(HRPOOL pool, HPAGE page) {
    KitGuard g;
    Page* pg = pageOf(pool, page);
    return pg ? pg->size : -1;
}

// Works out the extra pages needed by rounding up. With pageSize 100 and one page holding 90
// bytes, appending 25 gives need 115, capacity 100, and extra (15 + 99) / 100 = 1. A shortage
// fails before anything changes. A size of 0 only reports the current size as *offset.
RvStatus RPOOL_AppendFromExternalToPage(HRPOOL pool, HPAGE page, const void* data, RvInt32 size,
                                        RvInt32* offset) {
    KitGuard g;
    if (!data || !offset) return RV_ERROR_NULLPTR;
    Pool* p = poolOf(pool);
    Page* pg = pageOf(pool, page);
    if (!p || !pg) return RV_ERROR_INVALID_HANDLE;
    if (size < 0) return RV_ERROR_BADPARAM;
    int64_t capacity = static_cast<int64_t>(pg->pages.size()) * p->pageSize;
    int64_t need = static_cast<int64_t>(pg->size) + size;
    int64_t extra = need > capacity ? (need - capacity + p->pageSize - 1) / p->pageSize : 0;
    if (extra > static_cast<int64_t>(p->freePages.size())) return RV_ERROR_OUTOFRESOURCES;
    for (int64_t i = 0; i < extra; ++i) {
        pg->pages.push_back(p->freePages.back());
        p->freePages.pop_back();
    }
    *offset = pg->size;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    int32_t pos = pg->size;
    int32_t left = size;
    // Splits the copy at page boundaries. In the example above, 10 bytes go to pages[0] at offset
    // 90 and 15 bytes go to pages[1] at offset 0.
    while (left > 0) {
        int32_t idx = pos / p->pageSize, in = pos % p->pageSize;
        int32_t n = std::min(left, p->pageSize - in);
        std::memcpy(&p->memory[static_cast<size_t>(pg->pages[idx]) * p->pageSize + in], src, n);
        src += n;
        pos += n;
        left -= n;
    }
    pg->size = pos;
    return RV_OK;
}

RvStatus RPOOL_CopyToExternal(HRPOOL pool, HPAGE page, RvInt32 offset, void* dest, RvInt32 size) {
    KitGuard g;
    if (!dest) return RV_ERROR_NULLPTR;
    Pool* p = poolOf(pool);
    Page* pg = pageOf(pool, page);
    if (!p || !pg) return RV_ERROR_INVALID_HANDLE;
    // The range [offset, offset + size) must lie within the bytes held. The sum is computed in 64
    // bits so a large offset plus size cannot wrap around.
    if (offset < 0 || size < 0 || static_cast<int64_t>(offset) + size > pg->size) return RV_ERROR_BADPARAM;
    uint8_t* dst = static_cast<uint8_t*>(dest);
    int32_t pos = offset, left = size;
    while (left > 0) {
        int32_t idx = pos / p->pageSize, in = pos % p->pageSize;
        int32_t n = std::min(left, p->pageSize - in);
        std::memcpy(dst, &p->memory[static_cast<size_t>(pg->pages[idx]) * p->pageSize + in], n);
        dst += n;
        pos += n;
        left -= n;
    }
    return RV_OK;
}

void* UTILS_Malloc(RvUint32 size, const char*) {
    // A request for 0 bytes still asks for 1, so a non-null block comes back and the live count
    // stays balanced with UTILS_Free.
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_utilsLive;
    return p;
}

void UTILS_Free(void* p) {
    // A null pointer is not counted, which matches UTILS_Malloc counting only successful
    // allocations.
    if (!p) return;
    --g_utilsLive;
    std::free(p);
}
