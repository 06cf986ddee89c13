/*
 * Gives each action its stored name and its Spanish title, and finds the action for a stored name,
 * all from one constant table. The enumeration value is the row number, so going from an action to
 * a text is a direct index. Going back compares the text with each row in turn, so both directions
 * read the same spelling.
 */
#include "shortcuts/ActionID.h"

namespace kestrane {

namespace {

struct ActionText {
    const char* raw;
    const char* title;
};

// Indexed by the enumeration; UTF-8.
constexpr ActionText actionTexts[] = {
    {"next", "Foto siguiente"},
    {"previous", "Foto anterior"},
    {"openFolder", "Abrir carpeta"},
    {"reload", "Actualizar carpeta"},
    {"save", "Guardar XMP"},
    {"sheet", "Alternar hoja de contactos"},
    {"preview", "Abrir vista previa"},
    {"selectAll", "Seleccionar todas las fotos filtradas"},
    {"copy", "Copiar selección…"},
    {"move", "Mover selección…"},
    {"clearMarks", "Quitar estrellas y color"},
    {"rating0", "Quitar estrellas"},
    {"rating1", "1 estrella"},
    {"rating2", "2 estrellas"},
    {"rating3", "3 estrellas"},
    {"rating4", "4 estrellas"},
    {"rating5", "5 estrellas"},
    {"labelNone", "Quitar color"},
    {"labelRed", "Etiqueta roja"},
    {"labelYellow", "Etiqueta amarilla"},
    {"labelGreen", "Etiqueta verde"},
    {"labelBlue", "Etiqueta azul"},
    {"labelPurple", "Etiqueta morada"},
    {"focus", "Activar / desactivar el resaltado"},
    {"fit", "Ajustar a la ventana"},
    {"actual", "Zoom al 100%"},
    {"zoomIn", "Acercar"},
    {"zoomOut", "Alejar"},
};
// Catches a missing or extra row, but not two rows in the wrong order: those compile and exchange
// the stored names of two actions.
static_assert(std::size(actionTexts) == allActionIDs.size());

const ActionText& textsOf(ActionID action)
{
    // Unchecked index: the action must be one of the declared values.
    return actionTexts[static_cast<std::size_t>(action)];
}

} // namespace

QString rawValue(ActionID action)
{
    return QString::fromLatin1(textsOf(action).raw);
}

std::optional<ActionID> actionIDFromRawValue(const QString& raw)
{
    for (ActionID action : allActionIDs)
        if (raw == QLatin1String(textsOf(action).raw))
            return action;
    return std::nullopt;
}

QString title(ActionID action)
{
    return QString::fromUtf8(textsOf(action).title);
}

} // namespace kestrane
