/*
 * Lists the AI service's loaded models as rows with an eject button, under a header showing their
 * count, with a placeholder box when none are loaded. The same widget serves the AI tab and the AI
 * page. The host picks the empty and help texts, the spacing and paddings, and whether the status
 * signal is followed; on the page it also applies a label scheme after each pass. evaluate
 * re-reads models and status, syncs rows keyed by model name, and switches between the list and
 * the placeholder. An eject press only forwards the model name to the service.
 */
#include "ui/ai/LoadedModelList.h"

#include "services/LocalAIService.h"
#include "services/ThemeManager.h"

namespace vigil {

using namespace kit;

QString LoadedModelList::emptyText(AIHost host) {
    return host == AIHost::Tab ? QStringLiteral("No loaded models in unified memory")
                               : QStringLiteral("No active models loaded in memory");
}

QString LoadedModelList::ejectHelpText(AIHost host) {
    return host == AIHost::Tab ? QStringLiteral("Safely eject and clear AI model weights from memory instantly")
                               : QStringLiteral("Eject model context and clear GPU memory instantly");
}

// One decimal of GiB: 2147483648 bytes reads "2.0 GB".
QString LoadedModelList::sizeText(qint64 bytes) {
    return format("%.1f GB", static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0);
}

// ------------------------------------------------------------------- row

LoadedModelRow::LoadedModelRow(AIHost host, QWidget* parent) : RoundedRect(withOpacity(white(), 0.03), 8, parent) {
    m_name = roleText(QString(), systemFont(12, QFont::DemiBold), LabelRole::Primary);
    m_name->setWrapAnywhere(true);
    m_badge = new Pill(QString(), systemFont(8, QFont::Bold), blue(), withOpacity(blue(), 0.2), QMargins(4, 1, 4, 1), 4);
    // The model server's own texts: cut, never wider than the row.
    m_badge->setElideMode(Qt::ElideRight);
    // The name and parameter badge form the first text line. A second line below holds the format,
    // a bullet and the quantization, and the size and eject button follow in the row.
    const RowCardLayout l = aiRowCardLayout(this, 2, m_name, m_badge);
    auto* second = hstack(8);
    m_format = roleText(QString(), systemFont(9, QFont::Bold), LabelRole::Secondary);
    m_format->setElideMode(Qt::ElideRight);
    m_quant = roleText(QString(), systemFont(9, QFont::Normal, FontDesign::Monospaced), LabelRole::Secondary);
    m_quant->setWrapAnywhere(true);
    second->addWidget(m_format, 0, Qt::AlignVCenter);
    second->addWidget(roleText(QStringLiteral("•"), kit::font(TextStyle::Body), LabelRole::Secondary), 0, Qt::AlignVCenter);
    second->addWidget(m_quant, 0, Qt::AlignVCenter);
    second->addStretch(1);
    l.texts->addLayout(second);
    m_size = roleText(QString(), systemFont(11, QFont::Bold, FontDesign::Monospaced), LabelRole::Primary);
    addRowFigure(l.row, m_size);
    m_eject = aiRedIconButton(QStringLiteral("eject.fill"), QStringLiteral("ejectButton"));
    m_eject->setFrame(QSize(22, 22));
    setHelp(m_eject, LoadedModelList::ejectHelpText(host));
    l.row->addWidget(m_eject, 0, Qt::AlignVCenter);
    // The click reads m_modelName at press time, so a reused row ejects the model that setModel
    // gave it last.
    connect(m_eject, &QAbstractButton::clicked, this, [this] { emit ejectRequested(m_modelName); });
}

// Only setModel fills the labels; the badge's two colours become the accent and a 20 % tint of it.
void LoadedModelRow::setModel(const LocalAIModel& model, const QColor& accent) {
    m_modelName = model.name;
    m_name->setText(model.name);
    fitWidthToText(m_name);
    m_badge->setText(model.parameterSize);
    m_badge->setColors(accent, withOpacity(accent, 0.2));
    m_format->setText(LoadedModelList::formatText(model.format));
    m_quant->setText(model.quantization);
    m_size->setText(LoadedModelList::sizeText(model.size));
}

// ------------------------------------------------------------------ list

LoadedModelList::LoadedModelList(AIHost host, LocalAIService* ai, ThemeManager* theme, QWidget* parent)
    : QWidget(parent), m_host(host), m_ai(ai), m_theme(theme) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("loadedModelList"));
    // The host's stack holds the header and the rows (8 pt in the tab, 10 pt
    // in the page's card).
    auto* col = vstack(host == AIHost::Tab ? 8 : 10);
    setLayout(col);
    auto* header = hstack();
    m_title = aiSectionTitle(QStringLiteral("ACTIVE LOADED MODELS"));
    m_count = new Text(QString(), systemFont(9, QFont::Bold), blue());
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_count);
    col->addLayout(header);

    m_rows = new KeyedRows(6);
    col->addWidget(m_rows);

    // Stretches on both sides centre the placeholder's symbol and text. The tab pads the outer row
    // and the page pads the inner column.
    auto* box = new RoundedRect(withOpacity(white(), 0.02), 8);
    m_empty = box;
    const QMargins boxPad = host == AIHost::Tab ? insets(16, 0, 16, 0) : QMargins();
    auto* boxRow = hstack(kDefaultSpacing, boxPad);
    box->setLayout(boxRow);
    auto* inner = vstack(6, host == AIHost::Page ? insets(20, 0, 20, 0) : QMargins());
    inner->addWidget(new SymbolView(QStringLiteral("brain.head.profile"), textStyleSpec(TextStyle::Title3).pixelSize,
                                    withOpacity(secondaryLabel(), 0.5)),
                     0, Qt::AlignHCenter);
    m_emptyText = roleText(emptyText(host), systemFont(11), LabelRole::Secondary);
    inner->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    boxRow->addStretch(1);
    boxRow->addLayout(inner);
    boxRow->addStretch(1);
    col->addWidget(box);

    m_refresh = new CoalescedRefresh(this, [this] { evaluate(); });
    m_refresh->follow(ai, &LocalAIService::activeModelsChanged);
    // Only the tab re-evaluates on status changes; status feeds showsCount, which decides whether
    // the count label is visible.
    if (host == AIHost::Tab) m_refresh->follow(ai, &LocalAIService::statusChanged);
    m_refresh->follow(theme, &ThemeManager::currentThemeChanged);
    refresh();
}

