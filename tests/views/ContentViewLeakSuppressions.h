#pragma once
// Qt Quick's software scene graph keeps a few textures (and the shared-pointer blocks of their
// owners) for the life of the process once a window has rendered; their roots are allocations of
// libQt6Gui that tests/lsan.supp already names. Linked into each window test executable once.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Quick\n"
           "leak:QSGTexture::QSGTexture\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
