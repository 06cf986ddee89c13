/*
 * Builds the Spanish texts of engine errors and tells which alternative an EngineError holds;
 * describe() hands each kind except cancellation to its own errorDescription().
 */
#include "records/Errors.h"

#include "records/Paths.h"

namespace kestrane {

QString BrowserError::errorDescription() const
{
    switch (m_kind) {
    case Kind::folderUnavailable:
        return QStringLiteral("Carpeta no disponible o ilegible: ") + m_subject;
    case Kind::unreadableImage:
        return QStringLiteral("No se puede leer la vista previa de ") + m_subject
            + QStringLiteral(". El archivo puede ser incompatible, estar dañado o desconectado.");
    }
    // Reached only when m_kind matches no case, so a new Kind without one would give an empty
    // text.
    return {};
}

SystemError SystemError::fromErrno(int code, FileAction action, const std::filesystem::path& subject)
{
    return SystemError(code, systemFailure(action, displayPath(subject), code));
}

SystemError SystemError::fromErrno(int code)
{
    return SystemError(code, systemReason(code));
}

QString describe(const EngineError& error)
{
    return std::visit(
        [](const auto& e) -> QString {
            // The discarded branch is never instantiated, which matters because CancellationError
            // has no errorDescription() to call.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, CancellationError>)
                return {};
            else
                return e.errorDescription();
        },
        error);
}

bool isCancellation(const EngineError& error)
{
    return std::holds_alternative<CancellationError>(error);
}

bool isWorkflowError(const EngineError& error, WorkflowError::Kind kind)
{
    // Null for the other three alternatives, which therefore give false whatever kind is asked.
    const auto* workflow = std::get_if<WorkflowError>(&error);
    return workflow && workflow->kind() == kind;
}

} // namespace kestrane