void LoadedModelList::refresh() { m_refresh->now(); }

void LoadedModelList::evaluate() {
    const QColor accent = aiAccent(m_theme);
    const QList<LocalAIModel> models = m_ai ? m_ai->activeModels() : QList<LocalAIModel>();
    // Without a service the list is empty and the status reads Offline.
    const OllamaStatus status = m_ai ? m_ai->status() : OllamaStatus::Offline;
    m_count->setText(countText(models.size()));
    m_count->setColor(accent);
    m_count->setVisible(showsCount(m_host, status));

    QStringList names;
    for (const auto& m : models) names << m.name;
    // The eject lambda captures a QPointer, so a press after the service is gone does nothing.
    QPointer<LocalAIService> ai = m_ai;
    m_rows->sync(
        m_keys.keysFor(names),
        [&](int i) -> QWidget* {
            auto* row = new LoadedModelRow(m_host);
            row->setModel(models[i], accent);
            connect(row, &LoadedModelRow::ejectRequested, this, [ai](const QString& name) {
                // The press returns at once; the service edits its list when done.
                if (ai) ai->ejectModel(name);
            });
            return row;
        },
        [&](QWidget* w, int i) { static_cast<LoadedModelRow*>(w)->setModel(models[i], accent); });
    m_rows->setVisible(!models.isEmpty());
    m_empty->setVisible(models.isEmpty());
    // The page applies its label scheme last, after the sync, so rows created in this pass are
    // covered too.
    if (m_host == AIHost::Page) applyLabelScheme(this, aiScheme(m_host, m_theme));
}

}  // namespace vigil
