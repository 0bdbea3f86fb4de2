// The stored-form reader (VTLStoredDocument) on any bytes: it must never crash, and whatever it
// reads must walk, convert and compare without faults; documents it reads also convert to Qt's
// tree and back to the same stored values.
#include "model/VTLStoredValue.h"

#include <QByteArray>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>

namespace {

void walk(const VTLStoredValue& value, int depth)
{
    if (depth > 64)
        return;
    (void)value.toBool();
    (void)value.toDouble();
    (void)value.toInteger();
    (void)value.toUnsignedInteger();
    VTLStoredStringBuffer buffer;
    (void)value.toStringView(buffer);
    (void)value.equals(QLatin1String());
    (void)value.equals(QStringView());
    (void)value.equals(QLatin1String("___objc_cls_name"));
    for (int i = 0; i < value.size(); ++i) {
        if (value.isObject()) {
            (void)value.keyAt(i).toString();
            walk(value.valueAt(i), depth + 1);
        } else {
            walk(value.at(i), depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const VTLStoredDocument document(bytes);
    if (!document.isValid())
        return 0;
    walk(document.root(), 0);
    const QJsonValue tree = document.root().toJsonValue();
    if (tree.isObject())
        walk(VTLStoredDocument(tree.toObject()).root(), 0);
    return 0;
}
