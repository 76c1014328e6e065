#pragma once
// Drives the shared animation frame driver by hand: time on the animation
// clock moves only when the test says so, and each step runs one frame.
#include "ui/kit/frames.h"

namespace vigil::test {

class ManualFrameClock {
public:
    explicit ManualFrameClock(qint64 startMs = 100000) : m_ms(startMs) {
        kit::FrameDriver::shared().setClock([this] { return m_ms; });
    }
    ~ManualFrameClock() { kit::FrameDriver::shared().setClock({}); }
    ManualFrameClock(const ManualFrameClock&) = delete;
    ManualFrameClock& operator=(const ManualFrameClock&) = delete;

    qint64 now() const { return m_ms; }
    // Moves the clock on by ms and runs one frame.
    void advance(qint64 ms) {
        m_ms += ms;
        kit::FrameDriver::shared().tick();
    }

private:
    qint64 m_ms;
};

}  // namespace vigil::test
