#pragma once
// The loaded-model list: the models the local model server holds in memory,
// each with its parameter badge, format, quantization, size and an eject
// button. Shown by the AI tab's Telemetry sub-tab and the AI Models page; the
// two differ only in the count's rule, the empty text and padding and the
// eject button's help text.
#include <QPointer>
#include <QWidget>

#include "services/LocalAIRecords.h"
#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

class LocalAIService;
class ThemeManager;

// One loaded model.
class LoadedModelRow : public kit::RoundedRect {
    Q_OBJECT
public:
    LoadedModelRow(AIHost host, QWidget* parent = nullptr);
    void setModel(const LocalAIModel& model, const QColor& accent);
    QString modelName() const { return m_modelName; }

    kit::Text* nameLabel() const { return m_name; }
    kit::Pill* parameterBadge() const { return m_badge; }
    kit::Text* formatLabel() const { return m_format; }
    kit::Text* quantizationLabel() const { return m_quant; }
    kit::Text* sizeLabel() const { return m_size; }
    TintedButton* ejectButton() const { return m_eject; }

signals:
    void ejectRequested(const QString& name);

private:
    QString m_modelName;
    kit::Text* m_name;
    kit::Pill* m_badge;
    kit::Text* m_format;
    kit::Text* m_quant;
    kit::Text* m_size;
    TintedButton* m_eject;
};

class LoadedModelList : public QWidget {
    Q_OBJECT
public:
    LoadedModelList(AIHost host, LocalAIService* ai, ThemeManager* theme, QWidget* parent = nullptr);

    // Pure rules.
    static QString countText(qsizetype count) { return QString::number(count) + QStringLiteral(" Loaded"); }
    // The page always shows the count; the tab only while the server is active.
    static bool showsCount(AIHost host, OllamaStatus status) {
        return host == AIHost::Page || status == OllamaStatus::Active;
    }
    static QString emptyText(AIHost host);
    static QString ejectHelpText(AIHost host);
    static QString sizeText(qint64 bytes);
    static QString formatText(const QString& format) { return format.toUpper(); }

    void refresh();

    kit::Text* title() const { return m_title; }
    kit::Text* countLabel() const { return m_count; }
    QWidget* emptyBox() const { return m_empty; }
    kit::Text* emptyLabel() const { return m_emptyText; }
    kit::KeyedRows* rows() const { return m_rows; }
    LoadedModelRow* rowAt(int index) const { return static_cast<LoadedModelRow*>(m_rows->rowAt(index)); }

private:
    void evaluate();

    AIHost m_host;
    QPointer<LocalAIService> m_ai;
    QPointer<ThemeManager> m_theme;
    kit::CoalescedRefresh* m_refresh;
    TextKeys m_keys;
    kit::Text* m_title;
    kit::Text* m_count;
    QWidget* m_empty;
    kit::Text* m_emptyText;
    kit::KeyedRows* m_rows;
};

}  // namespace vigil
