// The directories of a TIFF-structured file (DNG, ARW, CR2 and most other raws)
// without the image data between them.
//
// Most raws keep every directory in their first kilobytes, but some keep one
// past tens of megabytes of pixels (the raw image's directory of many ARWs, DNGs
// from converters), and the main image's size is read there. Exiv2 parses a TIFF
// structure from memory by absolute offsets, so instead of the whole file it is
// given a copy in which only what a directory walk reads is filled in.
#pragma once

#include <QByteArray>

namespace kestrane::imaging {

class ByteSource;

// A buffer as long as the file up to the end of the last byte gathered, holding
// `prefix` (bytes already read from the start), the header, every directory
// reachable from the first (the chain, sub-image directories, the EXIF, GPS and
// interoperability directories) and each entry's out-of-line value; zeros
// elsewhere. Empty when the bytes are no TIFF structure, a read fails or a bound
// on directories or bytes is passed: the caller then reads the file itself.
QByteArray tiffDirectoriesOnly(ByteSource& source, const QByteArray& prefix);

} // namespace kestrane::imaging
