// thumbs: loading the contact sheet's previews (420 px) of 300 NEFs with 45 MP
// embedded JPEGs through a cold preview cache.
#include "NefThumbs.h"

int main()
{
    return kestrane::bench::runNefThumbs("thumbs", 420);
}
