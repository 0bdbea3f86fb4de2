// Headers nearly every translation unit includes; precompiled once per target.
#pragma once
#ifdef __cplusplus
#include <QtCore/QtCore>
#include <QtGui/QImage>
#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <atomic>
#include <mutex>
#endif
