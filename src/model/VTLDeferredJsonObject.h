// A JSON object made on a worker from values taken beforehand, such as the snapshot of a long text
// an undo step keeps. Whoever needs it first makes it: the worker, or a reader that comes before
// the worker began (it makes it itself rather than wait behind the queue's other work); a reader
// that comes while the worker makes it waits for that. Copies share the one value. A made value
// holds nothing but what its maker was given, so it outlives the document it was taken from.
// Any thread.
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class VTLDeferredJsonObject
{
public:
    // An empty object, made.
    VTLDeferredJsonObject() = default;
    // A made object. `mark` (when not null) is a cheap mark of the value, such as a text snapshot's
    // text: objects whose marks differ are different (see marksDiffer).
    VTLDeferredJsonObject(const QJsonObject& made, const QString& mark = QString());  // NOLINT(google-explicit-constructor)
    // `make` runs once, on the global queue or in the first reader.
    static VTLDeferredJsonObject makeOnWorker(std::function<QJsonObject()> make, const QString& mark = QString());

    // The object (made now or waited for when not made yet).
    QJsonObject value() const;
    bool isMade() const;
    // Whether both carry a mark and the marks differ: the values then differ without being made.
    bool marksDiffer(const VTLDeferredJsonObject& other) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    QJsonObject m_made;
    QString m_mark;
};
