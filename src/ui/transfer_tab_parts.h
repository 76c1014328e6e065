#pragma once
// Pieces the Disk and Network tabs share: a large rate figure over a coloured
// caption, and the short list of top processes with two figure columns.
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "ui/kit/kit.h"

namespace vigil {

struct ProcessInfoData;

// A rate block: the figure (stored in `figure`, text set later) centred over a
// dot of colour `dot` and the caption. A non-empty help text is attached to
// the whole block.
QWidget* rateBlock(kit::Text*& figure, const QColor& dot, const QString& caption, const QString& help = {});

// The processes section: a "PROCESSES" heading with the two column heads at
// its trailing end, and under it the rows (stored in `rows`).
QVBoxLayout* processFiguresSection(QWidget* firstHead, QWidget* secondHead, kit::KeyedRows*& rows);

// Brings `rows` in line with the first four of `processes`, one
// ProcessColumnsRow each (a row is kept while its process id stays).
// `figures` gives a row's two column texts; it is asked once per row, in row
// order, on every call.
void syncProcessFigureRows(kit::KeyedRows* rows, const QList<ProcessInfoData>& processes, bool showFullPath,
                           int columnWidth, const std::function<QPair<QString, QString>()>& figures);

}  // namespace vigil
