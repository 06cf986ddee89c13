#include "shortcuts/ShortcutStore.h"

#include "platform/FileSystem.h"
#include "shortcuts/KeyboardInput.h"

#include <QFileInfo>
#include <QJSValue>
#include <QPointer>
#include <QSettings>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

namespace kestrane {

namespace {

// The profile decoder refuses documents above 1 MiB; one byte more is enough to
// let it say so, and no chosen file can make import hold more than that.
constexpr qsizetype maximumProfileFileBytes = qsizetype(1) << 20;
constexpr quint16 escapeKeyCode = 53;

QString readFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("No se pudo leer ") + QFileInfo(path).fileName() + QStringLiteral(": ") + reason;
}

QString exportFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("No se pudo exportar a ") + QFileInfo(path).fileName() + QStringLiteral(": ") + reason;
}

// Opened without following links, a link fails with ELOOP: say what it is.
QString openReason(int code)
{
    return code == ELOOP ? QStringLiteral("es un enlace simbólico") : systemReason(code);
}

} // namespace

namespace {

// Every bit a stored trigger may hold counts: equality compares the whole word.
std::optional<std::uint64_t> modifierBitsFromVariant(const QVariantMap& map)
{
    const QVariant exact = map.value(QStringLiteral("modifierBits"));
    if (exact.isValid()) {
        const QString text = exact.toString();
        bool ok = false;
        const qulonglong bits = text.toULongLong(&ok, 10);
        if (!ok || text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        return std::uint64_t(bits);
    }
    // A plain number is exact up to 2^53.
    bool ok = false;
    const double modifiers = map.value(QStringLiteral("modifiers")).toDouble(&ok);
    if (!ok || modifiers < 0 || modifiers > 9007199254740992.0 || modifiers != std::floor(modifiers))
        return std::nullopt;
    return static_cast<std::uint64_t>(modifiers);
}

} // namespace

QVariantMap triggerToVariant(const InputTrigger& trigger)
{
    return {
        {QStringLiteral("kind"), rawValue(trigger.kind)},
        {QStringLiteral("code"), int(trigger.code)},
        {QStringLiteral("modifiers"), double(trigger.modifiers)},
        // Imported profiles may carry any 64 bits (caps lock, numeric pad, function...); a number
        // in QML is a double, so the exact word travels as text.
        {QStringLiteral("modifierBits"), QString::number(trigger.modifiers)},
        {QStringLiteral("display"), trigger.display},
    };
}

std::optional<InputTrigger> triggerFromVariant(const QVariant& value)
{
    // From QML a JavaScript object arrives wrapped in a QJSValue.
    const QVariantMap map = value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant().toMap() : value.toMap();
    if (!map.contains(QStringLiteral("kind")) || !map.contains(QStringLiteral("code"))
        || !map.contains(QStringLiteral("modifiers")))
        return std::nullopt;
    const auto kind = inputTriggerKindFromRawValue(map.value(QStringLiteral("kind")).toString());
    bool codeOk = false;
    const double code = map.value(QStringLiteral("code")).toDouble(&codeOk);
    if (!kind || !codeOk || code < 0 || code > 65535 || code != std::floor(code))
        return std::nullopt;
    const auto modifiers = modifierBitsFromVariant(map);
    if (!modifiers)
        return std::nullopt;
    return InputTrigger{*kind, static_cast<std::uint16_t>(code), *modifiers,
                        map.value(QStringLiteral("display")).toString()};
}

ShortcutStore::ShortcutStore(bool persist, std::unique_ptr<ShortcutFilePicker> picker, QObject* parent)
    : QObject(parent),
      m_persist(persist),
      m_picker(picker ? std::move(picker) : std::make_unique<DialogShortcutFilePicker>()),
      m_profile(ShortcutProfile::defaults())
{
    if (m_persist)
        load();
}

ShortcutStore::~ShortcutStore() = default;

void ShortcutStore::load()
{
    QSettings settings;
    const QVariant stored = settings.value(QLatin1String(settingsKey));
    // A hand-edited value reads back as a string: that is no data value.
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    auto loaded = ShortcutProfile::fromStoredJson(stored.toByteArray());
    if (loaded.ok())
        m_profile = std::move(loaded).value();
}

void ShortcutStore::save()
{
    if (!m_persist)
        return;
    QSettings settings;
    settings.setValue(QLatin1String(settingsKey), m_profile.toJson());
    settings.sync();
}

void ShortcutStore::setProfile(ShortcutProfile profile)
{
    m_profile = std::move(profile);
    emit profileChanged();
}

void ShortcutStore::setRecording(std::optional<ActionID> action)
{
    m_recording = action;
    emit recordingChanged();
}

void ShortcutStore::setEditingTrigger(std::optional<InputTrigger> trigger)
{
    m_editingTrigger = std::move(trigger);
    emit editingTriggerChanged();
}

void ShortcutStore::setError(std::optional<QString> message)
{
    m_error = std::move(message);
    emit errorChanged();
}

void ShortcutStore::setConflict(std::optional<InputTrigger> trigger)
{
    m_conflict = std::move(trigger);
    emit conflictChanged();
}

void ShortcutStore::clearRecordingState()
{
    setRecording(std::nullopt);
    setEditingTrigger(std::nullopt);
    setError(std::nullopt);
    setConflict(std::nullopt);
}

bool ShortcutStore::capture(const InputTrigger& trigger)
{
    if (!m_recording)
        return false;
    if (trigger.kind == InputTrigger::Kind::key && trigger.code == escapeKeyCode) {
        setRecording(std::nullopt);
        return true;
    }
    setConflict(std::nullopt);
    const VoidResult assigned = assign(trigger, *m_recording, false);
    if (assigned.ok()) {
        save();
        clearRecordingState();
        return true;
    }
    setError(describe(assigned.error()));
    if (isWorkflowError(assigned.error(), WorkflowError::Kind::conflict))
        setConflict(trigger);
    return true;
}

VoidResult ShortcutStore::assign(const InputTrigger& trigger, ActionID action, bool replacing)
{
    ShortcutProfile copy = m_profile;
    VoidResult bound = copy.bind(trigger, action, replacing);
    if (!bound.ok())
        return bound;
    if (m_editingTrigger && !(*m_editingTrigger == trigger) && !ShortcutProfile::isBasic(*m_editingTrigger)) {
        const InputTrigger old = *m_editingTrigger;
        std::erase_if(copy.bindings, [&](const ShortcutBinding& binding) {
            return binding.trigger == old && binding.action == action;
        });
    }
    setProfile(copy.preservingDefaults());
    return {};
}

void ShortcutStore::replaceConflict()
{
    if (!m_conflict || !m_recording)
        return;
    const VoidResult assigned = assign(*m_conflict, *m_recording, true);
    if (!assigned.ok()) {
        setError(describe(assigned.error()));
        return;
    }
    save();
    clearRecordingState();
}

void ShortcutStore::remove(const InputTrigger& trigger)
{
    if (ShortcutProfile::isBasic(trigger))
        return;
    std::erase_if(m_profile.bindings, [&](const ShortcutBinding& binding) { return binding.trigger == trigger; });
    emit profileChanged();
    save();
}

void ShortcutStore::resetToDefaults()
{
    setProfile(ShortcutProfile::defaults());
    save();
}

void ShortcutStore::importProfile()
{
    m_picker->chooseFileToImport([store = QPointer<ShortcutStore>(this)](const QString& path) {
        if (store && !path.isEmpty())
            store->finishImport(path);
    });
}

void ShortcutStore::exportProfile()
{
    m_picker->chooseFileToExport(QLatin1String(exportFileName),
                                 [store = QPointer<ShortcutStore>(this)](const QString& path) {
                                     if (store && !path.isEmpty())
                                         store->finishExport(path);
                                 });
}

namespace {

// Reads a profile file for import: bounded, never blocking, never through a link.
Result<QByteArray> readProfileFile(const QString& path)
{
    auto& fs = platform::FileSystem::real();
    const QByteArray nativePath = QFile::encodeName(path);
    // Non-blocking, so that a FIFO or a device chosen by mistake cannot hang
    // the window; never through a symbolic link.
    platform::UniqueFd fd(fs, fs.open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return SystemError::withMessage(errno, readFailure(path, openReason(errno)));
    struct stat status {};
    if (fs.fstat(fd.get(), &status) != 0)
        return SystemError::withMessage(errno, readFailure(path, systemReason(errno)));
    if (!S_ISREG(status.st_mode))
        return SystemError::withMessage(EINVAL, readFailure(path, QStringLiteral("no es un archivo normal")));

    QByteArray bytes(maximumProfileFileBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = fs.read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return SystemError::withMessage(errno, readFailure(path, systemReason(errno)));
        }
        if (count == 0)
            break;
        filled += count;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace

void ShortcutStore::finishImport(const QString& path)
{
    const auto bytes = readProfileFile(path);
    if (!bytes.ok()) {
        setError(describe(bytes.error()));
        return;
    }
    auto imported = ShortcutProfile::fromStoredJson(*bytes, QFileInfo(path).fileName());
    if (!imported.ok()) {
        setError(describe(imported.error()));
        return;
    }
    setProfile(std::move(imported).value());
    save();
}

namespace {

// Puts `bytes` in place of the file at `target` the way a careful editor saves: a hidden
// file beside it, written whole and synced, then renamed over it, so that a full disk
// never leaves a truncated profile. Keeps the permission bits of the file it replaces.
// 0, or the errno of the step that failed (the hidden file is then removed).
int replaceFileContents(const std::filesystem::path& target, const QByteArray& bytes)
{
    auto& fs = platform::FileSystem::real();
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // A name of its own length, so that a long target name still leaves room for it.
    const std::filesystem::path temporary =
        folder / (".kestrane-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".json");
    platform::UniqueFd fd(fs, fs.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        return errno;
    int error = platform::writeAll(fs, fd.get(), bytes.constData(), size_t(bytes.size()));
    struct statx previous {};
    if (error == 0 && fs.statx(AT_FDCWD, target.c_str(), 0, STATX_MODE, &previous) == 0
        && fs.fchmod(fd.get(), previous.stx_mode & 07777) != 0)
        error = errno;
    if (error == 0 && fs.fsync(fd.get()) != 0)
        error = errno;
    if (error == 0 && fs.close(fd.release()) != 0)
        error = errno;
    if (error == 0 && fs.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), 0) != 0)
        error = errno;
    if (error != 0) {
        fd.reset();
        fs.unlinkat(AT_FDCWD, temporary.c_str(), 0);
    }
    return error;
}

} // namespace

void ShortcutStore::finishExport(const QString& path)
{
    // The rename would replace a FIFO or a device node with a plain file.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        setError(exportFailure(path, QStringLiteral("no es un archivo normal")));
        return;
    }
    // A link to a profile is kept: the file it leads to gets the new contents.
    const QString written = target.isSymLink() && target.exists() ? target.canonicalFilePath() : path;
    if (const int error = replaceFileContents(QFile::encodeName(written).toStdString(), m_profile.toJson()))
        setError(exportFailure(path, systemReason(error)));
}

bool ShortcutStore::captureEvent(KeyboardInputEvent* event)
{
    return event && capture(event->trigger());
}

void ShortcutStore::remove(const QVariant& trigger)
{
    if (const auto parsed = triggerFromVariant(trigger))
        remove(*parsed);
}

QVariantList ShortcutStore::profileForQml() const
{
    QVariantList list;
    list.reserve(qsizetype(m_profile.bindings.size()));
    for (const ShortcutBinding& binding : m_profile.bindings) {
        list.append(QVariantMap{
            {QStringLiteral("action"), rawValue(binding.action)},
            {QStringLiteral("title"), title(binding.action)},
            {QStringLiteral("basic"), ShortcutProfile::isBasic(binding.trigger)},
            {QStringLiteral("trigger"), triggerToVariant(binding.trigger)},
        });
    }
    return list;
}

QString ShortcutStore::recordingForQml() const
{
    return m_recording ? rawValue(*m_recording) : QString();
}

void ShortcutStore::setRecordingForQml(const QString& action)
{
    setRecording(actionIDFromRawValue(action));
}

QVariant ShortcutStore::editingTriggerForQml() const
{
    return m_editingTrigger ? QVariant(triggerToVariant(*m_editingTrigger)) : QVariant();
}

void ShortcutStore::setEditingTriggerForQml(const QVariant& trigger)
{
    setEditingTrigger(triggerFromVariant(trigger));
}

QString ShortcutStore::errorForQml() const
{
    return m_error.value_or(QString());
}

void ShortcutStore::setErrorForQml(const QString& message)
{
    setError(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

QVariant ShortcutStore::conflictForQml() const
{
    return m_conflict ? QVariant(triggerToVariant(*m_conflict)) : QVariant();
}

void ShortcutStore::setConflictForQml(const QVariant& trigger)
{
    setConflict(triggerFromVariant(trigger));
}

} // namespace kestrane
