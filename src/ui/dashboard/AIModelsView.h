#pragma once
// The dashboard page "AI Models": the loaded-model list, the suspended-process
// notice, the AI/ML process list, and the local model and cache deduplicator
// with its "Deduplicate" button.
#include <QPointer>
#include <QWidget>

#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

class LoadedModelList;
class MLProcessList;
class SuspendedProcessNotice;

// One cache of the deduplicator: label, path (shown as written) and size.
class CacheRowSmall : public kit::RoundedRect {
    Q_OBJECT
public:
    CacheRowSmall(const QString& label, const QString& path, const QString& size, QWidget* parent = nullptr);
    void setSize(const QString& size) { m_size->setText(size); }
    kit::Text* labelText() const { return m_label; }
    kit::Text* pathText() const { return m_path; }
    kit::Text* sizeText() const { return m_size; }

private:
    kit::Text* m_label;
    kit::Text* m_path;
    kit::Text* m_size;
};

class AIModelsView : public QWidget {
    Q_OBJECT
public:
    // Uses services.ai, services.processMonitor, services.buildCache and services.theme.
    explicit AIModelsView(const AIWorkspace& services, QWidget* parent = nullptr);

    static constexpr int kBusyResetMs = 1500;
    static const QString& huggingFacePath();
    static const QString& ollamaPath();

    // Pure rules.
    static QString totalText(double huggingfaceGB, double ollamaGB) {
        return kit::format("%.1f GB Cached", huggingfaceGB + ollamaGB);
    }
    static QString cacheSizeText(double gb) { return kit::format("%.1f GB", gb); }

    // The "Deduplicate" press: zeroes both model-cache figures at once and
    // keeps the button busy for 1.5 s.
    void deduplicate();
    bool isPurgingCache() const { return m_isPurgingCache; }

    kit::ScrollView* scrollArea() const { return m_scroll; }
    kit::SymbolView* headerSymbol() const { return m_symbol; }
    kit::Text* title() const { return m_title; }
    LoadedModelList* modelList() const { return m_models; }
    SuspendedProcessNotice* notice() const { return m_notice; }
    MLProcessList* processList() const { return m_processes; }
    kit::Text* dedupTitle() const { return m_dedupTitle; }
    kit::Text* totalLabel() const { return m_total; }
    TintedButton* deduplicateButton() const { return m_dedup; }
    kit::Spinner* busySpinner() const { return m_spinner; }
    CacheRowSmall* huggingFaceRow() const { return m_hfRow; }
    CacheRowSmall* ollamaRow() const { return m_ollamaRow; }

private:
    void evaluate();
    void applyBusy();

    AIWorkspace m_services;
    bool m_isPurgingCache = false;
    kit::CoalescedRefresh* m_refresh;
    kit::ScrollView* m_scroll;
    kit::SymbolView* m_symbol;
    kit::Text* m_title;
    LoadedModelList* m_models;
    SuspendedProcessNotice* m_notice;
    MLProcessList* m_processes;
    kit::Text* m_dedupTitle;
    kit::Text* m_total;
    TintedButton* m_dedup;
    kit::Spinner* m_spinner;
    CacheRowSmall* m_hfRow;
    CacheRowSmall* m_ollamaRow;
};

}  // namespace vigil
