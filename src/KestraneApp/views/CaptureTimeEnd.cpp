/*
 * Presents one bound of the library's time window as calendar fields and writes edited fields back
 * to it. No field is cached: the getters read the model again, and valueChanged tells QML when to
 * do so, whether the model, the library or the chosen bound changed.
 */
#include "views/CaptureTimeEnd.h"

namespace kestrane::app {

CaptureTimeEnd::CaptureTimeEnd(QObject* parent) : QObject(parent) {}

void CaptureTimeEnd::setLibrary(LibraryModel* library)
{
    if (m_library == library)
        return;
    // Without this the previous library would keep refreshing the fields. On the first call the
    // connections are still empty, and disconnecting them has no effect.
    disconnect(m_fromConnection);
    disconnect(m_toConnection);
    m_library = library;
    if (library) {
        // Both ends feed `reversed`, so either change refreshes the fields.
        m_fromConnection = connect(library, &LibraryModel::timeFromChanged, this, &CaptureTimeEnd::valueChanged);
        m_toConnection = connect(library, &LibraryModel::timeToChanged, this, &CaptureTimeEnd::valueChanged);
    }
    emit libraryChanged();
    emit valueChanged();
}

void CaptureTimeEnd::setUpper(bool upper)
{
    if (m_upper == upper)
        return;
    m_upper = upper;
    emit upperChanged();
    emit valueChanged();
}

double CaptureTimeEnd::current() const
{
    if (!m_library)
        return 0;
    return m_upper ? m_library->timeTo() : m_library->timeFrom();
}

CaptureTimeFields CaptureTimeEnd::fields() const { return captureTimeFields(current()); }

bool CaptureTimeEnd::reversed() const { return m_library && m_library->timeFrom() > m_library->timeTo(); }

bool CaptureTimeEnd::set(int day, int month, int year, int hour, int minute)
{
    if (!m_library)
        return false;
    const std::optional<double> instant = composeCaptureTime(CaptureTimeFields{day, month, year, hour, minute}, current());
    if (!instant)
        return false;
    // No valueChanged is emitted here; the refresh comes through the connections made in
    // setLibrary().
    if (m_upper)
        m_library->setTimeTo(*instant);
    else
        m_library->setTimeFrom(*instant);
    return true;
}

} // namespace kestrane::app
