// voipd: the VoIP task's process entry. No command-line argument is read.
#include <cstdio>
#include <malloc.h>

#include "sipmain.h"
#ifdef VOIP_HOST_BUILD
#include "devsim.h"
#endif

int main(int argc, char **argv)
{
    // The task's few threads share one allocator arena: a heap of its own per thread would keep pages
    // resident that one heap reuses.
    mallopt(M_ARENA_MAX, 1);
    setvbuf(stdout, nullptr, _IOLBF, 0); // console lines leave at once, also into a pipe
#ifdef VOIP_HOST_BUILD
    devio_init_from_env(); // the host build answers for the drivers when VOIP_DEVSIM=1
#endif
    sip_configProbe();
    VoIPTask_Start(argc, argv);
    return 0;
}
