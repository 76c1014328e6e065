#pragma once
// The AI tab's Caches sub-tab: large cached model files with their total, the
// two build-cache tiles and the installed toolchain versions, each with one
// button that hands the item to the service that removes it.
#include <QPointer>
#include <QWidget>

#include "services/LocalAIRecords.h"
#include "services/SDKVersionInfo.h"
#include "ui/ai/ai_parts.h"
#include "ui/kit/kit.h"

namespace vigil {

// One cached model file.
class ModelFileRow : public kit::RoundedRect {
    Q_OBJECT
public:
    explicit ModelFileRow(QWidget* parent = nullptr);
    void setFile(const ModelCacheFile& file, const QColor& accent);
    QString path() const { return m_path; }
    kit::Text* nameLabel() const { return m_name; }
    kit::Pill* typeChip() const { return m_chip; }
    kit::Text* pathLabel() const { return m_pathLabel; }
    kit::Text* sizeLabel() const { return m_size; }
    TintedButton* deleteButton() const { return m_delete; }

signals:
    void deleteRequested(const QString& path);

private:
    QString m_path;
    kit::Text* m_name;
    kit::Pill* m_chip;
    kit::Text* m_pathLabel;
    kit::Text* m_size;
    TintedButton* m_delete;
};

// One installed toolchain version.
class ToolchainRow : public kit::RoundedRect {
    Q_OBJECT
public:
    explicit ToolchainRow(QWidget* parent = nullptr);
    void setEntry(const SDKVersionInfo& entry, const QColor& accent);
    QString path() const { return m_path; }
    kit::Text* titleLabel() const { return m_title; }
    kit::Pill* managerChip() const { return m_chip; }
    kit::Text* pathLabel() const { return m_pathLabel; }
    kit::Text* sizeLabel() const { return m_size; }
    TintedButton* deleteButton() const { return m_delete; }

signals:
    void deleteRequested(const QString& path);

private:
    QString m_path;
    kit::Text* m_title;
    kit::Pill* m_chip;
    kit::Text* m_pathLabel;
    kit::Text* m_size;
    TintedButton* m_delete;
};

// One build-cache tile: label, size and purge button.
struct CacheTile {
    QWidget* tile = nullptr;
    kit::Text* label = nullptr;
    kit::Text* figure = nullptr;
    TintedButton* purge = nullptr;
};

class CachesSubTab : public QWidget {
    Q_OBJECT
public:
    explicit CachesSubTab(const AIWorkspace& services, QWidget* parent = nullptr);

    // Pure rules.
    // The sum of the files' sizes (held at the largest 64-bit figure rather
    // than wrapping) in GB: "%.1f GB Total".
    static QString modelTotalText(const QList<ModelCacheFile>& files);
    static QString modelFileSizeText(qint64 bytes);
    static QString buildCacheSizeText(qint64 bytes);
    static QString toolchainSizeText(qint64 bytes);
    static QString toolchainTitle(const SDKVersionInfo& entry) { return entry.name + QLatin1Char(' ') + entry.version; }
    // Blue for exactly "Ollama", the accent otherwise.
    static QColor typeChipColor(const QString& type, const QColor& accent);
    // The accent for exactly "mise", blue for exactly "nvm", green otherwise.
    static QColor managerChipColor(const QString& manager, const QColor& accent);

    void refresh();

    kit::Text* modelTotal() const { return m_total; }
    QWidget* modelEmptyLine() const { return m_modelsEmpty; }
    kit::KeyedRows* modelRows() const { return m_modelRows; }
    ModelFileRow* modelRowAt(int i) const { return static_cast<ModelFileRow*>(m_modelRows->rowAt(i)); }
    const CacheTile& derivedDataTile() const { return m_xcode; }
    const CacheTile& packagesTile() const { return m_spm; }
    QWidget* toolchainEmptyLine() const { return m_sdkEmpty; }
    kit::KeyedRows* toolchainRows() const { return m_sdkRows; }
    ToolchainRow* toolchainRowAt(int i) const { return static_cast<ToolchainRow*>(m_sdkRows->rowAt(i)); }
    QList<kit::SymbolView*> headerSymbols() const { return {m_buildSymbol, m_sdkSymbol}; }

private:
    void evaluate();
    void evaluateModels(const QColor& accent);
    void evaluateToolchains(const QColor& accent);

    AIWorkspace m_services;
    kit::CoalescedRefresh* m_refresh;
    TextKeys m_modelKeys;
    TextKeys m_sdkKeys;
    kit::Text* m_total;
    QWidget* m_modelsEmpty;
    kit::KeyedRows* m_modelRows;
    kit::SymbolView* m_buildSymbol;
    CacheTile m_xcode;
    CacheTile m_spm;
    kit::SymbolView* m_sdkSymbol;
    QWidget* m_sdkEmpty;
    kit::KeyedRows* m_sdkRows;
};

}  // namespace vigil
