// The user's changes of an article's flow order and visibility (move, swap, hide, show) as undo
// steps: each is one step of the project that holds the configuration, recorded as a change of
// the whole positions (or hidden) dictionary, so the project counts as changed and undo gives the
// dictionary back. The flow editor and the structure outline call these; the configuration's own
// operations record nothing. Answers NO when nothing changed (then nothing is recorded).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class VTLFlowLayoutArticleConfiguration;

bool VTLFlowLayoutMoveBox(VTLFlowLayoutArticleConfiguration& configuration, const QString& identifier, quint64 position);
bool VTLFlowLayoutSwapBoxes(VTLFlowLayoutArticleConfiguration& configuration, quint64 a, quint64 b);
bool VTLFlowLayoutSetBoxHidden(VTLFlowLayoutArticleConfiguration& configuration, bool hidden, const QString& identifier);
// Several boxes at once (the flow editor's Delete), one step.
bool VTLFlowLayoutSetBoxesHidden(VTLFlowLayoutArticleConfiguration& configuration, bool hidden, const QStringList& identifiers);
// A drop: the box to a new place and shown when it was hidden, one step.
bool VTLFlowLayoutMoveAndShowBox(VTLFlowLayoutArticleConfiguration& configuration, const QString& identifier, quint64 position);
