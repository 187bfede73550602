// voipd: the VoIP task's process entry. No command-line argument is read.
#include <cstdio>

#include "sipmain.h"

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // console lines leave at once, also into a pipe
    sip_configProbe();
    VoIPTask_Start(argc, argv);
    return 0;
}
