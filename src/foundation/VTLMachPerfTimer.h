// Monotonic time measurement: host-clock ticks (nanoseconds of the steady clock, so the timebase
// is 1/1) and a stopwatch.
#pragma once

#include <QString>
#include <cstdint>

uint64_t VTLTimeMeasurementGetCurrentTime();
// Milliseconds / seconds since `startTicks`.
double VTLTimeMeasurementElapsedMsec(uint64_t startTicks);
double VTLTimeMeasurementElapsedSeconds(uint64_t startTicks);

class VTLMachPerfTimer
{
public:
    void startMeasurement();  // nothing while running
    void stopMeasurement();   // nothing while stopped
    bool isRunning() const { return m_running; }
    uint64_t elapsedNanoseconds() const { return m_elapsedNano; }
    double elapsedMilliseconds() const { return double(m_elapsedNano) * 1e-6; }
    // "HH:MM:SS.m", the milliseconds unpadded: 1 h 2 min 3 s 4.4 ms give "01:02:03.4".
    QString elapsedTimeString() const;
    static QString elapsedTimeStringForMilliseconds(double milliseconds);

private:
    bool m_running = false;
    uint64_t m_startTime = 0;
    uint64_t m_elapsedNano = 0;
};
