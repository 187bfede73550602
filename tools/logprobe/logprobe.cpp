// logprobe: a small process built on the log and debug service, for the demo and the system tests.
//
//   logprobe <module> <tag> [-k]
//
// It sets the service up (with -k it goes on without the service when the set-up fails), registers the module with a command procedure and an exit procedure, prints
// "ready" and waits for signals. Commands (sent with dbgcon cmd):
//   hello                 reply "hello from <tag>" to the console
//   log                   log one line of the module at each level 0..4, with the trailer
//   console <text>        log <text> as a module-1 line (goes to the console process)
//   say <text>            log <text> as a level-4 line of the module, without the trailer
//   dump                  hex dump of 20 bytes 0x00..0x13 on the module
//   capture <mods> <levels> <on>   set the capture filter
//   show <module>         reply with that module's record as this process sees it
//   register <module> <tag>       register one more module with the same procedures
//   null <text>           log <text> as a level-3 line of module 0
//   segv                  raise SIGSEGV in the debug thread
//   heapabort             abort in the main thread inside the allocator, holding its lock (the allocator's
//                         statistics are printed on a standard error whose every write aborts)
//   stdioabort            abort in the main thread inside a write on standard output
#include "s_debug.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

int g_module = 0;
char g_tag[5];
int g_main_actions[2] = {-1, -1}; // the debug thread hands the main thread what to do

ssize_t abort_on_write(void *, const char *, size_t)
{
    abort();
}

// A stream whose every write aborts: whatever prints on it ends the process inside the print.
FILE *aborting_stream()
{
    cookie_io_functions_t io = {nullptr, abort_on_write, nullptr, nullptr};
    FILE *f = fopencookie(nullptr, "w", io);
    if (f != nullptr)
        setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

void main_action(char what)
{
    if (what == 'h') {
        stderr = aborting_stream();
        // Prints with the arena's lock held. An AddressSanitizer build's allocator has no arena lock: there
        // its statistics would only join the run's sanitizer reports.
#if !defined(__SANITIZE_ADDRESS__)
        malloc_stats();
#endif
    } else if (what == 's') {
        FILE *real = stdout;
        stdout = aborting_stream();
        printf("%s\n", "never reaches the output");
        stdout = real;
    }
    abort(); // an allocator with statistics of its own (a sanitizer's) still aborts here
}

int probe_exit();

int probe_cmd(S_DBG_MSG *msg)
{
    char word[32] = "";
    sscanf(msg->text, "%31s", word);
    const char *rest = msg->text + strlen(word);
    while (*rest == ' ')
        rest++;
    if (s_dbg_str_equal(word, "hello")) {
        S_DBG(S_DBG_ID_DBG, 4, "hello from %s (kind %d)", g_tag, msg->kind);
    } else if (s_dbg_str_equal(word, "log")) {
        for (int level = 0; level <= 4; level++)
            S_DBG(g_module, level, "probe line at level %d", level);
    } else if (s_dbg_str_equal(word, "console")) {
        S_DBG(S_DBG_ID_DBG, 4, "%s", rest);
    } else if (s_dbg_str_equal(word, "say")) {
        s_dbg_print(__func__, __FILE_NAME__, __LINE__, 0, g_module, 4, "%s", rest);
    } else if (s_dbg_str_equal(word, "dump")) {
        unsigned char block[20];
        for (int i = 0; i < 20; i++)
            block[i] = static_cast<unsigned char>(i);
        s_dbg_dump(g_module, block, sizeof block, "probe");
    } else if (s_dbg_str_equal(word, "capture")) {
        char *p = nullptr;
        unsigned long mods = strtoul(rest, &p, 0);
        unsigned long levels = strtoul(p, &p, 0);
        unsigned long on = strtoul(p, &p, 0);
        s_dbg_capture_modules = static_cast<uint32_t>(mods);
        s_dbg_capture_levels = static_cast<uint32_t>(levels);
        s_dbg_capture_on = static_cast<uint8_t>(on);
    } else if (s_dbg_str_equal(word, "show")) {
        int m = atoi(rest);
        if (m >= 0 && m < S_DBG_MODULE_MAX) {
            S_DBG_SHM *shm = s_dbg_shm();
            s_dbg_lock();
            S_DBG_MODULE r = shm->modules[m];
            s_dbg_unlock();
            S_DBG(S_DBG_ID_DBG, 4, "module %d tag '%.4s' active %d owner %d", r.id, r.tag, r.active, r.owner);
        }
    } else if (s_dbg_str_equal(word, "register")) {
        S_DBG_MODULE reg;
        memset(&reg, 0, sizeof reg);
        char tag[8] = "";
        if (sscanf(rest, "%d %7s", &reg.id, tag) == 2) {
            memcpy(reg.tag, tag, 4);
            reg.cmd_proc = s_dbg_cmd_token(probe_cmd);
            reg.exit_proc = s_dbg_exit_token(probe_exit);
            S_DBG(S_DBG_ID_DBG, 4, "register %d: %d", reg.id, s_dbg_module_init(&reg));
        }
    } else if (s_dbg_str_equal(word, "null")) {
        S_DBG(S_DBG_ID_NULL, 3, "%s", rest);
    } else if (s_dbg_str_equal(word, "segv")) {
        raise(SIGSEGV);
    } else if (s_dbg_str_equal(word, "heapabort") || s_dbg_str_equal(word, "stdioabort")) {
        const char what = word[0];
        ssize_t w = write(g_main_actions[1], &what, 1);
        (void)w;
    } else {
        S_DBG(S_DBG_ID_DBG, 0, "invalid command !!!");
        return -1;
    }
    return 0;
}

int probe_exit()
{
    static const char line[] = "logprobe: exit procedure ran\n";
    ssize_t w = write(STDOUT_FILENO, line, sizeof line - 1);
    (void)w;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: logprobe <module> <tag> [-k]\n");
        return 2;
    }
    g_module = atoi(argv[1]);
    snprintf(g_tag, sizeof g_tag, "%s", argv[2]);
    if (s_dbg_init() != 0) {
        printf("s_dbg_init() failed !!! (errno=%d, error=%s)\n", errno, strerror(errno));
        if (argc == 4 && strcmp(argv[3], "-k") == 0) {
            // Keep going without the service, as a process whose set-up failed does.
            printf("second s_dbg_init() returns %d\n", s_dbg_init());
            S_DBG(g_module, 1, "logged without the service");
            printf("ready\n");
            fflush(stdout);
            for (;;)
                pause();
        }
        return 1;
    }
    S_DBG_MODULE reg;
    memset(&reg, 0, sizeof reg);
    reg.id = g_module;
    strncpy(reg.tag, argv[2], sizeof reg.tag - 1);
    reg.tag_color = 8;
    for (int &c : reg.level_color)
        c = 8;
    reg.cmd_proc = s_dbg_cmd_token(probe_cmd);
    reg.exit_proc = s_dbg_exit_token(probe_exit);
    int rc = s_dbg_module_init(&reg);
    if (rc != 0) {
        printf("s_dbg_module_init() failed !!! (errno=%d, error=%s)\n", rc, strerror(rc));
        return 1;
    }
    if (pipe(g_main_actions) != 0)
        return 1;
    S_DBG(g_module, 3, "logprobe started (module %d)", g_module);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        char what;
        if (read(g_main_actions[0], &what, 1) == 1)
            main_action(what);
    }
}
