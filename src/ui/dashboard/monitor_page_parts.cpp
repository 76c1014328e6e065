/*
 * Shared parts for the monitor pages: text factories, colour-scheme recolouring, a coloured
 * banner, a switch card that reveals that banner, and keyed syncing of process rows. Recolouring
 * works through two dynamic properties: tag stores a Role on a widget, and tagOnPage stores a
 * wanted colour. recolor later walks a page's widgets and repaints each tagged one for the scheme
 * of its nearest panel. followScheme connects a page to theme changes and applies the current
 * scheme once, so widgets tagged before that call are coloured at once and again on each change.
 */
#include "ui/dashboard/monitor_page_parts.h"

#include <QEvent>

#include "services/ProcessMonitor.h"
#include "services/ThemeManager.h"
#include "ui/CoreUsageGraphView.h"
#include "ui/ProcessRow.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/monitor_rules.h"

namespace vigil::MonitorParts {

using namespace kit;

QColor cardFill() { return withOpacity(white(), 0.05); }

Text* text(const QString& s, TextStyle style, const QColor& color, bool bold, bool wrap) {
    QFont f = font(style);
    // Bold overrides whatever weight the style's font carries.
    if (bold) f.setWeight(QFont::Bold);
    auto* t = new Text(s, f, color);
    if (wrap) t->setWordWrap(true);
    return t;
}


namespace {
const char* kRoleProperty = "monitorLabelRole";
const char* kWantedProperty = "monitorLabelWanted";

// The scheme w's texts take: that of a panel between w and root with a scheme
// of its own, else the page's.
ColorScheme schemeWithin(const QWidget* w, const QWidget* root, ColorScheme page) {
    // The walk starts at w itself and stops before root, so the nearest widget with a scheme of
    // its own wins, and root's scheme is taken from the page argument.
    for (const QWidget* p = w; p && p != root; p = p->parentWidget())
        if (hasOwnColorScheme(p)) return colorScheme(p);
    return page;
}

// Gives a text, a Markdown text or a symbol the colour.
void paintRole(QWidget* w, const QColor& c) {
    // Colours are compared first so repeated recolouring skips texts that already match. Widgets
    // of other types are left untouched.
    if (auto* t = qobject_cast<Text*>(w); t && t->color() != c) t->setColor(c);
    if (auto* m = qobject_cast<MarkdownText*>(w); m && m->color() != c) m->setColor(c);
    if (auto* sym = qobject_cast<SymbolView*>(w)) sym->setColor(c);
}
}  // namespace

QColor onPageColor(const QColor& wanted, ColorScheme scheme) {
    // Only Light maps to the light page background; every other scheme uses the Standard theme's
    // background.
    const AppTheme page(scheme == ColorScheme::Light ? AppTheme::Light : AppTheme::Standard);
    // The wanted colour is adjusted against both the card fill and the page background, so white
    // on a light page becomes a readable dark.
    return readableForeground(wanted, cardFill(), page.contentBackground());
}

QColor roleColor(Role role, ColorScheme scheme) {
    switch (role) {
    case Role::Primary: return primaryLabel(scheme);
    case Role::Secondary: return secondaryLabel(scheme);
    case Role::White: break;
    }
    // White has no fixed label colour; it becomes white adapted through onPageColor, which is how
    // White-tagged texts stay legible on a light page.
    return onPageColor(white(), scheme);
}

Text* text(const QString& s, TextStyle style, Role role, bool bold, bool wrap) {
    // The Dark colour is only a starting value: tag repaints the text at once with the scheme
    // colorScheme reports for it.
    Text* t = text(s, style, roleColor(role, ColorScheme::Dark), bold, wrap);
    tag(t, role);
    return t;
}

void tag(QWidget* w, std::optional<Role> role) {
    // An empty role stores an invalid QVariant, so recolor skips the widget from then on while it
    // keeps its current colour.
    w->setProperty(kRoleProperty, role ? QVariant(int(*role)) : QVariant());
    if (!role) return;
    paintRole(w, roleColor(*role, colorScheme(w)));
}

void tagOnPage(QWidget* w, const QColor& wanted) {
    w->setProperty(kWantedProperty, wanted);
    // The wanted colour, not the adjusted one, is stored, so each later scheme adjusts from the
    // original.
    paintRole(w, onPageColor(wanted, colorScheme(w)));
}

void recolor(QWidget* root, ColorScheme scheme) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    // Root is prepended because findChildren returns only descendants, and root's own tags must be
    // repainted too.
    all.prepend(root);
    for (QWidget* w : all) {
        if (const QVariant wanted = w->property(kWantedProperty); wanted.isValid())
            paintRole(w, onPageColor(wanted.value<QColor>(), schemeWithin(w, root, scheme)));
        const QVariant v = w->property(kRoleProperty);
        if (!v.isValid()) continue;
        // A widget carrying both properties gets its wanted colour first, and its role colour then
        // overrides it.
        paintRole(w, roleColor(Role(v.toInt()), schemeWithin(w, root, scheme)));
    }
    for (ProcessRow* row : root->findChildren<ProcessRow*>()) row->applyScheme();
    // Process rows and core graphs colour themselves, so they are told to reapply the scheme
    // rather than being tagged.
    for (CoreUsageGraphView* graph : root->findChildren<CoreUsageGraphView*>()) graph->applyScheme();
    root->update();
}

