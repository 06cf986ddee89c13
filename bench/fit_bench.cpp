// fit: the same at the large preview's size (2560 px).
#include "NefThumbs.h"

int main()
{
    return kestrane::bench::runNefThumbs("fit", 2560);
}
