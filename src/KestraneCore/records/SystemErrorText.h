// SystemErrorText: the Spanish words for what the system says went wrong.
//
// The C library's own texts are English and name no file, so none of them is
// ever shown. Every errno value a user can meet has a Spanish reason here; any
// other value reads "error del sistema " followed by its number. A reason is a
// lower-case phrase ("permiso denegado") that completes a sentence naming the
// file or folder:
//   - systemFailure() builds the whole sentence for a failed file action
//     ("No se pudo leer /fotos/a.xmp: permiso denegado");
//   - systemReasonAbout() fills the tail of a fixed Spanish message that ends
//     with the system's text ("No se pudo crear la carpeta: " + "ya existe un
//     archivo o una carpeta con ese nombre (/fotos/Nueva)").
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <QString>

namespace kestrane {

// The reason for an errno value; "error del sistema N" outside the table.
QString systemReason(int code);

// The reason followed by the file or folder it concerns, in parentheses.
QString systemReasonAbout(int code, const QString& subject);

// What the engine was doing when a call failed; each reads as a verb phrase
// whose object is the file or folder.
enum class FileAction {
    access,      // "No se pudo acceder a X": the entry's properties, resolving its path
    read,        // "No se pudo leer X"
    readFolder,  // "No se pudo leer la carpeta X": a listing
    create,      // "No se pudo crear X": a new file
    createFolder, // "No se pudo crear la carpeta X"
    writeInto,   // "No se pudo escribir en la carpeta X": a new entry in that folder
    write,       // "No se pudo escribir X": the content of an open file
    move,        // "No se pudo mover X"
};

// "<the action's phrase> <subject>: <reason>".
QString systemFailure(FileAction action, const QString& subject, int code);

} // namespace kestrane
