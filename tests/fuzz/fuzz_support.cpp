// Shared parts of the fuzz targets: message splitting and the private run folder.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The separator is a line holding only "%%", so a message may itself contain "%%" elsewhere
// without being split.
constexpr char kSeparator[] = "\n%%\n";
// sizeof counts the array's terminating null, so this is 4; the null must stay out of the match.
constexpr size_t kSeparatorLen = sizeof kSeparator - 1;

std::string g_root;

void removeRoot()
{
    std::error_code ec;
    if (!g_root.empty())
        std::filesystem::remove_all(g_root, ec);
}

}  // namespace

bool FuzzMessages::next(const uint8_t *&msg, size_t &len)
{
    // p_ is null once the final message (the one with no separator after it) has been handed out.
    if (p_ == nullptr || left_ <= 0)
        return false;
    left_--;
    msg = p_;
    const uint8_t *sep = static_cast<const uint8_t *>(
        memmem(p_, static_cast<size_t>(end_ - p_), kSeparator, kSeparatorLen));
    // With no separator left, the rest of the input is the final message. So an input ending in
    // "\n%%\n" yields one last empty message.
    if (sep == nullptr) {
        len = static_cast<size_t>(end_ - p_);
        p_ = nullptr;
    } else {
        // For "ab\n%%\ncd", the first message is "ab" (len 2) and p_ moves past the four separator
        // bytes to "cd".
        len = static_cast<size_t>(sep - p_);
        p_ = sep + kSeparatorLen;
    }
    return true;
}

void fuzz_private_root()
{
    // Later calls keep the first folder, so every target in the process shares one root.
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/voipfuzzXXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        perror("fuzz: mkdtemp");
        abort();
    }
    g_root = tmpl;
    setenv("VOIP_ROOT", tmpl, 1);
    // No shell runner's record is written under the fuzz root.
    unsetenv("VOIP_SHELL_TRACE");
    atexit(removeRoot);
}
