// voipd: the VoIP task's process entry. No command-line argument is read.
#include <cstdio>
#include <malloc.h>

#include "devio.h"
#include "sipmain.h"

int main(int argc, char **argv)
{
    // The task's few threads share one allocator arena: a heap of its own per thread would keep pages
    // resident that one heap reuses.
    mallopt(M_ARENA_MAX, 1);
    setvbuf(stdout, nullptr, _IOLBF, 0); // console lines leave at once, also into a pipe
    devio_init_from_env(); // the host build answers for the drivers when VOIP_DEVSIM=1
    sip_configProbe();
    VoIPTask_Start(argc, argv);
    return 0;
}
