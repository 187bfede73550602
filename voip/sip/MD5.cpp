// MD5 message digest (RFC 1321) in the structure of the reference implementation; words are
// encoded and decoded little-endian explicitly, so the result does not depend on the processor.
#include "MD5.h"

namespace {

// Rotation amounts of the four rounds, four per round, used in turn by that round's steps; each
// lies between 1 and 31, as ROTATE_LEFT needs.
constexpr uint32_t S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr uint32_t S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr uint32_t S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr uint32_t S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// A byte 0x80 followed by 63 zero bytes: MD5Final feeds 1 to 64 of them, so the message gets a
// single 1 bit followed by zeros.
const uint8_t PADDING[64] = {0x80};

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// n must be 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t ROTATE_LEFT(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Updates a in place; the callers rotate which state word plays a, so each step changes one word
// from the other three.
inline void FF(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = ROTATE_LEFT(a + F(b, c, d) + x + ac, s) + b;
}
inline void GG(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = ROTATE_LEFT(a + G(b, c, d) + x + ac, s) + b;
}
inline void HH(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = ROTATE_LEFT(a + H(b, c, d) + x + ac, s) + b;
}
inline void II(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = ROTATE_LEFT(a + I(b, c, d) + x + ac, s) + b;
}

// Words to bytes, least significant byte first.
void MD5Encode(uint8_t *output, const uint32_t *input, size_t len)
{
    // len is a byte count and must be a multiple of 4; input holds len / 4 words. Example: the
    // word 0x04030201 becomes the bytes 01 02 03 04.
    for (size_t i = 0, j = 0; j < len; i++, j += 4) {
        output[j] = static_cast<uint8_t>(input[i] & 0xff);
        output[j + 1] = static_cast<uint8_t>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<uint8_t>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<uint8_t>((input[i] >> 24) & 0xff);
    }
}

// Bytes to words, least significant byte first.
void MD5Decode(uint32_t *output, const uint8_t *input, size_t len)
{
    // Inverse of MD5Encode: the bytes 01 02 03 04 give 0x04030201 whatever the processor's byte
    // order.
    for (size_t i = 0, j = 0; j < len; i++, j += 4)
        output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                    (static_cast<uint32_t>(input[j + 2]) << 16) | (static_cast<uint32_t>(input[j + 3]) << 24);
}

void MD5Memcpy(uint8_t *output, const uint8_t *input, size_t len)
{
    for (size_t i = 0; i < len; i++)
        output[i] = input[i];
}

void MD5Memset(uint8_t *output, uint8_t value, size_t len)
{
    // volatile so that clearing a context before it goes out of scope is not optimised away
    volatile uint8_t *p = output;
    for (size_t i = 0; i < len; i++)
        p[i] = value;
}

// Processes one 64-byte block: its sixteen little-endian words go through 64 steps, and the result
// is added to the running state. block may point into the caller's input, not only into the
// context buffer.
void MD5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
    MD5Decode(x, block, 64);

    // The word index and constant of each step are fixed by the algorithm; reordering any step
    // changes every digest.
    FF(a, b, c, d, x[0], S11, 0xd76aa478); FF(d, a, b, c, x[1], S12, 0xe8c7b756);
    FF(c, d, a, b, x[2], S13, 0x242070db); FF(b, c, d, a, x[3], S14, 0xc1bdceee);
    FF(a, b, c, d, x[4], S11, 0xf57c0faf); FF(d, a, b, c, x[5], S12, 0x4787c62a);
    FF(c, d, a, b, x[6], S13, 0xa8304613); FF(b, c, d, a, x[7], S14, 0xfd469501);
    FF(a, b, c, d, x[8], S11, 0x698098d8); FF(d, a, b, c, x[9], S12, 0x8b44f7af);
    FF(c, d, a, b, x[10], S13, 0xffff5bb1); FF(b, c, d, a, x[11], S14, 0x895cd7be);
    FF(a, b, c, d, x[12], S11, 0x6b901122); FF(d, a, b, c, x[13], S12, 0xfd987193);
    FF(c, d, a, b, x[14], S13, 0xa679438e); FF(b, c, d, a, x[15], S14, 0x49b40821);

