// Small text helpers of the kit: copies into callers' buffers, comparisons, trimming, random tokens.
#include "kit_internal.h"

#include <cctype>
#include <cstring>
#include <random>

namespace sipkit {

// The needed length, terminator included, is reported before any check, so a null or short buffer
// still tells the caller the size: "abc" needs 4, and with bufSize 3 the buffer becomes "" and the
// result is RV_ERROR_INSUFFICIENT_BUFFER.
RvStatus copyOut(const std::string& s, char* buf, RvUint32 bufSize, RvUint32* actualLen) {
    if (actualLen) *actualLen = static_cast<RvUint32>(s.size() + 1);
    if (!buf) return RV_ERROR_NULLPTR;
    if (bufSize < s.size() + 1) {
        if (bufSize > 0) buf[0] = '\0';
        return RV_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return RV_OK;
}

// Compares byte by byte without regard to case; each char goes through unsigned char first so that
// bytes above 127 are valid tolower input.
bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Only space, tab, CR and LF are stripped, so an all-blank string gives "".
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// All calls share one generator, seeded once, and the guard is held while it is used; the low four
// bits of each draw pick one of the 16 digits.
std::string randomHex(int digits) {
    KitGuard g;
    static std::mt19937 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(digits);
    for (int i = 0; i < digits; ++i) s.push_back(hex[rng() & 15]);
    return s;
}

}  // namespace sipkit