void applyScheme(QWidget* page, ColorScheme scheme) {
    // The page's scheme is stored before recolouring, so widgets that later ask colorScheme get
    // the new scheme.
    setColorScheme(page, scheme);
    recolor(page, scheme);
}

void followScheme(QWidget* page, ThemeManager* theme) {
    if (!theme) return;
    // The lambda captures raw pointers, and the page is the connection context, so the connection
    // ends when the page is destroyed.
    auto apply = [page, theme] { applyScheme(page, schemeOf(theme->currentTheme())); };
    QObject::connect(theme, &ThemeManager::currentThemeChanged, page, apply);
    apply();
}

ActionTipsView* tipsBox(const QString& title, const QStringList& tips) { return new ActionTipsView(title, tips); }

Banner::Banner(const QString& symbol, const QString& text, const QColor& color, QWidget* parent)
    : RoundedRect(withOpacity(color, 0.1), 8, parent) {
    auto* row = hstack(kDefaultSpacing, insetsAll(kDefaultPadding));
    m_symbol = new SymbolView(symbol, 13, color);
    m_label = new Text(text, systemFont(13, QFont::Bold), color);
    m_label->setWordWrap(true);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    setLayout(row);
}

void Banner::setText(const QString& text) {
    if (m_label->text() != text) m_label->setText(text);
}

SwitchCard::SwitchCard(const QString& symbol, const QColor& symbolColor, const QString& title, const QString& caption,
                       Banner* banner, QWidget* parent)
    : Card(cardFill(), 12, insetsAll(kDefaultPadding), 15, parent), m_banner(banner) {
    auto* row = hstack(kDefaultSpacing);
    auto* label = vstack(5);
    auto* head = hstack(kDefaultSpacing);
    head->addWidget(new SymbolView(symbol, textStyleSpec(TextStyle::Headline).pixelSize, symbolColor), 0,
                    Qt::AlignVCenter);
    m_title = text(title, TextStyle::Headline, Role::White);
    head->addWidget(m_title, 0, Qt::AlignVCenter);
    head->addStretch(1);
    label->addLayout(head);
    m_caption = text(caption, TextStyle::Caption, Role::Secondary, false, true);
    label->addWidget(m_caption);
    row->addLayout(label, 1);
    m_switch = new ToggleSwitch;
    m_switch->setTint(green());
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    stack()->addLayout(row);
    stack()->addWidget(m_banner);
    m_banner->hide();
    // clicked is emitted only for user clicks, not for setChecked, so toggledByUser fires only on
    // user action and setOn stays silent.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        m_banner->setVisible(on);
        emit toggledByUser(on);
    });
}

void SwitchCard::setOn(bool on) {
    if (m_switch->isChecked() != on) m_switch->setChecked(on);
    // A hidden banner while on, or a shown one while off, is corrected; a matching state is left
    // alone.
    if (m_banner->isHidden() == on) m_banner->setVisible(on);
}

bool SwitchCard::isOn() const { return m_switch->isChecked(); }

void syncProcessRows(KeyedRows* rows, const QList<ProcessInfoData>& procs, const ProcessListStyle& style,
                     QPointer<ProcessMonitor> monitor, qint64 ownPid) {
    QList<qint64> keys;
    for (const auto& p : procs) keys << p.id;
    auto toggleFor = [monitor, ownPid](qint32 pid) -> std::function<void()> {
        // A process the rules forbid acting on gets an empty function, so its row has no toggle
        // action.
        if (!MonitorRules::mayActOn(pid, ownPid)) return {};
        return [monitor, pid] {
            // The monitor is held by QPointer and checked on each call, so a toggle after the
            // monitor is gone does nothing.
            if (monitor) monitor->toggleSuspend(pid);
        };
    };
    // What a row shows; a row whose signature is unchanged is left alone, so
    // a monitor tick repaints only the rows that changed.
    auto signature = [&](const ProcessInfoData& p) {
        // The fields are joined with the 0x1F unit separator so adjacent values cannot blend into
        // the same signature. The icon's cache key makes an icon change count as a change.
        return QStringList{p.name, format(style.valueFormat, p.cpuUsage), p.isSuspended ? "1" : "0",
                           MonitorRules::mayActOn(p.id, ownPid) ? "1" : "0", QString::number(p.icon.cacheKey())}
            .join(QChar(0x1f));
    };
    static const char* kSignature = "monitorRowSignature";
    rows->sync(
        keys,
        [&](int i) -> QWidget* {
            const auto& p = procs[i];
            auto* row = new ProcessRow(style.icon, p.icon, p.name, format(style.valueFormat, p.cpuUsage), style.color,
                                       p.isSuspended, toggleFor(p.id));
            row->setProperty(kSignature, signature(p));
            return row;
        },
        [&](QWidget* w, int i) {
            const auto& p = procs[i];
            const QString sig = signature(p);
            // Rows with an unchanged signature return before setFields, so an unchanged process
            // costs only building its signature.
            if (w->property(kSignature).toString() == sig) return;
            w->setProperty(kSignature, sig);
            static_cast<ProcessRow*>(w)->setFields(style.icon, p.icon, p.name, format(style.valueFormat, p.cpuUsage),
                                                   style.color, p.isSuspended, toggleFor(p.id));
        });
}

}  // namespace vigil::MonitorParts