    GG(a, b, c, d, x[1], S21, 0xf61e2562); GG(d, a, b, c, x[6], S22, 0xc040b340);
    GG(c, d, a, b, x[11], S23, 0x265e5a51); GG(b, c, d, a, x[0], S24, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], S21, 0xd62f105d); GG(d, a, b, c, x[10], S22, 0x02441453);
    GG(c, d, a, b, x[15], S23, 0xd8a1e681); GG(b, c, d, a, x[4], S24, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], S21, 0x21e1cde6); GG(d, a, b, c, x[14], S22, 0xc33707d6);
    GG(c, d, a, b, x[3], S23, 0xf4d50d87); GG(b, c, d, a, x[8], S24, 0x455a14ed);
    GG(a, b, c, d, x[13], S21, 0xa9e3e905); GG(d, a, b, c, x[2], S22, 0xfcefa3f8);
    GG(c, d, a, b, x[7], S23, 0x676f02d9); GG(b, c, d, a, x[12], S24, 0x8d2a4c8a);

    HH(a, b, c, d, x[5], S31, 0xfffa3942); HH(d, a, b, c, x[8], S32, 0x8771f681);
    HH(c, d, a, b, x[11], S33, 0x6d9d6122); HH(b, c, d, a, x[14], S34, 0xfde5380c);
    HH(a, b, c, d, x[1], S31, 0xa4beea44); HH(d, a, b, c, x[4], S32, 0x4bdecfa9);
    HH(c, d, a, b, x[7], S33, 0xf6bb4b60); HH(b, c, d, a, x[10], S34, 0xbebfbc70);
    HH(a, b, c, d, x[13], S31, 0x289b7ec6); HH(d, a, b, c, x[0], S32, 0xeaa127fa);
    HH(c, d, a, b, x[3], S33, 0xd4ef3085); HH(b, c, d, a, x[6], S34, 0x04881d05);
    HH(a, b, c, d, x[9], S31, 0xd9d4d039); HH(d, a, b, c, x[12], S32, 0xe6db99e5);
    HH(c, d, a, b, x[15], S33, 0x1fa27cf8); HH(b, c, d, a, x[2], S34, 0xc4ac5665);

    II(a, b, c, d, x[0], S41, 0xf4292244); II(d, a, b, c, x[7], S42, 0x432aff97);
    II(c, d, a, b, x[14], S43, 0xab9423a7); II(b, c, d, a, x[5], S44, 0xfc93a039);
    II(a, b, c, d, x[12], S41, 0x655b59c3); II(d, a, b, c, x[3], S42, 0x8f0ccc92);
    II(c, d, a, b, x[10], S43, 0xffeff47d); II(b, c, d, a, x[1], S44, 0x85845dd1);
    II(a, b, c, d, x[8], S41, 0x6fa87e4f); II(d, a, b, c, x[15], S42, 0xfe2ce6e0);
    II(c, d, a, b, x[6], S43, 0xa3014314); II(b, c, d, a, x[13], S44, 0x4e0811a1);
    II(a, b, c, d, x[4], S41, 0xf7537e82); II(d, a, b, c, x[11], S42, 0xbd3af235);
    II(c, d, a, b, x[2], S43, 0x2ad7d2bb); II(b, c, d, a, x[9], S44, 0xeb86d391);

    // The result is added to the previous state rather than replacing it, so each block's result
    // depends on all earlier blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // The decoded words are message content; clearing them keeps that content off the stack after
    // return.
    MD5Memset(reinterpret_cast<uint8_t *>(x), 0, sizeof x);
}

} // namespace

// The buffer is left as it is: with the count at 0, nothing reads it before MD5Update fills it.
void MD5Init(MD5_CTX *context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX *context, const uint8_t *input, size_t inputLen)
{
    // Bytes already waiting in the buffer, from the bit count modulo 512. Example: count[0] of 416
    // bits gives index 52.
    size_t index = (context->count[0] >> 3) & 0x3F;

    // Bit count first, then buffer the input; the count is 64 bits in two words.
    const uint64_t bits = static_cast<uint64_t>(inputLen) << 3;
    const uint32_t low = static_cast<uint32_t>(bits);
    context->count[0] += low;
    // A wrapped sum is smaller than what was added: 0xFFFFFFF8 + 0x10 gives 0x8, so the high word
    // takes the carry. The add below covers inputs of 2^29 bytes or more.
    if (context->count[0] < low)
        context->count[1]++;
    context->count[1] += static_cast<uint32_t>(bits >> 32);

    const size_t partLen = 64 - index;
    size_t i = 0;
    // Example with index 52 and 100 input bytes: 12 bytes complete the buffer, which is
    // transformed; the loop transforms input bytes 12..75 straight from the input; the remaining
    // 24 bytes are buffered at index 0.
    if (inputLen >= partLen) {
        MD5Memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer);
        for (i = partLen; i + 63 < inputLen; i += 64)
            MD5Transform(context->state, &input[i]);
        index = 0;
    }
    // What is left, fewer than 64 bytes, waits in the buffer for the next call; with inputLen 0
    // nothing is copied.
    MD5Memcpy(&context->buffer[index], &input[i], inputLen - i);
}

void MD5Final(uint8_t digest[16], MD5_CTX *context)
{
    uint8_t bits[8];
    // The count is taken before padding, because the MD5Update calls below add the padding to it.
    MD5Encode(bits, context->count, 8);

    // Pad out to 56 mod 64, then append the length.
    const size_t index = (context->count[0] >> 3) & 0x3f;
    // Brings the buffered bytes to 56 modulo 64, adding 64 when already past 56: index 52 pads 4,
    // index 60 pads 60. The 8 length bytes then end a block exactly, so the last transform has run
    // and the state holds the digest.
    const size_t padLen = (index < 56) ? (56 - index) : (120 - index);
    MD5Update(context, PADDING, padLen);
    MD5Update(context, bits, 8);

    MD5Encode(digest, context->state, 16);
    // The context must go through MD5Init again before it is reused.
    MD5Memset(reinterpret_cast<uint8_t *>(context), 0, sizeof *context);
}

void MD5HexString(const uint8_t digest[16], char out[33])
{
    static const char hex[] = "0123456789abcdef";
    // High nibble first: the byte 0x3a gives "3a".
    for (int i = 0; i < 16; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0x0f];
    }
    out[32] = '\0';
}
