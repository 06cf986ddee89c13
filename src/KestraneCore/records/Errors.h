// Error values of the photo engine.
//
// Every failure of the engine travels as a value (see Result.h), never as an
// exception across threads. Four kinds exist:
//   - CancellationError: the calling job was cancelled. Callers recognise it and
//     show nothing.
//   - WorkflowError: the engine's own refusals of file work and of the shortcut
//     model; carries the finished Spanish message.
//   - BrowserError: a folder that cannot be listed, a preview that cannot be read.
//   - SystemError: a failed system call; its text is a Spanish sentence naming the
//     file or folder, with the reason from SystemErrorText, never the C library's.
// All are plain values, safe to copy between threads.
#pragma once

#include "records/SystemErrorText.h"

#include <QString>

#include <filesystem>
#include <variant>

namespace kestrane {

struct CancellationError {
    bool operator==(const CancellationError&) const = default;
};

class WorkflowError {
public:
    enum class Kind { invalid, conflict, io };

    static WorkflowError invalid(QString message) { return {Kind::invalid, std::move(message)}; }
    static WorkflowError conflict(QString message) { return {Kind::conflict, std::move(message)}; }
    static WorkflowError io(QString message) { return {Kind::io, std::move(message)}; }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // The description is the carried message, unchanged, for every kind.
    QString errorDescription() const { return m_message; }

    bool operator==(const WorkflowError&) const = default;

private:
    WorkflowError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
};

class BrowserError {
public:
    enum class Kind { folderUnavailable, unreadableImage };

    static BrowserError folderUnavailable(QString path) { return {Kind::folderUnavailable, std::move(path)}; }
    static BrowserError unreadableImage(QString name) { return {Kind::unreadableImage, std::move(name)}; }

    Kind kind() const { return m_kind; }
    // The folder's path or the photo's file name.
    const QString& subject() const { return m_subject; }
    QString errorDescription() const;

    bool operator==(const BrowserError&) const = default;

private:
    BrowserError(Kind kind, QString subject) : m_kind(kind), m_subject(std::move(subject)) {}
    Kind m_kind;
    QString m_subject;
};

class SystemError {
public:
    // The failed call `action` on `subject`: "No se pudo leer /x/a.xmp: permiso denegado".
    static SystemError fromErrno(int code, FileAction action, const std::filesystem::path& subject);
    // The bare reason ("permiso denegado"), for a message that names its subject itself.
    static SystemError fromErrno(int code);
    // A failure whose finished Spanish sentence the caller composed.
    static SystemError withMessage(int code, QString message) { return {code, std::move(message)}; }

    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    QString errorDescription() const { return m_message; }

    bool operator==(const SystemError&) const = default;

private:
    SystemError(int code, QString message) : m_code(code), m_message(std::move(message)) {}
    int m_code;
    QString m_message;
};

using EngineError = std::variant<CancellationError, WorkflowError, BrowserError, SystemError>;

// The complete text shown to the user; empty for a cancellation, which is never shown.
QString describe(const EngineError& error);
bool isCancellation(const EngineError& error);
bool isWorkflowError(const EngineError& error, WorkflowError::Kind kind);

} // namespace kestrane
