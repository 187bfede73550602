// MD5 message digest (RFC 1321), byte-order independent, and its hexadecimal text form.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5_CTX {
    uint32_t state[4];  // A, B, C, D
    uint32_t count[2];  // number of bits, modulo 2^64 (low word first)
    uint8_t buffer[64]; // input not yet transformed
};

void MD5Init(MD5_CTX *context);
void MD5Update(MD5_CTX *context, const uint8_t *input, size_t inputLen);
// Writes the 16-byte digest and clears the context.
void MD5Final(uint8_t digest[16], MD5_CTX *context);
// Writes the digest as 32 lower-case hexadecimal digits and a NUL (33 bytes).
void MD5HexString(const uint8_t digest[16], char out[33]);
