// Small helpers shared by the test programs.
#pragma once
#include <QString>
#include <QByteArray>
#include <functional>

namespace VTLTest {

// Absolute path of a file under tests/fixtures.
QString fixturePath(const QString& relative);

// Turns the Qt event loop until `done` answers true or `timeoutMs` passes; answers `done()`.
// Tests wait for asynchronous work with this instead of sleeping.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Writes `bytes` to `path`, creating parent folders; answers success.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace VTLTest
