/*
 * Builds Spanish error messages from an errno value, a file action and a subject. systemReason()
 * is the one table of reasons; the other two public functions add the subject to its result, and
 * systemFailure() also puts the opening words from phrase() in front. The pieces are joined as
 * they are, so spaces and punctuation belong to the fixed texts.
 */
#include "records/SystemErrorText.h"

#include <cerrno>

namespace kestrane {

// The code comes in as an argument and errno itself is never read, so a caller can save the value
// before a later call overwrites it.
QString systemReason(int code)
{
    switch (code) {
    case EACCES:
        return QStringLiteral("permiso denegado");
    case EPERM:
        return QStringLiteral("la operación no está permitida");
    case ENOENT:
        return QStringLiteral("el archivo o la carpeta no existe");
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta no es una carpeta");
    case EISDIR:
        return QStringLiteral("es una carpeta");
    case EEXIST:
        return QStringLiteral("ya existe un archivo o una carpeta con ese nombre");
    case ENOTEMPTY:
        return QStringLiteral("la carpeta no está vacía");
    case ENOSPC:
        return QStringLiteral("no queda espacio en el disco");
    case EDQUOT:
        return QStringLiteral("se ha agotado la cuota de disco");
    case EROFS:
        return QStringLiteral("el disco es de solo lectura");
    case EIO:
        return QStringLiteral("error de lectura o escritura en el disco");
    case ELOOP:
        // The text names two causes because open() with O_NOFOLLOW also reports ELOOP when the
        // last part of the path is a link.
        return QStringLiteral("es un enlace simbólico o la ruta tiene demasiados enlaces");
    case ENAMETOOLONG:
        return QStringLiteral("el nombre o la ruta es demasiado largo");
    case EXDEV:
        return QStringLiteral("el origen y el destino están en discos distintos");
    case EBUSY:
        return QStringLiteral("está en uso");
    case ETXTBSY:
        return QStringLiteral("lo está usando un programa");
    case EMFILE:
    // EMFILE is the limit of the process and ENFILE that of the whole system; the user reads the
    // same reason for both.
    case ENFILE:
        return QStringLiteral("hay demasiados archivos abiertos");
    case ENOMEM:
        return QStringLiteral("no hay memoria suficiente");
    case EFBIG:
    case EOVERFLOW:
        return QStringLiteral("el archivo es demasiado grande");
    case EMLINK:
        return QStringLiteral("hay demasiados enlaces a este archivo o carpeta");
    case ESTALE:
        return QStringLiteral("la conexión con el disco de red ya no es válida");
    case ENOTCONN:
        return QStringLiteral("el disco no está conectado");
    case ETIMEDOUT:
        return QStringLiteral("el disco no respondió a tiempo");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("el dispositivo no está disponible");
    case EAGAIN:
        return QStringLiteral("está ocupado; inténtalo de nuevo");
    case EINTR:
        return QStringLiteral("la operación se interrumpió");
    case EINVAL:
        return QStringLiteral("la operación no es válida para este archivo");
    // A separate ENOTSUP case would be a duplicate label and would not compile.
    case EOPNOTSUPP: // ENOTSUP too: one value on Linux
        return QStringLiteral("el sistema de archivos no admite la operación");
    case ENOSYS:
        return QStringLiteral("el sistema no admite la operación");
    default:
        // Keeping the number leaves an unlisted code identifiable: 9999 gives "error del sistema
        // 9999".
        return QStringLiteral("error del sistema ") + QString::number(code);
    }
}

QString systemReasonAbout(int code, const QString& subject)
{
    // EROFS about "/fotos" gives "el disco es de solo lectura (/fotos)".
    return systemReason(code) + QStringLiteral(" (") + subject + QLatin1Char(')');
}

namespace {

QString phrase(FileAction action)
{
    // With no default case, a compiler that checks switches over enumerations can warn when a new
    // FileAction has no phrase. Each phrase ends in a space because the subject follows directly.
    switch (action) {
    case FileAction::access:
        return QStringLiteral("No se pudo acceder a ");
    case FileAction::read:
        return QStringLiteral("No se pudo leer ");
    case FileAction::readFolder:
        return QStringLiteral("No se pudo leer la carpeta ");
    case FileAction::create:
        return QStringLiteral("No se pudo crear ");
    case FileAction::createFolder:
        return QStringLiteral("No se pudo crear la carpeta ");
    case FileAction::writeInto:
        return QStringLiteral("No se pudo escribir en la carpeta ");
    case FileAction::write:
        return QStringLiteral("No se pudo escribir ");
    case FileAction::move:
        return QStringLiteral("No se pudo mover ");
    }
    return {};
}

} // namespace

QString systemFailure(FileAction action, const QString& subject, int code)
{
    // Writing "/fotos/a.xmp" with ENOSPC gives "No se pudo escribir /fotos/a.xmp: no queda espacio
    // en el disco".
    return phrase(action) + subject + QStringLiteral(": ") + systemReason(code);
}

} // namespace kestrane
