#include "control/time_stamped_capture.h"

#include <utility>

namespace morvanel {

TimeStampedCapture::TimeStampedCapture(ReceiveCapture &into, Clock clock)
    : m_into(into)
    , m_clock(std::move(clock))
{
}

void TimeStampedCapture::capture(const char *data, qsizetype size)
{
    QByteArray time; // of this read, looked at once
    m_timed.clear();
    for (qsizetype i = 0; i < size; ++i) {
        const char byte = data[i];
        if (std::exchange(m_afterCr, false) && byte != '\n')
            m_lineStarts = true;
        if (std::exchange(m_lineStarts, false)) {
            if (time.isEmpty())
                time = m_clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toLatin1();
            m_timed += time;
        }
        m_timed += byte;
        m_lineStarts = byte == '\n';
        m_afterCr = byte == '\r';
    }
    m_into.capture(m_timed.constData(), m_timed.size());
}

void TimeStampedCapture::deviceReopened()
{
    m_lineStarts = true;
    m_afterCr = false;
}

} // namespace morvanel
