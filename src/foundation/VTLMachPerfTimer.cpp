/*
 * Reads the steady clock as a nanosecond count and derives elapsed times, a start/stop stopwatch
 * and a readable duration from it.
 */
#include "foundation/VTLMachPerfTimer.h"

#include <chrono>
#include <cmath>

uint64_t VTLTimeMeasurementGetCurrentTime()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
}

double VTLTimeMeasurementElapsedMsec(uint64_t startTicks)
{
    // The signed cast turns a start time 500 ns ahead of now into -0.0005 ms instead of a huge
    // unsigned value.
    return double(int64_t(VTLTimeMeasurementGetCurrentTime() - startTicks)) * 1e-6;
}

double VTLTimeMeasurementElapsedSeconds(uint64_t startTicks)
{
    return double(int64_t(VTLTimeMeasurementGetCurrentTime() - startTicks)) * 1e-9;
}

void VTLMachPerfTimer::startMeasurement()
{
    if (m_running)
        return;
    m_running = true;
    m_startTime = VTLTimeMeasurementGetCurrentTime();
}

void VTLMachPerfTimer::stopMeasurement()
{
    if (!m_running)
        return;
    m_running = false;
    // Replaces the previous result rather than adding to it; until this runs, the elapsed getters
    // report the last completed measurement.
    m_elapsedNano = VTLTimeMeasurementGetCurrentTime() - m_startTime;
}

QString VTLMachPerfTimer::elapsedTimeString() const
{
    return elapsedTimeStringForMilliseconds(elapsedMilliseconds());
}

QString VTLMachPerfTimer::elapsedTimeStringForMilliseconds(double ms)
{
    // Each unit is subtracted before the next is taken: 90500 ms gives 0 hours, 1 minute, 30
    // seconds and 500 left, so "00:01:30.500".
    const double hours = std::floor(ms / 3600000.0);
    ms -= hours * 3600000.0;
    const double minutes = std::trunc(ms / 60000.0);
    ms -= minutes * 60000.0;
    const double seconds = std::trunc(ms / 1000.0);
    ms -= seconds * 1000.0;
    return QString::asprintf("%.2lu:%.2lu:%.2lu.%.0f", static_cast<unsigned long>(hours),
                             static_cast<unsigned long>(minutes), static_cast<unsigned long>(seconds), ms);
}
