// Linked into every program of a GCC AddressSanitizer build (VOIP_SANITIZE): sends UndefinedBehaviorSanitizer's
// reports where UBSAN_OPTIONS' log_path says, as AddressSanitizer's go where ASAN_OPTIONS' says.
//
// GCC's UBSan runtime is a shared library of its own beside ASan's, each with its own report file. UBSan
// reads log_path, but its call that sets the file binds to ASan's exported copy of that function, so its
// reports stay on standard error. Here the path is given to UBSan's own copy, once the runtimes are up.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void ubsan_report_path()
{
    const char *options = std::getenv("UBSAN_OPTIONS");
    const char *at = options != nullptr ? std::strstr(options, "log_path=") : nullptr;
    if (at == nullptr || (at != options && std::strchr(" :,\t\n\r", at[-1]) == nullptr))
        return;
    at += std::strlen("log_path=");
    char path[4096];
    const size_t n = std::strcspn(at, " :,\t\n\r");
    if (n == 0 || n >= sizeof path)
        return;
    std::memcpy(path, at, n);
    path[n] = '\0';
    void *ubsan = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (ubsan == nullptr)
        return;
    if (auto set = reinterpret_cast<void (*)(const char *)>(dlsym(ubsan, "__sanitizer_set_report_path")))
        set(path);
    dlclose(ubsan);
}

} // namespace
