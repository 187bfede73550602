// Core-file pruning after a crash: every regular file named core* in the core folder but the newest
// ones is removed. Done in code with plain system calls, so that it is safe in the signal handler.
#include "s_debug_int.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The newest `keep` files are chosen by modification time, seconds then nanoseconds, so two cores
// written within the same second still rank in order.
int s_dbg_prune_cores(const char *dir, int keep)
{
    // Fails, and prunes nothing, when the folder is missing or is itself a symbolic link; the
    // caller then gets 0.
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Two passes over the folder: find the `keep` newest core files, then remove the others.
    struct Newest {
        long long sec, nsec;
        char name[256];
    };
    Newest newest[4];
    // Four slots at most: a larger `keep` keeps four, and a negative one becomes 0, which leaves
    // the table empty so that the second pass removes every match.
    if (keep > 4)
        keep = 4;
    if (keep < 0)
        keep = 0;
    int have = 0, removed = 0;
    alignas(8) char buf[4096];
    for (int pass = 0; pass < 2; pass++) {
        // Each pass rewinds the same descriptor, so the second pass walks the listing again from
        // its first entry.
        lseek(fd, 0, SEEK_SET);
        for (;;) {
            // Raw entries are read into the stack buffer, so no directory stream is allocated.
            long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (long off = 0; off < n;) {
                // A variable-length record: `reclen` gives the distance to the next one, and
                // `name` runs on past its declared single byte.
                struct Dirent64 {
                    uint64_t ino;
                    int64_t off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const Dirent64 *d = reinterpret_cast<const Dirent64 *>(buf + off);
                off += d->reclen;
                // A prefix match, so "core", "core.1234" and "corefile" all count.
                if (strncmp(d->name, "core", 4) != 0)
                    continue;
                struct stat st;
                // `AT_SYMLINK_NOFOLLOW` makes a link named core* a link rather than its target, so
                // links, folders and devices are all skipped.
                if (fstatat(fd, d->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                    continue;
                const long long sec = st.st_mtim.tv_sec, nsec = st.st_mtim.tv_nsec;
                if (pass == 0) {
                    int i = have;
                    // Finds the insertion slot in the table, which is ordered newest first; ties
                    // keep the file seen first. Example with keep 2 and times {30, 10}: a file at
                    // 20 stops at i = 1, and the 10 entry falls off.
                    while (i > 0 && (newest[i - 1].sec < sec || (newest[i - 1].sec == sec && newest[i - 1].nsec < nsec)))
                        i--;
                    if (i >= keep)
                        continue;
                    // While the table is not full it grows by one; once full, the last entry is
                    // overwritten by the shift.
                    int last = have < keep ? have : keep - 1;
                    for (int j = last; j > i; j--)
                        newest[j] = newest[j - 1];
                    newest[i].sec = sec;
                    newest[i].nsec = nsec;
                    strncpy(newest[i].name, d->name, sizeof newest[i].name - 1);
                    newest[i].name[sizeof newest[i].name - 1] = '\0';
                    if (have < keep)
                        have++;
                } else {
                    bool kept = false;
                    // Kept files are matched by name only; a core that appears between the passes
                    // and is not in the table is removed.
                    for (int i = 0; i < have; i++)
                        kept = kept || strcmp(newest[i].name, d->name) == 0;
                    // Flags 0 removes only non-directories; only successful removals are counted.
                    if (!kept && unlinkat(fd, d->name, 0) == 0)
                        removed++;
                }
            }
        }
    }
    close(fd);
    return removed;
}
