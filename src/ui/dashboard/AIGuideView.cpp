/*
 * Builds the static help guide page: a header with a symbol and titles, then one card for each
 * entry of the fixed list that sections() returns, each card holding a symbol, a headline title
 * and a Markdown body. That list serves as both the content and the colour table. The constructor
 * builds cards in its order, and applyTheme walks the stored symbols by the same index to tint
 * them. Only the header symbol, the Accent card symbols and the unfreeze line follow the theme;
 * Blue and Orange sections keep fixed colours.
 */
#include "ui/dashboard/AIGuideView.h"

#include "services/ThemeManager.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/monitor_page_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

using namespace kit;

namespace {

// Returns the accent of the current theme, or of the Standard theme when there is no manager.
QColor accentOf(const ThemeManager* manager) {
    return (manager ? manager->currentTheme() : AppTheme(AppTheme::Standard)).accentColor();
}

}  // namespace

const QList<AIGuideView::Section>& AIGuideView::sections() {
    // A function-local static, built on the first call and shared by every page. The constructor
    // and applyTheme index it in the same order, so reordering entries changes which card gets a
    // blue or orange tint, the tighter spacing or the unfreeze line.
    static const QList<Section> list = {
        {QStringLiteral("brain.headset"), IconColor::Accent, QStringLiteral("1. Local AI Monitor & Telemetry"),
         QStringLiteral("Vigilometer automatically detects local AI toolchains running on your Macbook. It "
                        "continuously monitors standard service ports for **Ollama** (ports 11434, 12345), **LM "
                        "Studio** (port 1234), **Llama.cpp**, and **Hugging Face** workflows. It measures real-time "
                        "VRAM allocation, CPU usage, system memory footprint, and network latency so you can keep "
                        "your local generation smooth and efficient.")},
        {QStringLiteral("snowflake"), IconColor::Blue,
         QStringLiteral("2. Process Freezing & Unfreezing (Ollama Unfreeze)"),
         QStringLiteral("Clicking the **Snowflake (Freeze) Icon** against Ollama or any model suspends the process "
                        "using a Unix `SIGSTOP` signal. This instantly frees up 100% of CPU cores, stopping battery "
                        "drain without killing the process or losing your active loaded LLM/VRAM state. The process "
                        "will be hidden to keep your UI clean.\n"
                        "\n"
                        "To **Unfreeze and Resume** the process, simply go to the **Developer Workspace** or "
                        "**Active Models** list, locate the frozen process, and click the **Unfreeze (Sun/Play) "
                        "Icon** (or the master unfreeze button). This sends a Unix `SIGCONT` signal, immediately "
                        "restoring the process to active execution right where it left off!")},
        {QStringLiteral("network.badge.shield.half.filled"), IconColor::Accent,
         QStringLiteral("3. Port & API Gateway Sentinel"),
         QStringLiteral("Avoid conflicting local server launches! The Sentinel tracks active listening ports in real "
                        "time (e.g., PostgreSQL on 5432, Redis on 6379, Next.js on 3000, Ollama on 11434). It flags "
                        "which developer microservices are listening and lets you terminate conflicting ones with a "
                        "single click to clean up your development environment.")},
        {QStringLiteral("hammer.fill"), IconColor::Orange, QStringLiteral("4. Developer Workspace Purges"),
         QStringLiteral("Reclaim lost disk space instantly! Vigilometer gives you one-click power tools to safely "
                        "prune heavy developer caches:\n"
                        "• **Xcode DerivedData**: Purges intermediate build artifacts.\n"
                        "• **SPM & CocoaPods**: Cleans local package repositories.\n"
                        "• **Docker Prune**: Safely deletes unused containers, dangling images, and volumes.\n"
                        "• **Node.js/npm**: Clears system npm package caches to resolve broken dependencies.")},
        {QStringLiteral("magnifyingglass.radar"), IconColor::Accent,
         QStringLiteral("5. Forensic Telemetry & Advanced Mode"),
         QStringLiteral("Unlock deep hardware inspections: monitors active Fan RPM speeds, detailed temperature diode "
                        "readouts across the entire SoC, NAND Flash SSD lifetime health (Terabytes Written - TBW), "
                        "and active network sockets in ESTABLISHED states.")},
        {QStringLiteral("paintpalette.fill"), IconColor::Accent, QStringLiteral("6. Personalization & Dynamic Themes"),
         QStringLiteral("Customize your command center! Switch between stunning curated Obsidian colorways (Midnight "
                        "Obsidian, Electric Aurora, Sunset Gold, Crimson Cyber, Emerald Zen) in General Settings. The "
                        "entire application (sidebar, highlights, headers, toggles, charts) instantly adapts to match "
                        "your choice, persisting across relaunches.")},
        {QStringLiteral("gauge.badge.minus"), IconColor::Accent,
         QStringLiteral("7. CPU Alert Thresholds & Alarm Sentinel"),
         QStringLiteral("Configure customizable CPU warning thresholds in General Settings (ranging from 50% to 95%). "
                        "When any active process breaches your threshold limit, Vigilometer fires visual cues and "
                        "system notifications instantly, allowing you to react before thermal throttling impacts "
                        "compiling or model execution.")},
        {QStringLiteral("cpu"), IconColor::Accent, QStringLiteral("8. Unified Memory Footprint & Active VRAM Shield"),
         QStringLiteral("Track system-wide memory pressure, Swap usage, and active GPU/VRAM allocations. Click the "
                        "Memory Purge trigger to run instant cache purges and free up active resources for "
                        "memory-intensive compiler tasks or massive local LLM model weights.")},
    };
    return list;
}

