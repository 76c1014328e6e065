/*
 * Builds the shared Disk/Network tab pieces from kit widgets. rateBlock() and
 * processFiguresSection() return the created Text and KeyedRows through reference parameters so
 * the caller can update them later. processFiguresSection() must run before
 * syncProcessFigureRows(), which refills that KeyedRows on each update.
 */
#include "ui/transfer_tab_parts.h"

#include "services/ProcessInfoData.h"
#include "ui/ProcessColumnsRow.h"

namespace vigil {

using namespace kit;

QWidget* rateBlock(Text*& figure, const QColor& dot, const QString& caption, const QString& help) {
    auto* block = vstack(kDefaultSpacing);
    figure = new Text(QString(), systemFont(20, QFont::DemiBold, FontDesign::Rounded), primaryLabel());
    block->addWidget(figure, 0, Qt::AlignHCenter);
    auto* cap = hstack();
    cap->addWidget(new Dot(dot, 6), 0, Qt::AlignVCenter);
    cap->addWidget(new Text(caption, systemFont(10, QFont::Medium), primaryLabel()), 0, Qt::AlignVCenter);
    block->addLayout(cap);
    block->setAlignment(cap, Qt::AlignHCenter);
    QWidget* w = wrap(block);
    // An empty help text attaches nothing.
    if (!help.isEmpty()) setHelp(w, help);
    return w;
}

QVBoxLayout* processFiguresSection(QWidget* firstHead, QWidget* secondHead, KeyedRows*& rows) {
    auto* procs = vstack(6, insets(0, 10, 0, 10));
    auto* head = hstack();
    head->addWidget(new Text(QStringLiteral("PROCESSES"), systemFont(10, QFont::Bold), blue()));
    head->addStretch(1);
    head->addWidget(firstHead);
    head->addWidget(secondHead);
    procs->addLayout(head);
    rows = new KeyedRows(6);
    procs->addWidget(rows);
    return procs;
}

void syncProcessFigureRows(KeyedRows* rows, const QList<ProcessInfoData>& processes, bool showFullPath,
                           int columnWidth, const std::function<QPair<QString, QString>()>& figures) {
    // Takes at most four processes; an empty list gives no keys and so no rows.
    const QList<ProcessInfoData> top = processes.mid(0, 4);
    QList<qint64> keys;
    // Rows are matched by process id, so a row survives reordering while its process stays in the
    // top four.
    for (const auto& p : top) keys << p.id;
    // Used both for new rows and for kept ones. It captures top by reference, so it is only valid
    // during this call. Each use asks figures() once.
    auto fill = [&](QWidget* w, int i) {
        // Requires that rows holds only rows created by this function.
        auto* row = static_cast<ProcessColumnsRow*>(w);
        row->setProcess(top[i], showFullPath);
        const QPair<QString, QString> columns = figures();
        row->setColumns(columns.first, columns.second);
    };
    rows->sync(
        keys,
        [&](int i) -> QWidget* {
            auto* row = new ProcessColumnsRow(columnWidth);
            fill(row, i);
            return row;
        },
        fill);
}

}  // namespace vigil
