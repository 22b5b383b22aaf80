// Memory that Qt and the libraries it loads (fontconfig, Mesa, the session bus
// library of its X11 platform) keep until exit on purpose; nothing of ours is
// named here.
#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#define OSTRELS_LEAKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRELS_LEAKS_CHECKED 1
#endif
#endif

#ifdef OSTRELS_LEAKS_CHECKED
// Mesa's software driver keeps a buffer of its own until the display closes,
// and is unloaded with the display, before the leak check at exit: the check
// then finds the buffer with nothing pointing to it and no module to name,
// and no suppression can match it. Loaded here for good, the driver stays, and
// with it what points to its buffer. (A process that never draws with GL pays
// only the load, and only where leaks are checked.)
__attribute__((constructor)) static void KeepMesasSoftwareDriverLoaded()
{
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}
#endif

// Visible, so that the sanitizer runtime finds it in place of its own empty list.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libQt5\n"
           "leak:/qt5/plugins/\n"
           "leak:libfontconfig\n"
           "leak:libdbus-1\n"
           "leak:libGLX_mesa\n"
           "leak:libEGL_mesa\n"
           "leak:swrast_dri\n";
}
