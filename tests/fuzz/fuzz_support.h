// What the fuzz targets share: the messages that one input carries and a private run folder. Their log
// lines go through the log service as it stands without its segment: each is formatted (so that a bad
// argument shows under the sanitizers) and written on standard output, which fuzz.sh discards.
#pragma once
#include <cstddef>
#include <cstdint>

// One input may carry several messages, one after the other, separated by a line "%%" (the bytes
// "\n%%\n"). At most `maxCount` messages are taken; the rest of the input is ignored.
class FuzzMessages {
public:
    FuzzMessages(const uint8_t *data, size_t size, int maxCount = 16)
        : p_(data), end_(data + size), left_(maxCount) {}
    // The next message (possibly empty); false once none is left.
    bool next(const uint8_t *&msg, size_t &len);

private:
    const uint8_t *p_;
    const uint8_t *end_;
    int left_;
};

// Makes a fresh folder under /tmp the root prefix (VOIP_ROOT) of the process, so that no path of the
// telephone reaches the host; the folder is removed when the process exits.
void fuzz_private_root();
