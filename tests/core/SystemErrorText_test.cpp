/*
 * Pins the Spanish wording that errno values turn into, by comparing finished strings. The reason
 * for a number is tested alone first, against a table and then over a range of numbers. The later
 * checks set that reason inside a sentence with an action and a path, and finally inside a
 * SystemError that describe() turns back into text. A changed phrase therefore has to be changed
 * here too.
 */
#include "records/Errors.h"
#include "records/SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace kestrane;

namespace {

// Converts to UTF-8, so accented reasons compare byte for byte with the literals below and gtest
// can print them.
std::string text(const QString& value)
{
    return value.toStdString();
}

} // namespace

// The errno values a user meets on a photo folder, a card or a network mount.
TEST(SystemErrorText, EveryCommonReasonIsOurOwnSpanishPhrase)
{
    // Several codes may share a phrase: EMFILE and ENFILE read the same, as do ENXIO and ENODEV.
    // The EPROTO row expects 71, which is its Linux number.
    const struct {
        int code;
        const char* reason;
    } cases[] = {
        {EACCES, "permiso denegado"},
        {EPERM, "la operación no está permitida"},
        {ENOENT, "el archivo o la carpeta no existe"},
        {ENOTDIR, "una parte de la ruta no es una carpeta"},
        {EISDIR, "es una carpeta"},
        {EEXIST, "ya existe un archivo o una carpeta con ese nombre"},
        {ENOTEMPTY, "la carpeta no está vacía"},
        {ENOSPC, "no queda espacio en el disco"},
        {EDQUOT, "se ha agotado la cuota de disco"},
        {EROFS, "el disco es de solo lectura"},
        {EIO, "error de lectura o escritura en el disco"},
        {ELOOP, "es un enlace simbólico o la ruta tiene demasiados enlaces"},
        {ENAMETOOLONG, "el nombre o la ruta es demasiado largo"},
        {EXDEV, "el origen y el destino están en discos distintos"},
        {EBUSY, "está en uso"},
        {ETXTBSY, "lo está usando un programa"},
        {EMFILE, "hay demasiados archivos abiertos"},
        {ENFILE, "hay demasiados archivos abiertos"},
        {ENOMEM, "no hay memoria suficiente"},
        {EFBIG, "el archivo es demasiado grande"},
        {EOVERFLOW, "el archivo es demasiado grande"},
        {EMLINK, "hay demasiados enlaces a este archivo o carpeta"},
        {ESTALE, "la conexión con el disco de red ya no es válida"},
        {ENOTCONN, "el disco no está conectado"},
        {ETIMEDOUT, "el disco no respondió a tiempo"},
        {ENXIO, "el dispositivo no está disponible"},
        {ENODEV, "el dispositivo no está disponible"},
        {EAGAIN, "está ocupado; inténtalo de nuevo"},
        {EINTR, "la operación se interrumpió"},
        {EINVAL, "la operación no es válida para este archivo"},
        {ENOTSUP, "el sistema de archivos no admite la operación"},
        {ENOSYS, "el sistema no admite la operación"},
        // Outside the table: the number, never the C library's English.
        {EPROTO, "error del sistema 71"},
        {123, "error del sistema 123"},
        {0, "error del sistema 0"},
        {-5, "error del sistema -5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(systemReason(c.code)), c.reason) << c.code;
}

// Whatever the number, the user never reads the C library's (English) text.
TEST(SystemErrorText, NoNumberGivesTheCLibrarysText)
{
    // Starts at 1 because the table above already covers 0. The lower-case check keeps a reason
    // fit to follow a colon in a sentence.
    for (int code = 1; code < 140; ++code) {
        const QString reason = systemReason(code);
        EXPECT_NE(text(reason), std::strerror(code)) << code;
        EXPECT_TRUE(reason.at(0).isLower()) << code << ": " << text(reason);
    }
}

TEST(SystemErrorText, SentencesNameTheFileOrFolder)
{
    // The action picks the words before the path: readFolder gives "leer la carpeta", writeInto
    // gives "escribir en la carpeta".
    EXPECT_EQ(text(systemFailure(FileAction::readFolder, QStringLiteral("/fotos/boda"), EACCES)),
              "No se pudo leer la carpeta /fotos/boda: permiso denegado");
    EXPECT_EQ(text(systemFailure(FileAction::writeInto, QStringLiteral("/media/tarjeta"), EROFS)),
              "No se pudo escribir en la carpeta /media/tarjeta: el disco es de solo lectura");
    // Here the reason comes first and the path follows in brackets, with no action named.
    EXPECT_EQ(text(systemReasonAbout(ENOSPC, QStringLiteral("/fotos/DSC_0001.xmp"))),
              "no queda espacio en el disco (/fotos/DSC_0001.xmp)");

    // The error value carries the number and the sentence; the path's bytes are shown as UTF-8.
    const SystemError error = SystemError::fromErrno(ENOENT, FileAction::access, "/fotos/caf\xc3\xa9/a.NEF");
    EXPECT_EQ(error.code(), ENOENT);
    // FileAction::access names neither file nor folder, and the bytes C3 A9 come out as é.
    EXPECT_EQ(text(describe(error)), "No se pudo acceder a /fotos/café/a.NEF: el archivo o la carpeta no existe");
}
