/*
 * Shows eleven small rings and two legend lines, recoloured by the theme and re-evaluated when
 * either cluster's usage or the theme changes. evaluate() colours each ring by its cluster and
 * gives it a random fill from RandomSource; only the two legend values come from the provider.
 * applyScheme() keeps the legend text readable by matching the label colour to the surrounding
 * colour scheme. It runs when the view is shown, reparented or given a new palette.
 */
#include "ui/CoreUsageGraphView.h"

#include "core/random_source.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"

namespace vigil {

using namespace kit;

CoreUsageGraphView::CoreUsageGraphView(SystemStatsProvider* stats, QWidget* parent) : QWidget(parent), m_stats(stats) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* col = vstack(8, insets(0, 10, 0, 10));
    setLayout(col);

    auto* first = hstack(6);
    auto* second = hstack(6);
    // Indices 0..7 (the four efficiency rings and the first four performance rings) go into the
    // first row, and 8..10 go into the second.
    for (int i = 0; i < kEfficiencyRings + kPerformanceRings; ++i) {
        auto* ring = new RingView(24, 4);
        m_rings << ring;
        (i < kEfficiencyRings + 4 ? first : second)->addWidget(ring, 0, Qt::AlignVCenter);
    }
    first->addStretch(1);
    second->addStretch(1);
    col->addLayout(first);
    col->addLayout(second);

    // Creates the dot and value through the reference parameters, and records both the name and
    // value Text in m_labels so applyScheme() can recolour them.
    auto legend = [&](Dot*& dot, Text*& value, const QString& label) {
        auto* row = hstack();
        dot = new Dot(QColor(), 6);
        value = new Text(QString(), systemFont(12, QFont::Bold), primaryLabel());
        row->addWidget(dot, 0, Qt::AlignVCenter);
        auto* name = new Text(label, systemFont(12, QFont::Medium), primaryLabel());
        m_labels << name << value;
        row->addWidget(name, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(value, 0, Qt::AlignVCenter);
        col->addLayout(row);
    };
    legend(m_eDot, m_eValue, QStringLiteral("Efficiency Cores"));
    legend(m_pDot, m_pValue, QStringLiteral("Performance Cores"));

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(stats, &SystemStatsProvider::eClusterUsageChanged);
    m_refresh->follow(stats, &SystemStatsProvider::pClusterUsageChanged);
    m_refresh->follow(&ThemeManager::shared(), &ThemeManager::currentThemeChanged);
    refresh();
}

void CoreUsageGraphView::refresh() { m_refresh->now(); }

void CoreUsageGraphView::applyScheme() {
    // White on the dark popover and pages, dark on the light page.
    const QColor label = primaryLabel(colorScheme(this));
    // Skips labels that already have the right colour, so repeated palette events cause no
    // needless setColor calls.
    for (Text* t : std::as_const(m_labels))
        if (t->color() != label) t->setColor(label);
}

void CoreUsageGraphView::showEvent(QShowEvent* e) {
    applyScheme();
    QWidget::showEvent(e);
}

void CoreUsageGraphView::changeEvent(QEvent* e) {
    // A change of theme reaches the view as a new palette.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) applyScheme();
    QWidget::changeEvent(e);
}

void CoreUsageGraphView::evaluate() {
    if (!m_stats) return;
    const AppTheme theme = ThemeManager::shared().currentTheme();
    const QColor accent = theme.accentColor();
    const QColor secondary = theme.secondaryAccent();
    RandomSource& rnd = RandomSource::shared();
    for (int i = 0; i < m_rings.size(); ++i) {
        const bool efficiency = i < kEfficiencyRings;
        const QColor c = efficiency ? secondary : accent;
        m_rings[i]->setTrackColor(withOpacity(c, 0.3));
        m_rings[i]->setArcColor(c);
        // Efficiency rings draw a fill from 0.1 to 0.9 and performance rings from 0.05 to 0.4,
        // freshly on every evaluation.
        m_rings[i]->setFraction(efficiency ? rnd.uniform(0.1, 0.9) : rnd.uniform(0.05, 0.4));
    }
    m_eDot->setColor(secondary);
    m_pDot->setColor(accent);
    // The cluster loads are printed rounded to whole percent; 37.6 shows as "38%".
    m_eValue->setText(format("%.0f%%", m_stats->eClusterUsage()));
    m_pValue->setText(format("%.0f%%", m_stats->pClusterUsage()));
}

}  // namespace vigil
