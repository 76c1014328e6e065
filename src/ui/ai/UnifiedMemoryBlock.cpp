/*
 * Draws the unified-memory summary. Evaluate reads used, total, AI-used and AI-budget figures from
 * the stats provider, hands the first three to AllocationBar and turns each into legend and note
 * texts with the static text rules. AllocationBar keeps only the figures and the accent, and it
 * derives segment widths afresh from its current width on every paint, so a resize needs no extra
 * call. A missing provider reads as zeros throughout.
 */
#include "ui/ai/UnifiedMemoryBlock.h"

#include <QPainter>
#include <cmath>

#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"

namespace vigil {

using namespace kit;

// ---------------------------------------------------------------- legend

LegendItemSmall::LegendItemSmall(AIHost host, const QColor& color, const QString& label, const QString& value,
                                 QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = hstack(4);
    setLayout(row);
    m_dot = new Dot(color, 6);
    // Only the label's weight depends on the host; the value is always bold monospaced.
    m_label = roleText(label, systemFont(9, host == AIHost::Tab ? QFont::Medium : QFont::Normal), LabelRole::Secondary);
    m_value = roleText(value, systemFont(9, QFont::Bold, FontDesign::Monospaced), LabelRole::Primary);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addWidget(m_value, 0, Qt::AlignVCenter);
}

// ------------------------------------------------------------------- bar

AllocationBar::AllocationBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

AllocationWidths AllocationBar::widths(double w, double used, double total, double aiUsed) {
    if (!std::isfinite(w) || w < 0) w = 0;
    // A total below 1, or one that is not finite, divides by 1, so a total of 0.5 still divides by
    // 1 and cannot inflate the shares.
    const double divisor = std::isfinite(total) ? std::max(total, 1.0) : 1.0;
    auto segment = [w, divisor](double share) {
        double x = w * share / divisor;
        if (!std::isfinite(x)) x = 0;
        // Clamps each segment between 2 and the bar's width, or to 2 for a bar under 2 wide. For
        // example, w=200, used=10, total=16 and aiUsed=4 give system 75, ai 50 and free 75. A
        // negative share, such as used below aiUsed, comes out as 2.
        return std::max(2.0, std::min(x, std::max(w, 2.0)));
    };
    AllocationWidths out;
    out.system = segment(used - aiUsed);
    out.ai = segment(aiUsed);
    // Free memory is floored at zero before scaling, so used above total still yields the 2
    // minimum.
    out.free = segment(std::isfinite(total - used) ? std::max(total - used, 0.0) : 0.0);
    return out;
}

void AllocationBar::setFigures(double used, double total, double aiUsed) {
    m_used = used;
    m_total = total;
    m_ai = aiUsed;
    update();
}

void AllocationBar::setAccent(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    update();
}

void AllocationBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The bar's own rounded clip cuts off whatever runs past its end.
    p.setClipPath(continuousRoundedRect(QRectF(rect()), 5));
    const AllocationWidths w = currentWidths();
    const double h = height();
    double x = 0;
    const struct {
        double width;
        QColor color;
    } segments[] = {{w.system, blue()}, {w.ai, m_accent}, {w.free, faintAsShown(withOpacity(white(), 0.15), this)}};
    for (const auto& s : segments) {
        // Segments are placed with 2 px gaps, so widths plus gaps can pass the end. In the 200
        // wide example, free starts at 129 and ends at 204, and the clip trims it. A segment that
        // would start at or past the end is skipped.
        if (x >= width()) break;
        p.fillPath(continuousRoundedRect(QRectF(x, 0, s.width, h), 3), s.color);
        x += s.width + 2;
    }
}

// ----------------------------------------------------------------- block

QString UnifiedMemoryBlock::systemText(double used, double aiUsed) {
    const double v = used - aiUsed;
    // std::max(0.0, NaN) would yield 0, so a NaN is passed through untouched. Other negatives,
    // such as AI memory above used, show as 0.0G.
    return format("%.1fG", std::isnan(v) ? v : std::max(0.0, v));
}

QString UnifiedMemoryBlock::freeText(double total, double used) {
    const double v = total - used;
    return format("%.1fG", std::isnan(v) ? v : std::max(0.0, v));
}

UnifiedMemoryBlock::UnifiedMemoryBlock(AIHost host, SystemStatsProvider* stats, ThemeManager* theme, QWidget* parent)
    : QWidget(parent), m_host(host), m_stats(stats), m_theme(theme) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("unifiedMemoryBlock"));
    auto* outer = vstack(0, insets(0, 10, 0, 10));
    setLayout(outer);
    QVBoxLayout* content;
    // Only the page form gets a card, and m_card stays null in the tab. Either way, content is the
    // vertical stack the rest is added to.
    if (host == AIHost::Page) {
        m_card = new Card(withOpacity(white(), 0.04), 12, insetsAll(12), 12);
        outer->addWidget(m_card);
        content = m_card->stack();
    } else {
        content = vstack(8);
        outer->addLayout(content);
    }
    m_title = aiSectionTitle(QStringLiteral("UNIFIED VRAM ALLOCATION"));
    content->addWidget(m_title);
    m_bar = new AllocationBar;
    content->addWidget(m_bar);

    auto* legend = hstack(0);
    m_system = new LegendItemSmall(host, blue(), QStringLiteral("System"), QString());
    // The AI dot starts blue and takes the theme accent on the first evaluate.
    m_ai = new LegendItemSmall(host, blue(), QStringLiteral("AI VRAM"), QString());
    m_free = new LegendItemSmall(host, withOpacity(white(), 0.4), QStringLiteral("Free"), QString());
    legend->addWidget(m_system);
    legend->addStretch(1);
    legend->addWidget(m_ai);
    legend->addStretch(1);
    legend->addWidget(m_free);
    content->addLayout(legend);

    auto* noteRow = hstack(kDefaultSpacing, insets(2, 0, 0, 0));
    noteRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 9, orange()), 0, Qt::AlignVCenter);
    m_note = roleText(QString(), systemFont(9), LabelRole::Secondary);
    noteRow->addWidget(m_note, 0, Qt::AlignVCenter);
    noteRow->addStretch(1);
    content->addLayout(noteRow);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(stats, &SystemStatsProvider::memoryUsedChanged);
    m_refresh->follow(stats, &SystemStatsProvider::memoryTotalChanged);
    m_refresh->follow(stats, &SystemStatsProvider::aiVramUsedChanged);
    m_refresh->follow(stats, &SystemStatsProvider::aiVramTotalChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    // Runs evaluate once so the bar and legend show figures before any stats signal arrives.
    refresh();
}

void UnifiedMemoryBlock::refresh() { m_refresh->now(); }

void UnifiedMemoryBlock::evaluate() {
    const QColor accent = aiAccent(m_theme);
    const double used = m_stats ? m_stats->memoryUsed() : 0;
    const double total = m_stats ? m_stats->memoryTotal() : 0;
    const double ai = m_stats ? m_stats->aiVramUsed() : 0;
    const double budget = m_stats ? m_stats->aiVramTotal() : 0;
    m_bar->setFigures(used, total, ai);
    m_bar->setAccent(accent);
    m_system->setValue(systemText(used, ai));
    m_ai->setColor(accent);
    m_ai->setValue(aiText(ai));
    m_free->setValue(freeText(total, used));
    m_note->setText(limitText(budget));
}

}  // namespace vigil