// Markdown with bold markers, shown as an extra bold line on the second card only.
QString AIGuideView::unfreezeLine() { return QStringLiteral("💡 **How to Unfreeze suspended processes:**"); }

AIGuideView::AIGuideView(ThemeManager* themeManager, QWidget* parent) : QWidget(parent), m_themeManager(themeManager) {
    setObjectName(QStringLiteral("helpGuidePage"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = vstack(20, insetsAll(10));
    setLayout(column);

    auto* header = hstack(12, insets(0, 0, 10, 0));
    m_headerSymbol = new SymbolView(QStringLiteral("bolt.shield.fill"), 32);
    header->addWidget(m_headerSymbol);
    auto* names = vstack(2);
    // White and secondary texts where they read; readable on the light page.
    auto* heading = new Text(QStringLiteral("Vigilometer Operations Center"),
                             systemFont(22, QFont::Black, FontDesign::Rounded), white());
    MonitorParts::tag(heading, MonitorParts::Role::White);
    names->addWidget(heading);
    auto* subtitle = new Text(QStringLiteral("Advanced Local AI & Forensic Performance Companion"),
                              systemFont(12, QFont::Medium), secondaryLabel());
    MonitorParts::tag(subtitle, MonitorParts::Role::Secondary);
    names->addWidget(subtitle);
    header->addLayout(names);
    header->addStretch(1);
    column->addLayout(header);

    auto* divider = new Divider;
    divider->setLineColor(withOpacity(white(), 0.1));
    column->addWidget(divider);

    const QFont headline = kit::font(TextStyle::Headline);
    for (int i = 0; i < sections().size(); ++i) {
        const Section& s = sections()[i];
        // Blue and Orange sections get a faint wash of their colour; every other section, Accent
        // included, gets the faint white panel.
        const QColor fill = s.iconColor == IconColor::Blue     ? withOpacity(blue(), 0.05)
                            : s.iconColor == IconColor::Orange ? withOpacity(orange(), 0.05)
                                                               : withOpacity(white(), 0.02);
        // The last constructor argument is 6 for the seventh and eighth cards (indexes 6 and 7)
        // and 8 for the rest.
        auto* card = new Card(fill, 10, insetsAll(kDefaultPadding), i >= 6 ? 6 : 8);
        // The names run from guideCard1 to guideCard8, counting from one.
        card->setObjectName(QStringLiteral("guideCard%1").arg(i + 1));
        auto* top = hstack(8);
        // The symbol is sized from the headline font's pixel size, so that it follows the title's
        // font.
        auto* symbol = new SymbolView(s.symbol, headline.pixelSize());
        top->addWidget(symbol);
        auto* title = new Text(s.title, headline, white());
        MonitorParts::tag(title, MonitorParts::Role::White);
        title->setWordWrap(true);
        top->addWidget(title, 1);
        card->stack()->addLayout(top);
        // Index 1 is the second section; its unfreeze line sits above the body and is the only
        // guide text that the theme recolours.
        if (i == 1) {
            m_unfreeze = new MarkdownText(unfreezeLine(), systemFont(12, QFont::Bold), blue());
            m_unfreeze->setContentsMargins(0, 2, 0, 0);
            card->stack()->addWidget(m_unfreeze);
        }
        auto* body = new MarkdownText(s.body, systemFont(12), withOpacity(white(), 0.85));
        // Registers the body together with its 85% white on-page colour with the shared scheme
        // handling, alongside the tagged titles.
        MonitorParts::tagOnPage(body, withOpacity(white(), 0.85));
        body->setLineSpacing(4);
        card->stack()->addWidget(body);
        column->addWidget(card);
        // Stored in section order so that applyTheme can pair each symbol with sections()[i].
        m_cardSymbols << symbol;
        m_cardTitles << title;
        m_cardBodies << body;
    }
    column->addStretch(1);

    // Theme changes only retint; the texts and card fills are built once.
    if (m_themeManager) connect(m_themeManager, &ThemeManager::currentThemeChanged, this, [this] { applyTheme(); });
    applyTheme();
    MonitorParts::followScheme(this, m_themeManager);
}

void AIGuideView::applyTheme() {
    const QColor accent = accentOf(m_themeManager);
    m_headerSymbol->setColor(accent);
    for (int i = 0; i < m_cardSymbols.size(); ++i) {
        const IconColor c = sections()[i].iconColor;
        // Blue and Orange entries keep fixed colours, while Accent entries follow the theme.
        m_cardSymbols[i]->setColor(c == IconColor::Blue ? blue() : c == IconColor::Orange ? orange() : accent);
    }
    // Replaces the blue the line was built with by the accent, from the first applyTheme in the
    // constructor onward.
    if (m_unfreeze) m_unfreeze->setColor(accent);
}

// Only the theme manager is taken from the context.
QWidget* makeHelpGuidePage(DashboardContext& ctx) { return new AIGuideView(ctx.themeManager); }

}  // namespace vigil
